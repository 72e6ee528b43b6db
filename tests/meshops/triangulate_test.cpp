#include "meshops/triangulate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "derived_test_util.h"
#include "plain_mesh_ops.h"
#include "support/memory_limit.h"
#include "meshops/edges.h"

namespace vx::test {
namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The tetrahedron of the built-in shapes with its edge table.
Mesh tetrahedron() {
    Mesh mesh = makeMesh({{-1, -1, 1}, {1, -1, 1}, {0, 1, 0}, {0, -1, -1}}, {{0, 1, 2}, {2, 3, 0}, {2, 1, 3}, {1, 0, 3}});
    SilentReporter reporter;
    EXPECT_TRUE(tryBuildEdgeTable(mesh, reporter));
    return mesh;
}

// A view that scales by 100 and an area of 400 x 400 pixels around the centre (200, 200).
TriangulationInput wholeView() {
    TriangulationInput in;
    in.viewMatrix = Mat3{{100, 0, 0, 0, 100, 0, 0, 0, 100}};
    in.corner1[0] = in.corner1[1] = 0;
    in.corner2[0] = in.corner2[1] = 400;
    in.centre[0] = in.centre[1] = 200;
    return in;
}

TEST(Triangulate, SplitsEveryFaceInsideTheAreaIntoFour) {
    WorkerPool pool(2);
    Mesh mesh = tetrahedron();
    RecordingReporter reporter;
    ASSERT_TRUE(triangulate(mesh, wholeView(), pool, reporter));
    EXPECT_EQ(mesh.vertexCount, 10u);
    EXPECT_EQ(mesh.faceCount, 16u);
    ASSERT_FALSE(reporter.shown.empty());
    EXPECT_EQ(reporter.shown.front(), "Do triangulation ..");
    // Edges (0,1) (0,2) (0,3) (1,2) (1,3) (2,3) give the midpoints 4 .. 9, Q + (P - Q) x 0.5.
    EXPECT_EQ(mesh.vertices[4].x, 0.0f);
    EXPECT_EQ(mesh.vertices[4].z, 1.0f);
    EXPECT_EQ(mesh.vertices[9].y, 0.0f);
    EXPECT_EQ(mesh.vertices[9].z, -0.5f);
    // Face (0, 1, 2): mab = 4, mbc = 7, mca = 5, parts in the order corner a, centre, b, c.
    const FaceList faces = facesOf(mesh);
    EXPECT_EQ(FaceList(faces.begin(), faces.begin() + 4), (FaceList{{0, 4, 5}, {4, 7, 5}, {4, 1, 7}, {5, 7, 2}}));
    // The blocks carry the standard slack.
    EXPECT_GE(mesh.vertices.bytes(), vertexBlockBytes(10));
    EXPECT_GE(mesh.faces.bytes(), faceBlockBytes(16));
}

TEST(Triangulate, AreaThatMissesTheMeshOnlyAppendsMidpoints) {
    WorkerPool pool(2);
    Mesh mesh = tetrahedron();
    const FaceList before = facesOf(mesh);
    TriangulationInput in = wholeView();
    in.corner1[0] = in.corner1[1] = 390;
    SilentReporter reporter;
    ASSERT_TRUE(triangulate(mesh, in, pool, reporter));
    EXPECT_EQ(mesh.vertexCount, 10u);
    EXPECT_EQ(facesOf(mesh), before);
}

TEST(Triangulate, SwappedCornersGiveTheSameResult) {
    WorkerPool pool(2);
    std::mt19937 rng(5);
    for (int round = 0; round < 40; ++round) {
        TriangulationInput in = wholeView();
        in.viewMatrix = Mat3{{100, 20, 3, -10, 90, 7, 5, -3, 100}};
        for (float* c : {in.corner1, in.corner2}) {
            c[0] = float(rng() % 400);
            c[1] = float(rng() % 400);
        }
        TriangulationInput swapped = in;
        std::swap(swapped.corner1, swapped.corner2);
        TriangulationInput crossed = in;  // x of one corner with y of the other
        std::swap(crossed.corner1[0], crossed.corner2[0]);
        Mesh a = tetrahedron(), b = tetrahedron(), c = tetrahedron();
        SilentReporter reporter;
        ASSERT_TRUE(triangulate(a, in, pool, reporter));
        ASSERT_TRUE(triangulate(b, swapped, pool, reporter));
        ASSERT_TRUE(triangulate(c, crossed, pool, reporter));
        EXPECT_EQ(facesOf(a), facesOf(b));
        EXPECT_EQ(facesOf(a), facesOf(c));
    }
}

// The smaller bound is inside, the larger outside; a NaN midpoint is outside.
TEST(Triangulate, AreaBoundsAreHalfOpen) {
    WorkerPool pool(2);
    SilentReporter reporter;
    // One face whose midpoints all have x = 0.5 or y = 0 after the view (identity, centre 0).
    auto splits = [&](float x1, float x2, float nanCorner) {
        Mesh mesh = makeMesh({{0, 0, 0}, {1, 0, 0}, {0.5f, nanCorner, 0}}, {{0, 1, 2}});
        EXPECT_TRUE(tryBuildEdgeTable(mesh, reporter));
        TriangulationInput in;
        in.viewMatrix = Mat3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
        in.corner1[0] = x1, in.corner2[0] = x2;
        in.corner1[1] = -10, in.corner2[1] = 10;
        EXPECT_TRUE(triangulate(mesh, in, pool, reporter));
        return mesh.faceCount == 4;
    };
    // Midpoint x values: 0.5 (edge 0-1), 0.75 (1-2), 0.25 (0-2).
    EXPECT_TRUE(splits(0.25f, 0.76f, 0));
    EXPECT_FALSE(splits(0.26f, 0.76f, 0));
    EXPECT_FALSE(splits(0.25f, 0.75f, 0));
    EXPECT_TRUE(splits(0.76f, 0.25f, 0));
    EXPECT_FALSE(splits(-100, 100, kNaN));
}

// "posi": a face also needs a midpoint whose z, after the view, has its sign bit set.
TEST(Triangulate, PositionModeSplitsOnlyFacesWithANegativeMidpoint) {
    WorkerPool pool(2);
    SilentReporter reporter;
    // zSign scales the view's z column: with -1 (and -0 elsewhere in it) a midpoint at z = +0 lands
    // on z = -0, with +1 on z = +0.
    auto splits = [&](float zSign, float z0, float z1, float z2, bool facingOnly = true) {
        Mesh mesh = makeMesh({{0.1f, 0.1f, z0}, {1, 0.1f, z1}, {0.1f, 1, z2}}, {{0, 1, 2}});
        EXPECT_TRUE(tryBuildEdgeTable(mesh, reporter));
        TriangulationInput in = wholeView();
        const float zero = zSign < 0 ? -0.0f : 0.0f;
        in.viewMatrix = Mat3{{100, 0, zero, 0, 100, zero, 0, 0, zSign}};
        in.facingOnly = facingOnly;
        EXPECT_TRUE(triangulate(mesh, in, pool, reporter));
        return mesh.faceCount == 4;
    };
    EXPECT_FALSE(splits(1, 0, 0, 0));    // every midpoint at z = +0
    EXPECT_TRUE(splits(-1, 0, 0, 0));    // every midpoint at z = -0
    EXPECT_FALSE(splits(1, 1, 1, 1));
    EXPECT_TRUE(splits(1, -1, 0.5f, 0.5f));  // two midpoints below zero
    EXPECT_TRUE(splits(1, -1, -1, 2));   // only the midpoint of 0-1
    EXPECT_TRUE(splits(1, 0, 0, 0, false));  // "whol" splits regardless
}

// Faces (0, 0, 0) are dropped like the empty slots; other unsplit faces stay in order between the
// parts of split ones; the result does not depend on the pool.
TEST(Triangulate, KeepsTheOrderOfUnsplitFacesAndDropsZeroFaces) {
    SilentReporter reporter;
    std::vector<Float3> v;
    std::vector<Face> faces;
    for (uint32_t i = 0; i < 3000; ++i) v.push_back({float(i % 60) / 60.0f, float(i / 60) / 60.0f, 0});
    std::mt19937 rng(9);
    for (uint32_t i = 0; i < 5000; ++i) {
        const uint32_t a = rng() % 2900;
        faces.push_back(rng() % 50 == 0 ? Face{0, 0, 0} : Face{a, a + 1, a + 60});
    }
    TriangulationInput in = wholeView();
    in.centre[0] = in.centre[1] = 0;
    in.corner1[0] = in.corner1[1] = 20;
    in.corner2[0] = in.corner2[1] = 70;
    std::vector<FaceList> results;
    for (unsigned threads : {1u, 3u, 8u}) {
        WorkerPool pool(threads);
        Mesh mesh = makeMesh(v, faces);
        ASSERT_TRUE(tryBuildEdgeTable(mesh, reporter));
        const uint32_t V = mesh.vertexCount;
        ASSERT_TRUE(triangulate(mesh, in, pool, reporter));
        results.push_back(facesOf(mesh));
        // Walk the input: each face is itself or four parts starting at its corner a.
        size_t at = 0;
        for (const Face& f : faces) {
            if (f.a == 0 && f.b == 0 && f.c == 0) continue;
            ASSERT_LT(at, results.back().size());
            const auto& g = results.back()[at];
            if (g[1] >= V) {
                EXPECT_EQ(g[0], f.a);
                EXPECT_EQ(results.back()[at + 2][1], f.b);
                EXPECT_EQ(results.back()[at + 3][2], f.c);
                at += 4;
            } else {
                EXPECT_EQ(g, (std::array<uint32_t, 3>{f.a, f.b, f.c}));
                ++at;
            }
        }
        EXPECT_EQ(at, results.back().size());
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0], results[2]);
}

