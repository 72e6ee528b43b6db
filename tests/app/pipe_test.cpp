// The long pipe in the workbench: the editor view, "calc" and the control-point drags.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "app/bezier_editor.h"
#include "app/window_proc.h"
#include "app/workbench.h"
#include "platform/headless/headless_platform.h"
#include "support/workbench_input.h"

namespace vx {
namespace {

class PipeTest : public ::testing::Test {
public:
    WorkbenchPtr start(BuiltinObject object = BuiltinObject::Tetrahedron) { return start(platform, object); }
    WorkbenchPtr start(HeadlessPlatform& on, BuiltinObject object = BuiltinObject::Tetrahedron) {
        AppOptions o;
        o.builtin = object;
        o.renderWidth = 400;
        o.renderHeight = 300;
        o.threads = 2;
        int code = -1;
        WorkbenchPtr bench = startWorkbench(on, o, &code);
        EXPECT_TRUE(bench);
        return bench;
    }
    void send(Workbench& bench, EventType type, int x = 0, int y = 0) { test::sendPointer(bench, type, x, y); }
    void key(Workbench& bench, uint32_t k) { test::sendKey(bench, k); }
    void framePass(Workbench& bench) { framePass(bench, platform); }
    void framePass(Workbench& bench, HeadlessPlatform& on) {
        int code = 0;
        ASSERT_TRUE(runFramePass(bench, on, &code));
    }
    // A button click: the state advances and its command runs.
    void button(Workbench& bench, uint16_t id, uint8_t state) {
        setButtonState(bench.buttons, id, state);
        bench.buttons.pendingCommand = id;
        runPendingCommand(bench);
    }

