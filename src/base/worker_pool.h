// One pool of persistent threads for the whole process. A call runs exactly the tasks it names
// (task index 0..count-1) and returns when all are done; results never depend on the thread count.
#pragma once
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
    bool takeTask(std::unique_lock<std::mutex>& lock);
    bool isPoolThread(std::thread::id id) const;

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(unsigned)>* task_ = nullptr;
    unsigned next_ = 0, count_ = 0, finished_ = 0;
    std::thread::id runner_;  // the thread whose run is active; empty between runs
    bool stop_ = false;
    std::mutex runMutex_;
    std::function<void()> waitHook_;  // one fork/join at a time
};

// The four-way split of the mesh operations: worker k of n items.
struct Range {
    size_t begin, end;
};
inline Range splitFour(size_t n, unsigned k) {
    size_t q = n / 4;
    return {k * q, k == 3 ? n : (k + 1) * q};
}

}  // namespace vx
