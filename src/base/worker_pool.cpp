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
    // A process forked later (runInChild) gets only the forking thread: were a worker still starting
    // then, a lock it held (the sanitizers' allocator's) would stay taken in the child for good.
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return started_ == threads_.size(); });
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

// Takes and runs tasks of the run in claim_ until none is left to take.
void WorkerPool::runClaimedTasks() {
    uint64_t word = claim_.load(std::memory_order_acquire);
    for (;;) {
        const unsigned count = unsigned(word >> 32), index = unsigned(word);
        if (index >= count) return;
        if (!claim_.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel, std::memory_order_acquire))
            continue;
        (*task_.load(std::memory_order_relaxed))(index);
        if (finished_.fetch_add(1, std::memory_order_acq_rel) + 1 == count) {
            // The runner may be asleep; taking the lock first means it cannot miss this.
            std::lock_guard<std::mutex> lock(mutex_);
            done_.notify_all();
        }
        word = claim_.load(std::memory_order_acquire);
    }
}

void WorkerPool::workerLoop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++started_;
    }
    done_.notify_all();
    // From generation 0: a thread that starts late must still join the runs begun before it.
    uint64_t seen = 0;
    auto woken = [&] {
        return stop_.load(std::memory_order_acquire) || generation_.load(std::memory_order_acquire) != seen;
    };
    for (;;) {
        if (!woken()) {
            spinUntil(woken);
            if (!woken()) {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, woken);
            }
        }
        if (stop_.load(std::memory_order_acquire)) return;
        seen = generation_.load(std::memory_order_acquire);
        runClaimedTasks();
    }
}

void WorkerPool::run(unsigned count, const std::function<void(unsigned)>& task) {
    if (count == 0) return;
    const std::thread::id self = std::this_thread::get_id();
    if (isPoolThread(self) || runner_.load(std::memory_order_acquire) == self) {
        // Waiting for the pool here would wait for ourselves.
        for (unsigned i = 0; i < count; ++i) task(i);
        return;
    }

    std::lock_guard<std::mutex> turn(runMutex_);
    runner_.store(self, std::memory_order_release);
    task_.store(&task, std::memory_order_relaxed);
    finished_.store(0, std::memory_order_relaxed);
    claim_.store(uint64_t(count) << 32, std::memory_order_release);
    if (!threads_.empty()) {
        {
            // Under the lock, so that a thread about to sleep sees the new run or is woken.
            std::lock_guard<std::mutex> lock(mutex_);
            generation_.fetch_add(1, std::memory_order_release);
        }
        wake_.notify_all();
    }
    runClaimedTasks();
    auto finished = [&] { return finished_.load(std::memory_order_acquire) == count; };
    if (!finished()) spinUntil(finished);
    if (!finished()) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (waitHook_) {
            while (!done_.wait_for(lock, std::chrono::milliseconds(10), finished)) {
                lock.unlock();
                waitHook_();
                lock.lock();
            }
        } else {
            done_.wait(lock, finished);
        }
    }
    task_.store(nullptr, std::memory_order_relaxed);
    runner_.store(std::thread::id(), std::memory_order_release);
}

}  // namespace vx
