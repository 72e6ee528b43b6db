/*
 * Checks how a mesh's arrays are allocated, released and compacted, including what survives when
 * memory runs out. Most tests start from a small mesh, put marker values or extra blocks into it,
 * call one function and then compare block addresses, sizes and contents. Allocation takes its
 * sizes from the vertex and face counts stored in the mesh, so tests set those counts before the
 * call. Failures arrive through a recording reporter, and the out-of-memory cases run under a
 * temporary address space limit.
 */
#include "model/mesh.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/memory_limit.h"
#include "support/support.h"


namespace vx {
namespace {

// Keeps a copy of every failure text so a test can check both how many were reported and what they
// said. Progress calls are ignored.
class CountingReporter final : public Reporter {
public:
    void showProgress(const char*) override {}
    void clearProgress() override {}
    void reportFailure(const char* text) override { failures.push_back(text); }
    std::vector<std::string> failures;
};

// The unit cube: 8 vertices, 12 faces.
Mesh makeCube() {
    std::vector<Float3> v;
    // Bits 0, 1 and 2 of the index become x, y and z, so vertex 6 is (0, 1, 1) and vertex 7 is (1,
    // 1, 1). Later tests read vertex 7 and face 11 back as known values.
    for (int i = 0; i < 8; ++i) v.push_back({float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)});
    std::vector<Face> f = {{0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5}, {0, 4, 5}, {0, 5, 1},
                           {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};
    return test::makeMesh(v, f);
}

// Scans raw bytes over the block's full size, so any space beyond the counted elements must be
// zero too. A block of zero bytes passes, so check the size separately.
template <class T>
bool allZero(const Block<T>& b) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(b.data());
    for (size_t i = 0; i < b.bytes(); ++i)
        if (p[i] != 0) return false;
    return true;
}

TEST(AllocateMeshArrays, BlockSizesForEightVerticesAndTwelveFaces) {
    for (AllocMode mode : {AllocMode::All, AllocMode::AllNoRelease}) {
        Mesh mesh;
        mesh.vertexCount = 8;
        mesh.faceCount = 12;
        CountingReporter reporter;
        ASSERT_TRUE(allocateMeshArrays(mesh, mode, reporter));
        EXPECT_TRUE(reporter.failures.empty());
        EXPECT_EQ(mesh.vertices.bytes(), 136u);
        // 65680 is 65536 + 12 * 12, a fixed extra plus 12 bytes per face. The edge block has 24
        // bytes per face (65536 + 288), and the 65632-byte blocks have 12 per vertex (65536 + 96).
        EXPECT_EQ(mesh.faces.bytes(), 65680u);
        EXPECT_EQ(mesh.edges.bytes(), 65824u);
        EXPECT_EQ(mesh.faceNormals.bytes(), 65680u);
        EXPECT_EQ(mesh.viewFaceNormals.bytes(), 65680u);
        EXPECT_EQ(mesh.vertexNormals.bytes(), 65632u);
        EXPECT_EQ(mesh.viewVertexNormals.bytes(), 65632u);
        EXPECT_EQ(mesh.viewVertices.bytes(), 65632u);
        EXPECT_EQ(mesh.texCoords.bytes(), 52u);
        EXPECT_TRUE(allZero(mesh.vertices) && allZero(mesh.faces) && allZero(mesh.edges) &&
                    allZero(mesh.texCoords) && allZero(mesh.viewVertices));
    }
}

TEST(AllocateMeshArrays, AllReplacesEverythingAndDropsChunkIds) {
    Mesh mesh = makeCube();
    mesh.faceChunkIds = Block<uint16_t>::allocate(64);
    mesh.chunkCount = 1;
    // Counts smaller than the cube's make the new blocks differ in size from the old ones, so a
    // kept block would be noticed.
    mesh.vertexCount = 4;
    mesh.faceCount = 2;
    CountingReporter reporter;
    ASSERT_TRUE(allocateMeshArrays(mesh, AllocMode::All, reporter));
    EXPECT_EQ(mesh.vertices.bytes(), vertexBlockBytes(4));
    EXPECT_EQ(mesh.faces.bytes(), faceBlockBytes(2));
    EXPECT_TRUE(allZero(mesh.vertices));
    EXPECT_TRUE(allZero(mesh.faces));
    EXPECT_TRUE(mesh.faceChunkIds.empty());
    // The chunk count stays as it was even though the ids are gone, so a nonzero count does not
    // prove that ids exist.
    EXPECT_EQ(mesh.chunkCount, 1u);
}

TEST(AllocateMeshArrays, SideOnlyKeepsGeometryAndChunkIds) {
    Mesh mesh = makeCube();
    CountingReporter reporter;
    ASSERT_TRUE(allocateMeshArrays(mesh, AllocMode::SideOnly, reporter));
    // Added after the first call, so the check below shows what the second call does to existing
    // ids.
    mesh.faceChunkIds = Block<uint16_t>::allocate(64);
    const Float3* vertices = mesh.vertices.data();
    const Face* faces = mesh.faces.data();
    // A nonzero marker: reading 0 after the next call proves the old normals were not carried
    // over.
    mesh.vertexNormals[0] = {1, 2, 3};

    ASSERT_TRUE(allocateMeshArrays(mesh, AllocMode::SideOnly, reporter));
    EXPECT_EQ(mesh.vertices.data(), vertices);
    EXPECT_EQ(mesh.faces.data(), faces);
    EXPECT_EQ(mesh.faces[11].c, 3u);
    EXPECT_FALSE(mesh.faceChunkIds.empty());
    EXPECT_EQ(mesh.vertexNormals[0].x, 0.0f);  // a fresh, zero-filled block
    EXPECT_EQ(mesh.edges.bytes(), edgeBlockBytes(12));
    EXPECT_EQ(mesh.texCoords.bytes(), texCoordBlockBytes(8));
    EXPECT_TRUE(reporter.failures.empty());
}

TEST(FreeMeshArrays, KeepGeometryKeepsVerticesAndFaces) {
    Mesh mesh = makeCube();
    CountingReporter reporter;
    ASSERT_TRUE(allocateMeshArrays(mesh, AllocMode::SideOnly, reporter));
    mesh.faceChunkIds = Block<uint16_t>::allocate(64);
    mesh.chunkCount = 3;
    freeMeshArrays(mesh, FreeMode::KeepGeometry);
    EXPECT_FALSE(mesh.vertices.empty());
    EXPECT_FALSE(mesh.faces.empty());
    EXPECT_EQ(mesh.vertices[7].z, 1.0f);
    EXPECT_TRUE(mesh.edges.empty() && mesh.faceNormals.empty() && mesh.viewFaceNormals.empty() &&
                mesh.vertexNormals.empty() && mesh.viewVertexNormals.empty() &&
                mesh.viewVertices.empty() && mesh.texCoords.empty() && mesh.faceChunkIds.empty());
    EXPECT_EQ(mesh.chunkCount, 3u);

    freeMeshArrays(mesh, FreeMode::All);
    EXPECT_TRUE(mesh.vertices.empty());
    EXPECT_TRUE(mesh.faces.empty());
    EXPECT_EQ(mesh.chunkCount, 3u);
    freeMeshArrays(mesh, FreeMode::All);  // releasing empty references does nothing
}

TEST(FreeMeshArrays, AnyModeButKeepGeometryReleasesGeometry) {
    Mesh mesh = makeCube();
    freeMeshArrays(mesh, static_cast<FreeMode>(1));
    EXPECT_TRUE(mesh.vertices.empty());
    EXPECT_TRUE(mesh.faces.empty());
}

// One input face list and the faces expected to survive, in order.
struct DeadFaceCase {
    const char* name;
    std::vector<Face> in, out;
};

TEST(RemoveDeadFaces, DropsFacesWithEqualCornersKeepingOrder) {
    const DeadFaceCase cases[] = {
        {"middle dead", {{0, 1, 2}, {3, 3, 4}, {5, 6, 7}}, {{0, 1, 2}, {5, 6, 7}}},
        {"zeroed face", {{0, 0, 0}, {0, 1, 2}}, {{0, 1, 2}}},
        {"each pair", {{1, 2, 1}, {4, 5, 6}, {1, 2, 2}, {7, 7, 7}, {2, 3, 4}}, {{4, 5, 6}, {2, 3, 4}}},
        {"all dead", {{0, 0, 0}, {1, 1, 2}}, {}},
        {"none dead", {{0, 1, 2}, {2, 1, 0}}, {{0, 1, 2}, {2, 1, 0}}},
        {"empty", {}, {}},
    };
    for (const DeadFaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // All eight vertices share one position, yet faces with distinct indices must survive: a
        // face is dead when two of its corner indices match, whatever the coordinates.
        Mesh mesh = test::makeMesh(std::vector<Float3>(8, Float3{0, 0, 0}), c.in);
        const Face* block = mesh.faces.data();
        removeDeadFaces(mesh);
        ASSERT_EQ(mesh.faceCount, c.out.size());
        // The same address shows that survivors are moved down inside the existing block, with no
        // new allocation.
        EXPECT_EQ(mesh.faces.data(), block);
        for (size_t i = 0; i < c.out.size(); ++i) {
            EXPECT_EQ(mesh.faces[i].a, c.out[i].a) << i;
            EXPECT_EQ(mesh.faces[i].b, c.out[i].b) << i;
            EXPECT_EQ(mesh.faces[i].c, c.out[i].c) << i;
        }
    }
}

TEST(RemoveDeadFaces, NeverWalksPastTheBlock) {
    Mesh mesh;
    mesh.faces = Block<Face>::allocate(2 * sizeof(Face));
    mesh.faces[0] = {0, 1, 2};
    mesh.faces[1] = {3, 3, 3};
    // The count claims 1000 faces but the block holds two, so the walk has to be bounded by the
    // block's size. Face 1 is dead, which leaves a count of 1.
    mesh.faceCount = 1000;
    removeDeadFaces(mesh);
    EXPECT_EQ(mesh.faceCount, 1u);

    // With no face block at all, the stale count of 5 must drop to 0.
    Mesh none;
    none.faceCount = 5;
    removeDeadFaces(none);
    EXPECT_EQ(none.faceCount, 0u);
}

// A snapshot of nine block addresses, used only for comparison; it owns nothing. The chunk ids are
// not included and are checked separately.
struct HeldBlocks {
    const void* p[9];
};

HeldBlocks held(const Mesh& m) {
    return {{m.vertices.data(), m.faces.data(), m.edges.data(), m.faceNormals.data(),
             m.viewFaceNormals.data(), m.vertexNormals.data(), m.viewVertexNormals.data(),
             m.viewVertices.data(), m.texCoords.data()}};
}

struct FailCase {
    const char* name;
    AllocMode mode;
    uint32_t vertexCount, faceCount;
};

TEST(AllocateMeshArrays, FailureReportsOnceAndKeepsTheOldMesh) {
    const FailCase cases[] = {
        {"all, both huge", AllocMode::All, 0xFFFFFFF0u, 0xFFFFFFF0u},
        {"no release, faces huge", AllocMode::AllNoRelease, 8, 0xFFFFFFF0u},
        {"side only, faces huge", AllocMode::SideOnly, 8, 0xFFFFFFF0u},
        // The three per-face blocks are built before the per-vertex ones fail.
        {"side only, vertices huge", AllocMode::SideOnly, 0xFFFFFFF0u, 12},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh mesh = makeCube();
        CountingReporter reporter;
        // Runs before the limit is set, so the mesh already holds all nine blocks that the failing
        // call must leave alone.
        ASSERT_TRUE(allocateMeshArrays(mesh, AllocMode::SideOnly, reporter));
        mesh.faceChunkIds = Block<uint16_t>::allocate(64);
        mesh.vertexNormals[5] = {0, 0, 1};
        const HeldBlocks before = held(mesh);

        mesh.vertexCount = c.vertexCount;
        mesh.faceCount = c.faceCount;
        bool ok;
        {
            // The limit is 2 GiB, while 0xFFFFFFF0 elements at 12 bytes each need about 48 GiB.
            // The inner scope ends the limit object before the checks, which allocate memory
            // themselves.
            test::AddressSpaceLimit limit(rlim_t(2) << 30);
            // Without a working limit the huge requests might succeed, so the test stops here.
            ASSERT_TRUE(limit.active());
            ok = allocateMeshArrays(mesh, c.mode, reporter);
        }
        EXPECT_FALSE(ok);
        ASSERT_EQ(reporter.failures.size(), 1u);
        EXPECT_EQ(reporter.failures[0], "Memory fail.");
        const HeldBlocks after = held(mesh);
        for (int i = 0; i < 9; ++i) EXPECT_EQ(after.p[i], before.p[i]) << "block " << i;
        EXPECT_FALSE(mesh.faceChunkIds.empty());
        // Equal addresses alone don't show that the contents survived, so one known value is read
        // from the vertices, the faces and the marked normals.
        EXPECT_EQ(mesh.vertices[7].y, 1.0f);
        EXPECT_EQ(mesh.faces[11].b, 7u);
        EXPECT_EQ(mesh.vertexNormals[5].z, 1.0f);
    }
}

}  // namespace
}  // namespace vx
