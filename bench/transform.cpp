// The frame driver's per-vertex work: the two transform tasks, and a whole frame without shading.
#include <benchmark/benchmark.h>

#include <random>

#include "panel/buttons.h"
#include "render/frame.h"

namespace {

// Fills a mesh of scattered points and wrapped-around faces, sets up the buffers and the zoom, and
// ties them into a frame context for the two benchmarks. Each makes its context once, then turns
// scene.view a step per iteration before the timed call, so the context must see changes made to
// the scene afterwards, and the scene must outlive it.
struct BenchScene {
    vx::Mesh mesh;
    vx::WorkBuffers buffers;
    vx::Geometry geometry = vx::geometryForScreen(1920, 1080);
    vx::ViewState view;
    vx::ButtonTable buttons = vx::makeButtonTable();
    vx::LightState lights;
    vx::RandomState rng;
    vx::WorkerPool pool{0};

    explicit BenchScene(uint32_t vertexCount) {
        mesh.vertexCount = vertexCount;
        mesh.faceCount = vertexCount * 2;
        vx::SilentReporter reporter;
        if (!vx::allocateMeshArrays(mesh, vx::AllocMode::All, reporter)) return;
        // The fixed seed gives the same points on every run, so timings compare like with like.
        std::mt19937 gen(1);
        std::uniform_real_distribution<float> d(-1.0f, 1.0f);
        for (uint32_t i = 0; i < vertexCount; ++i) {
            mesh.vertices[i] = {d(gen), d(gen), d(gen)};
            mesh.vertexNormals[i] = mesh.vertices[i];
        }
        for (uint32_t f = 0; f < mesh.faceCount; ++f) {
            // The modulo keeps indices in range: with 1000 vertices, face 999 is (999, 0, 1) and
            // face 1000 repeats face 0, so each triple occurs twice.
            mesh.faces[f] = {f % vertexCount, (f + 1) % vertexCount, (f + 2) % vertexCount};
            mesh.faceNormals[f] = mesh.vertices[f % vertexCount];
        }
        vx::allocateWorkBuffers(buffers, geometry.renderWidth, geometry.renderHeight);
        view.zoom = vx::initialZoom(geometry);
    }
    vx::FrameContext context() { return {mesh, buffers, geometry, view, buttons, lights, rng, pool, {}}; }
};

void BM_TransformView(benchmark::State& state) {
    BenchScene scene(static_cast<uint32_t>(state.range(0)));
    vx::FrameContext ctx = scene.context();
    for (auto _ : state) {
        // The mask wraps the angle from 255 to 0, so a long run cycles through 256 views.
        scene.view.angleY = (scene.view.angleY + 1) & 255;
        vx::transformView(ctx);
        benchmark::DoNotOptimize(scene.mesh.viewVertices.data());
    }
    // Items are vertices, not faces, so the reported rate is vertices per second.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TransformView)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RenderFrameWithoutShading(benchmark::State& state) {
    BenchScene scene(static_cast<uint32_t>(state.range(0)));
    vx::FrameContext ctx = scene.context();
    for (auto _ : state) {
        scene.view.angleY = (scene.view.angleY + 1) & 255;
        vx::renderFrame(ctx);
        benchmark::DoNotOptimize(scene.buffers.frame.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RenderFrameWithoutShading)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
