// The face and inside-vertex commands as the panel runs them: without a frame before them, and
// dropping the analysis of the old mesh when they change its counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/app.h"
#include "app/presentation.h"
#include "app/window_proc.h"
#include "app/workbench.h"
#include "meshops/clip_faces.h"
#include "meshops/edges.h"
#include "model/side_files.h"
#include "platform/headless/headless_platform.h"
#include "support/support.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

void appendCube(std::vector<Float3>& v, std::vector<Face>& f, float half) {
    const uint32_t b = uint32_t(v.size());
    for (int i = 0; i < 8; ++i) v.push_back({(i & 1) ? half : -half, (i & 2) ? half : -half, (i & 4) ? half : -half});
    const uint32_t sides[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& s : sides) {
        f.push_back({b + s[0], b + s[1], b + s[2]});
        f.push_back({b + s[0], b + s[2], b + s[3]});
    }
}

std::vector<std::array<uint32_t, 3>> facesOf(const Mesh& m) {
    std::vector<std::array<uint32_t, 3>> out;
    for (uint32_t i = 0; i < m.faceCount; ++i) out.push_back({m.faces[i].a, m.faces[i].b, m.faces[i].c});
    return out;
}

class FaceCommands : public ::testing::Test {
protected:
    void TearDown() override { fs::current_path(fs::temp_directory_path()); }

    // A workbench on a 3DS file of these vertices and faces, 200 x 120 render area, no frame yet.
    WorkbenchPtr start(const std::vector<Float3>& v, const std::vector<Face>& f, unsigned threads = 3,
                       HeadlessPlatform* on = nullptr) {
        std::vector<uint8_t> bytes = encode3dsFile(v.data(), uint32_t(v.size()), f.data(), uint32_t(f.size()));
        const fs::path path = scratch.path() / "object.3ds";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        AppOptions o;
        o.objectPath = path.string();
        o.renderWidth = 200;
        o.renderHeight = 120;
        o.threads = threads;
        int code = -1;
        return startWorkbench(on ? *on : platform, o, &code);
    }
    static void click(Workbench& bench, uint16_t id) {
        advanceButton(bench.buttons, *findButton(bench.buttons, id));
        runPendingCommand(bench);
    }

    test::ScratchDir scratch{"vexlor_face_commands"};
    HeadlessPlatform platform{ScreenSize{1366, 768}};
    HeadlessPlatform second{ScreenSize{1366, 768}};  // a platform serves one workbench
};

// Two cubes side by side; the area's right edge between them.
void sideBySide(std::vector<Float3>& v, std::vector<Face>& f) {
    appendCube(v, f, 0.5f);
    appendCube(v, f, 0.5f);
    for (uint32_t i = 8; i < 16; ++i) v[i].x += 2.0f;
}

TEST_F(FaceCommands, ClipFacesWithoutAFrameClipsWhatAFrameWouldShow) {
    std::vector<Float3> v;
    std::vector<Face> f;
    sideBySide(v, f);
    WorkbenchPtr framed = start(v, f), direct = start(v, f, 3, &second);
    ASSERT_TRUE(framed && direct);
    for (Workbench* b : {framed.get(), direct.get()}) {
        b->view.angleY = 3;
        b->view.angleX = 20;
        b->triangulationArea.corner2[0] = 100.0f;  // the screen centre: the cube on the right goes
    }
    renderView(*framed);
    Mesh& m = framed->mesh;
    const TriangulationArea& a = framed->triangulationArea;
    SilentReporter reporter;
    ASSERT_TRUE(clipFaces(m, m.viewVertices.data(), a.corner1[0], a.corner1[1], a.corner2[0], a.corner2[1], reporter));

    click(*direct, kClipFaces);
    EXPECT_EQ(direct->mesh.faceCount, 12u);
    EXPECT_EQ(facesOf(direct->mesh), facesOf(m));
    EXPECT_EQ(direct->mesh.vertexCount, 16u);  // unused vertices after the last used one are no gap
    EXPECT_EQ(direct->mesh.edgeCount, 18u);
}

TEST_F(FaceCommands, AnEmptyClipLeavesAnEmptyMesh) {
    std::vector<Float3> v;
    std::vector<Face> f;
    appendCube(v, f, 0.5f);
    WorkbenchPtr bench = start(v, f);
    ASSERT_TRUE(bench);
    bench->triangulationArea.corner2[0] = 8.0f;
    click(*bench, kClipFaces);
    EXPECT_EQ(bench->mesh.faceCount, 0u);
    EXPECT_EQ(bench->mesh.edgeCount, 0u);
    renderView(*bench);  // a frame of nothing
}

TEST_F(FaceCommands, CommandsThatChangeTheCountsDropTheAnalysis) {
    std::vector<Float3> v;
    std::vector<Face> f;
    appendCube(v, f, 1.0f);
    appendCube(v, f, 0.4f);
    WorkbenchPtr bench = start(v, f, 4);
    ASSERT_TRUE(bench);
    Mesh& m = bench->mesh;
    click(*bench, kMarkInsideVertices);
    ASSERT_EQ(buttonState(bench->buttons, kMarkInsideVertices), 1);
    EXPECT_EQ(m.insideVertexCount, 8u);
    ASSERT_FALSE(m.insideVertexMarks.empty());
    // A command that changes nothing keeps the marks.
    bench->triangulationArea = {{-1000.0f, -1000.0f}, {1000.0f, 1000.0f}};
    click(*bench, kClipFaces);  // an area that holds the whole mesh
    EXPECT_EQ(m.faceCount, 24u);
    EXPECT_EQ(buttonState(bench->buttons, kMarkInsideVertices), 1);
    EXPECT_FALSE(m.insideVertexMarks.empty());

    // The inner cube as the next model, as if appended with M.
    m.nextModelVertexCount = 8;
    m.nextModelFaceCount = 12;
    click(*bench, kRemoveInsideFaces);
    EXPECT_EQ(m.faceCount, 12u);
    EXPECT_EQ(m.vertexCount, 16u);  // the inner cube's vertices are unused, not gaps
    EXPECT_EQ(buttonState(bench->buttons, kMarkInsideVertices), 0);
    EXPECT_TRUE(m.insideVertexMarks.empty());
    EXPECT_EQ(m.insideVertexCount, 0u);
    EXPECT_EQ(m.nextModelVertexCount, 0u);
    EXPECT_EQ(m.nextModelFaceCount, 0u);
    EXPECT_EQ(m.chunkCount, 1u);  // the follow-up's chunks stay
    renderView(*bench);
}