// Random meshes (dead, repeated and zero faces, NaN coordinates, unused vertices) and grids large
// enough for several tasks, under random rotations, zooms, areas (some with bounds exactly on
// midpoints) and both position modes.
TEST(Triangulate, SameAsThePlainTriangulationOnRandomMeshes) {
    std::mt19937 rng(6611);
    SilentReporter reporter;
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f), corner(-50.0f, 650.0f);
    uint32_t splitRounds = 0, partialRounds = 0;
    for (int round = 0; round < 120; ++round) {
        Mesh base;
        if (round % 30 == 29) {  // a grid of 12,800 faces
            std::vector<Float3> v;
            std::vector<Face> f;
            const uint32_t side = 80;
            for (uint32_t y = 0; y <= side; ++y)
                for (uint32_t x = 0; x <= side; ++x)
                    v.push_back({float(x) / side * 20 - 10, float(y) / side * 20 - 10, unit(rng)});
            for (uint32_t y = 0; y < side; ++y)
                for (uint32_t x = 0; x < side; ++x) {
                    const uint32_t a = y * (side + 1) + x, b = a + 1, c = a + side + 1, d = c + 1;
                    f.push_back({a, b, d});
                    f.push_back({a, d, c});
                }
            base = makeMesh(v, f);
        } else {
            base = randomMesh(rng, round % 3 ? RandomMeshShape{40, 60} : RandomMeshShape{300, 500});
        }
        ASSERT_TRUE(tryBuildEdgeTable(base, reporter));
        TriangulationInput in;
        in.viewMatrix = rotationFromAngles(int32_t(rng() % 256), int32_t(rng() % 256), int32_t(rng() % 256));
        scaleMatrix(in.viewMatrix, 5.0f + float(rng() % 30));
        in.centre[0] = 300, in.centre[1] = 200;
        in.corner1[0] = corner(rng), in.corner1[1] = corner(rng);
        in.corner2[0] = corner(rng), in.corner2[1] = corner(rng);
        in.facingOnly = rng() % 2;
        if (round % 4 == 1 && base.edgeCount > 0) {  // bounds exactly on some midpoints
            auto midpointOnScreen = [&] {
                const Edge e = base.edges[rng() % base.edgeCount];
                const Float3 p = base.vertices[e.lo], q = base.vertices[e.hi];
                return transformPoint(in.viewMatrix, {q.x + (p.x - q.x) * 0.5f, q.y + (p.y - q.y) * 0.5f,
                                                      q.z + (p.z - q.z) * 0.5f});
            };
            const Float3 s1 = midpointOnScreen(), s2 = midpointOnScreen();
            in.centre[0] = in.centre[1] = 0;
            in.corner1[0] = s1.x, in.corner1[1] = s1.y;
            in.corner2[0] = s2.x, in.corner2[1] = s2.y;
        }
        std::vector<Float3> wantVertices;
        FaceList wantFaces;
        plainTriangulate(base, in, wantVertices, wantFaces);
        const size_t before = base.faceCount;
        splitRounds += wantFaces.size() > before;
        partialRounds += wantFaces.size() > before && wantFaces.size() < 4 * before;
        for (unsigned threads : {1u, 4u}) {
            WorkerPool pool(threads);
            Mesh mesh = makeMesh(std::vector<Float3>(base.vertices.data(), base.vertices.data() + base.vertexCount),
                                 std::vector<Face>(base.faces.data(), base.faces.data() + base.faceCount));
            ASSERT_TRUE(tryBuildEdgeTable(mesh, reporter));
            ASSERT_TRUE(triangulate(mesh, in, pool, reporter));
            ASSERT_EQ(mesh.vertexCount, wantVertices.size()) << "round " << round;
            EXPECT_TRUE(sameBits(mesh.vertices.data(), wantVertices.data(), mesh.vertexCount)) << "round " << round;
            ASSERT_EQ(facesOf(mesh), wantFaces) << "round " << round << ", " << threads << " threads";
        }
    }
    EXPECT_GT(splitRounds, 30u);
    EXPECT_GT(partialRounds, 15u);
}

