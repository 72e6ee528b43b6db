// "Tes TIV IE" and "Rm TIV NIE": the faces around inside vertices, against the scans as first written.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "meshops/collided_edges.h"
#include "meshops/derived_test_util.h"
#include "meshops/edges.h"
#include "meshops/inner_vertices.h"
#include "meshops/inside_vertices.h"
#include "meshops/plain_mesh_ops.h"

namespace vx {
namespace {

using test::facesOf;
using test::makeMesh;
using test::plainRemove;
using test::plainTessellate;

// Marks and bits: each vertex inside and each edge collided with the given odds.
void analyse(Mesh& m, std::mt19937& rng, uint32_t insidePercent, uint32_t collidedPercent) {
    SilentReporter reporter;
    buildEdgeTable(m, reporter);
    m.insideVertexMarks = Block<uint8_t>::allocate(insideVertexMarkBytes(m.vertexCount));
    for (uint32_t v = 0; v < m.vertexCount; ++v)
        if (rng() % 100 >= insidePercent) m.insideVertexMarks[v >> 3] |= uint8_t(1u << (v & 7));
    m.collidedEdges = Block<uint8_t>::allocate(collidedEdgeBlockBytes(m.edgeCount));
    for (uint32_t e = 0; e < m.edgeCount; ++e)
        if (rng() % 100 < collidedPercent) m.collidedEdges[e >> 3] |= uint8_t(1u << (e & 7));
}

Mesh copyOf(const Mesh& m) {
    Mesh c = makeMesh(std::vector<Float3>(m.vertices.data(), m.vertices.data() + m.vertexCount),
                      std::vector<Face>(m.faces.data(), m.faces.data() + m.faceCount));
    c.edgeCount = m.edgeCount;
    c.edges = Block<Edge>::allocate(m.edges.bytes());
    std::memcpy(c.edges.data(), m.edges.data(), m.edges.bytes());
    c.insideVertexMarks = Block<uint8_t>::allocate(m.insideVertexMarks.bytes());
    std::memcpy(c.insideVertexMarks.data(), m.insideVertexMarks.data(), m.insideVertexMarks.bytes());
    c.collidedEdges = Block<uint8_t>::allocate(m.collidedEdges.bytes());
    std::memcpy(c.collidedEdges.data(), m.collidedEdges.data(), m.collidedEdges.bytes());
    return c;
}

// A grid of w x h quads, two triangles each, with jitter; some vertices duplicated in place so that
// midpoints meet by position only.
Mesh jitteredGrid(std::mt19937& rng, uint32_t w, uint32_t h) {
    std::uniform_real_distribution<float> jitter(-0.2f, 0.2f);
    std::vector<Float3> v;
    for (uint32_t y = 0; y <= h; ++y)
        for (uint32_t x = 0; x <= w; ++x) v.push_back({float(x) + jitter(rng), float(y) + jitter(rng), jitter(rng)});
    std::vector<Face> f;
    const uint32_t row = w + 1;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint32_t p = y * row + x, q = p + row;
            if (rng() % 8 == 0) {  // a coincident copy of p for this quad
                v.push_back(v[p]);
                p = uint32_t(v.size() - 1);
            }
            f.push_back({p, q, q + 1});
            f.push_back({p, q + 1, y * row + x + 1});
        }
    return makeMesh(v, f);
}

void expectSameMesh(const Mesh& a, const Mesh& b, const std::string& what) {
    ASSERT_EQ(a.vertexCount, b.vertexCount) << what;
    EXPECT_TRUE(test::sameBits(a.vertices.data(), b.vertices.data(), a.vertexCount)) << what;
    EXPECT_EQ(facesOf(a), facesOf(b)) << what;
}

TEST(Tessellation, NearLinearSplitsGiveThePlainMesh) {
    std::mt19937 rng(9044);
    SilentReporter reporter;
    uint32_t splits = 0, shared = 0;
    for (int round = 0; round < 80; ++round) {
        Mesh m = round % 2 ? jitteredGrid(rng, 2 + rng() % 9, 2 + rng() % 7) : test::randomMesh(rng);
        analyse(m, rng, 5 + rng() % 60, 10 + rng() % 80);
        Mesh plain = copyOf(m);
        plainTessellate(plain);
        const uint32_t faces = m.faceCount, vertices = m.vertexCount;
        EXPECT_EQ(tessellateInnerVertices(m, reporter), plain.faceCount > faces) << round;
        expectSameMesh(m, plain, "round " + std::to_string(round));
        splits += (m.faceCount - faces) / 3;
        shared += 3 * (m.faceCount - faces) / 3 - (m.vertexCount - vertices);
    }
    EXPECT_GT(splits, 500u);  // the rounds split plenty of faces
    EXPECT_GT(shared, 200u);  // and share plenty of midpoints
}

TEST(Removal, NearLinearRemovalGivesThePlainFaces) {
    std::mt19937 rng(5520);
    SilentReporter reporter;
    for (int round = 0; round < 80; ++round) {
        Mesh m = round % 2 ? jitteredGrid(rng, 2 + rng() % 9, 2 + rng() % 7) : test::randomMesh(rng);
        analyse(m, rng, 5 + rng() % 60, rng() % 40);
        Mesh plain = copyOf(m);
        plainRemove(plain);
        ASSERT_TRUE(removeInnerVertexFaces(m, reporter));
        EXPECT_EQ(facesOf(m), facesOf(plain)) << round;
    }
}

// Vertices 0..3, faces (0, 1, 2) and (2, 1, 3); vertex 1 inside, edge 1-2 collided.
Mesh twoFaces() {
    Mesh m = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {2, 1, 3}});
    SilentReporter reporter;
    buildEdgeTable(m, reporter);  // (0,1) (0,2) (1,2) (1,3) (2,3)
    m.insideVertexMarks = Block<uint8_t>::allocate(insideVertexMarkBytes(4));
    m.insideVertexMarks[0] = 0x0D;  // 0, 2, 3 seen
    m.collidedEdges = Block<uint8_t>::allocate(collidedEdgeBlockBytes(m.edgeCount));
    m.collidedEdges[0] = 0x04;  // edge 2 = (1, 2)
    return m;
}

