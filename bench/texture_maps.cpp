// The builds behind start-up and the buttons that rebuild a map ("ran. light", Space into mode 1,
// "bumps", "texture"), on a pool of 1, 4 and 15 threads. Each must stay well within a 60 Hz frame.
#include <benchmark/benchmark.h>

#include "base/worker_pool.h"
#include "render/lights.h"
#include "shading/textures.h"

namespace vx {
namespace {

// Each benchmark makes one Maps before its timing loop, so allocating the textures and the fur
// block and normalizing the lights stay untimed. The loop then calls the builders on that same
// object again and again, with no reset between iterations. Benchmarks that take a thread count
// fetch their pool before the loop too.
struct Maps {
    Textures textures;
    LightState lights;
    RandomState rng;
    Block<uint8_t> fur = Block<uint8_t>::allocate(kFurLayersWritten);
    Maps() {
        allocateTextures(textures);
        normalizeLights(lights);
    }
};

// The first call starts all three pools, whichever count is asked for, and they live until the
// program exits. A count other than 1 or 4 gets the fifteen-thread pool, so a new Arg(8) would be
// labelled 8 but run on 15 until a pool is added here.
WorkerPool& poolOf(int threads) {
    static WorkerPool one(1), four(4), fifteen(15);
    return threads == 1 ? one : threads == 4 ? four : fifteen;
}

void BM_LightMaps(benchmark::State& state) {
    Maps m;
    WorkerPool& pool = poolOf(int(state.range(0)));
    for (auto _ : state) {
        buildLightSphereMap(m.textures, m.lights, pool);
        buildEnvironmentMap(m.textures, m.lights, pool);
    }
}
// Wall time is the measure, since CPU time of the calling thread would miss work done on the
// pool's threads.
BENCHMARK(BM_LightMaps)->Arg(1)->Arg(4)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LightSphereMap(benchmark::State& state) {
    Maps m;
    WorkerPool& pool = poolOf(int(state.range(0)));
    for (auto _ : state) buildLightSphereMap(m.textures, m.lights, pool);
}
BENCHMARK(BM_LightSphereMap)->Arg(1)->Arg(4)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EnvironmentMap(benchmark::State& state) {
    Maps m;
    WorkerPool& pool = poolOf(int(state.range(0)));
    for (auto _ : state) buildEnvironmentMap(m.textures, m.lights, pool);
}
BENCHMARK(BM_EnvironmentMap)->Arg(1)->Arg(4)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime();

// This builder takes no pool, so the benchmark is registered without a thread count.
void BM_BumpMapFromNoise(benchmark::State& state) {
    Maps m;
    for (auto _ : state) buildBumpMap(m.textures, kBumpFromNoise, m.rng);
}
BENCHMARK(BM_BumpMapFromNoise)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TextureAndBumpMap(benchmark::State& state) {
    Maps m;
    WorkerPool& pool = poolOf(int(state.range(0)));
    for (auto _ : state) {
        // The texture comes first, so the bump map is built after it within the same iteration.
        // Only the texture step is given the pool.
        makeXorTexture(m.textures, pool);
        buildBumpMap(m.textures, kBumpFromTexture, m.rng);
    }
}
BENCHMARK(BM_TextureAndBumpMap)->Arg(1)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FurLayers(benchmark::State& state) {
    Maps m;
    WorkerPool& pool = poolOf(int(state.range(0)));
    for (auto _ : state) buildFurLayers(m.fur, m.rng, pool);
}
BENCHMARK(BM_FurLayers)->Arg(1)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vx

BENCHMARK_MAIN();
