#include "meshops/cracks.h"

#include <gtest/gtest.h>

#include <cmath>

#include "derived_test_util.h"
#include "plain_mesh_ops.h"
#include "support/memory_limit.h"
#include "meshops/derived.h"
#include "meshops/edges.h"
#include "meshops/normals.h"
#include "meshops/triangulate.h"

namespace vx::test {
namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// A mesh with exactly these vertices and faces, its face normals and edge table, and no renumbering.
Mesh crackMesh(const std::vector<Float3>& vertices, const std::vector<Face>& faces, WorkerPool& pool) {
    Mesh mesh = makeMesh(vertices, faces);
    SilentReporter reporter;
    EXPECT_TRUE(allocateMeshArrays(mesh, AllocMode::SideOnly, reporter));
    computeFaceNormals(mesh, pool, reporter);
    EXPECT_TRUE(tryBuildEdgeTable(mesh, reporter));
    return mesh;
}

FaceList cracked(Mesh& mesh, WorkerPool& pool) {
    SilentReporter reporter;
    EXPECT_TRUE(removeCracks(mesh, pool, reporter));
    return facesOf(mesh);
}

TEST(RemoveCracks, SplitsAFaceAtAVertexOnItsEdgeKeepingItsOrientation) {
    WorkerPool pool(2);
    // Vertex 5 halves edge 1-2; vertices 3 and 4 and face (3, 4, 5) only make 5 a used vertex.
    Mesh mesh = crackMesh({{1, 1, 0}, {0, 0, 0}, {2, 0, 0}, {5, 5, 5}, {6, 5, 5}, {1, 0, 0}}, {{0, 1, 2}, {3, 4, 5}},
                          pool);
    EXPECT_EQ(cracked(mesh, pool), (FaceList{{5, 0, 1}, {3, 4, 5}, {0, 5, 2}}));
    // Both halves keep the normal (0, 0, 1) of the face they came from.
    SilentReporter reporter;
    computeFaceNormals(mesh, pool, reporter);
    for (uint32_t f : {0u, 2u}) {
        EXPECT_NEAR(mesh.faceNormals[f].z, 1.0f, 1e-6f) << f;
    }
}

TEST(RemoveCracks, AFaceCrackedOnTwoEdgesIsSplitTwice) {
    WorkerPool pool(2);
    // Face (0, 1, 2) with vertex 3 halving its edge 0-1 and vertex 4 its edge 0-2, each used by the
    // two faces beside that edge.
    Mesh mesh = crackMesh({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {1, 0, 0}, {0, 1, 0}, {1, -1, 0}, {-1, 1, 0}},
                          {{0, 1, 2}, {0, 5, 3}, {3, 5, 1}, {0, 4, 6}, {4, 2, 6}}, pool);
    // Edge 0-1 makes (3, 2, 0) and appends (2, 3, 1); edge 0-2 comes later in the table and splits
    // the rewritten face, which still spans it. Every part turns the way the old face did.
    const FaceList want = {{3, 4, 0}, {0, 5, 3}, {3, 5, 1}, {0, 4, 6}, {4, 2, 6}, {2, 3, 1}, {4, 3, 2}};
    EXPECT_EQ(plainRemoveCracks(mesh), want);
    EXPECT_EQ(cracked(mesh, pool), want);
}

// Appended faces are not searched again: a crack on the edge that only the appended half keeps stays.
TEST(RemoveCracks, AppendedFacesAreNotSearchedAgain) {
    WorkerPool pool(2);
    Mesh mesh = crackMesh({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {1, 0, 0}, {1, 1, 0}, {1, -1, 0}, {2, 2, 0}},
                          {{0, 1, 2}, {0, 5, 3}, {3, 5, 1}, {1, 6, 4}, {4, 6, 2}}, pool);
    EXPECT_EQ(cracked(mesh, pool), (FaceList{{3, 2, 0}, {0, 5, 3}, {3, 5, 1}, {1, 6, 4}, {4, 6, 2}, {2, 3, 1}}));
}

// The vertex may lie M - T <= p < M + T from the midpoint M in each coordinate.
TEST(RemoveCracks, FindsAVertexNearTheMidpointAndNotOneFurther) {
    WorkerPool pool(2);
    struct Case {
        Float3 offset;
        bool split;
    };
    const Case cases[] = {
        {{0, 0, 0}, true},          {{3e-5f, 0, 0}, true},      {{0, -3e-5f, 3e-5f}, true},
        {{8e-5f, 0, 0}, false},     {{0, 0, -8e-5f}, false},    {{3e-5f, 8e-5f, 0}, false},
    };
    for (const Case& c : cases) {
        const Float3 w{0.5f + c.offset.x, 0.0f + c.offset.y, 0.0f + c.offset.z};
        Mesh mesh = crackMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, w, {0.5f, -1, 0}}, {{0, 1, 2}, {0, 4, 3}, {3, 4, 1}},
                              pool);
        const uint32_t before = mesh.faceCount;
        cracked(mesh, pool);
        EXPECT_EQ(mesh.faceCount, before + (c.split ? 1 : 0)) << c.offset.x << " " << c.offset.y << " " << c.offset.z;
    }
}

