// The mesh commands as the panel runs them: triangulation with its follow-up, crack removal and
// displacement, on a workbench started headless.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "app/app.h"
#include "app/commands.h"
#include "app/window_proc.h"
#include "app/workbench.h"
#include "meshops/unit_box.h"
#include "platform/headless/headless_platform.h"
#include "support/support.h"
#include "support/workbench_input.h"

namespace vx {
namespace {

class MeshCommandsTest : public ::testing::Test {
protected:
    WorkbenchPtr start(BuiltinObject object) {
        AppOptions o;
        o.builtin = object;
        o.renderWidth = 200;
        o.renderHeight = 120;
        o.threads = 3;
        int code = -1;
        WorkbenchPtr bench = startWorkbench(platform, o, &code);
        EXPECT_TRUE(bench);
        return bench;
    }
    void key(Workbench& bench, uint32_t k) { test::sendKey(bench, k); }
    void frame(Workbench& bench) {
        int code;
        ASSERT_TRUE(runFramePass(bench, platform, &code));
    }
    void command(Workbench& bench, uint16_t id) {
        bench.buttons.pendingCommand = id;
        runPendingCommand(bench);
    }

    HeadlessPlatform platform{ScreenSize{1366, 768}};
};

using Faces = std::vector<std::array<uint32_t, 3>>;
Faces facesOf(const Mesh& m) {
    Faces out;
    for (uint32_t f = 0; f < m.faceCount; ++f) out.push_back({m.faces[f].a, m.faces[f].b, m.faces[f].c});
    return out;
}

// What the derived data of the final mesh must hold: every vertex used, the edge table of these
// faces, a chunk id and normals for every face.
void expectCurrentDerivedData(const Mesh& m) {
    std::set<std::pair<uint32_t, uint32_t>> edges;
    std::vector<bool> used(m.vertexCount, false);
    for (uint32_t f = 0; f < m.faceCount; ++f) {
        const Face& x = m.faces[f];
        for (auto [a, b] : {std::pair{x.a, x.b}, std::pair{x.b, x.c}, std::pair{x.c, x.a}})
            edges.insert({std::min(a, b), std::max(a, b)});
        ASSERT_LT(std::max({x.a, x.b, x.c}), m.vertexCount);
        used[x.a] = used[x.b] = used[x.c] = true;
    }
    EXPECT_EQ(std::count(used.begin(), used.end(), false), 0);
    ASSERT_EQ(m.edgeCount, edges.size());
    uint32_t k = 0;
    for (const auto& e : edges) {
        EXPECT_EQ(m.edges[k].lo, e.first);
        EXPECT_EQ(m.edges[k].hi, e.second);
        ++k;
    }
    EXPECT_GE(m.faceChunkIds.capacity(), m.faceCount);
    EXPECT_GE(m.faceNormals.capacity(), m.faceCount);
    EXPECT_GE(m.texCoords.capacity(), m.vertexCount);
}

TEST_F(MeshCommandsTest, TetrahedronSplitsWhollyAfterOneZoomOutAndAgainOnASecondPress) {
    WorkbenchPtr b = start(BuiltinObject::Tetrahedron);
    ASSERT_TRUE(b);
    frame(*b);
    key(*b, 0x73);  // F4: zoom out, so every midpoint lies inside the default area
    frame(*b);
    key(*b, 'T');
    EXPECT_EQ(b->mesh.vertexCount, 10u);
    EXPECT_EQ(b->mesh.faceCount, 16u);
    expectCurrentDerivedData(b->mesh);
    EXPECT_EQ(b->mesh.chunkCount, 1u);

    // The second press splits through the edge table of the first one's result.
    frame(*b);
    key(*b, 'T');
    EXPECT_EQ(b->mesh.vertexCount, 34u);
    EXPECT_EQ(b->mesh.faceCount, 64u);
    expectCurrentDerivedData(b->mesh);
}

// A partial split, whose T-junctions the follow-up closes, leaves no unused midpoint and current
// derived data.
TEST_F(MeshCommandsTest, PartialSplitEndsWithCurrentDerivedData) {
    WorkbenchPtr b = start(BuiltinObject::Heart);
    ASSERT_TRUE(b);
    frame(*b);
    b->triangulationArea.corner1[0] = 100;
    b->triangulationArea.corner1[1] = 20;
    key(*b, 'T');
    const Mesh& m = b->mesh;
    EXPECT_GT(m.faceCount, 112u);
    EXPECT_LT(m.faceCount, 4 * 112u);
    expectCurrentDerivedData(m);
}

// The midpoints no face took are never crack vertices: an area that misses the mesh changes nothing.
TEST_F(MeshCommandsTest, AreaThatMissesTheMeshChangesNothing) {
    WorkbenchPtr b = start(BuiltinObject::Heart);
    ASSERT_TRUE(b);
    frame(*b);
    b->triangulationArea.corner1[0] = b->triangulationArea.corner1[1] = 7;
    b->triangulationArea.corner2[0] = b->triangulationArea.corner2[1] = 9;
    setButtonState(b->buttons, kSearchChunks, 1);
    b->mesh.nextModelVertexCount = 3;
    const Faces before = facesOf(b->mesh);
    std::vector<Float3> positions(b->mesh.vertices.data(), b->mesh.vertices.data() + b->mesh.vertexCount);
    key(*b, 'T');
    EXPECT_EQ(b->mesh.vertexCount, 76u);
    EXPECT_EQ(facesOf(b->mesh), before);
    for (uint32_t v = 0; v < 76; ++v) {
        EXPECT_NEAR(b->mesh.vertices[v].x, positions[v].x, 1e-6f);
        EXPECT_NEAR(b->mesh.vertices[v].y, positions[v].y, 1e-6f);
    }
    // Nothing changed, so nothing was dropped either.
    EXPECT_EQ(buttonState(b->buttons, kSearchChunks), 1);
    EXPECT_EQ(b->mesh.nextModelVertexCount, 3u);
}

// Changing the counts drops the analysis (inside-vertex marks, chunk search, collided edges) and the
// next model, whose vertices and faces are no longer the last ones.
TEST_F(MeshCommandsTest, TriangulationResetsTheAnalysisAndTheNextModel) {
    WorkbenchPtr b = start(BuiltinObject::Tetrahedron);
    ASSERT_TRUE(b);
    key(*b, 0x73);
    frame(*b);
    setButtonState(b->buttons, kMarkInsideVertices, 1);
    b->mesh.insideVertexMarks = Block<uint8_t>::allocate(64);
    setButtonState(b->buttons, kMarkCollidedEdges, 1);
    b->mesh.collidedEdges = Block<uint8_t>::allocate(64);
    b->mesh.nextModelVertexCount = 2;
    b->mesh.nextModelFaceCount = 1;
    key(*b, 'T');
    ASSERT_EQ(b->mesh.faceCount, 16u);
    EXPECT_EQ(buttonState(b->buttons, kMarkInsideVertices), 0);
    EXPECT_EQ(buttonState(b->buttons, kMarkCollidedEdges), 0);
    EXPECT_TRUE(b->mesh.insideVertexMarks.empty());
    EXPECT_TRUE(b->mesh.collidedEdges.empty());
    EXPECT_EQ(b->mesh.nextModelVertexCount, 0u);
    EXPECT_EQ(b->mesh.nextModelFaceCount, 0u);
}

TEST_F(MeshCommandsTest, RemoveCracksSplitsTheFacesBesideAT) {
    WorkbenchPtr b = start(BuiltinObject::Tetrahedron);
    ASSERT_TRUE(b);
    // Face 0 with vertex 3 halving its edge 0-1 and vertex 4 its edge 0-2.
    Mesh& m = b->mesh;
    const Float3 v[] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {1, 0, 0}, {0, 1, 0}, {1, -1, 0}, {-1, 1, 0}};
    const Face f[] = {{0, 1, 2}, {0, 5, 3}, {3, 5, 1}, {0, 4, 6}, {4, 2, 6}};
    m.vertexCount = 7;
    m.faceCount = 5;
    SilentReporter reporter;
    ASSERT_TRUE(allocateMeshArrays(m, AllocMode::All, reporter));
    std::copy(std::begin(v), std::end(v), m.vertices.data());
    std::copy(std::begin(f), std::end(f), m.faces.data());
    ASSERT_TRUE(rebuildDerivedData(m, 0, nullptr, derivedSettings(*b), b->pool, reporter));
    m.nextModelFaceCount = 1;
    command(*b, kRemoveCracks);
    EXPECT_EQ(facesOf(m), (Faces{{3, 4, 0}, {0, 5, 3}, {3, 5, 1}, {0, 4, 6}, {4, 2, 6}, {2, 3, 1}, {4, 3, 2}}));
    expectCurrentDerivedData(m);
    EXPECT_EQ(m.nextModelFaceCount, 0u);
}

TEST_F(MeshCommandsTest, DisplacementFactorStartsAt5800AndCyclesFrom6800) {
    WorkbenchPtr b = start(BuiltinObject::Tetrahedron);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->displacement.divisor, 5800u);
    for (uint32_t d : {13000u, 30000u, 60000u, 6800u, 13000u}) {
        key(*b, 'F');
        EXPECT_EQ(b->displacement.divisor, d);
    }
}

