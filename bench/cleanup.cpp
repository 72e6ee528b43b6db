// Reading and cleaning a 1,000,000-face mesh: a grid torus exported patch by patch (every patch with
// its own vertices, so the seams hold duplicates), written as an in-memory 3DS image, read back,
// given its derived data and cleaned of unused and redundant vertices, on a 4-task worker pool.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "base/worker_pool.h"
#include "meshops/chunks.h"
#include "meshops/edges.h"
#include "meshops/normals.h"
#include "meshops/redundant_vertices.h"
#include "meshops/unused_vertices.h"
#include "model/mesh.h"
#include "model/reader_3ds.h"
#include "model/side_files.h"

namespace vx {
namespace {

// 800 x 625 quads in patches of 50 x 25: 1,000,000 faces, 530,400 vertices of which 500,000 are
// distinct. The torus is wide enough that neighbouring grid vertices stay more than the tolerance
// apart in some coordinate, so only seam duplicates merge.
constexpr uint32_t kRings = 800, kSegments = 625, kPatchRings = 50, kPatchSegments = 25;
constexpr uint32_t kStrayVertices = 1000;  // left over by an editor: no face uses them
constexpr double kMajor = 0.7, kMinor = 0.3;

Float3 torusPoint(uint32_t ring, uint32_t segment) {
    const double u = 2 * std::numbers::pi * (ring % kRings) / kRings;
    const double v = 2 * std::numbers::pi * (segment % kSegments) / kSegments;
    const double r = kMajor + kMinor * std::cos(v);
    return {float(r * std::cos(u)), float(r * std::sin(u)), float(kMinor * std::sin(v))};
}

std::vector<uint8_t> makeImage() {
    std::vector<Float3> vertices;
    std::vector<Face> faces;
    for (uint32_t pr = 0; pr < kRings; pr += kPatchRings)
        for (uint32_t ps = 0; ps < kSegments; ps += kPatchSegments) {
            const uint32_t base = static_cast<uint32_t>(vertices.size());
            constexpr uint32_t row = kPatchSegments + 1;
            for (uint32_t a = 0; a <= kPatchRings; ++a)
                for (uint32_t b = 0; b <= kPatchSegments; ++b) vertices.push_back(torusPoint(pr + a, ps + b));
            for (uint32_t a = 0; a < kPatchRings; ++a)
                for (uint32_t b = 0; b < kPatchSegments; ++b) {
                    const uint32_t p = base + a * row + b, q = p + row;
                    faces.push_back({p, q, q + 1});
                    faces.push_back({p, q + 1, p + 1});
                }
        }
    for (uint32_t k = 0; k < kStrayVertices; ++k) vertices.push_back({5.0f + 0.01f * float(k), 5.0f, 5.0f});
    return encode3dsFile(vertices.data(), static_cast<uint32_t>(vertices.size()), faces.data(),
                         static_cast<uint32_t>(faces.size()));
}

Mesh readImage(const std::vector<uint8_t>& image, Reporter& reporter) {
    Mesh mesh;
    const auto counts = count3dsObject(image.data(), image.size());
    if (!counts) return mesh;
    mesh.vertexCount = counts->vertices;
    mesh.faceCount = counts->faces;
    if (!allocateMeshArrays(mesh, AllocMode::All, reporter)) return Mesh{};
    read3dsObject(image.data(), image.size(), mesh.vertices.data(), mesh.faces.data());
    return mesh;
}

// A copy of the positions and faces with the side arrays of a fresh allocation.
Mesh copyGeometry(const Mesh& from, Reporter& reporter) {
    Mesh mesh;
    mesh.vertexCount = from.vertexCount;
    mesh.faceCount = from.faceCount;
    allocateMeshArrays(mesh, AllocMode::All, reporter);
    std::memcpy(mesh.vertices.data(), from.vertices.data(), size_t(from.vertexCount) * sizeof(Float3));
    std::memcpy(mesh.faces.data(), from.faces.data(), size_t(from.faceCount) * sizeof(Face));
    return mesh;
}

struct Fixture {
    SilentReporter reporter;
    WorkerPool pool{4};
    std::vector<uint8_t> image = makeImage();
    Mesh mesh;  // as read, with chunks, normals and edges
    Fixture() {
        mesh = readImage(image, reporter);
        ChunkResult chunks = detectChunks(mesh, true, reporter);
        storeChunkResult(mesh, chunks);
        computeFaceNormals(mesh, pool, reporter);
        computeVertexNormals(mesh, &chunks.list, pool, reporter);
        buildEdgeTable(mesh, reporter);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_Read3ds(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        Mesh mesh = readImage(f.image, f.reporter);
        benchmark::DoNotOptimize(mesh.vertexCount);
        state.PauseTiming();
        mesh = Mesh{};
        state.ResumeTiming();
    }
    state.counters["vertices"] = f.mesh.vertexCount;
    state.counters["faces"] = f.mesh.faceCount;
}

void BM_DetectChunks(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        Mesh mesh = copyGeometry(f.mesh, f.reporter);
        state.ResumeTiming();
        ChunkResult r = detectChunks(mesh, true, f.reporter);
        benchmark::DoNotOptimize(r.count);
    }
}

void BM_FaceNormals(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) computeFaceNormals(f.mesh, f.pool, f.reporter);
}

void BM_VertexNormals(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        ChunkResult r = detectChunks(f.mesh, true, f.reporter);
        state.ResumeTiming();
        computeVertexNormals(f.mesh, &r.list, f.pool, f.reporter);
    }
}

