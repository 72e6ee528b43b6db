/*
 * Builds the heart and the tetrahedron into a mesh and checks them in two stages. The builders'
 * raw vertices, faces and counts are read first, because rebuildDerivedData then rescales the
 * heart's vertices in place and fills in the edges, chunks and face normals that the later checks
 * read. Two of the tests build one shape over the other in the same mesh, so leftovers of the
 * earlier shape would show in the counts.
 */
#include "procedural/shapes.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "meshops/derived.h"

namespace vx {
namespace {

struct Extent {
    // Starts inverted so that the first vertex replaces both bounds; a mesh without vertices keeps
    // lo above hi.
    Float3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
};

Extent extentOf(const Mesh& m) {
    Extent e;
    for (uint32_t v = 0; v < m.vertexCount; ++v) {
        const Float3 p = m.vertices[v];
        e.lo = {std::min(e.lo.x, p.x), std::min(e.lo.y, p.y), std::min(e.lo.z, p.z)};
        e.hi = {std::max(e.hi.x, p.x), std::max(e.hi.y, p.y), std::max(e.hi.z, p.z)};
    }
    return e;
}

class Shapes : public ::testing::Test {
protected:
    WorkerPool pool{4};
    SilentReporter reporter;
    DerivedSettings settings;
    // GoogleTest makes a new fixture for each test, so a mesh is reused only within one test.
    Mesh mesh;
};

TEST_F(Shapes, HeartFitsAlongXAndKeepsItsProportions) {
    ASSERT_TRUE(buildTetrahedron(mesh, reporter));  // a smaller object first: the heart needs fresh blocks
    ASSERT_TRUE(rebuildDerivedData(mesh, 0, nullptr, settings, pool, reporter));
    ASSERT_TRUE(buildHeart(mesh, reporter));
    EXPECT_EQ(mesh.vertexCount, 76u);
    EXPECT_EQ(mesh.faceCount, 112u);
    EXPECT_EQ(mesh.vertices[8].y, 350.0f);  // exact integer data before the fit
    EXPECT_EQ(mesh.texCoords.bytes(), texCoordBlockBytes(76));
    ASSERT_TRUE(rebuildDerivedData(mesh, 0, nullptr, settings, pool, reporter));
    EXPECT_EQ(mesh.vertexCount, 76u);  // every heart vertex is used: no renumbering
    EXPECT_EQ(mesh.faceCount, 112u);
    const Extent e = extentOf(mesh);
    // Widest along x (50 .. 380, 330 units); y spans 250 and z 275 of those.
    EXPECT_NEAR(e.lo.x, -1.0f, 1e-3f);
    EXPECT_NEAR(e.hi.x, 1.0f, 1e-3f);
    // One scale serves all axes: 330 units become 2, so y spans 500 / 330, about 1.515, and z 550
    // / 330, about 1.667.
    EXPECT_NEAR(e.hi.y - e.lo.y, 2.0f * 250 / 330, 1e-3f);
    EXPECT_NEAR(e.hi.z - e.lo.z, 2.0f * 275 / 330, 1e-3f);
    EXPECT_NEAR(e.hi.y + e.lo.y, 0.0f, 1e-5f);
    EXPECT_GT(mesh.edgeCount, 0u);
}

// Weighted sums of the listed heart data: any changed, dropped or swapped number changes them.
TEST_F(Shapes, HeartHoldsTheListedNumbers) {
    ASSERT_TRUE(buildHeart(mesh, reporter));
    int64_t vertexSum = 0, faceSum = 0;
    for (uint32_t i = 0; i < 76; ++i) {
        const Float3 p = mesh.vertices[i];
        // The factor i + 1 ties each vertex to its place, and 1, 3, 7 tell its axes apart. This
        // must run before the rebuild, while the coordinates are whole numbers and the cast drops
        // nothing.
        vertexSum += int64_t(i + 1) * int64_t(p.x + 3 * p.y + 7 * p.z);
    }
    for (uint32_t j = 0; j < 112; ++j) {
        const Face f = mesh.faces[j];
        faceSum += int64_t(j + 1) * (int64_t(f.a) + 3 * int64_t(f.b) + 7 * int64_t(f.c));
    }
    EXPECT_EQ(vertexSum, 2732346);
    EXPECT_EQ(faceSum, 2754864);
    ASSERT_TRUE(rebuildDerivedData(mesh, 0, nullptr, settings, pool, reporter));
    // 112 faces have 336 sides; full pairing would give 168 edges, so 185 means that some sides
    // have no partner.
    EXPECT_EQ(mesh.edgeCount, 185u);
}

TEST_F(Shapes, TetrahedronHasSixEdgesAndOneChunk) {
    ASSERT_TRUE(buildHeart(mesh, reporter));
    ASSERT_TRUE(buildTetrahedron(mesh, reporter));
    EXPECT_EQ(mesh.vertexCount, 4u);
    EXPECT_EQ(mesh.faceCount, 4u);
    EXPECT_EQ(mesh.vertices[3].z, -1.0f);
    ASSERT_TRUE(rebuildDerivedData(mesh, 0, nullptr, settings, pool, reporter));
    EXPECT_EQ(mesh.edgeCount, 6u);
    EXPECT_EQ(mesh.chunkCount, 1u);
    // Each edge is stored once, smaller vertex first, sorted by lo and then hi.
    const uint32_t order[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    for (uint32_t e = 0; e < 6; ++e) {
        EXPECT_EQ(mesh.edges[e].lo, order[e][0]);
        EXPECT_EQ(mesh.edges[e].hi, order[e][1]);
    }
    // Every face winds outward: its normal points away from the origin, which lies inside.
    for (uint32_t f = 0; f < 4; ++f) {
        const Face& face = mesh.faces[f];
        const Float3 a = mesh.vertices[face.a], b = mesh.vertices[face.b], c = mesh.vertices[face.c];
        const Float3 centre{(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3};
        const Float3 n = mesh.faceNormals[f];
        EXPECT_GT(n.x * centre.x + n.y * centre.y + n.z * centre.z, 0.0f) << f;
    }
}

}  // namespace
}  // namespace vx
