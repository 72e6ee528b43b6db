// "Rm cracks ", "do triang." with its whole follow-up and "do displ." on a 1,000,000-face grid torus,
// on a 4-thread pool.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "base/worker_pool.h"
#include "meshops/cracks.h"
#include "meshops/derived.h"
#include "meshops/displacement.h"
#include "meshops/triangulate.h"
#include "model/mesh.h"

namespace vx {
namespace {

constexpr uint32_t kRings = 1000, kSegments = 500;  // 2 x 1000 x 500 faces

struct Fixture {
    SilentReporter reporter;
    WorkerPool pool{4};
    std::vector<Float3> vertices;
    std::vector<Face> faces;
    std::vector<uint32_t> texture = std::vector<uint32_t>(512 * 512);

    Fixture() {
        for (uint32_t i = 0; i < kRings; ++i) {
            const double u = 2 * std::numbers::pi * i / kRings;
            for (uint32_t j = 0; j < kSegments; ++j) {
                const double v = 2 * std::numbers::pi * j / kSegments;
                const double r = 3 + std::cos(v);
                vertices.push_back({float(r * std::cos(u)), float(r * std::sin(u)), float(std::sin(v))});
            }
        }
        for (uint32_t i = 0; i < kRings; ++i) {
            const uint32_t i1 = (i + 1) % kRings;
            for (uint32_t j = 0; j < kSegments; ++j) {
                const uint32_t j1 = (j + 1) % kSegments;
                const uint32_t a = i * kSegments + j, b = i1 * kSegments + j, c = i1 * kSegments + j1,
                               d = i * kSegments + j1;
                faces.push_back({a, b, c});
                faces.push_back({a, c, d});
            }
        }
        for (uint32_t t = 0; t < texture.size(); ++t) texture[t] = (t * 2654435761u) & 0x00FFFFFF;
    }

    // A fresh torus with its derived data, as every command finds the mesh.
    Mesh mesh() {
        Mesh m;
        m.vertexCount = uint32_t(vertices.size());
        m.faceCount = uint32_t(faces.size());
        allocateMeshArrays(m, AllocMode::All, reporter);
        std::memcpy(m.vertices.data(), vertices.data(), vertices.size() * sizeof(Float3));
        std::memcpy(m.faces.data(), faces.data(), faces.size() * sizeof(Face));
        rebuildDerivedData(m, 0, nullptr, {}, pool, reporter);
        return m;
    }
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

}  // namespace
}  // namespace vx

BENCHMARK_MAIN();
