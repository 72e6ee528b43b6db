/*
 * Checks buildEdgeTable, which turns a mesh's faces into a table of distinct edges, each with its
 * lower index first, ordered by lower and then higher index. Small cases are compared with tables
 * written by hand, larger random ones with a slow reference built here. The remaining test makes
 * the allocation fail and expects the previous table to survive.
 */
#include "meshops/edges.h"

#include <gtest/gtest.h>

#include "derived_test_util.h"

namespace vx::test {
namespace {

// The table as first written: raw records, ordered, a stable insertion sort by the first index,
// then an insertion sort of each run by the second index, then one record per run.
EdgeList plainEdgeTable(const Mesh& mesh) {
    EdgeList e;
    for (uint32_t f = 0; f < mesh.faceCount; ++f) {
        const Face& x = mesh.faces[f];
        e.push_back({x.a, x.b});
        e.push_back({x.b, x.c});
        e.push_back({x.c, x.a});
    }
    // With the lower index first, a side walked as 2-1 by one face and 1-2 by its neighbour gives
    // equal records.
    for (auto& r : e)
        if (r.first >= r.second) std::swap(r.first, r.second);
    // Strict comparison keeps records with equal first index in their order. The cost is
    // quadratic, bearable for the 1197 records of the largest random mesh.
    for (size_t i = 1; i < e.size(); ++i)
        for (size_t j = i; j > 0 && e[j - 1].first > e[j].first; --j) std::swap(e[j - 1], e[j]);
    for (size_t start = 0; start < e.size();) {
        size_t end = start;
        while (end < e.size() && e[end].first == e[start].first) ++end;
        // The inner loop stops at start, so no record leaves its run.
        for (size_t i = start + 1; i < end; ++i)
            for (size_t j = i; j > start && e[j - 1].second > e[j].second; --j) std::swap(e[j - 1], e[j]);
        start = end;
    }
    EdgeList unique;
    // Equal records are adjacent after sorting, so comparing with the last one kept is enough.
    for (auto& r : e)
        if (unique.empty() || unique.back() != r) unique.push_back(r);
    return unique;
}

struct EdgeCase {
    const char* name;
    std::vector<Face> faces;
    EdgeList table;
};
// Lets a failing case print its name instead of its raw bytes.
void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }


class EdgeCases : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(EdgeCases, BuildsTheOrderedTable) {
    const EdgeCase& c = GetParam();
    // Ten vertices cover index 9, the highest used. They all sit at the origin because positions
    // play no part in the table.
    Mesh mesh = makeMesh(std::vector<Float3>(10, Float3{0, 0, 0}), c.faces);
    RecordingReporter reporter;
    const uint32_t count = buildEdgeTable(mesh, reporter);
    EXPECT_EQ(count, c.table.size());
    EXPECT_EQ(mesh.edgeCount, count);
    EXPECT_EQ(edgesOf(mesh), c.table);
    // The block's size follows the face count, not the number of edges left after merging: the
    // tetrahedron's 12 sides give only 6 edges.
    EXPECT_EQ(mesh.edges.bytes(), edgeBlockBytes(mesh.faceCount));
    EXPECT_EQ(reporter.shown, std::vector<std::string>{"Calculating edges .."});
    EXPECT_EQ(reporter.cleared, 1);
}

// Names become part of the test names, so they may hold only letters, digits and underscores. A
// dead face is not skipped: {3, 3, 5} gives 3-3, 3-5 and 5-3, and the last two merge.
INSTANTIATE_TEST_SUITE_P(
    Table, EdgeCases,
    ::testing::Values(
        EdgeCase{"Tetrahedron",
                 {{0, 1, 2}, {2, 3, 0}, {2, 1, 3}, {1, 0, 3}},
                 {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}},
        EdgeCase{"SharedEdgeInOppositeDirections", {{0, 1, 2}, {2, 1, 3}}, {{0, 1}, {0, 2}, {1, 2}, {1, 3}, {2, 3}}},
        EdgeCase{"RepeatedFace", {{4, 2, 7}, {7, 4, 2}}, {{2, 4}, {2, 7}, {4, 7}}},
        EdgeCase{"DeadFaceGivesASelfEdge", {{3, 3, 5}}, {{3, 3}, {3, 5}}},
        EdgeCase{"NoFaces", {}, {}},
        EdgeCase{"LargestIndexFirst", {{9, 8, 7}}, {{7, 8}, {7, 9}, {8, 9}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EdgeTable, MemoryFailureKeepsTheOldTable) {
    Mesh mesh = makeMesh(std::vector<Float3>(4, Float3{0, 0, 0}), {{0, 1, 2}, {2, 3, 0}});
    RecordingReporter reporter;
    ASSERT_EQ(buildEdgeTable(mesh, reporter), 5u);
    const Edge* before = mesh.edges.data();
    // The build must fail before it reads any faces, as the mesh holds just two.
    mesh.faceCount = 0x60000000;  // a table for this many faces cannot be obtained (nor are they there)
    EXPECT_EQ(buildEdgeTable(mesh, reporter), 5u);
    EXPECT_EQ(mesh.edges.data(), before);
    EXPECT_EQ(mesh.edgeCount, 5u);
    EXPECT_EQ(reporter.failures, std::vector<std::string>{"Memory fail."});
    // One clear for each build, the failed one included.
    EXPECT_EQ(reporter.cleared, 2);
}

TEST(EdgeTable, SameAsThePlainSortsOnRandomMeshes) {
    std::mt19937 rng(5);
    for (int round = 0; round < 300; ++round) {
        // Every third round draws a larger mesh, up to 502 vertices and 399 faces.
        Mesh mesh = randomMesh(rng, round % 3 ? RandomMeshShape{40, 60} : RandomMeshShape{500, 400});
        SilentReporter reporter;
        buildEdgeTable(mesh, reporter);
        ASSERT_EQ(edgesOf(mesh), plainEdgeTable(mesh)) << round;
    }
}

// A vertex shared by many faces makes a long run of equal lower index.
TEST(EdgeTable, FanAroundOneVertexMatchesThePlainSorts) {
    std::mt19937 rng(11);
    std::vector<Face> faces;
    // Each face gives two records with lower index 0, so 400 fall into one run with at most 150
    // distinct partners.
    for (uint32_t f = 0; f < 200; ++f) faces.push_back({0, uint32_t(1 + rng() % 150), uint32_t(1 + rng() % 150)});
    Mesh mesh = makeMesh(std::vector<Float3>(151, Float3{0, 0, 0}), faces);
    SilentReporter reporter;
    buildEdgeTable(mesh, reporter);
    EXPECT_EQ(edgesOf(mesh), plainEdgeTable(mesh));
}

}  // namespace
}  // namespace vx::test