void BM_EdgeTable(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(buildEdgeTable(f.mesh, f.reporter));
}

void BM_RemoveUnusedVertices(benchmark::State& state) {
    Fixture& f = fixture();
    uint32_t kept = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Mesh mesh = copyGeometry(f.mesh, f.reporter);
        state.ResumeTiming();
        kept = removeUnusedVertices(mesh.faces.data(), mesh.vertices.data(), mesh.faceCount, mesh.vertexCount,
                                    f.reporter);
    }
    state.counters["kept"] = kept;
}

// Argument 1: with "Norm. care" (the seams share no edge, so nothing merges then).
void BM_RemoveRedundantVertices(benchmark::State& state) {
    Fixture& f = fixture();
    const bool care = state.range(0) != 0;
    uint32_t kept = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Mesh mesh = copyGeometry(f.mesh, f.reporter);
        if (care) {
            std::memcpy(mesh.vertexNormals.data(), f.mesh.vertexNormals.data(), size_t(f.mesh.vertexCount) * sizeof(Float3));
            std::memcpy(mesh.edges.data(), f.mesh.edges.data(), size_t(f.mesh.edgeCount) * sizeof(Edge));
            mesh.edgeCount = f.mesh.edgeCount;
        }
        state.ResumeTiming();
        removeRedundantVertices(mesh, kSeamTolerance, care, f.reporter);
        kept = mesh.vertexCount;
    }
    state.counters["kept"] = kept;
}

// 65,535 vertices at one point and no faces, as a collapsed export leaves them. Argument 1: with
// "Norm. care", where no pair merges for want of an edge; 0: without, where all merge into the last.
void BM_RemoveRedundantCoincident(benchmark::State& state) {
    constexpr uint32_t n = 65535;
    const bool care = state.range(0) != 0;
    SilentReporter reporter;
    uint32_t kept = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Mesh mesh;
        mesh.vertexCount = n;
        mesh.faceCount = 0;
        allocateMeshArrays(mesh, AllocMode::All, reporter);
        for (uint32_t v = 0; v < n; ++v) {
            mesh.vertices[v] = {0.25f, 0.25f, 0.25f};
            mesh.vertexNormals[v] = {0, 0, 1};
        }
        mesh.edgeCount = 0;
        state.ResumeTiming();
        removeRedundantVertices(mesh, kSeamTolerance, care, reporter);
        kept = mesh.vertexCount;
    }
    state.counters["kept"] = kept;
}

// Everything above once, from the file image to the cleaned mesh.
void BM_Total(benchmark::State& state) {
    Fixture& f = fixture();
    uint32_t kept = 0;
    for (auto _ : state) {
        Mesh mesh = readImage(f.image, f.reporter);
        ChunkResult chunks = detectChunks(mesh, true, f.reporter);
        storeChunkResult(mesh, chunks);
        computeFaceNormals(mesh, f.pool, f.reporter);
        computeVertexNormals(mesh, &chunks.list, f.pool, f.reporter);
        mesh.edgeCount = buildEdgeTable(mesh, f.reporter);
        mesh.vertexCount =
            removeUnusedVertices(mesh.faces.data(), mesh.vertices.data(), mesh.faceCount, mesh.vertexCount, f.reporter);
        removeRedundantVertices(mesh, kSeamTolerance, false, f.reporter);
        kept = mesh.vertexCount;
        state.PauseTiming();
        mesh = Mesh{};
        state.ResumeTiming();
    }
    state.counters["kept"] = kept;
}

BENCHMARK(BM_Read3ds)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_DetectChunks)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_FaceNormals)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_VertexNormals)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_EdgeTable)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_RemoveUnusedVertices)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_RemoveRedundantVertices)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_RemoveRedundantCoincident)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Total)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace vx

BENCHMARK_MAIN();