    HeadlessPlatform platform{ScreenSize{1366, 768}};
};

// The tube's counts by construction: M samples give M x 4 vertices and (M - 2) x 8 faces, with
// M = (n - 1) s for Bezier and (3n - 2) s for the B-spline.
void expectTube(const Workbench& b, uint32_t n, uint32_t s, bool bspline) {
    const uint32_t M = bspline ? (3 * n - 2) * s : (n - 1) * s;
    EXPECT_EQ(b.mesh.vertexCount, 4 * M) << "n " << n << " s " << s << (bspline ? " B-spline" : " Bezier");
    EXPECT_EQ(b.mesh.faceCount, 8 * (M - 2)) << "n " << n << " s " << s << (bspline ? " B-spline" : " Bezier");
    float reach = 0.0f;  // the tube is fitted into the unit box: its widest extent touches +-1
    for (uint32_t v = 0; v < b.mesh.vertexCount; ++v) {
        const Float3 p = b.mesh.vertices[v];
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << v;
        reach = std::max({reach, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
    }
    EXPECT_NEAR(reach, 1.0f, 1e-5f) << "n " << n << " s " << s;
}

TEST_F(PipeTest, TheEditorLeavesTheMeshAsItIsAndKeepsTheSampleCount) {
    WorkbenchPtr b = start();
    key(*b, 'P');
    ASSERT_EQ(buttonState(b->buttons, kLongPipe), 1);
    framePass(*b);
    EXPECT_EQ(b->pipe.sampleCount, 8u * 12u);
    EXPECT_EQ(b->mesh.vertexCount, 4u);  // the tetrahedron, whole
    EXPECT_EQ(b->mesh.faceCount, 4u);
    EXPECT_GE(b->mesh.vertices.capacity(), b->mesh.vertexCount);
    // The editor view: the curve in white, handles in yellow with their numbers.
    const Float3 p = b->pipe.screenPoints[3];
    const size_t pixel = size_t(std::lrintf(p.y)) * 400 + size_t(std::lrintf(p.x));
    EXPECT_EQ(b->buffers.frame[pixel], 0x00FFFF00u);
    EXPECT_EQ(b->buffers.pick[pixel], 3u);
}

TEST_F(PipeTest, CalcRightAfterEditSamplesTheCurveFirst) {
    WorkbenchPtr b = start();
    key(*b, 'P');
    key(*b, 'P');  // "calc" without an editor frame in between
    ASSERT_EQ(buttonState(b->buttons, kLongPipe), 2);
    expectTube(*b, 8, 12, false);
}

struct SettingCase {
    const char* name;
    uint8_t segments, quality, kind;  // button states after the editor frame
    uint32_t n, s;
};

class PipeSettingTest : public PipeTest, public ::testing::WithParamInterface<SettingCase> {};

TEST_P(PipeSettingTest, CalcAfterAChangedSettingSamplesAgain) {
    const SettingCase& c = GetParam();
    WorkbenchPtr b = start();
    key(*b, 'P');
    framePass(*b);  // samples with the start settings: n 8, s 12, Bezier
    if (c.segments != 2) button(*b, kPipeSegments, c.segments);
    if (c.quality != 2) button(*b, kPipeQuality, c.quality);
    if (c.kind != 0) button(*b, kPipeCurveKind, c.kind);
    key(*b, 'P');
    expectTube(*b, c.n, c.s, c.kind == 1);
    // The same tube as with an editor frame after the change: the samples are of the new curve.
    HeadlessPlatform other{ScreenSize{1366, 768}};
    WorkbenchPtr fresh = start(other);
    key(*fresh, 'P');
    if (c.segments != 2) button(*fresh, kPipeSegments, c.segments);
    if (c.quality != 2) button(*fresh, kPipeQuality, c.quality);
    if (c.kind != 0) button(*fresh, kPipeCurveKind, c.kind);
    framePass(*fresh, other);
    key(*fresh, 'P');
    ASSERT_EQ(fresh->mesh.vertexCount, b->mesh.vertexCount);
    for (uint32_t v = 0; v < b->mesh.vertexCount; ++v) {
        ASSERT_EQ(b->mesh.vertices[v].x, fresh->mesh.vertices[v].x) << v;
        ASSERT_EQ(b->mesh.vertices[v].y, fresh->mesh.vertices[v].y) << v;
        ASSERT_EQ(b->mesh.vertices[v].z, fresh->mesh.vertices[v].z) << v;
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, PipeSettingTest,
                         ::testing::Values(SettingCase{"unchanged", 2, 2, 0, 8, 12},
                                           SettingCase{"quality4", 2, 0, 0, 8, 4},
                                           SettingCase{"bspline16", 2, 3, 1, 8, 16},
                                           SettingCase{"segments2", 0, 2, 0, 2, 12},
                                           SettingCase{"bspline11x8", 3, 1, 1, 11, 8},
                                           SettingCase{"bspline4", 1, 2, 1, 4, 12}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PipeTest, AControlPointDragMovesThePointByTheInverseView) {
    WorkbenchPtr b = start();
    key(*b, 'P');
    framePass(*b);
    const uint32_t point = 5;
    const Float3 model = b->pipe.controlPoints[point];
    const Float3 next = b->pipe.controlPoints[point + 1];
    const Float3 screen = b->pipe.screenPoints[point];
    const int x = int(std::lrintf(screen.x)), y = int(std::lrintf(screen.y));
    ASSERT_EQ(b->buffers.pick[size_t(y) * 400 + x], point);
    send(*b, EventType::LeftDown, x, y + 30);
    EXPECT_EQ(b->view.pickedVertex, int(point + 1));
    for (int i = 1; i <= 3; ++i) {
        framePass(*b);
        send(*b, EventType::MouseMove, x + 10 * i / 3, y + 30 - 6 * i / 3);
    }
    framePass(*b);
    send(*b, EventType::LeftUp, x + 10, y + 30 - 6);
    EXPECT_EQ(b->view.pickedVertex, -1);
    const Mat3& m = b->view.viewMatrix;
    const Float3 before = transformPoint(m, model), after = transformPoint(m, b->pipe.controlPoints[point]);
    EXPECT_NEAR(after.x - before.x, 10.0f, 1e-3f);
    EXPECT_NEAR(after.y - before.y, -6.0f, 1e-3f);
    EXPECT_NEAR(after.z - before.z, 0.0f, 1e-3f);
    EXPECT_EQ(b->pipe.controlPoints[point + 1].x, next.x);  // only the picked point moved
    EXPECT_EQ(b->pipe.controlPoints[point + 1].y, next.y);
    // "calc" right after the release builds from the moved point.
    key(*b, 'P');
    expectTube(*b, 8, 12, false);
}

TEST_F(PipeTest, WithEditMeshOnTheEditorShowsOnlyThePipesHandles) {
    WorkbenchPtr b = start();
    b->view.zoom = 40.0f;
    key(*b, 'V');  // "edit mesh." at "vert": the tetrahedron's handles
    framePass(*b);
    const Float3 v = b->mesh.viewVertices[0];
    ASSERT_EQ(b->buffers.pick[size_t(std::lrintf(v.y)) * 400 + size_t(std::lrintf(v.x))], 0u);
    key(*b, 'P');
    framePass(*b);
    // No vertex handle is left over the editor: every yellow pixel is a pipe handle.
    for (size_t i = 0; i < size_t(400) * 300; ++i)
        if (b->buffers.frame[i] == 0x00FFFF00u) {
            ASSERT_LE(b->buffers.pick[i], 3 * b->pipe.segmentCount) << i;
        }
    const Float3 s = b->pipe.screenPoints[2];
    const int x = int(std::lrintf(s.x)), y = int(std::lrintf(s.y));
    ASSERT_EQ(b->buffers.pick[size_t(y) * 400 + x], 2u);
    send(*b, EventType::LeftDown, x, y + 30);
    EXPECT_EQ(b->view.pickedVertex, 3);
}

TEST_F(PipeTest, ThePipeEditorsHandlesAreNoBezierMarkers) {
    WorkbenchPtr b = start(BuiltinObject::Teapot);
    ASSERT_TRUE(b);
    key(*b, 'E');  // "b.der.edit" on
    key(*b, 'P');  // the pipe editor over the teapot, which stays the Mesh
    framePass(*b);
    const Float3 s = b->pipe.screenPoints[5];
    const int x = int(std::lrintf(s.x)), y = int(std::lrintf(s.y));
    ASSERT_EQ(b->buffers.pick[size_t(y) * 400 + x], 5u);
    send(*b, EventType::LeftDown, x, y + 30);
    EXPECT_FALSE(b->bezier.drag.dragging);
    EXPECT_EQ(b->view.pickedVertex, 6);  // the pipe's control point 5
    send(*b, EventType::LeftUp, x, y + 30);
    // A mesh command under the editor, undone: the Mesh is the teapot again, still the Bezier object
    // whose markers return once the editor is gone.
    const uint32_t vertices = b->mesh.vertexCount;
    key(*b, 'D');  // "do displ."
    test::sendKey(*b, 'Z', true);  // Ctrl+Z
    ASSERT_EQ(b->mesh.vertexCount, vertices);
    EXPECT_TRUE(bezierIsMesh(*b));
    EXPECT_FALSE(bezierOnScreen(*b));
}

}  // namespace
}  // namespace vx
