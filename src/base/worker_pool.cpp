#include "base/worker_pool.h"

#include <chrono>

namespace vx {

namespace {

// How long a thread spins before it sleeps: a frame's runs follow each other within microseconds,
// and waking a sleeping thread costs tens of them; longer waits sleep.
constexpr std::chrono::microseconds kSpinTime(50);

inline void pauseBriefly() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Spins until done() holds or kSpinTime has passed.
template <class Done>
void spinUntil(Done&& done) {
    const auto until = std::chrono::steady_clock::now() + kSpinTime;
    while (std::chrono::steady_clock::now() < until) {
        for (int i = 0; i < 64; ++i) {
            if (done()) return;
            pauseBriefly();
        }
    }
}

}  // namespace

WorkerPool::WorkerPool(unsigned threads) {
    if (threads == 0) threads = std::thread::hardware_concurrency();
    if (threads == 0) threads = 1;
    // The caller of run() is one of the threads, so the pool itself holds one fewer.
    threads_.reserve(threads - 1);
    for (unsigned i = 1; i < threads; ++i) threads_.emplace_back([this] { workerLoop(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

bool WorkerPool::isPoolThread(std::thread::id id) const {
    for (const std::thread& t : threads_)
        if (t.get_id() == id) return true;
    return false;
}

// Hands out the next task index, runs it unlocked and counts it done. False when none is left.
bool WorkerPool::takeTask(std::unique_lock<std::mutex>& lock) {
    if (task_ == nullptr || next_ >= count_) return false;
    const unsigned index = next_++;
    const std::function<void(unsigned)>* task = task_;
    lock.unlock();
    (*task)(index);
    lock.lock();
    if (++finished_ == count_) done_.notify_all();
    return true;
}

void WorkerPool::workerLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    uint64_t seen = generation_.load(std::memory_order_relaxed);
    auto hasWork = [this] { return stop_ || (task_ != nullptr && next_ < count_); };
    for (;;) {
        if (!hasWork()) {
            lock.unlock();
            spinUntil([&] { return generation_.load(std::memory_order_acquire) != seen; });
            lock.lock();
            wake_.wait(lock, hasWork);
        }
        if (stop_) return;
        seen = generation_.load(std::memory_order_relaxed);
        while (takeTask(lock)) {
        }
    }
}

void WorkerPool::run(unsigned count, const std::function<void(unsigned)>& task) {
    if (count == 0) return;
    const std::thread::id self = std::this_thread::get_id();
    bool nested = isPoolThread(self);
    if (!nested) {
        std::lock_guard<std::mutex> lock(mutex_);
        nested = runner_ == self;
    }
    if (nested) {
        // Waiting for the pool here would wait for ourselves.
        for (unsigned i = 0; i < count; ++i) task(i);
        return;
    }

    std::lock_guard<std::mutex> turn(runMutex_);
    std::unique_lock<std::mutex> lock(mutex_);
    runner_ = self;
    task_ = &task;
    next_ = 0;
    count_ = count;
    finished_ = 0;
    generation_.fetch_add(1, std::memory_order_release);
    if (!threads_.empty()) wake_.notify_all();
    while (takeTask(lock)) {
    }
    if (finished_ != count_) {
        lock.unlock();
        spinUntil([&] { return finished_.load(std::memory_order_acquire) == count; });
        lock.lock();
    }
    if (waitHook_) {
        while (!done_.wait_for(lock, std::chrono::milliseconds(10), [this] { return finished_ == count_; })) {
            lock.unlock();
            waitHook_();
            lock.lock();
        }
    } else {
        done_.wait(lock, [this] { return finished_ == count_; });
    }
    task_ = nullptr;
    count_ = 0;
    next_ = 0;
    finished_ = 0;
    runner_ = std::thread::id();
}

}  // namespace vx
