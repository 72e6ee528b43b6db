// Derived data of a 1,000,000-face grid torus on a 4-task worker pool.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "base/worker_pool.h"
#include "meshops/chunks.h"
#include "meshops/derived.h"
#include "meshops/edges.h"
#include "meshops/normals.h"
#include "model/mesh.h"

namespace vx {
namespace {

constexpr uint32_t kRings = 1000, kSegments = 500;  // 2 x 1000 x 500 faces

// Builds a closed torus whose rows wrap onto row 0, so no seam vertex is stored twice: 500,000
// vertices carry 1,000,000 faces. The counts are set before allocateMeshArrays because the mesh is
// the one place it can take its sizes from.
Mesh makeTorus(Reporter& reporter) {
    Mesh mesh;
    mesh.vertexCount = kRings * kSegments;
    mesh.faceCount = 2 * kRings * kSegments;
    allocateMeshArrays(mesh, AllocMode::All, reporter);
    for (uint32_t i = 0; i < kRings; ++i) {
        const double u = 2 * std::numbers::pi * i / kRings;
        for (uint32_t j = 0; j < kSegments; ++j) {
            const double v = 2 * std::numbers::pi * j / kSegments;
            const double r = 3 + std::cos(v);
            mesh.vertices[i * kSegments + j] = {float(r * std::cos(u)), float(r * std::sin(u)), float(std::sin(v))};
        }
    }
    uint32_t f = 0;
    for (uint32_t i = 0; i < kRings; ++i) {
        const uint32_t i1 = (i + 1) % kRings;
        for (uint32_t j = 0; j < kSegments; ++j) {
            const uint32_t j1 = (j + 1) % kSegments;
            // The corners of one quad, split along a-c. At the last ring and segment (i = 999, j =
            // 499) both neighbours wrap to 0, which gives a = 499999, b = 499, c = 0, d = 499500.
            const uint32_t a = i * kSegments + j, b = i1 * kSegments + j, c = i1 * kSegments + j1, d = i * kSegments + j1;
            mesh.faces[f++] = {a, b, c};
            mesh.faces[f++] = {a, c, d};
        }
    }
    return mesh;
}

// Member order matters: mesh is initialised from reporter, and the constructor body then needs
// pool and mesh ready to derive the data that the benchmarks start from.
struct Fixture {
    SilentReporter reporter;
    WorkerPool pool{4};
    Mesh mesh = makeTorus(reporter);
    Fixture() {
        DerivedSettings settings;
        rebuildDerivedData(mesh, 0, nullptr, settings, pool, reporter);
    }
};

Fixture& fixture() {
    // Built on the first call and shared by the benchmarks of this program, which recompute data
    // of this one mesh in place instead of on copies.
    static Fixture f;
    return f;
}

void BM_DetectChunks(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        ChunkResult r = detectChunks(f.mesh, state.range(0) != 0, f.reporter);
        benchmark::DoNotOptimize(r.count);
    }
}
BENCHMARK(BM_DetectChunks)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FaceNormals(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) computeFaceNormals(f.mesh, f.pool, f.reporter);
}
// Wall time is measured because the CPU time of the calling thread would miss the work done by the
// pool's other threads.
BENCHMARK(BM_FaceNormals)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VertexNormalsWithList(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        // The chunk list is made afresh with the clock stopped, so that the normals alone are
        // timed.
        state.PauseTiming();
        ChunkResult r = detectChunks(f.mesh, true, f.reporter);
        state.ResumeTiming();
        computeVertexNormals(f.mesh, &r.list, f.pool, f.reporter);
    }
}
BENCHMARK(BM_VertexNormalsWithList)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VertexNormalsWithoutList(benchmark::State& state) {
    Fixture& f = fixture();
    // The null list takes the place of the chunk list, to time the other way through the same
    // function.
    for (auto _ : state) computeVertexNormals(f.mesh, nullptr, f.pool, f.reporter);
}
BENCHMARK(BM_VertexNormalsWithoutList)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EdgeTable(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(buildEdgeTable(f.mesh, f.reporter));
}
BENCHMARK(BM_EdgeTable)->Unit(benchmark::kMillisecond);

void BM_RebuildDerivedData(benchmark::State& state) {
    Fixture& f = fixture();
    DerivedSettings settings;
    for (auto _ : state) rebuildDerivedData(f.mesh, 0, nullptr, settings, f.pool, f.reporter);
}
BENCHMARK(BM_RebuildDerivedData)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vx

BENCHMARK_MAIN();
