/*
 * Exercises WorkerPool, which spreads the indices of run over the calling thread and its helpers,
 * and splitFour, which cuts a range into four parts. The tests rely on run returning only after
 * its tasks are done, since they read the results right afterwards without further locking. They
 * cover index coverage, nested and concurrent calls, shutdown and the hook called while the caller
 * waits.
 */
#include "base/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace vx {
namespace {

TEST(WorkerPool, ThreadCountIncludesTheCaller) {
    EXPECT_EQ(WorkerPool(1).threadCount(), 1u);
    EXPECT_EQ(WorkerPool(4).threadCount(), 4u);
    // 0 leaves the number to the pool, so only the lower bound, the caller itself, can be checked.
    EXPECT_GE(WorkerPool(0).threadCount(), 1u);
}

TEST(WorkerPool, RunsEveryIndexExactlyOnce) {
    for (unsigned threads : {1u, 2u, 4u, 15u}) {
        WorkerPool pool(threads);
        for (unsigned count : {0u, 1u, 2u, 4u, 100u}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, " << count << " tasks");
            // The extra slot at index count collects any index that is out of range, and must stay
            // 0.
            std::unique_ptr<std::atomic<int>[]> hits(new std::atomic<int>[count + 1]);
            // Before C++20, atomics created this way hold no defined value, so each one needs a
            // store first.
            for (unsigned i = 0; i <= count; ++i) hits[i] = 0;
            pool.run(count, [&](unsigned i) { hits[i < count ? i : count]++; });
            for (unsigned i = 0; i < count; ++i) ASSERT_EQ(hits[i].load(), 1) << i;
            EXPECT_EQ(hits[count].load(), 0);
        }
    }
}

// Disjoint index ranges written by each task, as the mesh operations use the pool.
std::vector<uint64_t> splitWork(WorkerPool& pool) {
    const size_t n = 1003;
    std::vector<uint64_t> out(n);
    for (int round = 0; round < 20; ++round) {
        pool.run(4, [&](unsigned k) {
            Range r = splitFour(n, k);
            // Every round builds on the previous value, so a range that is skipped, run twice or
            // still running when the next round starts changes the final numbers.
            for (size_t i = r.begin; i < r.end; ++i) out[i] = out[i] * 6364136223846793005ull + i + k;
        });
    }
    return out;
}

TEST(WorkerPool, ResultDoesNotDependOnThreadCount) {
    WorkerPool one(1), two(2), many(15);
    std::vector<uint64_t> a = splitWork(one), b = splitWork(two), c = splitWork(many);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
}

TEST(WorkerPool, NestedRunInsideATaskRunsInline) {
    WorkerPool pool(4);
    std::atomic<int> inner{0};
    std::vector<int> outerHits(8, 0);
    pool.run(8, [&](unsigned i) {
        // The outer run cannot finish before this task does, so an inner run that waited for its
        // turn would never return. The total is 8 * 5 = 40.
        pool.run(5, [&](unsigned) { inner++; });
        // A plain int is enough, as each task writes only its own element.
        outerHits[i]++;
    });
    EXPECT_EQ(inner.load(), 40);
    for (int h : outerHits) EXPECT_EQ(h, 1);
}

TEST(WorkerPool, ConcurrentCallersTakeTurns) {
    WorkerPool pool(4);
    std::atomic<int> active[2] = {0, 0};
    std::atomic<bool> overlapped{false};
    std::atomic<int> done[2] = {0, 0};
    auto caller = [&](int me) {
        for (int round = 0; round < 50; ++round) {
            pool.run(16, [&](unsigned) {
                active[me]++;
                // Each task raises its own count before it reads the other, so if two callers'
                // tasks are both active while checking, at least one of them notices.
                if (active[1 - me].load() != 0) overlapped = true;
                for (int spin = 0; spin < 50; ++spin) std::this_thread::yield();
                active[me]--;
                done[me]++;
            });
        }
    };
    std::thread t0(caller, 0), t1(caller, 1);
    t0.join();
    t1.join();
    EXPECT_FALSE(overlapped.load());
    // 50 rounds of 16 tasks make 800.
    EXPECT_EQ(done[0].load(), 800);
    EXPECT_EQ(done[1].load(), 800);
}

TEST(WorkerPool, ShutsDownCleanlyWithAndWithoutWork) {
    for (int i = 0; i < 20; ++i) {
        // This pool is destroyed without ever getting work, so its threads must be able to stop
        // from their initial wait.
        WorkerPool idle(3);
        WorkerPool used(3);
        std::atomic<int> n{0};
        used.run(7, [&](unsigned) { n++; });
        EXPECT_EQ(n.load(), 7);
    }
}

TEST(SplitFour, LastWorkerTakesTheRemainder) {
    const struct {
        size_t n;
        Range want[4];
    } cases[] = {
        {0, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
        {3, {{0, 0}, {0, 0}, {0, 0}, {0, 3}}},
        {10, {{0, 2}, {2, 4}, {4, 6}, {6, 10}}},
        {16, {{0, 4}, {4, 8}, {8, 12}, {12, 16}}},
    };
    for (const auto& c : cases)
        for (unsigned k = 0; k < 4; ++k) {
            // For n = 10 the share is 10 / 4 = 2, so worker 3 starts at 6 and runs to 10. For n =
            // 3 the share is 0 and worker 3 takes everything.
            Range r = splitFour(c.n, k);
            EXPECT_EQ(r.begin, c.want[k].begin) << c.n << " " << k;
            EXPECT_EQ(r.end, c.want[k].end) << c.n << " " << k;
        }
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

// The caller keeps the window alive while another thread's task runs long.
TEST(WorkerPoolWaitHook, RunsOnTheCallerWhileItWaits) {
    WorkerPool pool(2);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> hookCalls{0};
    std::atomic<bool> hookOnCaller{true};
    pool.setWaitHook([&] {
        hookCalls++;
        if (std::this_thread::get_id() != caller) hookOnCaller = false;
    });
    std::atomic<bool> workerStarted{false};
    pool.run(2, [&](unsigned) {
        // The caller holds its task until the helper has taken the other one, as it could
        // otherwise run both and never wait. The deadline keeps the test from hanging if the
        // helper does not start.
        if (std::this_thread::get_id() == caller) {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (!workerStarted && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        } else {
            workerStarted = true;
            // The sleep outlasts the caller's task, leaving time in which the caller waits and the
            // hook is due.
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
    });
    EXPECT_TRUE(workerStarted);
    EXPECT_GE(hookCalls.load(), 1);
    EXPECT_TRUE(hookOnCaller);
}

}  // namespace
}  // namespace vx
