/*
 * Runs rebuildDerivedData on small hand-made meshes and on random ones, and checks the vertices,
 * normals, texture coordinates, edges and chunk ids it leaves in the mesh. Mode 0 starts from a
 * bare mesh. Mode 3 relies on the caller having run detectChunks and storeChunkResult first, so
 * several tests go through that sequence and compare it with mode 0. The edit tests change a built
 * mesh, rebuild it and check what was renumbered or turned.
 */
#include "meshops/derived.h"

#include <gtest/gtest.h>

#include "meshops/normals.h"
#include "derived_test_util.h"

namespace vx::test {
namespace {

class Derived : public ::testing::Test {
protected:
    WorkerPool pool{4};
    RecordingReporter reporter;
    DerivedSettings settings;
};

// The counts are asserted first because the later compares read that many elements from both
// meshes. A failed ASSERT returns from this helper only, not from the calling test.
void expectSameDerived(const Mesh& a, const Mesh& b) {
    ASSERT_EQ(a.vertexCount, b.vertexCount);
    ASSERT_EQ(a.faceCount, b.faceCount);
    EXPECT_EQ(facesOf(a), facesOf(b));
    // Random meshes hold NaN coordinates, which would never compare equal as floats, so bits are
    // compared.
    EXPECT_TRUE(sameBits(a.vertices.data(), b.vertices.data(), a.vertexCount));
    EXPECT_TRUE(sameBits(a.faceNormals.data(), b.faceNormals.data(), a.faceCount));
    EXPECT_TRUE(sameBits(a.vertexNormals.data(), b.vertexNormals.data(), a.vertexCount));
    EXPECT_EQ(std::memcmp(a.texCoords.data(), b.texCoords.data(), a.vertexCount * sizeof(TexCoord)), 0);
    EXPECT_EQ(edgesOf(a), edgesOf(b));
    EXPECT_EQ(a.chunkCount, b.chunkCount);
    EXPECT_EQ(std::memcmp(a.faceChunkIds.data(), b.faceChunkIds.data(), a.faceCount * 2), 0);
}

TEST_F(Derived, ModeZeroMatchesTheCallersOwnDetection) {
    for (uint32_t seed = 0; seed < 60; ++seed) {
        SCOPED_TRACE(seed);
        // Equal seeds make both generators yield the same mesh, so a difference can only come from
        // the two paths.
        std::mt19937 r0(seed), r3(seed);
        Mesh own = randomMesh(r0);
        Mesh given = randomMesh(r3);
        // Cycles the mapping through 0 to 3, 15 seeds each.
        settings.texMapping = static_cast<int>(seed % 4);

        ASSERT_TRUE(rebuildDerivedData(own, 0, nullptr, settings, pool, reporter));

        ChunkResult chunks = detectChunks(given, true, reporter);
        ASSERT_TRUE(chunks.ok);
        storeChunkResult(given, chunks);
        ASSERT_TRUE(allocateMeshArrays(given, AllocMode::SideOnly, reporter));
        ASSERT_TRUE(rebuildDerivedData(given, 3, &chunks.list, settings, pool, reporter));
        // The rebuild takes the list's contents, so the caller cannot use it for a second call.
        EXPECT_TRUE(chunks.list.empty());
        expectSameDerived(own, given);
    }
    EXPECT_TRUE(reporter.failures.empty());
}

TEST_F(Derived, RebuildFitsNormalsAndEdges) {
    Mesh mesh = makeMesh({{0, 0, 0}, {4, 0, 0}, {0, 2, 0}, {4, 2, 2}}, {{0, 1, 2}, {2, 1, 3}});
    ASSERT_TRUE(rebuildDerivedData(mesh, 0, nullptr, settings, pool, reporter));
    // The box is 4 x 2 x 2. Its longest side becomes 2, a factor of 0.5, so x = 0 and x = 4 land
    // on -1 and 1.
    EXPECT_NEAR(mesh.vertices[0].x, -1.0f, 1e-3f);
    EXPECT_NEAR(mesh.vertices[3].x, 1.0f, 1e-3f);
    EXPECT_NEAR(mesh.faceNormals[0].z, 1.0f, 1e-3f);
    // Two triangles have six sides and share 1-2, which counts once.
    EXPECT_EQ(mesh.edgeCount, 5u);
    EXPECT_EQ(mesh.chunkCount, 1u);
    EXPECT_EQ(mesh.texCoords[0].u, 0);
    EXPECT_EQ(mesh.texCoords[3].u, 512);
}

// An operation that leaves fewer than two vertices leaves no box to fit into: they stay where they are.
TEST_F(Derived, FewerThanTwoVerticesSkipTheUnitBoxFit) {
    Mesh one = makeMesh({{3, 4, 5}}, {});
    ASSERT_TRUE(rebuildDerivedData(one, 0, nullptr, settings, pool, reporter));
    EXPECT_EQ(one.vertices[0].x, 3.0f);
    EXPECT_EQ(one.vertices[0].z, 5.0f);
    Mesh none = makeMesh({}, {});
    EXPECT_TRUE(rebuildDerivedData(none, 0, nullptr, settings, pool, reporter));
    // Two vertices do make a box: it is 2 wide in x around 4, so x = 3 moves to -1 without
    // scaling.
    Mesh two = makeMesh({{3, 4, 5}, {5, 4, 5}}, {});
    ASSERT_TRUE(rebuildDerivedData(two, 0, nullptr, settings, pool, reporter));
    EXPECT_EQ(two.vertices[0].x, -1.0f);
}

TEST_F(Derived, DeleteThenAfterMeshEditRenumbersFromOne) {
    // Three separate triangles: chunks 1, 2, 3 in face order.
    Mesh mesh = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {3, 0, 0}, {2, 1, 0}, {4, 0, 0}, {5, 0, 0}, {4, 1, 1}},
                         {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}});
    ASSERT_TRUE(rebuildDerivedData(mesh, 0, nullptr, settings, pool, reporter));
    ASSERT_EQ(mesh.chunkCount, 3u);
    deleteChunk(mesh, 1);
    ASSERT_TRUE(afterMeshEdit(mesh, settings, pool, reporter));
    EXPECT_EQ(mesh.faceCount, 2u);
    EXPECT_EQ(mesh.chunkCount, 2u);
    // The remaining triangles had ids 2 and 3 and close up to 1 and 2.
    EXPECT_EQ(mesh.faceChunkIds[0], 1);
    EXPECT_EQ(mesh.faceChunkIds[1], 2);
    // Vertices 0..2 are below the lowest used one and stay.
    EXPECT_EQ(mesh.vertexCount, 9u);
    EXPECT_EQ(facesOf(mesh), (FaceList{{3, 4, 5}, {6, 7, 8}}));
    EXPECT_EQ(mesh.edgeCount, 6u);
    EXPECT_GE(mesh.faceNormals.capacity(), 2u);
}

