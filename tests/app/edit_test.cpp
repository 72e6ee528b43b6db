// Interactive editing driven by events and frame passes as the window delivers them: mesh handles
// ("edit mesh.") and Bezier control-point markers ("b.der.edit").
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/app.h"
#include "app/bezier_editor.h"
#include "app/window_proc.h"
#include "app/workbench.h"
#include "platform/headless/headless_platform.h"
#include "support/support.h"
#include "support/workbench_input.h"

namespace vx {
namespace {

constexpr uint32_t kYellow = 0x00FFFF00;

class EditTest : public ::testing::Test {
public:
    // A render area of 200 x 120 at client (0, 30).
    WorkbenchPtr start(BuiltinObject object) {
        AppOptions o;
        o.builtin = object;
        o.renderWidth = 200;
        o.renderHeight = 120;
        o.threads = 2;
        int code = -1;
        WorkbenchPtr bench = startWorkbench(platform, o, &code);
        EXPECT_TRUE(bench);
        return bench;
    }
    void send(Workbench& bench, EventType type, int x = 0, int y = 0) { test::sendPointer(bench, type, x, y); }
    void key(Workbench& bench, uint32_t k) { test::sendKey(bench, k); }
    void framePass(Workbench& bench) {
        int code = 0;
        ASSERT_TRUE(runFramePass(bench, platform, &code));
    }
    // Press at render-area (x, y), a frame, then each move followed by a frame, then the release at
    // the last point: a drag as the window delivers it.
    void drag(Workbench& b, int x, int y, int dx, int dy, int steps = 3) {
        send(b, EventType::LeftDown, x, y + 30);
        for (int i = 1; i <= steps; ++i) {
            framePass(b);
            send(b, EventType::MouseMove, x + dx * i / steps, y + 30 + dy * i / steps);
        }
        framePass(b);
        send(b, EventType::LeftUp, x + dx, y + 30 + dy);
    }
    uint32_t pickAt(const Workbench& b, int x, int y) const { return b.buffers.pick[size_t(y) * b.geometry.renderWidth + x]; }

