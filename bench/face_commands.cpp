// The face and inside-vertex commands on a 1,000,000-face mesh on a 4-task worker pool: a grid torus
// with a small closed sphere inside its tube (inside faces and vertices) and one that pokes through
// the tube's wall (inside vertices with collided edges), fitted into the unit box. Each command runs
// once, with the follow-up it runs in the program; the scans and passes as first written beside them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

#include "base/worker_pool.h"
#include "meshops/clip_faces.h"
#include "meshops/collided_edges.h"
#include "meshops/cracks.h"
#include "meshops/derived.h"
#include "meshops/inside_faces.h"
#include "meshops/inner_vertices.h"
#include "meshops/inside_vertices.h"
#include "meshops/plain_mesh_ops.h"
#include "meshops/unit_box.h"
#include "meshops/unused_vertices.h"
#include "model/mesh.h"
#include "render/frame.h"

namespace vx {
namespace {

constexpr uint32_t kRings = 998, kSegments = 499;               // the torus: 996,004 faces
constexpr uint32_t kSphereRings = 40, kSphereSegments = 25;     // each sphere: 2,000 faces
constexpr double kMajor = 0.7, kMinor = 0.3, kSphereRadius = 0.1;

void appendTorus(std::vector<Float3>& v, std::vector<Face>& f) {
    for (uint32_t i = 0; i < kRings; ++i)
        for (uint32_t j = 0; j < kSegments; ++j) {
            const double a = 2 * std::numbers::pi * i / kRings, b = 2 * std::numbers::pi * j / kSegments;
            const double r = kMajor + kMinor * std::cos(b);
            v.push_back({float(r * std::cos(a)), float(r * std::sin(a)), float(kMinor * std::sin(b))});
        }
    for (uint32_t i = 0; i < kRings; ++i)
        for (uint32_t j = 0; j < kSegments; ++j) {
            const uint32_t p = i * kSegments + j, q = ((i + 1) % kRings) * kSegments + j;
            const uint32_t p1 = i * kSegments + (j + 1) % kSegments, q1 = ((i + 1) % kRings) * kSegments + (j + 1) % kSegments;
            f.push_back({p, q, q1});
            f.push_back({p, q1, p1});
        }
}

// A closed sphere at (cx, cy, 0): poles shared by their rings.
void appendSphere(std::vector<Float3>& v, std::vector<Face>& f, double cx, double cy) {
    const uint32_t base = uint32_t(v.size());
    v.push_back({float(cx), float(cy), float(kSphereRadius)});
    for (uint32_t i = 1; i < kSphereRings; ++i)
        for (uint32_t j = 0; j < kSphereSegments; ++j) {
            const double t = std::numbers::pi * i / kSphereRings, p = 2 * std::numbers::pi * j / kSphereSegments;
            v.push_back({float(cx + kSphereRadius * std::sin(t) * std::cos(p)),
                         float(cy + kSphereRadius * std::sin(t) * std::sin(p)), float(kSphereRadius * std::cos(t))});
        }
    const uint32_t south = uint32_t(v.size());
    v.push_back({float(cx), float(cy), float(-kSphereRadius)});
    auto ring = [&](uint32_t i, uint32_t j) { return base + 1 + (i - 1) * kSphereSegments + j % kSphereSegments; };
    for (uint32_t j = 0; j < kSphereSegments; ++j) {
        f.push_back({base, ring(1, j), ring(1, j + 1)});
        f.push_back({south, ring(kSphereRings - 1, j + 1), ring(kSphereRings - 1, j)});
    }
    for (uint32_t i = 1; i + 1 < kSphereRings; ++i)
        for (uint32_t j = 0; j < kSphereSegments; ++j) {
            f.push_back({ring(i, j), ring(i + 1, j), ring(i + 1, j + 1)});
            f.push_back({ring(i, j), ring(i + 1, j + 1), ring(i, j + 1)});
        }
}

struct Fixture {
    SilentReporter reporter;
    WorkerPool pool{4};
    std::vector<Float3> vertices;
    std::vector<Face> faces;
    Fixture() {
        appendTorus(vertices, faces);
        appendSphere(vertices, faces, kMajor, 0.0);          // inside the tube
        appendSphere(vertices, faces, 0.0, kMajor + 0.25);  // through the tube's outer wall
        fitUnitBox(vertices.data(), uint32_t(vertices.size()));
    }
    // A fresh mesh with its derived data, as the program holds it.
    Mesh mesh() {
        Mesh m;
        m.vertexCount = uint32_t(vertices.size());
        m.faceCount = uint32_t(faces.size());
        allocateMeshArrays(m, AllocMode::All, reporter);
        std::copy(vertices.begin(), vertices.end(), m.vertices.data());
        std::copy(faces.begin(), faces.end(), m.faces.data());
        rebuildDerivedData(m, 0, nullptr, {}, pool, reporter);
        return m;
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// The screen positions both commands compute for themselves: zoom 334 on a 936 x 668 render area,
// unrotated.
void placeOnScreen(Mesh& m, WorkerPool& pool) {
    ViewState view;
    view.zoom = 334.0f;
    Geometry geometry;
    geometry.renderWidth = 936;
    geometry.renderHeight = 668;
    geometry.screenCentre[0] = 468;
    geometry.screenCentre[1] = 334;
    computeScreenPositions(m, view, geometry, pool);
}

template <class Command>
void runOnce(benchmark::State& state, Command&& command) {
    Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        Mesh m = f.mesh();
        state.ResumeTiming();
        command(f, m);
        state.counters["faces_after"] = m.faceCount;
        state.counters["vertices_after"] = m.vertexCount;
    }
}

void BM_RemoveInsideFaces(benchmark::State& state) {
    runOnce(state, [](Fixture& f, Mesh& m) {
        removeInsideFaces(m, f.pool, f.reporter);
        afterMeshEdit(m, {}, f.pool, f.reporter);
    });
}

void BM_ClipFaces(benchmark::State& state) {
    runOnce(state, [](Fixture& f, Mesh& m) {
        placeOnScreen(m, f.pool);
        if (clipFaces(m, m.viewVertices.data(), 7, 7, 468, 661, f.reporter)) afterMeshEdit(m, {}, f.pool, f.reporter);
    });
}

void BM_CropFront(benchmark::State& state) {
    runOnce(state, [](Fixture& f, Mesh& m) {
        placeOnScreen(m, f.pool);
        fitUnitBox(m.viewVertices.data(), m.vertexCount);
        cropFront(m, f.pool, f.reporter);
        afterMeshEdit(m, {}, f.pool, f.reporter);
    });
}

void BM_MarkInsideVertices(benchmark::State& state) {
    runOnce(state, [&state](Fixture& f, Mesh& m) {
        InsideVertexMarks marks = markInsideVertices(m, f.pool, f.reporter);
        state.counters["inside_vertices"] = marks.insideCount;
    });
}

// The inside vertices of the marking, taken from the geometry (the vertices of both spheres inside
// the tube) to spare the marking's half minute; the collided edges from their search, timed apart.
void analyse(Fixture& f, Mesh& m, benchmark::State& state) {
    const uint32_t sphereStart = kRings * kSegments;
    m.insideVertexMarks = Block<uint8_t>::allocate(insideVertexMarkBytes(m.vertexCount));
    std::fill(m.insideVertexMarks.data(), m.insideVertexMarks.data() + m.insideVertexMarks.bytes(), uint8_t(0xFF));
    std::vector<Float3> raw;
    std::vector<Face> unused;
    appendTorus(raw, unused);
    appendSphere(raw, unused, kMajor, 0.0);
    appendSphere(raw, unused, 0.0, kMajor + 0.25);
    for (uint32_t v = sphereStart; v < m.vertexCount; ++v) {
        const Float3 p = raw[v];
        const double ring = std::hypot(double(p.x), double(p.y)) - kMajor;
        if (std::hypot(ring, double(p.z)) < kMinor) m.insideVertexMarks[v >> 3] &= uint8_t(~(1u << (v & 7)));
    }
    m.insideVertexCount = countClearBits(m.insideVertexMarks.data(), m.vertexCount);
    const auto t0 = std::chrono::steady_clock::now();
    markCollidedEdges(m, true, f.pool, f.reporter);
    state.counters["collided_search_s"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.counters["collided_edges"] = m.collidedEdgeCount;
    state.counters["inside_vertices"] = m.insideVertexCount;
}

// The command's time without the collided-edge search.
template <class Command>
void runAnalysed(benchmark::State& state, Command&& command) {
    Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        Mesh m = f.mesh();
        analyse(f, m, state);
        state.ResumeTiming();
        command(f, m);
        state.counters["faces_after"] = m.faceCount;
        state.counters["vertices_after"] = m.vertexCount;
    }
}

void BM_TessellateInnerVertices(benchmark::State& state) {
    runAnalysed(state, [](Fixture& f, Mesh& m) {
        if (!tessellateInnerVertices(m, f.reporter)) return;
        afterMeshEdit(m, {}, f.pool, f.reporter);
        removeCracks(m, f.pool, f.reporter);
        removeDeadFaces(m);
        rebuildDerivedData(m, 0, nullptr, {}, f.pool, f.reporter);
    });
}

void BM_RemoveInnerVertexFaces(benchmark::State& state) {
    runAnalysed(state, [](Fixture& f, Mesh& m) {
        if (!removeInnerVertexFaces(m, f.reporter)) return;
        m.vertexCount = removeUnusedVertices(m.faces.data(), m.vertices.data(), m.faceCount, m.vertexCount, f.reporter);
        rebuildDerivedData(m, 0, nullptr, {}, f.pool, f.reporter);
    });
}

// Before and after: the operations alone, the scans as first written against the near-linear lists.
void BM_TessellationAlone(benchmark::State& state) {
    const bool plain = state.range(0) == 1;
    runAnalysed(state, [plain](Fixture& f, Mesh& m) {
        if (plain) test::plainTessellate(m);
        else tessellateInnerVertices(m, f.reporter);
    });
}

void BM_RemovalAlone(benchmark::State& state) {
    const bool plain = state.range(0) == 1;
    runAnalysed(state, [plain](Fixture& f, Mesh& m) {
        if (plain) test::plainRemove(m);
        else removeInnerVertexFaces(m, f.reporter);
    });
}

// A few views of each pass, as written (one full target, the plain rasterizers, every pixel read)
// and as built (the fast rasterizers, the touched rows only) on one thread: the per-view cost, which
// the whole commands multiply by 972 and 5780 views over four threads.
constexpr int kSampleViews = 8;

void BM_InsideFaceViews(benchmark::State& state) {
    const bool plain = state.range(0) == 1;
    Fixture& f = fixture();
    Mesh m = f.mesh();
    const std::vector<ViewAngles> all = insideFaceViews(1);
    const std::vector<ViewAngles> views(all.begin(), all.begin() + kSampleViews);
    WorkerPool one(1);
    for (auto _ : state) {
        if (plain) {
            benchmark::DoNotOptimize(test::plainVisibleFaces(m, m.vertices.data(), views).data());
        } else {
            std::vector<uint8_t> flags(m.faceCount, 0);
            markVisibleFaces(m.vertices.data(), m.vertexCount, m.faces.data(), m.faceCount, views, flags.data(), one,
                             f.reporter);
            benchmark::DoNotOptimize(flags.data());
        }
    }
}

void BM_MarkingViews(benchmark::State& state) {
    const bool plain = state.range(0) == 1;
    Fixture& f = fixture();
    Mesh m = f.mesh();
    const std::vector<ViewAngles> all = markingViews(1);
    const std::vector<ViewAngles> views(all.begin(), all.begin() + kSampleViews);
    WorkerPool one(1);
    for (auto _ : state) {
        if (plain) {
            benchmark::DoNotOptimize(test::plainSeenVertices(m, views).data());
        } else {
            std::vector<uint8_t> bits(insideVertexMarkBytes(m.vertexCount), 0);
            markSeenVertices(m.vertices.data(), m.vertexCount, m.faces.data(), m.faceCount, views, bits.data(), one,
                             f.reporter);
            benchmark::DoNotOptimize(bits.data());
        }
    }
}

BENCHMARK(BM_TessellateInnerVertices)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_RemoveInnerVertexFaces)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ClipFaces)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_CropFront)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_RemoveInsideFaces)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_MarkInsideVertices)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_TessellationAlone)->ArgName("plain")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_RemovalAlone)->ArgName("plain")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_InsideFaceViews)->ArgName("plain")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_MarkingViews)->ArgName("plain")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace vx

BENCHMARK_MAIN();