TEST_F(Derived, InvertChunkTurnsItsNormals) {
    Mesh mesh = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 0, 0}, {3, 0, 0}, {2, 1, 0}},
                         {{0, 1, 2}, {2, 1, 3}, {4, 5, 6}});
    ASSERT_TRUE(rebuildDerivedData(mesh, 0, nullptr, settings, pool, reporter));
    // A copy, since the second rebuild overwrites the normals in the mesh.
    std::vector<Float3> before(mesh.faceNormals.data(), mesh.faceNormals.data() + 3);
    invertChunk(mesh, 1);
    mesh.faceChunkIds.reset();
    ChunkResult chunks = detectChunks(mesh, true, reporter);
    ASSERT_TRUE(chunks.ok);
    storeChunkResult(mesh, chunks);
    ASSERT_TRUE(rebuildDerivedData(mesh, 3, &chunks.list, settings, pool, reporter));
    for (int f = 0; f < 2; ++f) {
        // The mesh is flat in z, so x and y are zeros. EXPECT_EQ treats 0 and -0 as equal, where a
        // bit compare might fail.
        EXPECT_EQ(mesh.faceNormals[f].x, -before[f].x);
        EXPECT_EQ(mesh.faceNormals[f].y, -before[f].y);
        EXPECT_EQ(mesh.faceNormals[f].z, -before[f].z);
    }
    // Face 2 belongs to chunk 2, so its normal must keep the very same bits.
    EXPECT_TRUE(sameBits(&mesh.faceNormals[2], &before[2], 1));
}

TEST_F(Derived, ModeThreeWithoutAListStillGivesVertexNormals) {
    std::mt19937 ra(3), rb(3);
    Mesh a = randomMesh(ra), b = randomMesh(rb);
    ASSERT_TRUE(rebuildDerivedData(a, 0, nullptr, settings, pool, reporter));
    // Detection runs with false here and no list is passed on, yet the vertex normals must match
    // those of mode 0 bit for bit.
    ChunkResult chunks = detectChunks(b, false, reporter);
    storeChunkResult(b, chunks);
    ASSERT_TRUE(rebuildDerivedData(b, 3, nullptr, settings, pool, reporter));
    expectSameDerived(a, b);
}

}  // namespace
}  // namespace vx::test
