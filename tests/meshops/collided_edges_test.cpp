#include "meshops/collided_edges.h"

#include <gtest/gtest.h>

#include "collision_test_util.h"
#include "meshops/segment_triangle.h"

namespace vx::test {
namespace {

WorkerPool& pool() {
    static WorkerPool p(4);
    return p;
}

// The mesh with its edge table and face normals, collided edges found.
Mesh marked(const Soup& soup, RecordingReporter* reporter = nullptr) {
    Mesh mesh = soup.mesh();
    prepareForSearch(mesh, pool());
    RecordingReporter own;
    EXPECT_TRUE(markCollidedEdges(mesh, true, pool(), reporter ? *reporter : own));
    return mesh;
}

int edgeNumber(const Mesh& m, uint32_t lo, uint32_t hi) {
    for (uint32_t e = 0; e < m.edgeCount; ++e)
        if (m.edges[e].lo == lo && m.edges[e].hi == hi) return int(e);
    return -1;
}

TEST(CollidedEdges, MeshesWithoutPenetrationHaveNone) {
    EXPECT_EQ(marked(sphere({0, 0, 0}, 0.5f, 20, 30)).collidedEdgeCount, 0u);
    Soup apart = box({0, 0, 0}, {1, 1, 1});
    apart.add(box({1.5f, 0, 0}, {2.5f, 1, 1}));
    EXPECT_EQ(marked(apart).collidedEdgeCount, 0u);
}

TEST(CollidedEdges, InterpenetratingBoxesSetTheEdgesThatPassThroughFaces) {
    Soup s = box({0, 0, 0}, {1, 1, 1});
    s.add(box({0.25f, 0.25f, 0.5f}, {0.75f, 0.75f, 1.5f}));  // a tall box poking out of the top
    RecordingReporter reporter;
    const Mesh m = marked(s, &reporter);
    // Its four vertical edges (8 + i to 12 + i) cross the big box's top face, and so do the diagonals of
    // its sides; the big box's bottom edges cross nothing.
    for (uint32_t i = 0; i < 4; ++i) EXPECT_TRUE(collidedEdgeBit(m, uint32_t(edgeNumber(m, 8 + i, 12 + i)))) << i;
    EXPECT_FALSE(collidedEdgeBit(m, uint32_t(edgeNumber(m, 0, 1))));
    EXPECT_FALSE(collidedEdgeBit(m, uint32_t(edgeNumber(m, 0, 2))));
    std::vector<uint8_t> bits(collidedEdgeBlockBytes(m.edgeCount), 0);
    detectCollidedEdgesPlain(m, bits.data());
    uint32_t plainCount = 0;
    for (uint32_t e = 0; e < m.edgeCount; ++e) plainCount += (bits[e / 8] >> (e % 8)) & 1;
    EXPECT_EQ(m.collidedEdgeCount, plainCount);
    EXPECT_GE(plainCount, 8u);
    ASSERT_EQ(reporter.shown.size(), 1u);
    EXPECT_EQ(reporter.shown[0], "Collided edges detecting ..");
    EXPECT_EQ(reporter.cleared, 1);
    EXPECT_EQ(m.collidedEdges.bytes(), collidedEdgeBlockBytes(m.edgeCount));
}

// A face (vertices 0..2) in the plane z = 0 and an edge resting on it with one end.
Soup restingEdge(float loZ, float hiZ) {
    // Vertex 3 is the lower-numbered end, 4 the higher; face 1 only gives the edge a table entry.
    return Soup{{{-2, -2, 0}, {4, -2, 0}, {-2, 4, 0}, {0.2f, 0.3f, loZ}, {0.2f, 0.3f, hiZ}, {3, 3, 3}},
                {{0, 1, 2}, {3, 4, 5}}};
}

TEST(CollidedEdges, AnEndOnTheFace) {
    // The segment starts at the higher end: one resting on the face crosses it at t = 0, no hit.
    const Mesh hiResting = marked(restingEdge(1.0f, 0.0f));
    EXPECT_FALSE(collidedEdgeBit(hiResting, uint32_t(edgeNumber(hiResting, 3, 4))));
    // The lower end resting on it is reached at t = L exactly, which is a hit.
    const Mesh loResting = marked(restingEdge(0.0f, -1.0f));
    EXPECT_TRUE(collidedEdgeBit(loResting, uint32_t(edgeNumber(loResting, 3, 4))));
}

TEST(CollidedEdges, CoplanarAndZeroLengthEdgesAreNotCollided) {
    // Two overlapping squares in z = 0 with no vertex in common: every edge lies in the other's plane.
    Soup s{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5f, 0.5f, 0}, {1.5f, 0.5f, 0}, {1.5f, 1.5f, 0}, {0.5f, 1.5f, 0}},
           {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}}};
    // An edge of length 0 inside a box, with a face of its own.
    s.add(box({-3, -3, -3}, {-2, -2, -2}));
    s.add(Soup{{{-2.5f, -2.5f, -2.5f}, {-2.5f, -2.5f, -2.5f}, {-2.5f, -2.5f, 5}}, {{0, 1, 2}}});
    const Mesh m = marked(s);
    EXPECT_EQ(m.collidedEdgeCount, 2u);  // only the two edges from inside the box out through its top
    EXPECT_TRUE(collidedEdgeBit(m, uint32_t(edgeNumber(m, 17, 18))));
    EXPECT_TRUE(collidedEdgeBit(m, uint32_t(edgeNumber(m, 16, 18))));
    EXPECT_FALSE(collidedEdgeBit(m, uint32_t(edgeNumber(m, 16, 17))));
}

