// The object reading of a mesh file through the importer: the file in memory, the kind by content,
// the importer's scene, then triangles and merged positions. VEXLOR_BENCH_FILE names the file to
// read (bench/big_mesh.sh passes its 5,000,000-face PLY); without it, a 1,000,000-face binary PLY
// torus is made in memory.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "model/mesh_formats.h"
#include "model/object_file.h"

namespace vx {
namespace {

ObjectFile torusFile(uint32_t rings, uint32_t segments) {
    std::vector<Float3> v;
    std::vector<Face> f;
    for (uint32_t i = 0; i < rings; ++i)
        for (uint32_t j = 0; j < segments; ++j) {
            double a = 2 * std::numbers::pi * i / rings, b = 2 * std::numbers::pi * j / segments;
            double r = 3 + std::cos(a);
            v.push_back({float(r * std::cos(b)), float(r * std::sin(b)), float(std::sin(a))});
            uint32_t p = i * segments + j, q = i * segments + (j + 1) % segments;
            uint32_t s = (i + 1) % rings * segments + j, t = (i + 1) % rings * segments + (j + 1) % segments;
            f.push_back({p, q, t});
            f.push_back({p, t, s});
        }
    ObjectFile file;
    file.bytes = *encodeMeshFile(v.data(), uint32_t(v.size()), f.data(), uint32_t(f.size()), ExportFormat::PlyBinary);
    file.extension = "ply";
    file.kind = ObjectKind::Imported;
    return file;
}

const ObjectFile& benchFile() {
    static const ObjectFile file = [] {
        if (const char* path = std::getenv("VEXLOR_BENCH_FILE")) {
            if (std::optional<ObjectFile> f = loadObjectFile(path)) return *f;
            std::fprintf(stderr, "cannot read %s\n", path);
            std::exit(1);
        }
        return torusFile(500, 1000);
    }();
    return file;
}

void BM_ImportMeshFile(benchmark::State& state) {
    const ObjectFile& file = benchFile();
    size_t faces = 0;
    for (auto _ : state) {
        std::optional<ObjectGeometry> g = readObjectGeometry(file);
        if (!g) state.SkipWithError("the file was rejected");
        else faces = g->faces.size();
        benchmark::DoNotOptimize(g);
    }
    state.counters["faces"] = double(faces);
    state.counters["MB"] = double(file.bytes.size()) / 1e6;
}
BENCHMARK(BM_ImportMeshFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vx

BENCHMARK_MAIN();