    HeadlessPlatform platform{ScreenSize{1366, 768}};
};

// The tetrahedron at zoom 40 without rotation: vertex screen positions (60, 20), (140, 20),
// (100, 100), (100, 20); model = (screen - centre (100, 60)) / 40.
WorkbenchPtr tetraForEditing(EditTest& t, WorkbenchPtr bench, int mode) {
    bench->view.zoom = 40.0f;
    setButtonState(bench->buttons, kEditMesh, uint8_t(mode));
    t.framePass(*bench);
    return bench;
}

struct MeshDragCase {
    const char* name;
    int mode;             // "edit mesh." state
    int x, y;             // the handle
    int dx, dy;           // the drag
    std::vector<uint32_t> moved;
};

void PrintTo(const MeshDragCase& c, std::ostream* os) { *os << c.name; }

class MeshDragTest : public EditTest, public ::testing::WithParamInterface<MeshDragCase> {};

TEST_P(MeshDragTest, ADragMovesExactlyItsVerticesByTheInverseViewOfTheDrag) {
    const MeshDragCase& c = GetParam();
    WorkbenchPtr bench = tetraForEditing(*this, start(BuiltinObject::Tetrahedron), c.mode);
    const std::vector<Float3> before(bench->mesh.vertices.data(), bench->mesh.vertices.data() + 4);
    drag(*bench, c.x, c.y, c.dx, c.dy);
    EXPECT_EQ(bench->view.pickedVertex, -1);
    EXPECT_EQ(bench->view.pickedFace, -1);
    EXPECT_EQ(bench->view.pickedEdge, -1);
    for (uint32_t v = 0; v < 4; ++v) {
        const bool moves = std::find(c.moved.begin(), c.moved.end(), v) != c.moved.end();
        const Float3 p = bench->mesh.vertices[v];
        // Exactly the drag, not one pixel more: press, move and release convert alike.
        EXPECT_FLOAT_EQ(p.x, before[v].x + (moves ? c.dx / 40.0f : 0.0f)) << c.name << " vertex " << v;
        EXPECT_FLOAT_EQ(p.y, before[v].y + (moves ? c.dy / 40.0f : 0.0f)) << c.name << " vertex " << v;
        EXPECT_EQ(p.z, before[v].z) << c.name << " vertex " << v;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, MeshDragTest,
                         ::testing::Values(MeshDragCase{"vertex", 1, 60, 20, 10, 5, {0}},
                                           MeshDragCase{"face", 2, 100, 47, -8, 4, {0, 1, 2}},
                                           MeshDragCase{"edge", 3, 80, 60, 6, -7, {0, 2}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Under a turned view the released items keep their depth on the screen and move by exactly the
// drag there: the write-back inverts the whole view matrix, not only the zoom.
TEST_P(MeshDragTest, UnderATurnedViewTheItemsMoveByTheDragOnTheScreen) {
    const MeshDragCase& c = GetParam();
    WorkbenchPtr bench = start(BuiltinObject::Tetrahedron);
    Workbench& b = *bench;
    b.view.angleY = 21;
    b.view.angleX = 37;
    b.view.angleZ = 9;
    b.view.zoom = 30.0f;  // every corner (at most 52 pixels from the centre) well inside 200 x 120
    setButtonState(b.buttons, kEditMesh, uint8_t(c.mode));
    framePass(b);
    const Float3* view = b.mesh.viewVertices.data();
    Float3 sum{};  // the handle of the case's item: its vertex, its face's centre or its edge's midpoint
    for (uint32_t v : c.moved) sum = {sum.x + view[v].x, sum.y + view[v].y, 0.0f};
    const float n = float(c.moved.size());
    const int x = int(std::lrintf(sum.x / n)), y = int(std::lrintf(sum.y / n));
    ASSERT_TRUE(x > 8 && x < 192 && y > 8 && y < 112) << c.name << " " << x << "," << y;
    const uint32_t id = pickAt(b, x, y);
    std::vector<uint32_t> item;
    if (c.mode == 2 && id < b.mesh.faceCount) item = {b.mesh.faces[id].a, b.mesh.faces[id].b, b.mesh.faces[id].c};
    if (c.mode == 3 && id < b.mesh.edgeCount) item = {b.mesh.edges[id].lo, b.mesh.edges[id].hi};
    if (c.mode == 1) item = {id};
    std::sort(item.begin(), item.end());
    ASSERT_EQ(item, c.moved) << c.name << ": another item's handle lies there";
    const std::vector<Float3> before(view, view + 4);
    drag(b, x, y, c.dx, c.dy);
    framePass(b);
    for (uint32_t v = 0; v < 4; ++v) {
        const bool moves = std::find(c.moved.begin(), c.moved.end(), v) != c.moved.end();
        const Float3 p = b.mesh.viewVertices[v];
        EXPECT_NEAR(p.x, before[v].x + (moves ? float(c.dx) : 0.0f), 1e-3f) << c.name << " vertex " << v;
        EXPECT_NEAR(p.y, before[v].y + (moves ? float(c.dy) : 0.0f), 1e-3f) << c.name << " vertex " << v;
        EXPECT_NEAR(p.z, before[v].z, 1e-3f) << c.name << " vertex " << v;
    }
}

TEST_F(EditTest, HandlesCarryTheirItemNumbers) {
    WorkbenchPtr bench = tetraForEditing(*this, start(BuiltinObject::Tetrahedron), 1);
    EXPECT_EQ(pickAt(*bench, 60, 20), 0u);
    EXPECT_EQ(pickAt(*bench, 140, 20), 1u);
    EXPECT_EQ(pickAt(*bench, 102, 101), 2u);
    EXPECT_EQ(bench->buffers.frame[size_t(20) * 200 + 60], kYellow);
    EXPECT_EQ(pickAt(*bench, 30, 30), 0xFFFFFFFFu);
}

TEST_F(EditTest, APressBesideTheHandlesStartsNoDragAndAReleaseOverNoHandleWritesNothing) {
    WorkbenchPtr bench = tetraForEditing(*this, start(BuiltinObject::Tetrahedron), 1);
    const std::vector<Float3> before(bench->mesh.vertices.data(), bench->mesh.vertices.data() + 4);
    send(*bench, EventType::LeftDown, 30, 60);
    EXPECT_EQ(bench->view.pickedVertex, -1);
    // Picked on its handle, moved, and released where no handle lies (no frame has redrawn the
    // handle under the mouse): nothing is written, and the drag ends.
    send(*bench, EventType::LeftDown, 60, 50);
    EXPECT_EQ(bench->view.pickedVertex, 1);
    framePass(*bench);
    send(*bench, EventType::MouseMove, 90, 80);
    send(*bench, EventType::LeftUp, 90, 80);
    EXPECT_EQ(bench->view.pickedVertex, -1);
    for (uint32_t v = 0; v < 4; ++v) {
        EXPECT_EQ(bench->mesh.vertices[v].x, before[v].x);
        EXPECT_EQ(bench->mesh.vertices[v].y, before[v].y);
    }
}

TEST_F(EditTest, AReleasedNextModelVertexStaysWhereItWasDropped) {
    WorkbenchPtr bench = start(BuiltinObject::Tetrahedron);
    // The last vertex as a next model of its own, placed and turned by the editor's values.
    bench->mesh.nextModelVertexCount = 1;
    bench->view.nextModel.offsetX = 215;
    bench->view.nextModel.offsetY = 205;
    bench->view.nextModel.scale = 100;
    bench = tetraForEditing(*this, std::move(bench), 1);
    const Float3 screen = bench->mesh.viewVertices[3];
    const int x = int(std::lrintf(screen.x)), y = int(std::lrintf(screen.y));
    ASSERT_EQ(pickAt(*bench, x, y), 3u);
    drag(*bench, x, y, 6, -4);
    framePass(*bench);
    const Float3 after = bench->mesh.viewVertices[3];
    EXPECT_NEAR(after.x, screen.x + 6.0f, 1e-3f);
    EXPECT_NEAR(after.y, screen.y - 4.0f, 1e-3f);
    EXPECT_NEAR(after.z, screen.z, 1e-3f);
}

// ---- Bezier markers ----

// A marker pixel of point `point` (found in the PickBuffer), or false.
bool markerPixel(const Workbench& b, uint32_t point, int* x, int* y) {
    const int w = b.geometry.renderWidth, h = b.geometry.renderHeight;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            if (b.buffers.pick[size_t(r) * w + c] == point && b.buffers.frame[size_t(r) * w + c] == kYellow) {
                *x = c;
                *y = r;
                return true;
            }
    return false;
}

// Some marker that shows: the point number and a pixel of it.
bool anyMarker(const Workbench& b, uint16_t* point, int* x, int* y) {
    const int w = b.geometry.renderWidth, h = b.geometry.renderHeight;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const uint32_t id = b.buffers.pick[size_t(r) * w + c];
            if (id != 0 && b.buffers.frame[size_t(r) * w + c] == kYellow) {
                *point = uint16_t(id);
                *x = c;
                *y = r;
                return true;
            }
        }
    return false;
}

WorkbenchPtr potForEditing(EditTest& t, WorkbenchPtr bench) {
    setButtonState(bench->buttons, kRunStop, 0);  // stop: the view stays as it is
    t.key(*bench, 'E');                            // "b.der.edit" on
    EXPECT_EQ(buttonState(bench->buttons, kBezierEdit), 0);
    t.framePass(*bench);
    return bench;
}

TEST_F(EditTest, AMarkerDragRebuildsTheSurfaceAndTheReleaseStoresThePointOnce) {
    WorkbenchPtr bench = potForEditing(*this, start(BuiltinObject::Teapot));
    uint16_t point = 0;
    int x = 0, y = 0;
    ASSERT_TRUE(anyMarker(*bench, &point, &x, &y));
    const std::vector<Float3> before(bench->mesh.vertices.data(), bench->mesh.vertices.data() + bench->mesh.vertexCount);
    const Float3 model = bench->bezier.objects[0].points[point - 1];
    setButtonState(bench->buttons, kSearchChunks, 1);  // an analysis the rebuild must drop
    send(*bench, EventType::LeftDown, x, y + 30);
    ASSERT_TRUE(bench->bezier.drag.dragging);
    EXPECT_EQ(bench->bezier.drag.point, point);
    framePass(*bench);
    send(*bench, EventType::MouseMove, x + 12, y + 30 + 5);
    EXPECT_EQ(buttonState(bench->buttons, kSearchChunks), 0);
    // The surface followed: some vertex moved.
    bool moved = false;
    for (uint32_t v = 0; v < bench->mesh.vertexCount && v < before.size(); ++v)
        moved |= bench->mesh.vertices[v].x != before[v].x || bench->mesh.vertices[v].y != before[v].y;
    EXPECT_TRUE(moved);
    // Frames during the drag draw the marker at the cursor, once displaced.
    framePass(*bench);
    framePass(*bench);
    int mx = 0, my = 0;
    ASSERT_TRUE(markerPixel(*bench, point, &mx, &my));
    EXPECT_NEAR(mx, x + 12, 6);
    EXPECT_NEAR(my, y + 5, 6);
    // Exactly: the block around the point's own screen position moved once by the cursor's travel.
    const Float3 at = bench->bezier.viewPoints[point - 1];
    const int cx = int(std::lrintf(at.x + 12.0f)), cy = int(std::lrintf(at.y + 5.0f));
    for (const auto& [px, py] : {std::pair{cx - 3, cy - 3}, std::pair{cx + 2, cy - 3}, std::pair{cx - 3, cy + 2},
                                 std::pair{cx + 2, cy + 2}}) {
        EXPECT_EQ(pickAt(*bench, px, py), point) << px << "," << py;
        EXPECT_EQ(bench->buffers.frame[size_t(py) * 200 + px], kYellow) << px << "," << py;
    }
    send(*bench, EventType::LeftUp, x + 12, y + 30 + 5);
    EXPECT_FALSE(bench->bezier.drag.dragging);
    const Mat3& m = bench->view.viewMatrix;
    const Float3 a = transformPoint(m, model), b = transformPoint(m, bench->bezier.objects[0].points[point - 1]);
    EXPECT_NEAR(b.x - a.x, 12.0f, 1e-3f);
    EXPECT_NEAR(b.y - a.y, 5.0f, 1e-3f);
    EXPECT_NEAR(b.z - a.z, 0.0f, 1e-3f);
}

TEST_F(EditTest, TheMarkerColourWithoutAMarkerStartsNoDragAndThePressGoesOn) {
    WorkbenchPtr bench = potForEditing(*this, start(BuiltinObject::Teapot));
    // A pixel of the marker colour where no marker was drawn holds PickBuffer 0.
    const size_t pixel = size_t(3) * 200 + 3;
    ASSERT_EQ(bench->buffers.pick[pixel], 0u);
    bench->buffers.frame[pixel] = kYellow;
    uint16_t found = 0;
    EXPECT_FALSE(pickMarker(*bench, 3, 33, &found));
    setButtonState(bench->buttons, kRotary, 3);  // "cust": a press that goes on starts a rotation drag
    send(*bench, EventType::LeftDown, 3, 33);
    EXPECT_FALSE(bench->bezier.drag.dragging);
    EXPECT_EQ(bench->interaction.rotationDragOrigin[0], 3);
    // A number beyond the table is no marker either.
    bench->buffers.pick[pixel] = 307;
    EXPECT_FALSE(pickMarker(*bench, 3, 33, &found));
    bench->buffers.pick[pixel] = 306;
    EXPECT_TRUE(pickMarker(*bench, 3, 33, &found));
    EXPECT_EQ(found, 306);
}

// Once the Mesh is no longer the Bezier object, even a marker-coloured pixel at render-area (x, y)
// holding a point number starts nothing, and a move and release after it rebuild nothing.
void expectAMarkerPixelStartsNothing(EditTest& t, Workbench& bench, int x, int y) {
    bench.buffers.frame[size_t(y) * bench.geometry.renderWidth + x] = kYellow;
    bench.buffers.pick[size_t(y) * bench.geometry.renderWidth + x] = 1;
    t.send(bench, EventType::LeftDown, x, y + 30);
    EXPECT_FALSE(bench.bezier.drag.dragging);
    t.send(bench, EventType::MouseMove, x + 10, y + 30);
    t.send(bench, EventType::LeftUp, x + 10, y + 30);
}

TEST_F(EditTest, AfterTheMeshIsReplacedMarkersAndDragsAreGone) {
    WorkbenchPtr bench = potForEditing(*this, start(BuiltinObject::Teapot));
    uint16_t point = 0;
    int x = 0, y = 0;
    ASSERT_TRUE(anyMarker(*bench, &point, &x, &y));
    key(*bench, 0x71);  // F2: "cur object" to the heart, "bezier sr." stays at "pot"
    ASSERT_EQ(bench->mesh.vertexCount, 76u);
    EXPECT_EQ(buttonState(bench->buttons, kBezierSurface), 1);
    EXPECT_FALSE(bezierOnScreen(*bench));
    framePass(*bench);
    int ox = 0, oy = 0;
    EXPECT_FALSE(anyMarker(*bench, &point, &ox, &oy));
    expectAMarkerPixelStartsNothing(*this, *bench, x, y);
    EXPECT_EQ(bench->mesh.vertexCount, 76u);
    EXPECT_EQ(bench->mesh.faceCount, 112u);
}

TEST_F(EditTest, ADragInProgressEndsWhenTheMeshIsReplaced) {
    WorkbenchPtr bench = potForEditing(*this, start(BuiltinObject::Teapot));
    uint16_t point = 0;
    int x = 0, y = 0;
    ASSERT_TRUE(anyMarker(*bench, &point, &x, &y));
    send(*bench, EventType::LeftDown, x, y + 30);
    ASSERT_TRUE(bench->bezier.drag.dragging);
    key(*bench, 0x71);
    EXPECT_FALSE(bench->bezier.drag.dragging);
    send(*bench, EventType::MouseMove, x + 10, y + 30);
    EXPECT_EQ(bench->mesh.vertexCount, 76u);
}

// Every way of replacing the Mesh while "bezier sr." stays at "pot": the drag under way ends, and
// no marker or rebuild writes a Bezier object into the new blocks afterwards.
struct ReplacementCase {
    const char* name;
    void (*replace)(EditTest& t, Workbench& b, const std::string& file);
};

class BezierReplacedTest : public EditTest, public ::testing::WithParamInterface<ReplacementCase> {
public:
    // The workbench enters the folders it opens from; leave before the scratch folder goes.
    void TearDown() override { std::filesystem::current_path(std::filesystem::temp_directory_path()); }
    test::ScratchDir scratch{"vexlor_bezier_replaced"};
};

TEST_P(BezierReplacedTest, EndsTheDragAndLeavesNoMarkers) {
    const ReplacementCase& c = GetParam();
    const std::string file = (scratch.path() / "tri.asc").string();
    std::ofstream(file) << "Tri-mesh, Vertices: 3 Faces: 1\r\nVertex list:\r\nVertex 0: X: 0 Y: 0 Z: 0\r\n"
                           "Vertex 1: X: 1 Y: 0 Z: 0\r\nVertex 2: X: 0 Y: 1 Z: 0\r\nFace list:\r\n"
                           "Face 0: A:0 B:1 C:2\r\n";
    WorkbenchPtr bench = potForEditing(*this, start(BuiltinObject::Teapot));
    uint16_t point = 0;
    int x = 0, y = 0;
    ASSERT_TRUE(anyMarker(*bench, &point, &x, &y));
    send(*bench, EventType::LeftDown, x, y + 30);
    ASSERT_TRUE(bench->bezier.drag.dragging);
    const MeshStamp pot = meshStamp(bench->mesh);
    c.replace(*this, *bench, file);
    ASSERT_FALSE(sameMesh(pot, meshStamp(bench->mesh))) << "the case did not replace the Mesh";
    EXPECT_EQ(buttonState(bench->buttons, kBezierSurface), 1);
    EXPECT_FALSE(bench->bezier.drag.dragging);
    EXPECT_FALSE(bezierIsMesh(*bench));
    const MeshStamp replaced = meshStamp(bench->mesh);
    send(*bench, EventType::MouseMove, x + 10, y + 30);
    send(*bench, EventType::LeftUp, x + 10, y + 30);
    EXPECT_TRUE(sameMesh(replaced, meshStamp(bench->mesh)));
    framePass(*bench);
    int ox = 0, oy = 0;
    EXPECT_FALSE(anyMarker(*bench, &point, &ox, &oy));
    expectAMarkerPixelStartsNothing(*this, *bench, x, y);
    EXPECT_TRUE(sameMesh(replaced, meshStamp(bench->mesh)));
}

INSTANTIATE_TEST_SUITE_P(
    Replacements, BezierReplacedTest,
    ::testing::Values(ReplacementCase{"CurObject", [](EditTest& t, Workbench& b, const std::string&) { t.key(b, 0x71); }},
                      ReplacementCase{"OpenN",
                                      [](EditTest& t, Workbench& b, const std::string& f) {
                                          t.platform.pushDialogAnswer(f);
                                          t.key(b, 'N');
                                      }},
                      ReplacementCase{"AppendM",
                                      [](EditTest& t, Workbench& b, const std::string& f) {
                                          t.platform.pushDialogAnswer(f);
                                          t.key(b, 'M');
                                      }},
                      ReplacementCase{"PipeCalc",
                                      [](EditTest& t, Workbench& b, const std::string&) {
                                          t.key(b, 'P');
                                          t.framePass(b);
                                          t.key(b, 'P');
                                      }},
                      ReplacementCase{"Triangulation",
                                      [](EditTest& t, Workbench& b, const std::string&) { t.key(b, 'T'); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vx
