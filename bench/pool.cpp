// What one run of the worker pool costs beyond its tasks: empty tasks, so only the hand-out, the
// wake-up and the join are timed. A frame makes several runs, so this is paid a few times per frame.
#include <benchmark/benchmark.h>

#include <atomic>

#include "base/worker_pool.h"

namespace vx {
namespace {

void emptyRun(benchmark::State& state) {
    WorkerPool pool(unsigned(state.range(0)));
    const unsigned tasks = unsigned(state.range(1));
    std::atomic<unsigned> sink{0};
    for (auto _ : state) pool.run(tasks, [&](unsigned k) { sink.fetch_add(k, std::memory_order_relaxed); });
    benchmark::DoNotOptimize(sink.load());
}
BENCHMARK(emptyRun)->ArgsProduct({{2, 4, 15}, {4, 16, 64}})->ArgNames({"threads", "tasks"})->UseRealTime();

}  // namespace
}  // namespace vx

BENCHMARK_MAIN();