// A large square before a small one: from the views around the current one only the front one is seen.
TEST_F(FaceCommands, CropFrontWithoutAFrameKeepsTheFront) {
    const std::vector<Float3> v = {{-1, -1, -0.3f}, {1, -1, -0.3f}, {1, 1, -0.3f}, {-1, 1, -0.3f},
                                   {-0.3f, -0.3f, 0.3f}, {0.3f, -0.3f, 0.3f}, {0.3f, 0.3f, 0.3f}, {-0.3f, 0.3f, 0.3f}};
    const std::vector<Face> f = {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}};
    WorkbenchPtr bench = start(v, f);
    ASSERT_TRUE(bench);
    click(*bench, kCropFront);
    EXPECT_EQ(facesOf(bench->mesh), (std::vector<std::array<uint32_t, 3>>{{0, 1, 2}, {0, 2, 3}}));
    EXPECT_EQ(bench->mesh.vertexCount, 8u);

    WorkbenchPtr turned = start(v, f, 3, &second);
    ASSERT_TRUE(turned);
    turned->view.angleY = 128;  // from behind, the small square is in front
    click(*turned, kCropFront);
    EXPECT_EQ(turned->mesh.faceCount, 4u);
}

// A cube with a corner of a second one poking into it: the corners inside each other are inside
// vertices, the edges from them pierce the other cube's faces.
void interpenetrating(std::vector<Float3>& v, std::vector<Face>& f) {
    appendCube(v, f, 1.0f);
    appendCube(v, f, 0.5f);
    for (uint32_t i = 8; i < 16; ++i) v[i] = {v[i].x + 1.2f, v[i].y + 1.2f, v[i].z + 1.2f};
}

TEST_F(FaceCommands, TesTivIeSplitsAtTheCollidedEdgesAndEndsWithTheDerivedData) {
    std::vector<Float3> v;
    std::vector<Face> f;
    interpenetrating(v, f);
    WorkbenchPtr bench = start(v, f, 4);
    ASSERT_TRUE(bench);
    Mesh& m = bench->mesh;
    click(*bench, kTessellateInsideVertices);  // the analysis is off: nothing happens
    EXPECT_EQ(m.faceCount, 24u);
    click(*bench, kMarkCollidedEdges);
    click(*bench, kMarkInsideVertices);
    ASSERT_GT(m.collidedEdgeCount, 0u);
    ASSERT_EQ(m.insideVertexCount, 2u);
    click(*bench, kTessellateInsideVertices);
    EXPECT_GT(m.faceCount, 24u);
    EXPECT_EQ(buttonState(bench->buttons, kMarkInsideVertices), 0);
    EXPECT_EQ(buttonState(bench->buttons, kMarkCollidedEdges), 0);
    EXPECT_TRUE(m.insideVertexMarks.empty());
    EXPECT_TRUE(m.collidedEdges.empty());
    // The derived data describe the final faces: a second table build gives the same edges.
    const uint32_t edges = m.edgeCount;
    std::vector<Edge> table(m.edges.data(), m.edges.data() + edges);
    SilentReporter reporter;
    EXPECT_EQ(buildEdgeTable(m, reporter), edges);
    for (uint32_t e = 0; e < edges; ++e) EXPECT_TRUE(table[e].lo == m.edges[e].lo && table[e].hi == m.edges[e].hi) << e;
    EXPECT_GE(m.faceChunkIds.capacity(), m.faceCount);
    EXPECT_EQ(m.chunkCount, 2u);
    for (uint32_t i = 0; i < m.faceCount; ++i) ASSERT_LT(std::max({m.faces[i].a, m.faces[i].b, m.faces[i].c}), m.vertexCount);
    renderView(*bench);
}

TEST_F(FaceCommands, RmTivNieDropsTheInnerCube) {
    std::vector<Float3> v;
    std::vector<Face> f;
    appendCube(v, f, 1.0f);
    appendCube(v, f, 0.4f);
    WorkbenchPtr bench = start(v, f, 4);
    ASSERT_TRUE(bench);
    Mesh& m = bench->mesh;
    click(*bench, kMarkCollidedEdges);
    EXPECT_EQ(m.collidedEdgeCount, 0u);
    click(*bench, kRemoveInsideVertexFaces);  // "Mark in vr" is off: nothing happens
    EXPECT_EQ(m.faceCount, 24u);
    click(*bench, kMarkInsideVertices);
    ASSERT_EQ(m.insideVertexCount, 8u);
    click(*bench, kRemoveInsideVertexFaces);
    EXPECT_EQ(m.faceCount, 12u);
    EXPECT_EQ(m.vertexCount, 8u);
    EXPECT_EQ(m.edgeCount, 18u);
    EXPECT_EQ(buttonState(bench->buttons, kMarkInsideVertices), 0);
    EXPECT_EQ(buttonState(bench->buttons, kMarkCollidedEdges), 0);
    renderView(*bench);
}

}  // namespace
}  // namespace vx
