/*
 * Tests removeRedundantVertices, which merges nearby vertices of a mesh in place, rewrites the
 * faces and drops those with two equal corners. Small hand-made meshes fix the expected output,
 * the boundaries and the behaviour on damaged input or failed allocation. Randomised tests build a
 * mesh with a fixed seed, take the expected result from plainRemoveRedundantVertices while the
 * mesh is still untouched, run the real operation on it and compare the two. Vertices are compared
 * through sameBits and faces by value and order, so a result with the right geometry in another
 * order fails too.
 */
#include "meshops/redundant_vertices.h"

#include <gtest/gtest.h>

#include <bit>

#include <algorithm>
#include <numeric>

#include "derived_test_util.h"
#include "support/memory_limit.h"
#include "meshops/edges.h"

namespace vx::test {
namespace {

// The tolerances of "set ap tol", states 1 to 7.
constexpr const float (&kTolerances)[7] = kApproxTolerances;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Holds copies of the output in plain vectors, so an expected result stays valid after the mesh it
// was computed from has been changed.
struct Result {
    std::vector<Float3> vertices;
    FaceList faces;
};

// The operation as first written: every vertex against every earlier one still in the output
// list, the face indices rewritten on each merge, the edge table scanned record by record, then a
// renumbering pass per kept vertex guarded by a flag per index, and the two compactions.
Result plainRemoveRedundantVertices(const Mesh& mesh, float t, bool normalCare) {
    // Reads the mesh without changing it. With normalCare the mesh must already carry normals and
    // an edge table, since both are indexed without a check.
    const uint32_t n = mesh.vertexCount;
    std::vector<Float3> work(mesh.vertices.data(), mesh.vertices.data() + n);
    std::vector<uint32_t> index;
    for (uint32_t f = 0; f < mesh.faceCount; ++f)
        for (uint32_t i : {mesh.faces[f].a, mesh.faces[f].b, mesh.faces[f].c}) index.push_back(i);
    struct Out {
        Float3 p;
        // The index in the input mesh. Positions, normals and edge records are all looked up by
        // it, so it stays as it was when other vertices merge.
        uint32_t source;
        bool merged;
    };
    std::vector<Out> out;
    for (uint32_t i = 0; i < n; ++i) {
        const Float3 u = work[i];
        // The scan does not stop at the first match: vertex i takes in every earlier unmerged
        // vertex in range. The later vertex always survives, with its own position, so nothing is
        // averaged.
        for (Out& o : out) {
            if (o.merged) continue;
            const uint32_t j = o.source;
            const Float3 r = work[j];
            // The interval is open below and closed above, centred on the later vertex u. Any NaN
            // makes a comparison false and so refuses the merge. With t = 0 it asks for r > u and
            // r <= u at once, so even identical vertices stay apart.
            bool pass = u.x - t < r.x && r.x <= u.x + t && u.y - t < r.y && r.y <= u.y + t && u.z - t < r.z &&
                        r.z <= u.z + t;
            // Normals are read only when asked for and only once the positions match, so a mesh
            // without normals can be run with normalCare off.
            if (pass && normalCare) {
                const Float3 ni = mesh.vertexNormals[i], nj = mesh.vertexNormals[j];
                const float d = 0.00006f;
                // The same half-open rule as for positions, again centred on the later vertex: a
                // difference of exactly +d passes and one of -d does not.
                pass = ni.x - d < nj.x && nj.x <= ni.x + d && ni.y - d < nj.y && nj.y <= ni.y + d &&
                       ni.z - d < nj.z && nj.z <= ni.z + d;
                bool edge = false;
                // Edge records keep the input indices throughout. A vertex that has absorbed
                // others does not inherit their edges, so each merge needs a record joining that
                // very pair.
                for (uint32_t e = 0; e < mesh.edgeCount; ++e) {
                    const Edge& x = mesh.edges[e];
                    edge = edge || (x.lo == j && x.hi == i) || (x.lo == i && x.hi == j);
                }
                pass = pass && edge;
            }
            if (pass) {
                o.merged = true;
                // Rewriting at once is what lets chains work. If 0 merges into 1 and later 1 into
                // 2, a corner that was 0 becomes 1 and then 2, the last survivor.
                for (uint32_t& x : index)
                    if (x == j) x = i;
            }
        }
        out.push_back({u, i, false});
    }
    std::vector<bool> renumbered(index.size(), false);
    // Counts the kept entries in output order, so k is the place the vertex takes in r.vertices.
    // If 1, 2 and 4 are kept, they become 0, 1 and 2.
    uint32_t k = 0;
    for (const Out& o : out) {
        if (o.merged) continue;
        for (size_t p = 0; p < index.size(); ++p)
            if (!renumbered[p] && index[p] == o.source) {
                index[p] = k;
                renumbered[p] = true;
            }
        ++k;
    }
    Result r;
    for (size_t p = 0; p < index.size(); p += 3) {
        const uint32_t a = index[p], b = index[p + 1], c = index[p + 2];
        // Drops faces that collapsed through a merge as well as those that had equal corners from
        // the start. The remaining faces keep their order and winding.
        if (a != b && a != c && b != c) r.faces.push_back({a, b, c});
    }
    // Must walk the entries in the same order as the renumbering above, or the face indices would
    // point at the wrong vertices.
    for (const Out& o : out)
        if (!o.merged) r.vertices.push_back(o.p);
    return r;
}

Result resultOf(const Mesh& m) { return {{m.vertices.data(), m.vertices.data() + m.vertexCount}, facesOf(m)}; }

void expectSame(const Result& got, const Result& want) {
    // A fatal assertion in a helper returns only from the helper. Here it keeps the comparison
    // below from reading past the shorter array; stopping the test is left to the caller.
    ASSERT_EQ(got.vertices.size(), want.vertices.size());
    // An empty vector may have a null data pointer, so there is nothing to hand to the comparison.
    if (!want.vertices.empty()) {
        // Expected meshes can hold NaN coordinates, which would not equal themselves under a float
        // comparison.
        EXPECT_TRUE(sameBits(got.vertices.data(), want.vertices.data(), want.vertices.size()));
    }
    EXPECT_EQ(got.faces, want.faces);
}

// Normals for the normal-care cases, and the edge table of the faces.
void addNormalsAndEdges(Mesh& mesh, const std::vector<Float3>& normals) {
    // The block is sized from vertexCount while the copy runs over the whole vector, so callers
    // pass exactly one normal for each vertex.
    mesh.vertexNormals = Block<Float3>::allocate(vertexSideBlockBytes(mesh.vertexCount));
    std::copy(normals.begin(), normals.end(), mesh.vertexNormals.data());
    SilentReporter reporter;
    ASSERT_TRUE(tryBuildEdgeTable(mesh, reporter));
}

// ---- Behaviour on small meshes ------------------------------------------------------------------

TEST(RemoveRedundantVertices, CoincidentVerticesMergeIntoTheLaterOneForEveryTolerance) {
    for (float t : kTolerances) {
        SCOPED_TRACE(t);
        // Vertices 1, 2, 3, 4 are kept and become 0, 1, 2, 3. Face {0, 1, 2} first turns into {3,
        // 1, 2} and then into {2, 0, 1}; face {3, 4, 1} becomes {2, 3, 0}.
        Mesh mesh = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {1, 1, 1}}, {{0, 1, 2}, {3, 4, 1}});
        RecordingReporter reporter;
        ASSERT_TRUE(removeRedundantVertices(mesh, t, false, reporter));
        // Vertex 0 went into vertex 3, which keeps its rank among the kept 1, 2, 3, 4.
        expectSame(resultOf(mesh), {{{1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {1, 1, 1}}, {{2, 0, 1}, {2, 3, 0}}});
        EXPECT_EQ(reporter.shown, std::vector<std::string>{"Remove redundant vertices .."});
        EXPECT_EQ(reporter.cleared, 1);
        EXPECT_TRUE(reporter.failures.empty());
    }
}

// An earlier vertex r against the later u along x: (u - T, u + T] in float, for every tolerance.
TEST(RemoveRedundantVertices, HalfOpenIntervalAtTheBoundaries) {
    struct Offset {
        const char* name;
        // A plain function pointer, which works because the lambdas capture nothing: kInf is at
        // namespace scope.
        float (*r)(float u, float t);
        bool merged;
    };
    const Offset offsets[] = {
        {"u + T", [](float u, float t) { return u + t; }, true},
        {"just above u + T", [](float u, float t) { return std::nextafter(u + t, kInf); }, false},
        {"u - T", [](float u, float t) { return u - t; }, false},
        {"just above u - T", [](float u, float t) { return std::nextafter(u - t, kInf); }, true},
        {"u", [](float u, float) { return u; }, true},
    };
    for (float t : kTolerances)
        for (float u : {0.5f, 0.3f, -0.77f, 12.5f})
            for (const Offset& o : offsets) {
                SCOPED_TRACE(testing::Message() << t << " " << u << " " << o.name);
                // Vertex 0 is r and vertex 1 the later u. Vertex 2 lies 3 away in y, beyond every
                // listed tolerance, so only the first two can merge, which turns face {0, 2, 1}
                // into {1, 2, 1}.
                Mesh mesh = makeMesh({{o.r(u, t), 2, 3}, {u, 2, 3}, {u, 5, 3}}, {{0, 2, 1}});
                SilentReporter reporter;
                ASSERT_TRUE(removeRedundantVertices(mesh, t, false, reporter));
                EXPECT_EQ(mesh.vertexCount, o.merged ? 2u : 3u);
                // The face collapses exactly when the two merge.
                EXPECT_EQ(mesh.faceCount, o.merged ? 0u : 1u);
            }
}

struct MergeCase {
    const char* name;
    float tolerance;
    std::vector<Float3> vertices;
    std::vector<Face> faces;
    // The complete expected output, with vertices in kept order and faces already renumbered.
    Result result;
};
// GoogleTest finds this by argument-dependent lookup and prints the case by name instead of
// dumping its bytes.
void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class MergeCases : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeCases, GivesTheMergedMesh) {
    const MergeCase& c = GetParam();
    Mesh mesh = makeMesh(c.vertices, c.faces);
    SilentReporter reporter;
    ASSERT_TRUE(removeRedundantVertices(mesh, c.tolerance, false, reporter));
    expectSame(resultOf(mesh), c.result);
}