// Each press moves along the normals of the mesh as the previous press left it, then refits.
TEST_F(MeshCommandsTest, RepeatedDisplacementUsesTheNewNormals) {
    WorkbenchPtr b = start(BuiltinObject::Heart);
    ASSERT_TRUE(b);
    key(*b, 0x76);
    key(*b, 0x76);  // F7 twice: the plain white texture
    key(*b, 'C');   // key colour black: every white texel moves its vertex by 765 / 5800
    const float s = 765.0f * (1.0f / 5800.0f);
    std::vector<Float3> firstNormals;
    for (int press = 0; press < 2; ++press) {
        Mesh& m = b->mesh;
        std::vector<Float3> want(m.vertices.data(), m.vertices.data() + m.vertexCount);
        std::vector<Float3> normals(m.vertexNormals.data(), m.vertexNormals.data() + m.vertexCount);
        for (size_t i = 0; i < want.size(); ++i) {
            want[i].x += s * normals[i].x;
            want[i].y += s * normals[i].y;
            want[i].z += s * normals[i].z;
        }
        fitUnitBox(want.data(), uint32_t(want.size()));
        key(*b, 'D');
        ASSERT_EQ(m.vertexCount, want.size());
        EXPECT_EQ(std::memcmp(m.vertices.data(), want.data(), want.size() * sizeof(Float3)), 0) << press;
        if (press == 0) firstNormals = normals;
        else EXPECT_NE(std::memcmp(normals.data(), firstNormals.data(), normals.size() * sizeof(Float3)), 0);
    }
}

}  // namespace
}  // namespace vx
