// Whole frames of each base mode at 1488 x 980, on the peer benchmark's tori of about 4,000, 64,000 and
// 1,000,000 triangles, with pools of 1, 2 and 4 threads; for comparison, a frame without its shading pass
// (clear, transform, placement: mode -1) and the colour and depth clear alone. Each case runs with the
// "culling" button off (its initial state: every face drawn) and on (only faces turned to the viewer,
// as the llvmpipe peer draws them).
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>

#include "peer/bench_meshes.h"
#include "base/worker_pool.h"
#include "model/mesh.h"
#include "panel/buttons.h"
#include "render/frame.h"
#include "render/shading_pass.h"
#include "render/spot_shadow.h"
#include "shading/textures.h"

namespace vx {
namespace {

constexpr int kNoShading = -1;

Float3 normalised(Float3 v) {
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return len > 0 ? Float3{v.x / len, v.y / len, v.z / len} : Float3{0, 0, 1};
}

// The peer's torus (same triangles, same unit-box fit, so the same screen coverage at the same zoom)
// as a Mesh, with grid texture coordinates, face normals and the unique edges of the grid.
std::unique_ptr<Mesh> makeTorus(const BenchMeshSize& size) {
    const BenchMesh source = makeBenchMesh(size);
    auto mesh = std::make_unique<Mesh>();
    const uint32_t rings = size.rings, sides = size.sides;
    mesh->vertexCount = uint32_t(source.vertices.size());
    mesh->faceCount = uint32_t(source.indices.size() / 3);
    SilentReporter reporter;
    if (!allocateMeshArrays(*mesh, AllocMode::All, reporter)) return nullptr;
    for (uint32_t k = 0; k < mesh->vertexCount; ++k) {
        mesh->vertices[k] = source.vertices[k];
        mesh->vertexNormals[k] = source.normals[k];
        const uint32_t i = k / sides, j = k % sides;
        mesh->texCoords[k] = {int16_t(i * 511 / rings), int16_t(j * 511 / sides)};
    }
    for (uint32_t f = 0; f < mesh->faceCount; ++f) {
        const uint32_t* t = &source.indices[size_t(f) * 3];
        mesh->faces[f] = {t[0], t[1], t[2]};
        const Float3 a = mesh->vertices[t[0]], b = mesh->vertices[t[1]], c = mesh->vertices[t[2]];
        mesh->faceNormals[f] = normalised(cross3(subtract3(b, a), subtract3(c, a)));
    }
    // Each grid point owns the edges to its next ring, its next side and the quad's diagonal.
    uint32_t e = 0;
    for (uint32_t i = 0; i < rings; ++i) {
        for (uint32_t j = 0; j < sides; ++j) {
            const uint32_t p = i * sides + j, q = ((i + 1) % rings) * sides + j;
            const uint32_t r = i * sides + (j + 1) % sides, s = ((i + 1) % rings) * sides + (j + 1) % sides;
            mesh->edges[e++] = {std::min(p, q), std::max(p, q)};
            mesh->edges[e++] = {std::min(p, r), std::max(p, r)};
            mesh->edges[e++] = {std::min(p, s), std::max(p, s)};
        }
    }
    mesh->edgeCount = e;
    return mesh;
}

Mesh& torus(int sizeIndex) {
    static std::map<int, std::unique_ptr<Mesh>> cache;
    std::unique_ptr<Mesh>& m = cache[sizeIndex];
    if (!m) m = makeTorus(kBenchMeshSizes[sizeIndex]);
    return *m;
}

WorkerPool& pool(unsigned threads) {
    static std::map<unsigned, std::unique_ptr<WorkerPool>> pools;
    std::unique_ptr<WorkerPool>& p = pools[threads];
    if (!p) p = std::make_unique<WorkerPool>(threads);
    return *p;
}

// Stand-ins for the light maps and the texture: only their access pattern matters here.
struct BenchMaps {
    std::vector<uint32_t> texture, environment, lightSphere;
    std::vector<uint8_t> bump;
    BenchMaps() : texture(512 * 512), environment(512 * 512), lightSphere(512 * 512), bump(512 * 512) {
        for (uint32_t v = 0; v < 512; ++v)
            for (uint32_t u = 0; u < 512; ++u) {
                const uint32_t g = (u ^ v) & 0xFF;
                texture[v * 512 + u] = ((u / 16) & 1) ? 0x00FF0000 : 0xFFFFFFFF;
                environment[v * 512 + u] = 0xFF000000 | (g * 0x010101);
                lightSphere[v * 512 + u] = (u / 2) | ((v / 2) << 8) | (g << 16);
                bump[v * 512 + u] = uint8_t(128 + ((u * 7 + v * 3) & 15));
            }
    }
    ShadingMaps shading() const { return {texture.data(), bump.data(), environment.data(), lightSphere.data()}; }
};

void frames(benchmark::State& state) {
    const int mode = int(state.range(0));
    Mesh& mesh = torus(int(state.range(1)));
    WorkerPool& workers = pool(unsigned(state.range(2)));
    const bool culling = state.range(3) != 0;
    static const BenchMaps maps;

    Geometry geometry = geometryForScreen(1920, 1080);  // a 1488 x 980 render area
    WorkBuffers buffers;
    if (!allocateWorkBuffers(buffers, geometry.renderWidth, geometry.renderHeight)) {
        state.SkipWithError("no buffers");
        return;
    }
    ViewState view;
    view.zoom = initialZoom(geometry);
    view.angleX = 40;
    ButtonTable buttons = makeButtonTable();
    setButtonState(buttons, kDrawModel, uint8_t(mode == kNoShading ? 1 : mode));
    setButtonState(buttons, kCulling, culling ? 0 : 1);
    LightState lights;
    RandomState rng;
    FrameContext ctx{mesh, buffers, geometry, view, buttons, lights, rng, workers,
                     mode == kNoShading ? ShadingPass{} : makeShadingPass(maps.shading())};
    ctx.shadingPassClears = true;
    ctx.texture = maps.texture.data();  // the spot-light background
    ShadowScratch shadowScratch;
    ctx.shadowScratch = &shadowScratch;
    if (mode == 21) buildFurLayers(buffers.furLayers, rng, workers);  // strands as at start-up
    for (auto _ : state) {
        view.angleY = (view.angleY + 1) & 255;
        renderFrame(ctx);
        benchmark::DoNotOptimize(buffers.frame.data());
    }
    state.counters["triangles"] = double(mesh.faceCount);
}

void modeArgs(benchmark::internal::Benchmark* b) {
    for (int mode : {kNoShading, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21})
        for (int size = 0; size < 3; ++size)
            for (int threads : {1, 2, 4})
                for (int culling : {0, 1}) b->Args({mode, size, threads, culling});
    b->ArgNames({"mode", "mesh", "threads", "culling"});
}

BENCHMARK(frames)->Apply(modeArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

void clearOnly(benchmark::State& state) {
    const Geometry geometry = geometryForScreen(1920, 1080);
    WorkBuffers buffers;
    if (!allocateWorkBuffers(buffers, geometry.renderWidth, geometry.renderHeight)) {
        state.SkipWithError("no buffers");
        return;
    }
    const FrameMode mode{1, false};
    for (auto _ : state) {
        startImage(buffers.frame.data(), geometry.renderWidth, geometry.renderHeight, mode, false);
        clearDepth(buffers.depth.data(), geometry.renderWidth, geometry.renderHeight, mode);
        benchmark::DoNotOptimize(buffers.frame.data());
        benchmark::DoNotOptimize(buffers.depth.data());
    }
}
BENCHMARK(clearOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vx

BENCHMARK_MAIN();
