// The collided-edge commands as the panel drives them: "Ma Coll Ed" on and off, the overlay and the
// statistics, and the bits dropped when a command changes the faces.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/app.h"
#include "app/commands.h"
#include "app/presentation.h"
#include "app/window_proc.h"
#include "app/workbench.h"
#include "meshops/collided_edges.h"
#include "panel/statistics.h"
#include "platform/headless/headless_platform.h"

namespace vx {
namespace {

// Each test starts the built-in heart on a headless platform and drives it without window events:
// press advances a button and runs the command that this leaves pending, after which the test
// reads the mesh, the button states or the frame buffer directly. The fixture's platform serves
// one workbench, so a test that compares two has to bring a second platform.
class MeshAnalysisTest : public ::testing::Test {
protected:
    WorkbenchPtr startHeart(unsigned threads = 2) { return startHeartOn(platform, threads); }
    static WorkbenchPtr startHeartOn(HeadlessPlatform& platform, unsigned threads) {
        AppOptions o;
        o.builtin = BuiltinObject::Heart;
        o.renderWidth = 320;
        o.renderHeight = 240;
        o.threads = threads;
        int code = -1;
        return startWorkbench(platform, o, &code);
    }
    // Advancing the button only changes its state and records the command; runPendingCommand then
    // carries it out, so the order matters. The id must belong to a button on the panel, because
    // the result of findButton is dereferenced unchecked.
    static void press(Workbench& bench, uint16_t id) {
        advanceButton(bench.buttons, *findButton(bench.buttons, id));
        runPendingCommand(bench);
    }
    // Counts the frame pixels whose low 24 bits equal the overlay colour; the top byte is masked
    // off first, so its content cannot hide a match. It reads whatever the last frame pass left in
    // the buffer.
    static size_t greenPixels(const Workbench& bench) {
        const size_t n = size_t(bench.geometry.renderWidth) * bench.geometry.renderHeight;
        size_t count = 0;
        for (size_t i = 0; i < n; ++i) count += (bench.buffers.frame[i] & 0xFFFFFF) == kOverlayGreen;
        return count;
    }
    HeadlessPlatform platform{ScreenSize{1366, 768}};
};

TEST_F(MeshAnalysisTest, MarkCollidedEdgesOnOffOn) {
    WorkbenchPtr bench = startHeart();
    ASSERT_TRUE(bench);
    Workbench& b = *bench;
    // Set directly, so no command runs. The zero count after switching off relies on this draw
    // mode producing no pixel of exactly the overlay green by itself.
    setButtonState(b.buttons, kDrawModel, 1);
    press(b, kMarkCollidedEdges);
    ASSERT_EQ(buttonState(b.buttons, kMarkCollidedEdges), 1);
    const uint32_t count = b.mesh.collidedEdgeCount;
    EXPECT_GT(count, 0u);  // the heart's two lobes pass through each other
    StatisticsValues stats = statisticsValues(b.mesh, b.buttons);
    EXPECT_TRUE(stats.collidedEdgesOn);
    EXPECT_EQ(stats.collidedEdgeCount, count);
    int code = 0;
    ASSERT_TRUE(runFramePass(b, platform, &code));
    EXPECT_GT(greenPixels(b), 0u);

    press(b, kMarkCollidedEdges);
    EXPECT_EQ(buttonState(b.buttons, kMarkCollidedEdges), 0);
    EXPECT_EQ(b.mesh.collidedEdgeCount, 0u);
    EXPECT_TRUE(b.mesh.collidedEdges.empty());
    ASSERT_TRUE(runFramePass(b, platform, &code));
    EXPECT_EQ(greenPixels(b), 0u);

    // The block was emptied by the second press, so this one has to find the edges afresh and must
    // arrive at the first count.
    press(b, kMarkCollidedEdges);
    EXPECT_EQ(b.mesh.collidedEdgeCount, count);
}

TEST_F(MeshAnalysisTest, TheCountDoesNotDependOnTheThreads) {
    HeadlessPlatform other{ScreenSize{1366, 768}};
    WorkbenchPtr one = startHeart(1), many = startHeartOn(other, 5);
    ASSERT_TRUE(one && many);
    press(*one, kMarkCollidedEdges);
    press(*many, kMarkCollidedEdges);
    EXPECT_EQ(one->mesh.collidedEdgeCount, many->mesh.collidedEdgeCount);
    // Equal counts could still hide different edges, so the blocks are compared byte for byte. One
    // length serves both, since both meshes are the same heart.
    EXPECT_EQ(std::memcmp(one->mesh.collidedEdges.data(), many->mesh.collidedEdges.data(),
                          collidedEdgeBlockBytes(one->mesh.edgeCount)),
              0);
}

// The bits describe the faces they were found on: a command that changes the faces drops them and
// turns the button off, and so does every reset of the analysis.
TEST_F(MeshAnalysisTest, ChangingTheFacesDropsTheCollidedEdges) {
    WorkbenchPtr bench = startHeart();
    Workbench& b = *bench;
    press(b, kMarkCollidedEdges);
    ASSERT_GT(b.mesh.collidedEdgeCount, 0u);
    // Repeating an index collapses the face: (5, 9, 12) would become (5, 5, 12). The edit comes
    // after the marking, so the bits are still present when the command runs.
    b.mesh.faces[0].b = b.mesh.faces[0].a;  // a dead face for "Rm dead tr" to remove
    press(b, kRemoveDeadFaces);
    EXPECT_EQ(buttonState(b.buttons, kMarkCollidedEdges), 0);
    EXPECT_EQ(b.mesh.collidedEdgeCount, 0u);
    EXPECT_TRUE(b.mesh.collidedEdges.empty());

    // The button is off again here, so this press marks the reduced mesh and gives the direct
    // reset below something to drop.
    press(b, kMarkCollidedEdges);
    ASSERT_GT(b.mesh.collidedEdgeCount, 0u);
    resetMeshAnalysis(b);
    EXPECT_EQ(buttonState(b.buttons, kMarkCollidedEdges), 0);
    EXPECT_EQ(b.mesh.collidedEdgeCount, 0u);
    EXPECT_TRUE(b.mesh.collidedEdges.empty());
}

TEST_F(MeshAnalysisTest, CommandsThatKeepTheFacesKeepTheBits) {
    WorkbenchPtr bench = startHeart();
    Workbench& b = *bench;
    press(b, kMarkCollidedEdges);
    const uint32_t count = b.mesh.collidedEdgeCount;
    press(b, kZoomIn);
    press(b, kTexMapping);
    EXPECT_EQ(buttonState(b.buttons, kMarkCollidedEdges), 1);
    EXPECT_EQ(b.mesh.collidedEdgeCount, count);
}

TEST_F(MeshAnalysisTest, SmoothingMovesVerticesAndRebuilds) {
    WorkbenchPtr bench = startHeart();
    Workbench& b = *bench;
    // A copy is needed because the command changes the mesh's own vertices; one differing
    // coordinate is enough for the comparison below.
    const std::vector<Float3> before(b.mesh.vertices.data(), b.mesh.vertices.data() + b.mesh.vertexCount);
    const uint32_t faces = b.mesh.faceCount, edges = b.mesh.edgeCount;
    press(b, kSmoothInsideEdges);
    EXPECT_NE(std::memcmp(before.data(), b.mesh.vertices.data(), before.size() * sizeof(Float3)), 0);
    // Smoothing may move positions but not alter connectivity, so the rebuilt edge table must have
    // its earlier size.
    EXPECT_EQ(b.mesh.faceCount, faces);
    EXPECT_EQ(b.mesh.edgeCount, edges);
}

}  // namespace
}  // namespace vx
