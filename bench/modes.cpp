// Whole frames of each base mode at 1488 x 980, on generated tori of about 4,000, 64,000 and 1,000,000
// triangles, with pools of 1, 2 and 4 threads; for comparison, a frame without its shading pass
// (clear, transform, placement: mode -1) and the colour and depth clear alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>

#include "base/worker_pool.h"
#include "model/mesh.h"
#include "panel/buttons.h"
#include "render/frame.h"
#include "render/shading_pass.h"

namespace vx {
namespace {

constexpr int kNoShading = -1;

struct TorusSize {
    uint32_t around, across;  // 2 * around * across triangles
};
constexpr TorusSize kSizes[] = {{50, 40}, {200, 160}, {1000, 500}};

Float3 normalised(Float3 v) {
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return len > 0 ? Float3{v.x / len, v.y / len, v.z / len} : Float3{0, 0, 1};
}

// A torus inside the unit box with its normals, texture coordinates and unique edges.
std::unique_ptr<Mesh> makeTorus(TorusSize size) {
    auto mesh = std::make_unique<Mesh>();
    const uint32_t nu = size.around, nv = size.across;
    mesh->vertexCount = nu * nv;
    mesh->faceCount = 2 * nu * nv;
    SilentReporter reporter;
    if (!allocateMeshArrays(*mesh, AllocMode::All, reporter)) return nullptr;
    const float pi2 = 6.28318530718f;
    for (uint32_t i = 0; i < nu; ++i) {
        for (uint32_t j = 0; j < nv; ++j) {
            const float a = pi2 * float(i) / float(nu), b = pi2 * float(j) / float(nv);
            const Float3 n{std::cos(a) * std::cos(b), std::sin(a) * std::cos(b), std::sin(b)};
            const uint32_t k = i * nv + j;
            mesh->vertices[k] = {0.6f * std::cos(a) + 0.25f * n.x, 0.6f * std::sin(a) + 0.25f * n.y, 0.25f * n.z};
            mesh->vertexNormals[k] = n;
            mesh->texCoords[k] = {int16_t(i * 511 / nu), int16_t(j * 511 / nv)};
        }
    }
    uint32_t f = 0, e = 0;
    for (uint32_t i = 0; i < nu; ++i) {
        for (uint32_t j = 0; j < nv; ++j) {
            const uint32_t p = i * nv + j, q = ((i + 1) % nu) * nv + j;
            const uint32_t r = i * nv + (j + 1) % nv, s = ((i + 1) % nu) * nv + (j + 1) % nv;
            mesh->faces[f++] = {p, q, s};
            mesh->faces[f++] = {p, s, r};
            mesh->edges[e++] = {std::min(p, q), std::max(p, q)};
            mesh->edges[e++] = {std::min(p, r), std::max(p, r)};
            mesh->edges[e++] = {std::min(p, s), std::max(p, s)};
        }
    }
    mesh->edgeCount = e;
    for (uint32_t k = 0; k < mesh->faceCount; ++k) {
        const Face& t = mesh->faces[k];
        const Float3 a = mesh->vertices[t.a], b = mesh->vertices[t.b], c = mesh->vertices[t.c];
        mesh->faceNormals[k] = normalised(cross3(subtract3(b, a), subtract3(c, a)));
    }
    return mesh;
}

Mesh& torus(int sizeIndex) {
    static std::map<int, std::unique_ptr<Mesh>> cache;
    std::unique_ptr<Mesh>& m = cache[sizeIndex];
    if (!m) m = makeTorus(kSizes[sizeIndex]);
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
    BenchMaps() : texture(512 * 512), environment(512 * 512), lightSphere(512 * 512) {
        for (uint32_t v = 0; v < 512; ++v)
            for (uint32_t u = 0; u < 512; ++u) {
                const uint32_t g = (u ^ v) & 0xFF;
                texture[v * 512 + u] = ((u / 16) & 1) ? 0x00FF0000 : 0xFFFFFFFF;
                environment[v * 512 + u] = 0xFF000000 | (g * 0x010101);
                lightSphere[v * 512 + u] = (u / 2) | ((v / 2) << 8) | (g << 16);
            }
    }
    ShadingMaps shading() const { return {texture.data(), nullptr, environment.data(), lightSphere.data()}; }
};

void frames(benchmark::State& state) {
    const int mode = int(state.range(0));
    Mesh& mesh = torus(int(state.range(1)));
    WorkerPool& workers = pool(unsigned(state.range(2)));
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
    LightState lights;
    RandomState rng;
    FrameContext ctx{mesh, buffers, geometry, view, buttons, lights, rng, workers,
                     mode == kNoShading ? ShadingPass{} : makeShadingPass(maps.shading())};
    for (auto _ : state) {
        view.angleY = (view.angleY + 1) & 255;
        renderFrame(ctx);
        benchmark::DoNotOptimize(buffers.frame.data());
    }
    state.counters["triangles"] = double(mesh.faceCount);
}

void modeArgs(benchmark::internal::Benchmark* b) {
    for (int mode : {kNoShading, 1, 2, 3, 5, 10, 13, 14})
        for (int size = 0; size < 3; ++size)
            for (int threads : {1, 2, 4}) b->Args({mode, size, threads});
    b->ArgNames({"mode", "mesh", "threads"});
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
