#include "base/worker_pool.h"

#include <chrono>

namespace vx {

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
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || (task_ != nullptr && next_ < count_); });
        if (stop_) return;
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
    if (!threads_.empty()) wake_.notify_all();
    while (takeTask(lock)) {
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