TEST(Triangulate, DamagedMeshIsLeftAlone) {
    WorkerPool pool(2);
    SilentReporter reporter;
    Mesh mesh = tetrahedron();
    mesh.edges[2].hi = 9;  // past the vertices
    EXPECT_FALSE(triangulate(mesh, wholeView(), pool, reporter));
    EXPECT_EQ(mesh.vertexCount, 4u);
    EXPECT_EQ(mesh.faceCount, 4u);
}

TEST(Triangulate, MemoryFailureReportsAndLeavesTheMeshUnchanged) {
    constexpr uint32_t n = 16u << 20;  // the new vertex block alone needs 192 MB
    Mesh mesh;
    mesh.vertexCount = n;
    mesh.faceCount = 1;
    mesh.vertices = Block<Float3>::allocate(vertexBlockBytes(n));
    mesh.faces = Block<Face>::allocate(faceBlockBytes(1));
    ASSERT_TRUE(mesh.vertices && mesh.faces);
    mesh.faces[0] = {0, 1, n - 1};
    SilentReporter silent;
    ASSERT_TRUE(tryBuildEdgeTable(mesh, silent));
    const Float3* before = mesh.vertices.data();
    WorkerPool pool(2);
    RecordingReporter reporter;
    bool ok;
    {
        AddressSpaceLimit limit(rlim_t(32) << 20);
        ASSERT_TRUE(limit.active());
        ok = triangulate(mesh, wholeView(), pool, reporter);
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(mesh.vertexCount, n);
    EXPECT_EQ(mesh.vertices.data(), before);
    EXPECT_EQ(facesOf(mesh), (FaceList{{0, 1, n - 1}}));
    EXPECT_EQ(reporter.failures, std::vector<std::string>{"Memory fail."});
    EXPECT_EQ(reporter.cleared, 1);
}

}  // namespace
}  // namespace vx::test