// A vertex that no face uses is no crack: after a triangulation whose area missed the mesh, every
// edge has such a midpoint.
TEST(RemoveCracks, VerticesNoFaceUsesAreNotSearched) {
    WorkerPool pool(2);
    Mesh mesh = crackMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.5f, 0, 0}, {0.5f, 0.5f, 0}}, {{0, 1, 2}}, pool);
    cracked(mesh, pool);
    EXPECT_EQ(facesOf(mesh), (FaceList{{0, 1, 2}}));
}

// On an edge shorter than the tolerance its own corners lie at its midpoint; they never split it,
// and neither does the face's third corner. The next vertex in the box does.
TEST(RemoveCracks, NoCornerOfTheFaceIsTakenForTheCrackVertex) {
    WorkerPool pool(2);
    const float d = 2e-5f;
    // Edge 0-1 is 2e-5 long; vertex 2 (the third corner) and vertex 3 both lie at its midpoint too.
    std::vector<Float3> v = {{0, 0, 0}, {d, 0, 0}, {d / 2, d / 2, 0}, {d / 2, 0, 0}, {5, 5, 5}, {6, 5, 5}};
    Mesh withFourth = crackMesh(v, {{0, 1, 2}, {3, 4, 5}}, pool);
    const FaceList want = plainRemoveCracks(withFourth);
    EXPECT_EQ(cracked(withFourth, pool), want);
    for (const auto& f : want) EXPECT_TRUE(f[0] != f[1] && f[0] != f[2] && f[1] != f[2]);
    EXPECT_GT(want.size(), 2u);

    Mesh cornersOnly = crackMesh({{0, 0, 0}, {d, 0, 0}, {d / 2, d / 2, 0}}, {{0, 1, 2}}, pool);
    EXPECT_EQ(cracked(cornersOnly, pool), (FaceList{{0, 1, 2}}));
}

TEST(RemoveCracks, ShowsItsBannerAndLeavesDamagedMeshesAlone) {
    WorkerPool pool(2);
    Mesh mesh = crackMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, pool);
    RecordingReporter reporter;
    EXPECT_TRUE(removeCracks(mesh, pool, reporter));
    ASSERT_FALSE(reporter.shown.empty());
    EXPECT_EQ(reporter.shown.front(), "Remove cracks ..");
    EXPECT_EQ(reporter.cleared, 1);

    mesh.faces[0].c = 7;  // past the vertices
    EXPECT_FALSE(removeCracks(mesh, pool, reporter));
    mesh.faces[0].c = 2;
    mesh.faceNormals.reset();
    EXPECT_FALSE(removeCracks(mesh, pool, reporter));
}

