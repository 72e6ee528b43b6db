// Bezier patches, the teaset tables and the surfaces built from them.
#include "procedural/bezier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "meshops/unit_box.h"
#include "procedural/teaset_data.h"

namespace vx {
namespace {

// Evaluates one patch into 9 x 9 = 81 vertices and 8 x 8 x 2 = 128 faces, and checks both totals
// for every caller. EXPECT is used because ASSERT needs a function that returns void. The faces
// are copied out only when the caller passes a vector.
std::vector<Float3> evaluate(const Float3 (&p)[16], std::vector<Face>* faces = nullptr) {
    std::vector<Float3> v(kPatchVertices);
    std::vector<Face> f(kPatchFaces);
    uint32_t faceCount = 0;
    EXPECT_EQ(evaluateBezierPatch(p, kPatchCells, kPatchCells, v.data(), f.data(), &faceCount), kPatchVertices);
    EXPECT_EQ(faceCount, kPatchFaces);
    if (faces) *faces = f;
    return v;
}

// Dyadic control points: every Bernstein weight at k / 8 is a small dyadic number, so the single
// precision sums are exact and the results can be compared bit for bit.
TEST(BezierPatch, AConstantPatchEvaluatesToItsPointEverywhere) {
    // The weights sum to 1 at every parameter, so sixteen equal points must give that point back
    // without rounding.
    Float3 p[16];
    std::fill(p, p + 16, Float3{0.5f, -2.25f, 3.0f});
    for (const Float3& v : evaluate(p)) {
        EXPECT_EQ(v.x, 0.5f);
        EXPECT_EQ(v.y, -2.25f);
        EXPECT_EQ(v.z, 3.0f);
    }
}

TEST(BezierPatch, AFlatPatchEvaluatesToItsParametersAlongRowsAndColumns) {
    Float3 p[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) p[4 * r + c] = {float(c), float(r), 0.0f};
    const std::vector<Float3> v = evaluate(p);
    for (int i = 0; i <= 8; ++i)
        for (int j = 0; j <= 8; ++j) {
            // The outer index i steps s, which runs along a row of control points, and j steps t.
            // Swapping them would mirror the surface and turn its faces over.
            const Float3 q = v[size_t(i) * 9 + size_t(j)];
            EXPECT_EQ(q.x, 3.0f * float(i) / 8.0f) << i << "," << j;  // s, along a row
            EXPECT_EQ(q.y, 3.0f * float(j) / 8.0f) << i << "," << j;  // t, across the rows
            EXPECT_EQ(q.z, 0.0f);
        }
}

TEST(BezierPatch, FacesSplitEachCellInTheSameWinding) {
    Float3 p[16];
    for (int k = 0; k < 16; ++k) p[k] = {float(k % 4), float(k / 4), 0.0f};
    std::vector<Face> faces;
    const std::vector<Float3> v = evaluate(p, &faces);
    // Cell (0, 0) has corners 0, 1, 9 and 10. It is cut along the diagonal from 9 to 1 into the
    // faces 0, 9, 1 and 9, 10, 1.
    EXPECT_EQ(faces[0].a, 0u);
    EXPECT_EQ(faces[0].b, 9u);
    EXPECT_EQ(faces[0].c, 1u);
    EXPECT_EQ(faces[1].a, 9u);
    EXPECT_EQ(faces[1].b, 10u);
    EXPECT_EQ(faces[1].c, 1u);
    // Face 127 is the second face of the last cell (7, 7). Its first corner is the cell's base, 7
    // * 9 + 7 = 70, plus one row of 9, which is 79.
    EXPECT_EQ(faces[127].a, 7u * 9 + 7 + 9);
    for (const Face& f : faces) {  // all faces of a flat patch face the same way
        const Float3 a = v[f.a], b = v[f.b], c = v[f.c];
        // This is the z part of the cross product of two edges. It is positive for a
        // counter-clockwise face seen from +z, and zero for a collapsed one, which fails too.
        const float z = (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
        EXPECT_GT(z, 0.0f);
    }
}

// ---- the tables ----

TEST(Teaset, TablesHoldTheTellingRows) {
    const TeasetTable& pot = kTeasetTables[0];
    const TeasetTable& cup = kTeasetTables[1];
    const TeasetTable& spoon = kTeasetTables[2];
    ASSERT_EQ(pot.patchCount, 32);
    ASSERT_EQ(pot.pointCount, 306);
    ASSERT_EQ(cup.patchCount, 26);
    ASSERT_EQ(cup.pointCount, 251);
    ASSERT_EQ(spoon.patchCount, 16);
    ASSERT_EQ(spoon.pointCount, 256);
    // Exact comparison is intended: both sides are the same decimal literals rounded to float,
    // with no arithmetic between them.
    auto same = [](Float3 a, Float3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
    EXPECT_TRUE(same(pot.points[0], Float3{1.4f, 0.0f, 2.4f}));
    EXPECT_TRUE(same(pot.points[1], Float3{1.4f, -0.784f, 2.4f}));
    EXPECT_TRUE(same(pot.points[305], Float3{1.425f, -0.798f, 0.0f}));
    EXPECT_TRUE(same(cup.points[0], Float3{0.409091f, 0.772727f, 0.0f}));
    EXPECT_TRUE(same(cup.points[250], Float3{-0.409091f, 0.363636f, 0.0454545f}));
    EXPECT_TRUE(same(spoon.points[0], Float3{-0.000107143f, 0.205357f, 0.0f}));
    EXPECT_TRUE(same(spoon.points[255], Float3{-0.000357143f, -1.0f, 0.0178571f}));
    // Patch entries number the points from 1, so code that looks up a point has to subtract 1.
    for (int k = 0; k < 16; ++k) EXPECT_EQ(pot.patches[k], k + 1);
    const uint16_t pot2[16] = {4, 17, 18, 19, 8, 20, 21, 22, 12, 23, 24, 25, 16, 26, 27, 28};
    // The first row repeats point 270, which shrinks one edge of the patch to a single point. The
    // faces along that edge lose a corner and are dropped in the merge.
    const uint16_t pot32[16] = {270, 270, 270, 270, 300, 305, 306, 279, 297, 303, 304, 275, 294, 301, 302, 271};
    const uint16_t cup26[16] = {150, 155, 156, 129, 180, 187, 188, 157, 183, 189, 190, 161, 186, 191, 192, 165};
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(pot.patches[16 + k], pot2[k]);
        EXPECT_EQ(pot.patches[31 * 16 + k], pot32[k]);
        EXPECT_EQ(cup.patches[25 * 16 + k], cup26[k]);
    }
    // The spoon's patches share no point numbers: patch p uses 16p + 1 to 16p + 16, ending at 256.
    // Its seams can close only by comparing positions.
    for (int p = 0; p < 16; ++p)
        for (int k = 0; k < 16; ++k) EXPECT_EQ(spoon.patches[16 * p + k], 16 * (p + 1) - 15 + k);
}

// ---- the surfaces ----

// The count of a built object from the evaluation's arithmetic alone: every patch evaluated at the
// parameters k / 8 (exact), the vertices merged by the plain rule (each vertex takes every earlier
// unmerged vertex within the tolerance in every coordinate), faces with a repeated corner dropped,
// and vertices that no face uses left out.
struct Counts {
    uint32_t vertices = 0, faces = 0;
};

Counts countsByTheRule(const TeasetTable& t) {
    // Works on a copy, because fitting changes the points in place and the table is shared by the
    // other tests.
    std::vector<Float3> points(t.points, t.points + t.pointCount);
    // The fit has to come before evaluation and merging, since the seam tolerance is an absolute
    // distance and would mean something else at the table's own scale.
    fitUnitBox(points.data(), uint32_t(points.size()));
    std::vector<Float3> v;
    std::vector<Face> f;
    for (uint32_t p = 0; p < t.patchCount; ++p) {
        const uint32_t base = uint32_t(v.size());
        for (int i = 0; i <= 8; ++i)
            for (int j = 0; j <= 8; ++j) {
                const double s = i / 8.0, u = j / 8.0;
                // The four cubic Bernstein weights for the position along a row; bt holds those
                // across the rows. At s = 0.5 they are 1/8, 3/8, 3/8 and 1/8.
                const double bs[4] = {(1 - s) * (1 - s) * (1 - s), 3 * (1 - s) * (1 - s) * s, 3 * (1 - s) * s * s, s * s * s};
                const double bt[4] = {(1 - u) * (1 - u) * (1 - u), 3 * (1 - u) * (1 - u) * u, 3 * (1 - u) * u * u, u * u * u};
                double x = 0, y = 0, z = 0;
                for (int r = 0; r < 4; ++r)
                    for (int c = 0; c < 4; ++c) {
                        const Float3 q = points[t.patches[16 * p + 4 * r + c] - 1];
                        x += bt[r] * bs[c] * q.x;
                        y += bt[r] * bs[c] * q.y;
                        z += bt[r] * bs[c] * q.z;
                    }
                // The sums run in double and are rounded to float once, at the end, so the merge
                // below compares single-precision positions.
                v.push_back({float(x), float(y), float(z)});
            }
        for (uint32_t i = 0; i < 8; ++i)
            for (uint32_t j = 0; j < 8; ++j) {
                // Uses the same vertex order and diagonal as the patch evaluator. A different
                // diagonal could change which faces collapse and so the face count.
                const uint32_t b = base + i * 9 + j;
                f.push_back({b, b + 9, b + 1});
                f.push_back({b + 9, b + 10, b + 1});
            }
    }
    const float T = kBezierSeamTolerance;
    // Both ends of the range are included, and it is centred on the later vertex u.
    auto near = [T](float r, float u) { return u - T < r && r <= u + T; };
    std::vector<uint32_t> into(v.size());
    std::vector<bool> merged(v.size(), false);
    // The later vertex survives and absorbs earlier ones. A vertex already merged is skipped, so
    // it keeps its first target even if a later vertex is also near. The order of the patches
    // therefore affects the result.
    for (size_t i = 0; i < v.size(); ++i) {
        into[i] = uint32_t(i);
        for (size_t j = 0; j < i; ++j)
            if (!merged[j] && near(v[j].x, v[i].x) && near(v[j].y, v[i].y) && near(v[j].z, v[i].z)) {
                merged[j] = true;
                into[j] = uint32_t(i);
            }
    }
    // Follows the links to the vertex that was never merged. Each link leads to a higher index, so
    // the walk ends: if 3 went into 90 and 90 into 200, the survivor of 3 is 200.
    auto survivor = [&](uint32_t k) {
        while (into[k] != k) k = into[k];
        return k;
    };
    Counts counts;
    std::vector<bool> used(v.size(), false);
    for (const Face& face : f) {
        const uint32_t a = survivor(face.a), b = survivor(face.b), c = survivor(face.c);
        // Corners have to be compared after the merge, because all faces start with three
        // different indices.
        if (a == b || b == c || a == c) continue;
        ++counts.faces;
        used[a] = used[b] = used[c] = true;
    }
    counts.vertices = uint32_t(std::count(used.begin(), used.end(), true));
    return counts;
}

// Every test gets a new fixture and so its own control tables; points edited in one test can't
// reach another.
class BezierSurface : public ::testing::Test {
protected:
    WorkerPool pool{4};
    SilentReporter reporter;
    DerivedSettings settings;
    BezierState state = makeBezierState();
    Mesh mesh;
};

TEST_F(BezierSurface, EachObjectHasTheCountsOfEvaluationAndMerge) {
    for (int k = 0; k < 3; ++k) {
        const Counts expected = countsByTheRule(kTeasetTables[k]);
        // The same mesh is rebuilt for each object in turn, so the counts must be replaced and not
        // added to those of the object before.
        ASSERT_TRUE(buildBezierSurface(mesh, state.objects[k], state.gathered, settings, pool, reporter));
        EXPECT_EQ(mesh.vertexCount, expected.vertices) << "object " << k;
        EXPECT_EQ(mesh.faceCount, expected.faces) << "object " << k;
        // The seams are closed: fewer than the patches' own vertices, and no face was lost but the
        // collapsed ones.
        EXPECT_LT(mesh.vertexCount, kTeasetTables[k].patchCount * kPatchVertices);
        EXPECT_GT(mesh.edgeCount, 0u);
        EXPECT_GE(mesh.chunkCount, 1u);
    }
}

TEST_F(BezierSurface, BuildFitsTheTableAndTheMeshIntoTheUnitBox) {
    ASSERT_TRUE(buildBezierSurface(mesh, state.objects[0], state.gathered, settings, pool, reporter));
    // The extremes are taken over all three axes together, so the check asks that the box be
    // reached at both ends, not that each axis fill it.
    float lo = 1e9f, hi = -1e9f;
    for (const Float3& p : state.objects[0].points) {
        lo = std::min({lo, p.x, p.y, p.z});
        hi = std::max({hi, p.x, p.y, p.z});
    }
    EXPECT_NEAR(lo, -1.0f, 1e-5f);
    EXPECT_NEAR(hi, 1.0f, 1e-5f);
    // The reserved room is checked, not the used size, which is smaller once the seams are merged.
    EXPECT_GE(mesh.vertices.capacity(), kBezierVertexCapacity);
    EXPECT_GE(mesh.faces.capacity(), kBezierFaceCapacity);
}

TEST_F(BezierSurface, AnEditSurvivesALaterBuildWhichRefitsTheTable) {
    BezierObject& pot = state.objects[0];
    ASSERT_TRUE(buildBezierSurface(mesh, pot, state.gathered, settings, pool, reporter));
    // A drag stored point 1 far out along x: the next build fits the table around it.
    pot.points[0] = {3.0f, 0.0f, 0.0f};
    // The copy must be taken before the build, which overwrites pot.points with the fitted values.
    std::vector<Float3> edited = pot.points;
    ASSERT_TRUE(buildBezierSurface(mesh, pot, state.gathered, settings, pool, reporter));
    Float3 lo = edited[0], hi = edited[0];
    for (const Float3& p : edited) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    // Repeats the fit for the x axis from the edited points. If the low end were -1, then with a
    // high of 3 halfX would be 2 and centreX 1, and the edited point would land on (3 - 1) / 2 =
    // 1.
    const float halfX = (hi.x - lo.x) / 2, centreX = hi.x - halfX;
    EXPECT_FLOAT_EQ(pot.points[0].x, (3.0f - centreX) * (1.0f / halfX));
    EXPECT_NEAR(pot.points[0].x, 1.0f, 1e-6f);  // the edited point is now the far end of the box
    // A fresh table does not have it: the edit lives in this state's table.
    BezierState fresh = makeBezierState();
    Mesh other;
    ASSERT_TRUE(buildBezierSurface(other, fresh.objects[0], fresh.gathered, settings, pool, reporter));
    EXPECT_NE(fresh.objects[0].points[0].x, pot.points[0].x);
}

TEST_F(BezierSurface, ADisplacedPointMovesTheSurfaceButNotTheTable) {
    BezierObject& cup = state.objects[1];
    ASSERT_TRUE(buildBezierSurface(mesh, cup, state.gathered, settings, pool, reporter));
    // Copied after the first build, because that build fits the table and so changes it.
    const std::vector<Float3> table = cup.points;
    // The number in a displaced point counts from 1 like the patch entries, so 1 stands for
    // points[0]. The shift is along x alone, which is why comparing x is enough below.
    DisplacedPoint d{1, {cup.points[0].x + 0.25f, cup.points[0].y, cup.points[0].z}};
    ASSERT_TRUE(rebuildBezierSurface(mesh, cup, d, state.gathered, settings, pool, reporter));
    EXPECT_EQ(state.gathered[0].x, d.position.x);  // patch 1 starts with point 1
    for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(cup.points[i].x, table[i].x);
}

TEST_F(BezierSurface, ARebuildIntoBlocksTooSmallWritesNothing) {
    Mesh small;
    small.vertexCount = 4;
    small.faceCount = 4;
    ASSERT_TRUE(allocateMeshArrays(small, AllocMode::All, reporter));
    // The mesh has room for 4 vertices and 4 faces, far below one patch's 81 and 128. The rebuild
    // has to refuse and leave the counts as they were.
    EXPECT_FALSE(rebuildBezierSurface(small, state.objects[0], DisplacedPoint{}, state.gathered, settings, pool,
                                      reporter));
    EXPECT_EQ(small.vertexCount, 4u);
    EXPECT_EQ(small.faceCount, 4u);
}

}  // namespace
}  // namespace vx
