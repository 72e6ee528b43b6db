// "Rm cracks ", "do triang." with its whole follow-up and "do displ." on a 1,000,000-face grid torus,
// on a 4-thread pool; the crack pass beside the search as first written on smaller tori.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "base/worker_pool.h"
#include "meshops/cracks.h"
#include "meshops/derived.h"
#include "meshops/displacement.h"
#include "meshops/plain_mesh_ops.h"
#include "meshops/triangulate.h"
#include "model/mesh.h"

namespace vx {
namespace {

constexpr uint32_t kRings = 1000, kSegments = 500;  // 2 x 1000 x 500 faces

// A grid torus of 2 x rings x segments faces.
void appendTorus(uint32_t rings, uint32_t segments, std::vector<Float3>& out, std::vector<Face>& f) {
    for (uint32_t i = 0; i < rings; ++i) {
        const double u = 2 * std::numbers::pi * i / rings;
        for (uint32_t j = 0; j < segments; ++j) {
            const double v = 2 * std::numbers::pi * j / segments;
            const double r = 3 + std::cos(v);
            out.push_back({float(r * std::cos(u)), float(r * std::sin(u)), float(std::sin(v))});
        }
    }
    for (uint32_t i = 0; i < rings; ++i) {
        const uint32_t i1 = (i + 1) % rings;
        for (uint32_t j = 0; j < segments; ++j) {
            const uint32_t j1 = (j + 1) % segments;
            const uint32_t a = i * segments + j, b = i1 * segments + j, c = i1 * segments + j1,
                           d = i * segments + j1;
            f.push_back({a, b, c});
            f.push_back({a, c, d});
        }
    }
}

Mesh meshOf(const std::vector<Float3>& vertices, const std::vector<Face>& faces, WorkerPool& pool, Reporter& reporter) {
    Mesh m;
    m.vertexCount = uint32_t(vertices.size());
    m.faceCount = uint32_t(faces.size());
    allocateMeshArrays(m, AllocMode::All, reporter);
    std::memcpy(m.vertices.data(), vertices.data(), vertices.size() * sizeof(Float3));
    std::memcpy(m.faces.data(), faces.data(), faces.size() * sizeof(Face));
    rebuildDerivedData(m, 0, nullptr, {}, pool, reporter);
    return m;
}

struct Fixture {
    SilentReporter reporter;
    WorkerPool pool{4};
    std::vector<Float3> vertices;
    std::vector<Face> faces;
    std::vector<uint32_t> texture = std::vector<uint32_t>(512 * 512);

    Fixture() {
        appendTorus(kRings, kSegments, vertices, faces);
        for (uint32_t t = 0; t < texture.size(); ++t) texture[t] = (t * 2654435761u) & 0x00FFFFFF;
    }

    // A fresh torus with its derived data, as every command finds the mesh.
    Mesh mesh() { return meshOf(vertices, faces, pool, reporter); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// The fitted torus spans -1 .. 1 in x and y; the view scales by 400 around the centre (500, 500).
// Area 0: all of it; 1: the half x >= 0, whose border leaves T-junctions for the crack pass.
TriangulationInput area(int which) {
    TriangulationInput in;
    in.viewMatrix = Mat3{{400, 0, 0, 0, 400, 0, 0, 0, 400}};
    in.centre[0] = in.centre[1] = 500;
    in.corner1[0] = which == 0 ? 0.0f : 500.0f;
    in.corner1[1] = 0;
    in.corner2[0] = in.corner2[1] = 1000;
    return in;
}

void BM_RemoveCracks(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        Mesh m = f.mesh();
        if (state.range(0) == 1) {  // the half triangulation, before its crack pass
            triangulate(m, area(1), f.pool, f.reporter);
            allocateMeshArrays(m, AllocMode::SideOnly, f.reporter);
            rebuildDerivedData(m, 0, nullptr, {}, f.pool, f.reporter);
        }
        const uint32_t before = m.faceCount;
        state.ResumeTiming();
        removeCracks(m, f.pool, f.reporter);
        state.counters["faces_before"] = before;
        state.counters["faces_after"] = m.faceCount;
    }
}
BENCHMARK(BM_RemoveCracks)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The whole command: triangulation, follow-up and the closing rebuild of the derived data.
void BM_DoTriangulation(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        Mesh m = f.mesh();
        state.ResumeTiming();
        triangulateAndClean(m, area(int(state.range(0))), {}, f.pool, f.reporter);
        rebuildDerivedData(m, 0, nullptr, {}, f.pool, f.reporter);
        state.counters["faces_after"] = m.faceCount;
        state.counters["vertices_after"] = m.vertexCount;
    }
}
BENCHMARK(BM_DoTriangulation)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Displacement and its rebuild of the derived data.
void BM_DoDisplacement(benchmark::State& state) {
    Fixture& f = fixture();
    Mesh m = f.mesh();
    const DisplacementInput in{f.texture.data(), 0x00FFFFFF, 5800, false};
    for (auto _ : state) {
        displaceMesh(m, in, f.reporter);
        rebuildDerivedData(m, 1, nullptr, {}, f.pool, f.reporter);
    }
}
BENCHMARK(BM_DoDisplacement)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Before and after: the crack pass after the half-area split of smaller tori, by the search as first
// written (every face and every vertex scanned per edge) and by the grid. The plain search grows with
// the square of the size: a million faces would take hours.
void BM_CrackPassAfterHalfSplit(benchmark::State& state) {
    Fixture& f = fixture();
    const bool plain = state.range(0) == 1;
    std::vector<Float3> v;
    std::vector<Face> faces;
    appendTorus(uint32_t(state.range(1)), uint32_t(state.range(2)), v, faces);
    for (auto _ : state) {
        state.PauseTiming();
        Mesh m = meshOf(v, faces, f.pool, f.reporter);
        triangulate(m, area(1), f.pool, f.reporter);
        allocateMeshArrays(m, AllocMode::SideOnly, f.reporter);
        rebuildDerivedData(m, 0, nullptr, {}, f.pool, f.reporter);
        state.counters["faces_before"] = m.faceCount;
        state.ResumeTiming();
        if (plain) benchmark::DoNotOptimize(test::plainRemoveCracks(m).size());
        else removeCracks(m, f.pool, f.reporter);
    }
}
BENCHMARK(BM_CrackPassAfterHalfSplit)
    ->ArgNames({"plain", "rings", "segments"})
    ->Args({0, 50, 50})->Args({1, 50, 50})
    ->Args({0, 100, 50})->Args({1, 100, 50})
    ->Args({0, 100, 100})->Args({1, 100, 100})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace vx

BENCHMARK_MAIN();