TEST(CollidedEdges, OnOffOnGivesTheSameCountAndOffDropsTheBits) {
    Soup s = sphere({0, 0, 0}, 0.5f, 16, 20);
    s.add(sphere({0.3f, 0, 0}, 0.4f, 14, 18));
    Mesh m = marked(s);
    const uint32_t first = m.collidedEdgeCount;
    EXPECT_GT(first, 0u);
    SilentReporter silent;
    ASSERT_TRUE(markCollidedEdges(m, false, pool(), silent));
    EXPECT_EQ(m.collidedEdgeCount, 0u);
    EXPECT_TRUE(m.collidedEdges.empty());
    ASSERT_TRUE(markCollidedEdges(m, true, pool(), silent));
    EXPECT_EQ(m.collidedEdgeCount, first);
}

// A big face in z = 0 (normal +z) and a small triangle piercing it from below: vertex 5 below the
// plane is the higher end of the edges (3, 5) and (4, 5), both of which move it.
TEST(CollidedEdges, SmoothingMovesTheEndBehindTheFaceAndTheHighestEdgeWins) {
    const Soup s{{{-4, -4, 0}, {8, -4, 0}, {-4, 8, 0}, {0, 0, 1}, {1, 0, 1}, {0, 0, -1}}, {{0, 1, 2}, {3, 4, 5}}};
    Mesh m = s.mesh();
    prepareForSearch(m, pool());
    ASSERT_GT(m.faceNormals[0].z, 0.0f);
    ASSERT_LT(edgeNumber(m, 3, 5), edgeNumber(m, 4, 5));
    RecordingReporter reporter;
    ASSERT_TRUE(smoothInsideEdges(m, pool(), reporter));
    // Edge (4, 5): from (0, 0, -1) towards (1, 0, 1) it crosses z = 0 at (0.5, 0, 0); lo lies in front,
    // so hi (vertex 5) moves to the crossing less 0.008889 along the edge.
    const SegmentQuery q = edgeQuery(s.vertices.data(), 4, 5);
    SegmentHit h;
    ASSERT_EQ(firstHitPlain(s.vertices.data(), 6, s.faces.data(), 2, q, &h), 0u);
    const Float3 at{q.origin.x + h.t * q.direction.x, q.origin.y + h.t * q.direction.y, q.origin.z + h.t * q.direction.z};
    const Float3 want{at.x - kSmoothingOffset * q.direction.x, at.y - kSmoothingOffset * q.direction.y,
                      at.z - kSmoothingOffset * q.direction.z};
    EXPECT_TRUE(sameBits(&m.vertices[5], &want, 1));
    EXPECT_NEAR(m.vertices[5].x, 0.5f - 0.008889f / std::sqrt(5.0f), 1e-6f);
    EXPECT_LT(m.vertices[5].z, 0.0f);
    for (uint32_t v = 0; v < 5; ++v) EXPECT_TRUE(sameBits(&m.vertices[v], &s.vertices[v], 1)) << v;
    EXPECT_EQ(reporter.shown, std::vector<std::string>{"Smooth inside edges.."});
}

// An edge straight through the face with its lower end behind it: the lower end moves, to just in
// front of the crossing as seen from the higher end.
TEST(CollidedEdges, SmoothingAnEdgeRightThroughMovesTheLowerEndWhenItIsBehind) {
    const Soup s{{{-4, -4, 0}, {8, -4, 0}, {-4, 8, 0}, {0.5f, 0.5f, -2}, {0.5f, 0.5f, 2}, {20, 20, -3}}, {{0, 1, 2}, {3, 4, 5}}};
    Mesh m = s.mesh();
    prepareForSearch(m, pool());
    SilentReporter silent;
    ASSERT_TRUE(smoothInsideEdges(m, pool(), silent));
    EXPECT_FLOAT_EQ(m.vertices[3].z, -0.008889f);
    EXPECT_EQ(m.vertices[3].x, 0.5f);
    EXPECT_TRUE(sameBits(&m.vertices[4], &s.vertices[4], 1));
}

}  // namespace
}  // namespace vx::test
