// One pool of persistent threads for the whole process. A call runs exactly the tasks it names
// (task index 0..count-1) and returns when all are done; results never depend on the thread count.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vx {

class WorkerPool {
public:
    // threads = 0 means one per processor. The calling thread also runs tasks.
    explicit WorkerPool(unsigned threads = 0);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Runs task(0) .. task(count-1), each exactly once, and waits for all of them. Concurrent
    // callers take turns. A call from inside a task (on a pool thread, or on the thread whose run
    // is active) runs its tasks inline on the calling thread instead of waiting for itself.
    void run(unsigned count, const std::function<void(unsigned)>& task);
    // Called on the waiting caller's thread, about every 10 ms, while it waits for other threads'
    // tasks (the window flushes what workers presented). Set it before the first run.
    void setWaitHook(std::function<void()> hook) { waitHook_ = std::move(hook); }
    unsigned threadCount() const { return static_cast<unsigned>(threads_.size()) + 1; }

private:
    void workerLoop();
    void runClaimedTasks();
    bool isPoolThread(std::thread::id id) const;

    std::vector<std::thread> threads_;
    // The active run's task count (high word) and next task index (low word). A thread takes a task
    // by one compare-exchange of the whole word, so it can only ever take a task of the run whose
    // word it saw, and it reads task_ after the claim, while that run cannot end.
    std::atomic<uint64_t> claim_{0};
    std::atomic<const std::function<void(unsigned)>*> task_{nullptr};
    std::atomic<unsigned> finished_{0};    // tasks of the active run done
    std::atomic<uint64_t> generation_{0};  // one more for every run; sleeping threads wait for it
    std::atomic<bool> stop_{false};
    std::atomic<std::thread::id> runner_{};  // the thread whose run is active; empty between runs
    std::mutex mutex_;  // for sleeping only: wake_ and done_, and started_
    std::condition_variable wake_;
    std::condition_variable done_;  // also: a thread has started
    size_t started_ = 0;            // threads that have reached their loop
    std::mutex runMutex_;  // one fork/join at a time
    std::function<void()> waitHook_;
};

// Items per task when `items` are shared out in chunks: about two tasks per thread, so a small array
// still reaches every thread, but never below `smallest` (a task must outweigh handing it out) nor
// above `largest`.
inline uint32_t chunkSizeFor(uint32_t items, unsigned threads, uint32_t smallest, uint32_t largest) {
    const uint64_t tasks = 2 * uint64_t(threads == 0 ? 1 : threads);
    const uint64_t even = (uint64_t(items) + tasks - 1) / tasks;
    return uint32_t(even < smallest ? smallest : even > largest ? largest : even);
}

// The four-way split of the mesh operations: worker k of n items.
struct Range {
    size_t begin, end;
};
inline Range splitFour(size_t n, unsigned k) {
    size_t q = n / 4;
    return {k * q, k == 3 ? n : (k + 1) * q};
}

}  // namespace vx
