// The generated meshes every renderer benchmark draws: grid tori of about 4,000, 64,000 and
// 1,000,000 triangles, already fitted into the unit box. Generation is plain arithmetic on a fixed
// grid, so every benchmark (ours and the peer's) sees the same triangles on every machine.
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/vec.h"

namespace vx {

struct BenchMeshSize {
    const char* name;
    uint32_t rings;  // steps around the main circle
    uint32_t sides;  // steps around the tube
};

// Triangles = 2 x rings x sides.
inline constexpr BenchMeshSize kBenchMeshSizes[] = {
    {"4k", 50, 40},
    {"64k", 200, 160},
    {"1M", 1000, 500},
};

struct BenchMesh {
    std::vector<Float3> vertices;
    std::vector<Float3> normals;     // unit, outward
    std::vector<uint32_t> indices;   // three per triangle, counter-clockwise seen from outside
};

// Centres the points on the origin and scales them so that the longest side spans -1 .. 1, the
// same fit the workbench applies to every object it loads.
inline void fitBenchMeshToUnitBox(std::vector<Float3>& points) {
    if (points.empty()) return;
    Float3 lo = points[0], hi = points[0];
    for (const Float3& p : points) {
        lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
        hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
    }
    const Float3 centre = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
    const float half = std::fmax(std::fmax(hi.x - lo.x, hi.y - lo.y), hi.z - lo.z) * 0.5f;
    const float scale = half > 0.0f ? 1.0f / half : 1.0f;
    for (Float3& p : points)
        p = {(p.x - centre.x) * scale, (p.y - centre.y) * scale, (p.z - centre.z) * scale};
}

// A torus around the z axis, main radius 0.7 and tube radius 0.3, as a closed grid of
// rings x sides quads split into two triangles each. Uniform scaling keeps the analytic normals.
inline BenchMesh makeBenchTorus(uint32_t rings, uint32_t sides) {
    constexpr double kMainRadius = 0.7, kTubeRadius = 0.3, kTurn = 6.283185307179586;
    BenchMesh mesh;
    if (rings < 3 || sides < 3) return mesh;
    mesh.vertices.reserve(size_t(rings) * sides);
    mesh.normals.reserve(size_t(rings) * sides);
    for (uint32_t i = 0; i < rings; ++i) {
        const double theta = kTurn * i / rings;
        const double ct = std::cos(theta), st = std::sin(theta);
        for (uint32_t j = 0; j < sides; ++j) {
            const double phi = kTurn * j / sides;
            const double cp = std::cos(phi), sp = std::sin(phi);
            const double ring = kMainRadius + kTubeRadius * cp;
            mesh.vertices.push_back({float(ring * ct), float(ring * st), float(kTubeRadius * sp)});
            mesh.normals.push_back({float(cp * ct), float(cp * st), float(sp)});
        }
    }
    fitBenchMeshToUnitBox(mesh.vertices);

    mesh.indices.reserve(size_t(rings) * sides * 6);
    for (uint32_t i = 0; i < rings; ++i) {
        const uint32_t i1 = (i + 1) % rings;
        for (uint32_t j = 0; j < sides; ++j) {
            const uint32_t j1 = (j + 1) % sides;
            const uint32_t a = i * sides + j, b = i1 * sides + j;
            const uint32_t c = i1 * sides + j1, d = i * sides + j1;
            // Theta grows along a -> b, phi along a -> d; (b - a) x (d - a) points outward.
            mesh.indices.insert(mesh.indices.end(), {a, b, c, a, c, d});
        }
    }
    return mesh;
}

inline BenchMesh makeBenchMesh(const BenchMeshSize& size) { return makeBenchTorus(size.rings, size.sides); }

}  // namespace vx
