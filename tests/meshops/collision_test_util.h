// Meshes for the segment-search tests: spheres, boxes and random soups with the derived arrays
// that collided edges and smoothing read (edge table and face normals), positions left as given.
#pragma once
#include <cmath>
#include <random>
#include <vector>

#include "base/worker_pool.h"
#include "derived_test_util.h"
#include "meshops/edges.h"
#include "meshops/normals.h"

namespace vx::test {

// A failed ASSERT_TRUE returns from this helper only, so the calling test goes on with a partly
// prepared mesh. The macro also requires the return type to stay void.
inline void prepareForSearch(Mesh& mesh, WorkerPool& pool) {
    SilentReporter silent;
    ASSERT_TRUE(allocateMeshArrays(mesh, AllocMode::SideOnly, silent));
    computeFaceNormals(mesh, pool, silent);
    ASSERT_TRUE(tryBuildEdgeTable(mesh, silent));
}

struct Soup {
    std::vector<Float3> vertices;
    std::vector<Face> faces;
    void add(const Soup& other) {
        // Taken before the insertion, so it is the number the first added vertex gets: a box added
        // to a box has its corners at 8 to 15.
        const uint32_t base = uint32_t(vertices.size());
        vertices.insert(vertices.end(), other.vertices.begin(), other.vertices.end());
        for (Face f : other.faces) faces.push_back({f.a + base, f.b + base, f.c + base});
    }
    Mesh mesh() const { return makeMesh(vertices, faces); }
};

// A closed sphere of rings x segments quads (poles as single vertices), outward winding.
inline Soup sphere(Float3 centre, float radius, uint32_t rings, uint32_t segments) {
    // Needs at least 2 rings and 3 segments. It makes 2 + (rings - 1) * segments vertices and 2 *
    // segments * (rings - 1) faces, so 20 rings of 30 give 572 and 1140.
    Soup s;
    s.vertices.push_back({centre.x, centre.y, centre.z + radius});
    for (uint32_t r = 1; r < rings; ++r) {
        const double th = M_PI * r / rings;
        for (uint32_t k = 0; k < segments; ++k) {
            const double ph = 2 * M_PI * k / segments;
            s.vertices.push_back({centre.x + float(radius * std::sin(th) * std::cos(ph)),
                                  centre.y + float(radius * std::sin(th) * std::sin(ph)),
                                  centre.z + float(radius * std::cos(th))});
        }
    }
    s.vertices.push_back({centre.x, centre.y, centre.z - radius});
    const uint32_t south = uint32_t(s.vertices.size() - 1);
    // Rings count from 1 because vertex 0 is the north pole. The remainder joins the last segment
    // to the first: with 30 segments, ring(2, 30) is 31, the same as ring(2, 0).
    auto ring = [&](uint32_t r, uint32_t k) { return 1 + (r - 1) * segments + k % segments; };
    for (uint32_t k = 0; k < segments; ++k) s.faces.push_back({0, ring(1, k), ring(1, k + 1)});
    for (uint32_t r = 1; r + 1 < rings; ++r)
        for (uint32_t k = 0; k < segments; ++k) {
            s.faces.push_back({ring(r, k), ring(r + 1, k), ring(r + 1, k + 1)});
            s.faces.push_back({ring(r, k), ring(r + 1, k + 1), ring(r, k + 1)});
        }
    // The two ring vertices come in the opposite order to the north cap, which keeps the winding
    // outward.
    for (uint32_t k = 0; k < segments; ++k) s.faces.push_back({south, ring(rings - 1, k + 1), ring(rings - 1, k)});
    return s;
}

// A closed axis-aligned box of 8 corners and 12 faces.
inline Soup box(Float3 lo, Float3 hi) {
    Soup s;
    // Bits 0, 1 and 2 of i choose the high x, y and z, so corner 5 is (hi.x, lo.y, hi.z) and
    // corner i + 4 lies above corner i.
    for (int i = 0; i < 8; ++i)
        s.vertices.push_back({(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z});
    // Each quad runs counter-clockwise seen from outside, provided lo is below hi on every axis.
    const uint32_t quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& q : quads) {
        s.faces.push_back({q[0], q[1], q[2]});
        s.faces.push_back({q[0], q[2], q[3]});
    }
    return s;
}

}  // namespace vx::test
