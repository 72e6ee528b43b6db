/*
 * Tests the removal of vertices that no face uses, which compacts the vertex array in place,
 * renumbers the face corners to match and returns how many vertices stay. Small hand-made meshes
 * carry their expected result, random meshes are compared with a slow reference, and two inputs
 * must come back untouched with the full vertex count as the result. Apart from the random rounds,
 * a recording reporter also checks that the progress text is cleared once and no failure is
 * reported.
 */
#include "meshops/unused_vertices.h"

#include <gtest/gtest.h>

#include "derived_test_util.h"
#include "support/memory_limit.h"

namespace vx::test {
namespace {

// The operation as first written: a scan of every face index per vertex to find the used ones, then
// one pass over the faces per kept vertex to give its indices the new number.
uint32_t plainRemoveUnusedVertices(std::vector<Face>& faces, std::vector<Float3>& vertices) {
    struct Kept {
        Float3 p;
        uint32_t old;
    };
    std::vector<Kept> list;
    for (uint32_t v = 0; v < vertices.size(); ++v) {
        bool used = false;
        // An index at or past the vertex count matches no v and would be left in its face, so this
        // reference is only comparable for meshes whose corners are all in range.
        for (const Face& f : faces) used = used || f.a == v || f.b == v || f.c == v;
        if (used) list.push_back({vertices[v], v});
    }
    // Ascending k keeps a new number from being matched again. With old numbers 0, 2, 5 kept, 2
    // becomes 1 before 5 becomes 2, so the fresh 2 is never taken for the old one.
    for (uint32_t k = 0; k < list.size(); ++k)
        for (Face& f : faces)
            for (uint32_t* i : {&f.a, &f.b, &f.c})
                if (*i == list[k].old) *i = k;
    // Entries from list.size() on keep their old contents, so callers compare only the kept part.
    for (uint32_t k = 0; k < list.size(); ++k) vertices[k] = list[k].p;
    return static_cast<uint32_t>(list.size());
}

// The positions all differ, so a moved vertex still shows its old number: vertex 2 is (2, 1, -2).
std::vector<Float3> numbered(uint32_t n) {
    std::vector<Float3> v;
    for (uint32_t i = 0; i < n; ++i) v.push_back({float(i), 0.5f * float(i), -float(i)});
    return v;
}

struct UnusedCase {
    const char* name;
    uint32_t vertexCount;
    std::vector<Face> faces;
    std::vector<uint32_t> keptOld;  // old numbers of the kept vertices, in order
    FaceList result;
};
// GoogleTest finds this overload by argument type and prints the case's name in its messages.
void PrintTo(const UnusedCase& c, std::ostream* os) { *os << c.name; }

class UnusedCases : public ::testing::TestWithParam<UnusedCase> {};

TEST_P(UnusedCases, KeepsTheUsedVerticesInOrder) {
    const UnusedCase& c = GetParam();
    const std::vector<Float3> before = numbered(c.vertexCount);
    Mesh mesh = makeMesh(before, c.faces);
    RecordingReporter reporter;
    const uint32_t kept =
        removeUnusedVertices(mesh.faces.data(), mesh.vertices.data(), mesh.faceCount, mesh.vertexCount, reporter);
    // This must stop the test on a mismatch, because the loop below indexes keptOld up to kept.
    ASSERT_EQ(kept, c.keptOld.size());
    for (uint32_t k = 0; k < kept; ++k) EXPECT_TRUE(sameBits(&mesh.vertices[k], &before[c.keptOld[k]], 1)) << k;
    EXPECT_EQ(facesOf(mesh), c.result);
    EXPECT_EQ(reporter.shown, std::vector<std::string>{"Remove unused vertices .."});
    EXPECT_EQ(reporter.cleared, 1);
    EXPECT_TRUE(reporter.failures.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnusedCases,
    ::testing::Values(
        UnusedCase{"UsesZeroTwoFiveOfSix", 6, {{0, 2, 5}, {5, 2, 0}}, {0, 2, 5}, {{0, 1, 2}, {2, 1, 0}}},
        UnusedCase{"AllUsed", 4, {{0, 1, 2}, {2, 3, 0}}, {0, 1, 2, 3}, {{0, 1, 2}, {2, 3, 0}}},
        UnusedCase{"NoFacesKeepNothing", 5, {}, {}, {}},
        UnusedCase{"NoVertices", 0, {}, {}, {}},
        UnusedCase{"DeadFacesCountAsUsers", 7, {{0, 0, 0}, {6, 6, 4}}, {0, 4, 6}, {{0, 0, 0}, {2, 2, 1}}},
        UnusedCase{"OnlyTheLastThree", 9, {{8, 6, 7}}, {6, 7, 8}, {{2, 0, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

// With 5 vertices, index 5 is the first one out of range, and it stands in the last corner.
// Vertices 1 and 3 are unused, so a call that compacted or renumbered before it found the bad
// corner would show.
TEST(RemoveUnusedVertices, IndexPastTheVerticesLeavesTheMeshUnchanged) {
    const std::vector<Float3> before = numbered(5);
    Mesh mesh = makeMesh(before, {{0, 2, 4}, {4, 2, 5}});
    RecordingReporter reporter;
    EXPECT_EQ(removeUnusedVertices(mesh.faces.data(), mesh.vertices.data(), 2, 5, reporter), 5u);
    EXPECT_EQ(facesOf(mesh), (FaceList{{0, 2, 4}, {4, 2, 5}}));
    EXPECT_TRUE(sameBits(mesh.vertices.data(), before.data(), 5));
    EXPECT_TRUE(reporter.failures.empty());
    EXPECT_EQ(reporter.cleared, 1);
}

TEST(RemoveUnusedVertices, MemoryFailureLeavesTheMeshUnchangedWithoutAMessage) {
    constexpr uint32_t n = 16u << 20;  // the table needs 64 MB
    Mesh mesh;
    mesh.vertices = Block<Float3>::allocate(vertexBlockBytes(n));
    mesh.faces = Block<Face>::allocate(faceBlockBytes(2));
    ASSERT_TRUE(mesh.vertices && mesh.faces);
    mesh.faces[0] = {0, 7, n - 1};
    mesh.faces[1] = {n - 1, 7, 9};
    mesh.vertices[7] = {1, 2, 3};
    RecordingReporter reporter;
    uint32_t result;
    {
        // The mesh is allocated before the limit starts, and the checks run after it ends, so the
        // limit covers just the call. Its 16 MB are a quarter of what the table needs.
        AddressSpaceLimit limit(rlim_t(16) << 20);
        ASSERT_TRUE(limit.active());
        result = removeUnusedVertices(mesh.faces.data(), mesh.vertices.data(), 2, n, reporter);
    }
    EXPECT_EQ(result, n);
    // A completed removal would keep 0, 7, 9 and n - 1, turning this corner into 3 and the 9 below
    // into 2.
    EXPECT_EQ(mesh.faces[0].c, n - 1);
    EXPECT_EQ(mesh.faces[1].c, 9u);
    EXPECT_EQ(mesh.vertices[7].z, 3.0f);
    EXPECT_EQ(mesh.vertices[0].x, 0.0f);
    EXPECT_TRUE(reporter.failures.empty());
    EXPECT_EQ(reporter.cleared, 1);
}

TEST(RemoveUnusedVertices, SameAsThePlainScansOnRandomMeshes) {
    std::mt19937 rng(17);
    for (int round = 0; round < 400; ++round) {
        Mesh mesh = randomMesh(rng, round % 4 ? RandomMeshShape{40, 60} : RandomMeshShape{400, 300});
        // The call changes the mesh in place, so the reference needs its copies taken first.
        std::vector<Face> faces(mesh.faces.data(), mesh.faces.data() + mesh.faceCount);
        std::vector<Float3> vertices(mesh.vertices.data(), mesh.vertices.data() + mesh.vertexCount);
        const uint32_t expected = plainRemoveUnusedVertices(faces, vertices);
        SilentReporter reporter;
        const uint32_t kept =
            removeUnusedVertices(mesh.faces.data(), mesh.vertices.data(), mesh.faceCount, mesh.vertexCount, reporter);
        ASSERT_EQ(kept, expected) << round;
        ASSERT_TRUE(sameBits(mesh.vertices.data(), vertices.data(), kept)) << round;
        FaceList want;
        for (const Face& f : faces) want.push_back({f.a, f.b, f.c});
        ASSERT_EQ(facesOf(mesh), want) << round;
    }
}

}  // namespace
}  // namespace vx::test