// In CollapsedFaceIsRemoved, 0 goes into 2, so face {0, 1, 2} becomes {2, 1, 2} and is dropped.
// The kept 1, 2, 3 become 0, 1, 2, which turns {2, 1, 3} into {1, 0, 2}. In
// OneVertexAbsorbsSeveral, 0 lies exactly on the closed upper bound of 2, since -0.05f + 0.1f is
// 0.05f, so by the plain rule it goes into 2 first and reaches 3 through it.
INSTANTIATE_TEST_SUITE_P(
    Table, MergeCases,
    ::testing::Values(
        MergeCase{"CollapsedFaceIsRemoved",
                  0.0009f,
                  {{0, 0, 0}, {1, 0, 0}, {0, 0, 0.0005f}, {0, 1, 0}},
                  {{0, 1, 2}, {2, 1, 3}},
                  {{{1, 0, 0}, {0, 0, 0.0005f}, {0, 1, 0}}, {{1, 0, 2}}}},
        // 0 goes into 1 and 1 into 2, though 0 and 2 are too far apart: the faces of 0 end at 2.
        MergeCase{"ChainEndsAtTheHighestIndex",
                  0.1f,
                  {{0, 0, 0}, {0.06f, 0, 0}, {0.12f, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                  {{0, 3, 4}, {1, 4, 3}},
                  {{{0.12f, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 1}}}},
        MergeCase{"OneVertexAbsorbsSeveral",
                  0.1f,
                  {{0.05f, 0, 0}, {1, 1, 1}, {-0.05f, 0, 0}, {0, 0, 0.02f}, {0, 2, 0}},
                  {{0, 1, 4}, {2, 4, 1}, {3, 1, 0}},
                  {{{1, 1, 1}, {0, 0, 0.02f}, {0, 2, 0}}, {{1, 0, 2}, {1, 2, 0}}}},
        MergeCase{"NaNNeverMerges",
                  0.1f,
                  {{kNaN, 0, 0}, {kNaN, 0, 0}, {0, 0, 0}},
                  {{0, 1, 2}},
                  {{{kNaN, 0, 0}, {kNaN, 0, 0}, {0, 0, 0}}, {{0, 1, 2}}}},
        MergeCase{"NoFiniteVertexAtAll",
                  0.1f,
                  {{kNaN, 0, 0}, {0, kInf, 0}, {0, 0, kNaN}},
                  {{0, 1, 2}},
                  {{{kNaN, 0, 0}, {0, kInf, 0}, {0, 0, kNaN}}, {{0, 1, 2}}}},
        MergeCase{"InfinitiesNeverMerge",
                  0.1f,
                  {{kInf, 0, 0}, {kInf, 0, 0}, {0, -kInf, 0}, {0, -kInf, 0}},
                  {{0, 1, 2}, {1, 2, 3}},
                  {{{kInf, 0, 0}, {kInf, 0, 0}, {0, -kInf, 0}, {0, -kInf, 0}}, {{0, 1, 2}, {1, 2, 3}}}},
        // No merge can happen, but faces with equal corners still go.
        MergeCase{"ZeroToleranceOnlyDropsDeadFaces",
                  0.0f,
                  {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}},
                  {{0, 1, 2}, {2, 2, 1}, {0, 0, 0}},
                  {{{0, 0, 0}, {0, 0, 0}, {1, 0, 0}}, {{0, 1, 2}}}},
        MergeCase{"EmptyMesh", 0.0009f, {}, {}, {}},
        // Faces gone, vertices stay: merging never drops a vertex that no face uses.
        MergeCase{"VerticesWithoutFaces", 0.0009f, {{0, 0, 0}, {3, 0, 0}}, {}, {{{0, 0, 0}, {3, 0, 0}}, {}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct CareCase {
    const char* name;
    // One for each of the six positions in the test below.
    std::vector<Float3> normals;
    std::vector<Face> faces;
    uint32_t vertexCount;  // after the merge
};
void PrintTo(const CareCase& c, std::ostream* os) { *os << c.name; }

class NormalCareCases : public ::testing::TestWithParam<CareCase> {};

// Vertices 0 and 3 coincide, as do 1 and 4 and 2 and 5.
TEST_P(NormalCareCases, NeedsSimilarNormalsAndAnEdge) {
    const CareCase& c = GetParam();
    const std::vector<Float3> positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    Mesh mesh = makeMesh(positions, c.faces);
    addNormalsAndEdges(mesh, c.normals);
    // A control with the same positions and faces but no normals or edges. It must shrink to 3
    // vertices in every case, which shows that whatever the careful run keeps beyond that is due
    // to normals or edges.
    Mesh careless = makeMesh(positions, c.faces);
    SilentReporter reporter;
    ASSERT_TRUE(removeRedundantVertices(mesh, 0.0009f, true, reporter));
    EXPECT_EQ(mesh.vertexCount, c.vertexCount);
    ASSERT_TRUE(removeRedundantVertices(careless, 0.0009f, false, reporter));
    EXPECT_EQ(careless.vertexCount, 3u);
}

const std::vector<Float3> kUp(6, Float3{0, 0, 1});

// With the sliver faces the edges 0-3 and 1-4 exist, so two merges leave 4 of the 6 vertices. Each
// refusing case spoils one of those pairs and leaves 5: in NormalsApartRefuse the normals of 0 and
// 3 differ by 0.0001 in y, more than 0.00006, so only 1 goes into 4.
INSTANTIATE_TEST_SUITE_P(
    Table, NormalCareCases,
    ::testing::Values(
        // Two patches lying on each other, as a Bezier build leaves them: no edge joins them.
        CareCase{"SeparatePatchesStay", kUp, {{0, 1, 2}, {3, 4, 5}}, 6},
        // Slivers join 0 to 3 and 1 to 4; 2 and 5 share no edge.
        CareCase{"EdgesAllowTheMerge", kUp, {{0, 1, 2}, {3, 4, 5}, {0, 3, 1}, {1, 4, 3}}, 4},
        CareCase{"NormalsApartRefuse",
                 {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0.0001f, 1}, {0, 0, 1}, {0, 0, 1}},
                 {{0, 1, 2}, {3, 4, 5}, {0, 3, 1}, {1, 4, 3}},
                 5},
        // u - 0.00006 is outside, u + 0.00006 inside, as for the positions.
        CareCase{"NormalBoundaryIsHalfOpen",
                 {{0, 0, 1}, {0.2f + 0.00006f, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0.2f, 0, 1}, {0, 0, 1}},
                 {{0, 1, 2}, {3, 4, 5}, {0, 3, 1}, {1, 4, 3}},
                 4},
        CareCase{"NormalLowerBoundRefuses",
                 {{0, 0, 1}, {0.2f - 0.00006f, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0.2f, 0, 1}, {0, 0, 1}},
                 {{0, 1, 2}, {3, 4, 5}, {0, 3, 1}, {1, 4, 3}},
                 5},
        CareCase{"NaNNormalRefuses",
                 {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {kNaN, 0, 1}, {0, 0, 1}, {0, 0, 1}},
                 {{0, 1, 2}, {3, 4, 5}, {0, 3, 1}, {1, 4, 3}},
                 5}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Failures -------------------------------------------------------------------------------------

TEST(RemoveRedundantVertices, DamagedMeshIsLeftAlone) {
    struct Damage {
        const char* name;
        void (*apply)(Mesh&);
        // Missing normals and a bad edge count are tried with care on, the mode that uses them.
        bool normalCare;
    };
    const Damage damages[] = {
        {"index past the vertices", [](Mesh& m) { m.faces[1].b = 4; }, false},
        {"more vertices than the block", [](Mesh& m) { m.vertexCount = 1000; }, false},
        {"more faces than the block", [](Mesh& m) { m.faceCount = 100000; }, false},
        {"no normals with care", [](Mesh& m) { m.vertexNormals.reset(); }, true},
        {"edge count past the table", [](Mesh& m) { m.edgeCount = 1u << 30; }, true},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        // Vertices 0 and 3 coincide, so the undamaged mesh would lose a vertex. Unchanged counts
        // therefore show a refusal and not merely a lack of work.
        Mesh mesh = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}}, {{0, 1, 2}, {3, 2, 1}});
        // Comes before the damage, so that the edge table is built from intact faces.
        addNormalsAndEdges(mesh, std::vector<Float3>(4, Float3{0, 0, 1}));
        d.apply(mesh);
        // Taken after the damage, because some of the damages alter the counts themselves.
        const uint32_t vertexCount = mesh.vertexCount, faceCount = mesh.faceCount;
        const Face second = mesh.faces[1];
        RecordingReporter reporter;
        EXPECT_FALSE(removeRedundantVertices(mesh, 0.0009f, d.normalCare, reporter));
        EXPECT_EQ(mesh.vertexCount, vertexCount);
        EXPECT_EQ(mesh.faceCount, faceCount);
        EXPECT_EQ(mesh.faces[0].a, 0u);
        EXPECT_EQ(mesh.faces[1].b, second.b);
        EXPECT_TRUE(reporter.failures.empty());
        // The refusal comes before any progress message, unlike a memory failure, which is
        // reported.
        EXPECT_TRUE(reporter.shown.empty());
    }
}

TEST(RemoveRedundantVertices, MemoryFailureReportsAndLeavesTheMeshUnchanged) {
    constexpr uint32_t n = 4u << 20;  // the grid alone needs well over 64 MB
    Mesh mesh;
    mesh.vertexCount = n;
    mesh.faceCount = 2;
    mesh.vertices = Block<Float3>::allocate(vertexBlockBytes(n));
    mesh.faces = Block<Face>::allocate(faceBlockBytes(2));
    ASSERT_TRUE(mesh.vertices && mesh.faces);
    mesh.faces[0] = {0, 1, 2};  // all vertices coincide: this face would collapse
    mesh.faces[1] = {n - 1, 5, 6};
    RecordingReporter reporter;
    // Declared outside the block so that the limit object is gone before the checks below, which
    // allocate strings of their own.
    bool ok;
    {
        AddressSpaceLimit limit(rlim_t(32) << 20);
        // Without this check, a limit that did not take hold would show up only as a confusing
        // success of the call.
        ASSERT_TRUE(limit.active());
        ok = removeRedundantVertices(mesh, 0.0009f, false, reporter);
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(mesh.vertexCount, n);
    EXPECT_EQ(mesh.faceCount, 2u);
    EXPECT_EQ(mesh.faces[0].c, 2u);
    EXPECT_EQ(mesh.faces[1].a, n - 1);
    EXPECT_EQ(reporter.failures, std::vector<std::string>{"Memory fail."});
    // The progress message is cleared on the failure path too, exactly once.
    EXPECT_EQ(reporter.cleared, 1);
}

// ---- Comparison with the plain algorithm ----------------------------------------------------------

// A coordinate near u: on the bounds of (u - t, u + t], the floats either side of them, inside,
// outside, or NaN.
float nearValue(std::mt19937& rng, float u, float t) {
    std::uniform_real_distribution<float> spread(-2.5f, 2.5f);
    // A merge needs all three coordinates in range, so u itself is returned often, in nearly five
    // draws out of twelve. NaN comes up in only one draw of 96, or it would block most merges.
    switch (rng() % 12) {
        case 0: return u + t;
        case 1: return u - t;
        case 2: return std::nextafter(u + t, kInf);
        case 3: return std::nextafter(u + t, -kInf);
        case 4: return std::nextafter(u - t, kInf);
        case 5: return std::nextafter(u - t, -kInf);
        case 6: return u + spread(rng) * t;
        case 7: return rng() % 8 == 0 ? kNaN : u;
        default: return u;
    }
}

Float3 nearPoint(std::mt19937& rng, Float3 p, float t) {
    return {nearValue(rng, p.x, t), nearValue(rng, p.y, t), nearValue(rng, p.z, t)};
}

struct Shape {
    float tolerance;
    float scale;   // of the coordinates; 0 puts them on a lattice of half tolerances
    // Upper limits, not exact counts: the generator draws each number at random. bases must be at
    // least 1 because it is used as a modulus, while copies and faces may be 0.
    uint32_t bases, copies, faces;
};

// Groups of near-duplicate vertices (boundaries included, each coordinate on its own), their
// normals as near each other, faces that join members of a group (and so give edges and collapse),
// all in random order.
Mesh nearDuplicateMesh(std::mt19937& rng, const Shape& s, bool withNormals) {
    std::uniform_real_distribution<float> coord(-1.0f, 1.0f);
    std::vector<Float3> points, normals;
    std::vector<uint32_t> group;
    const uint32_t bases = 1 + rng() % s.bases;
    for (uint32_t b = 0; b < bases; ++b) {
        Float3 p;
        if (s.scale == 0) {
            // Whole steps from -6 to 6 of half a tolerance, so points two steps apart differ by
            // about one tolerance and land on or beside the bound.
            auto lattice = [&] { return float(int(rng() % 13) - 6) * (s.tolerance * 0.5f); };
            p = {lattice(), lattice(), lattice()};
        } else {
            p = {coord(rng) * s.scale, coord(rng) * s.scale, coord(rng) * s.scale};
        }
        points.push_back(p);
        normals.push_back({coord(rng), coord(rng), coord(rng)});
        group.push_back(b);
    }
    const uint32_t copies = rng() % (s.copies + 1);
    for (uint32_t c = 0; c < copies; ++c) {
        const uint32_t from = rng() % points.size();  // copies of copies make chains
        points.push_back(nearPoint(rng, points[from], s.tolerance));
        // Half the copies keep the normal as it is. The others move around the same 0.00006 that
        // the normal comparison uses, so its boundaries are met as well.
        normals.push_back(rng() % 2 ? normals[from] : nearPoint(rng, normals[from], 0.00006f));
        group.push_back(group[from]);
    }
    std::vector<uint32_t> order(points.size());
    std::iota(order.begin(), order.end(), 0u);
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<uint32_t> where(points.size());
    // The inverse of the shuffle: where[v] is the final index of point v. An order of {2, 0, 1}
    // gives where[2] = 0, where[0] = 1 and where[1] = 2. The shuffle matters because the index
    // order decides which vertex of a pair survives.
    for (uint32_t k = 0; k < order.size(); ++k) where[order[k]] = k;

    std::vector<std::vector<uint32_t>> members(bases);
    // Stores final indices, so faces can be built from them directly. Every group holds at least
    // its base, so the modulus in local() is never zero.
    for (uint32_t v = 0; v < points.size(); ++v) members[group[v]].push_back(where[v]);
    const uint32_t n = static_cast<uint32_t>(points.size());
    // One mesh in eight gets no face or a single one; the others get up to the limit of the shape.
    const uint32_t faceCount = rng() % 8 == 0 ? rng() % 2 : rng() % (s.faces + 1);
    std::vector<Face> faces;
    for (uint32_t f = 0; f < faceCount; ++f) {
        const auto& m = members[rng() % bases];
        auto local = [&] { return m[rng() % m.size()]; };
        auto any = [&] { return uint32_t(rng() % n); };
        // Three of the four kinds put two corners in one group, each at a different pair of
        // positions. That gives near vertices a common edge and makes the face collapse if they
        // merge.
        switch (rng() % 4) {
            case 0: faces.push_back({any(), any(), any()}); break;
            case 1: faces.push_back({local(), local(), any()}); break;
            case 2: faces.push_back({any(), local(), local()}); break;
            default: faces.push_back({local(), any(), local()}); break;
        }
    }
    std::vector<Float3> shuffled(n), shuffledNormals(n);
    for (uint32_t v = 0; v < n; ++v) {
        shuffled[where[v]] = points[v];
        shuffledNormals[where[v]] = normals[v];
    }
    Mesh mesh = makeMesh(shuffled, faces);
    if (withNormals) addNormalsAndEdges(mesh, shuffledNormals);
    return mesh;
}

void compareWithPlain(Mesh& mesh, float t, bool normalCare, const testing::Message& trace) {
    SCOPED_TRACE(trace);
    // Must run first, because the real operation changes the mesh in place.
    const Result want = plainRemoveRedundantVertices(mesh, t, normalCare);
    SilentReporter reporter;
    ASSERT_TRUE(removeRedundantVertices(mesh, t, normalCare, reporter));
    expectSame(resultOf(mesh), want);
}

TEST(RemoveRedundantVertices, SameAsThePlainScansOnNearDuplicates) {
    std::mt19937 rng(23);
    // At 20000, floats above 16384 are about 0.002 apart, so adding or subtracting the smallest
    // tolerance, about 0.00009, gives u back. The interval is then empty and even exact copies
    // must stay apart.
    const float scales[] = {0, 0.5f, 6, 300, 20000};
    for (float t : kTolerances)
        for (float scale : scales)
            for (bool care : {false, true})
                for (int round = 0; round < 20; ++round) {
                    Mesh mesh = nearDuplicateMesh(rng, {t, scale, 30, 120, 150}, care);
                    compareWithPlain(mesh, t, care,
                                     testing::Message() << "T " << t << " scale " << scale << " care " << care
                                                        << " round " << round);
                    // A fatal failure inside compareWithPlain does not leave this loop, so the
                    // flags are checked here to stop at the first mesh that differs.
                    if (testing::Test::HasFatalFailure() || testing::Test::HasNonfatalFailure()) return;
                }
}

// Tolerances outside the button's list: none, negative, NaN, wider than the coordinates, infinite.
TEST(RemoveRedundantVertices, SameAsThePlainScansForOddTolerances) {
    std::mt19937 rng(29);
    // Zero, negative and NaN tolerances admit no merge at all, while an infinite one accepts every
    // pair of finite positions.
    const float tolerances[] = {0.0f, -0.1f, kNaN, 1e-40f, 3.0f, 1e30f, kInf};
    for (float t : tolerances)
        for (bool care : {false, true})
            for (int round = 0; round < 15; ++round) {
                // The generator multiplies offsets by its tolerance, so a value that is not finite
                // and positive is replaced by 0.01. The comparison below still uses the odd t.
                Mesh mesh = nearDuplicateMesh(rng, {std::isfinite(t) && t > 0 ? t : 0.01f, 2, 20, 60, 80}, care);
                compareWithPlain(mesh, t, care, testing::Message() << "T " << t << " care " << care << " round " << round);
                if (testing::Test::HasFatalFailure() || testing::Test::HasNonfatalFailure()) return;
            }
}

// The shared random meshes: unused vertices, dead and repeated faces, NaN coordinates, empty and
// one-face meshes.
TEST(RemoveRedundantVertices, SameAsThePlainScansOnRandomMeshes) {
    std::mt19937 rng(31);
    for (int round = 0; round < 300; ++round) {
        Mesh mesh = randomMesh(rng, round % 3 ? RandomMeshShape{40, 60} : RandomMeshShape{300, 200});
        const float t = round % 2 ? 3.0f : kTolerances[round % 7];
        // Rounds 2 and 3 of every four. As t alternates with each round, both settings of care
        // meet both kinds of tolerance.
        const bool care = round % 4 >= 2;
        if (care) {
            std::vector<Float3> normals(mesh.vertexCount, Float3{0, 0, 1});
            for (Float3& v : normals)
                if (rng() % 3 == 0) v.x = 0.0001f;
            addNormalsAndEdges(mesh, normals);
        }
        compareWithPlain(mesh, t, care, testing::Message() << "round " << round);
        if (testing::Test::HasFatalFailure() || testing::Test::HasNonfatalFailure()) return;
    }
}

// Many vertices at one point, as a seam of many patches or a collapsed model leaves them: with normal
// care only the pairs joined by an edge (and with near normals) merge, whatever their number.
TEST(RemoveRedundantVertices, SameAsThePlainScansOnCoincidentVertices) {
    std::mt19937 rng(41);
    // The first two differ by 0.00003 and count as similar; the third matches only itself.
    const Float3 normalChoices[3] = {{0, 0, 1}, {0, 0.00003f, 1}, {1, 0, 0}};
    for (int round = 0; round < 40; ++round) {
        const uint32_t n = 2 + rng() % 300;
        const Float3 point = round % 2 ? Float3{0.25f, -0.5f, 0.125f} : Float3{0, 0, 0};
        std::vector<Float3> positions(n, point), normals(n);
        for (Float3& v : normals) v = normalChoices[rng() % 3];
        // A few far vertices, so that some faces do not collapse.
        for (uint32_t k = 0; k < n / 10; ++k) positions[rng() % n] = {float(k), 1, 2};
        std::vector<Face> faces;
        // Every fifth round has no faces and hence no edges, so with care nothing may merge
        // although nearly all the positions coincide.
        const uint32_t faceCount = round % 5 == 0 ? 0 : rng() % (n / 2 + 1);
        for (uint32_t f = 0; f < faceCount; ++f) faces.push_back({uint32_t(rng() % n), uint32_t(rng() % n), uint32_t(rng() % n)});
        for (bool care : {true, false}) {
            // Built anew for each setting, since the previous run has already merged its mesh.
            Mesh mesh = makeMesh(positions, faces);
            addNormalsAndEdges(mesh, normals);
            compareWithPlain(mesh, kTolerances[round % 7], care,
                             testing::Message() << "round " << round << " n " << n << " care " << care);
            if (testing::Test::HasFatalFailure() || testing::Test::HasNonfatalFailure()) return;
        }
    }
}

// The edge test takes a record in either order, and records in any order.
TEST(RemoveRedundantVertices, NormalCareTakesEdgeRecordsInAnyOrder) {
    // The faces give edges 0-1 and 1-2 but none between 0 and 2, so all three coincident vertices
    // can only come together through 1.
    Mesh mesh = makeMesh({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}}, {{0, 1, 3}, {1, 2, 3}});
    addNormalsAndEdges(mesh, std::vector<Float3>(4, Float3{0, 0, 1}));
    // Computed from the table as built, so the reordering below must not change the outcome.
    const Result want = plainRemoveRedundantVertices(mesh, 0.0009f, true);
    std::reverse(mesh.edges.data(), mesh.edges.data() + mesh.edgeCount);
    // Swaps the ends of every second record, leaving a table with both orientations mixed.
    for (uint32_t e = 0; e < mesh.edgeCount; e += 2) std::swap(mesh.edges[e].lo, mesh.edges[e].hi);
    SilentReporter reporter;
    ASSERT_TRUE(removeRedundantVertices(mesh, 0.0009f, true, reporter));
    expectSame(resultOf(mesh), want);
    EXPECT_EQ(mesh.vertexCount, 2u);  // 0 into 1, 1 into 2
}

// Many vertices in few cells, and one cell shared by a long chain.
TEST(RemoveRedundantVertices, SameAsThePlainScansOnALargeDenseMesh) {
    std::mt19937 rng(37);
    // Up to 400 groups and 2500 copies start from a cube only 0.1 wide, five tolerances across, so
    // each vertex has a great many candidates.
    Mesh dense = nearDuplicateMesh(rng, {0.02f, 0.05f, 400, 2500, 3000}, false);
    compareWithPlain(dense, 0.02f, false, testing::Message() << "dense");
    Mesh lattice = nearDuplicateMesh(rng, {0.1f, 0, 300, 2500, 3000}, true);
    compareWithPlain(lattice, 0.1f, true, testing::Message() << "lattice with care");
}

}  // namespace
}  // namespace vx::test

namespace vx {
namespace {

TEST(ApproxTolerances, AreTheFloatsOfTheButtonStates) {
    // Compared as bit patterns because a tolerance one float off would move the exact boundaries
    // on which merges are decided.
    const uint32_t bits[7] = {0x38BCBE62, 0x3A6BEDFA, 0x3C1374BC, 0x3CA3D70A, 0x3CF5C28F, 0x3D23D70A, 0x3DCCCCCD};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(std::bit_cast<uint32_t>(kApproxTolerances[i]), bits[i]) << i;
}

}  // namespace
}  // namespace vx