// The operation has no message of its own: without its working memory it leaves the mesh as it was.
TEST(RemoveCracks, MemoryFailureLeavesTheMeshUnchanged) {
    constexpr uint32_t n = 12u << 20;  // the grid's working blocks need well over 32 MB
    WorkerPool pool(2);
    Mesh mesh;
    mesh.vertexCount = n;
    mesh.faceCount = 2;
    mesh.vertices = Block<Float3>::allocate(vertexBlockBytes(n));
    mesh.faces = Block<Face>::allocate(faceBlockBytes(2));
    ASSERT_TRUE(mesh.vertices && mesh.faces);
    mesh.vertices[1] = {2, 0, 0};
    mesh.vertices[2] = {0, 2, 0};
    mesh.vertices[3] = {1, 0, 0};  // halves edge 0-1
    mesh.vertices[4] = {1, -1, 0};
    mesh.faces[0] = {0, 1, 2};
    mesh.faces[1] = {3, 4, n - 1};
    SilentReporter silent;
    ASSERT_TRUE(tryBuildEdgeTable(mesh, silent));
    mesh.faceNormals = Block<Float3>::allocate(faceSideBlockBytes(2));
    RecordingReporter reporter;
    bool ok;
    {
        AddressSpaceLimit limit(rlim_t(32) << 20);
        ASSERT_TRUE(limit.active());
        ok = removeCracks(mesh, pool, reporter);
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(facesOf(mesh), (FaceList{{0, 1, 2}, {3, 4, n - 1}}));
    EXPECT_TRUE(reporter.failures.empty());
    EXPECT_EQ(reporter.cleared, 1);
    // With its memory it splits.
    EXPECT_TRUE(removeCracks(mesh, pool, reporter));
    EXPECT_EQ(mesh.faceCount, 3u);
}

// Random meshes on a lattice whose spacing is the tolerance's order, so midpoints, corners and
// vertices meet at the bounds of the box, with repeated faces sharing edges, faces split several
// times, NaN coordinates and vertices no face uses.
Mesh latticeMesh(std::mt19937& rng, float spacing, float offset, WorkerPool& pool, uint32_t maxVertices = 40,
                 uint32_t maxFaces = 50, bool outlier = false) {
    std::uniform_int_distribution<int> k(0, 6);
    const uint32_t n = 4 + rng() % maxVertices;
    std::vector<Float3> v(n);
    for (Float3& p : v) {
        p = {offset + k(rng) * spacing, offset + k(rng) * spacing, offset + (k(rng) % 2) * spacing};
        if (rng() % 40 == 0) p.z = kNaN;
    }
    std::vector<Face> faces;
    const uint32_t usable = n - rng() % 3;  // the last vertices may stay unused
    const uint32_t count = 1 + rng() % maxFaces;
    for (uint32_t f = 0; f < count; ++f) {
        const uint32_t a = rng() % usable, b = rng() % usable, c = rng() % usable;
        if (a == b || b == c || a == c) continue;
        faces.push_back({a, b, c});
        if (rng() % 8 == 0) faces.push_back({b, a, c});  // the same edge twice
    }
    if (outlier) {  // one far vertex: the whole lattice then falls into one coarse cell
        v.push_back({offset + 3000, offset, offset});
        faces.push_back({0, 1, uint32_t(v.size() - 1)});
    }
    return crackMesh(v, faces, pool);
}

TEST(RemoveCracks, SameAsThePlainSearchOnRandomLatticeMeshes) {
    WorkerPool pool(4);
    std::mt19937 rng(41);
    const float spacings[] = {5e-5f, 1e-4f, 2.5e-5f, 0.3f};
    const float offsets[] = {0, -1, 1000, 0.37f};
    for (float spacing : spacings)
        for (float offset : offsets)
            for (int round = 0; round < 40; ++round) {
                Mesh mesh = latticeMesh(rng, spacing, offset, pool);
                const FaceList want = plainRemoveCracks(mesh);
                ASSERT_EQ(cracked(mesh, pool), want) << spacing << " " << offset << " round " << round;
            }
}

// Many vertices in few cells: the grid searches inside crowded cells.
TEST(RemoveCracks, SameAsThePlainSearchOnCrowdedLattices) {
    WorkerPool pool(4);
    std::mt19937 rng(53);
    for (int round = 0; round < 16; ++round) {
        Mesh mesh = latticeMesh(rng, round % 2 ? 5e-5f : 2e-5f, 0.25f, pool, 600, 900, round % 4 < 2);
        const FaceList want = plainRemoveCracks(mesh);
        ASSERT_EQ(cracked(mesh, pool), want) << "round " << round;
    }
}

// Thousands of vertices at one point (a damaged import): every midpoint is there too, and the lowest
// vertices of the crowded cell decide.
TEST(RemoveCracks, SameAsThePlainSearchWhenAllVerticesCoincide) {
    WorkerPool pool(4);
    std::mt19937 rng(59);
    const uint32_t n = 1500;
    std::vector<Float3> v(n, Float3{0.5f, -0.25f, 0.125f});
    std::vector<Face> faces;
    for (uint32_t f = 0; f < 2000; ++f) {
        const uint32_t a = rng() % n, b = rng() % n, c = rng() % n;
        if (a != b && b != c && a != c) faces.push_back({a, b, c});
    }
    Mesh mesh = crackMesh(v, faces, pool);
    const FaceList want = plainRemoveCracks(mesh);
    EXPECT_GT(want.size(), faces.size());
    EXPECT_EQ(cracked(mesh, pool), want);
}

// Coordinates spread over millions of units on every axis: the cells widen with the coordinates.
TEST(RemoveCracks, SameAsThePlainSearchOnWidelySpreadMeshes) {
    WorkerPool pool(4);
    std::mt19937 rng(61);
    std::uniform_real_distribution<float> coord(-3e6f, 3e6f);
    for (int round = 0; round < 20; ++round) {
        std::vector<Float3> v;
        std::vector<Face> faces;
        for (int i = 0; i < 60; ++i) v.push_back({coord(rng), coord(rng), coord(rng)});
        for (int f = 0; f < 50; ++f) {
            const uint32_t a = rng() % 60, b = rng() % 60, c = rng() % 60;
            if (a == b || b == c || a == c) continue;
            faces.push_back({a, b, c});
            const float off = (rng() % 3) * 0.25f;  // on the midpoint, or a quarter or half unit away
            v.push_back({(v[a].x + v[b].x) * 0.5f + off, (v[a].y + v[b].y) * 0.5f, (v[a].z + v[b].z) * 0.5f});
            faces.push_back({uint32_t(v.size() - 1), c, uint32_t(rng() % 60)});
        }
        Mesh mesh = crackMesh(v, faces, pool);
        const FaceList want = plainRemoveCracks(mesh);
        ASSERT_EQ(cracked(mesh, pool), want) << "round " << round;
    }
}

// The shared random meshes, with vertices added at, near and just beyond some edge midpoints.
TEST(RemoveCracks, SameAsThePlainSearchOnRandomMeshesWithMidpoints) {
    WorkerPool pool(4);
    std::mt19937 rng(43);
    for (int round = 0; round < 200; ++round) {
        Mesh base = randomMesh(rng, round % 3 ? RandomMeshShape{40, 60} : RandomMeshShape{200, 300});
        std::vector<Float3> v(base.vertices.data(), base.vertices.data() + base.vertexCount);
        std::vector<Face> faces(base.faces.data(), base.faces.data() + base.faceCount);
        const size_t original = faces.size();
        const float offsets[] = {0, 3e-5f, -5e-5f, 4.9e-5f, 8e-5f};
        for (size_t i = 0; i < original; ++i) {
            if (rng() % 2) continue;
            const Face f = faces[i];
            const Float3 p = v[f.a], q = v[f.b];
            const float off = offsets[rng() % 5];
            v.push_back({(p.x + q.x) * 0.5f + off, (p.y + q.y) * 0.5f, (p.z + q.z) * 0.5f - off});
            const uint32_t m = uint32_t(v.size() - 1);
            if (rng() % 4) faces.push_back({m, f.c, uint32_t(rng() % v.size())});  // usually used
        }
        Mesh mesh = crackMesh(v, faces, pool);
        const FaceList want = plainRemoveCracks(mesh);
        ASSERT_EQ(cracked(mesh, pool), want) << "round " << round;
    }
}

// Partial triangulations of a random height field, as "do triang." leaves them before its crack pass.
TEST(RemoveCracks, SameAsThePlainSearchAfterPartialTriangulations) {
    WorkerPool pool(4);
    std::mt19937 rng(47);
    SilentReporter reporter;
    for (int round = 0; round < 12; ++round) {
        const uint32_t side = 6 + rng() % 20;
        std::vector<Float3> v;
        std::vector<Face> faces;
        for (uint32_t y = 0; y <= side; ++y)
            for (uint32_t x = 0; x <= side; ++x)
                v.push_back({float(x) / side, float(y) / side, float(rng() % 100) / 1000.0f});
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x) {
                const uint32_t a = y * (side + 1) + x, b = a + 1, c = a + side + 1, d = c + 1;
                faces.push_back({a, b, d});
                faces.push_back({a, d, c});
            }
        Mesh mesh = makeMesh(v, faces);
        ASSERT_TRUE(rebuildDerivedData(mesh, 0, nullptr, {}, pool, reporter));
        for (int pass = 0; pass < 2; ++pass) {
            TriangulationInput in;
            in.viewMatrix = Mat3{{100, 0, 0, 0, 100, 0, 0, 0, 100}};
            in.corner1[0] = float(rng() % 200) - 100, in.corner1[1] = float(rng() % 200) - 100;
            in.corner2[0] = float(rng() % 200) - 100, in.corner2[1] = float(rng() % 200) - 100;
            ASSERT_TRUE(triangulate(mesh, in, pool, reporter));
            ASSERT_TRUE(allocateMeshArrays(mesh, AllocMode::SideOnly, reporter));
            ASSERT_TRUE(rebuildDerivedData(mesh, 0, nullptr, {}, pool, reporter));
            const FaceList want = plainRemoveCracks(mesh);
            ASSERT_EQ(cracked(mesh, pool), want) << "round " << round << " pass " << pass;
            ASSERT_TRUE(rebuildDerivedData(mesh, 0, nullptr, {}, pool, reporter));
        }
    }
}

}  // namespace
}  // namespace vx::test