TEST(Tessellation, FacesSharingAnEdgeShareItsMidpoint) {
    Mesh m = twoFaces();
    test::RecordingReporter reporter;
    ASSERT_TRUE(tessellateInnerVertices(m, reporter));
    // Face 0: m01 = 4, m12 = 5, m02 = 6. Face 1 (2, 1, 3): m21 = 5 shared, m13 = 7, m23 = 8.
    EXPECT_EQ(m.vertexCount, 9u);
    EXPECT_EQ(facesOf(m), (test::FaceList{{4, 5, 6}, {5, 7, 8}, {5, 4, 1}, {4, 6, 0}, {6, 5, 2},
                                          {7, 5, 1}, {5, 8, 2}, {8, 7, 3}}));
    EXPECT_EQ(m.vertices[5].x, 0.5f);
    EXPECT_EQ(m.vertices[5].y, 0.5f);
    EXPECT_GE(m.vertices.bytes(), vertexBlockBytes(9));
    EXPECT_GE(m.faces.bytes(), faceBlockBytes(8));
    ASSERT_FALSE(reporter.shown.empty());
    EXPECT_EQ(reporter.shown.front(), "Teslating triangles with inner vertices ..");
}

// One inside vertex and one collided edge, and a hundred faces around it: the lists sized by those
// counts would hold two splits; they grow to all hundred.
TEST(Tessellation, TheWorkingListsGrowAsNeeded) {
    std::vector<Float3> v = {{0, 0, 0}};
    std::vector<Face> f;
    for (uint32_t k = 0; k < 100; ++k) {
        const float a = 6.2831853f * float(k) / 100.0f;
        v.push_back({std::cos(a), std::sin(a), 0});
        f.push_back({0, 1 + k, 1 + (k + 1) % 100});
    }
    Mesh m = makeMesh(v, f);
    SilentReporter reporter;
    buildEdgeTable(m, reporter);
    m.insideVertexMarks = Block<uint8_t>::allocate(insideVertexMarkBytes(m.vertexCount));
    std::memset(m.insideVertexMarks.data(), 0xFE, m.insideVertexMarks.bytes());  // only vertex 0 inside
    m.collidedEdges = Block<uint8_t>::allocate(collidedEdgeBlockBytes(m.edgeCount));
    m.collidedEdges[0] = 1;  // edge (0, 1)
    ASSERT_TRUE(tessellateInnerVertices(m, reporter));
    EXPECT_EQ(m.faceCount, 400u);
    EXPECT_EQ(m.vertexCount, 101u + 200u);  // a spoke midpoint per spoke, a rim midpoint per face
}

TEST(Tessellation, NothingToSplitChangesNothing) {
    Mesh m = twoFaces();
    m.collidedEdges[0] = 0;
    SilentReporter reporter;
    EXPECT_FALSE(tessellateInnerVertices(m, reporter));
    EXPECT_EQ(m.faceCount, 2u);
    EXPECT_EQ(m.vertexCount, 4u);
}

TEST(Removal, AnInsideVertexWithoutCollidedEdgesLosesAllItsFaces) {
    Mesh m = twoFaces();
    m.collidedEdges[0] = 0;
    SilentReporter reporter;
    ASSERT_TRUE(removeInnerVertexFaces(m, reporter));
    EXPECT_EQ(m.faceCount, 0u);
}

TEST(Removal, TheFirstFaceWithACollidedEdgeStopsTheWalk) {
    Mesh m = twoFaces();
    m.collidedEdges[0] = 0x08;  // edge 3 = (1, 3): only face 1 has it
    SilentReporter reporter;
    ASSERT_TRUE(removeInnerVertexFaces(m, reporter));
    EXPECT_EQ(facesOf(m), (test::FaceList{{2, 1, 3}}));
    Mesh first = twoFaces();
    first.collidedEdges[0] = 0x01;  // edge 0 = (0, 1): face 0 stops the walk at once
    ASSERT_TRUE(removeInnerVertexFaces(first, reporter));
    EXPECT_EQ(first.faceCount, 2u);
}

}  // namespace
}  // namespace vx
