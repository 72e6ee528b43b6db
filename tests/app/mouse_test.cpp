// The window procedure's mouse and key handling, driven by events as the window delivers them.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/app.h"
#include "app/mouse.h"
#include "app/window_proc.h"
#include "app/workbench.h"
#include "model/side_files.h"
#include "panel/next_model_editor.h"
#include "platform/headless/headless_platform.h"
#include "render/overlays.h"
#include "shading/textures.h"
#include "support/support.h"
#include "support/workbench_input.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kGreen = 0x0000FF00;

class MouseTest : public ::testing::Test {
protected:
    // A render area of 200 x 120: the window is 630 x 440, the panel at (200, 0), the editor at
    // (200, -30).
    WorkbenchPtr start(AppOptions o = {}) {
        if (!o.objectPath) o.builtin = BuiltinObject::Tetrahedron;
        if (o.renderWidth == 0) {
            o.renderWidth = 200;
            o.renderHeight = 120;
        }
        o.threads = 2;
        int code = -1;
        WorkbenchPtr bench = startWorkbench(platform, o, &code);
        EXPECT_TRUE(bench);
        return bench;
    }
    void send(Workbench& bench, EventType type, int x = 0, int y = 0) { test::sendPointer(bench, type, x, y); }
    void press(Workbench& b, int x, int y) { send(b, EventType::LeftDown, x, y); }
    void move(Workbench& b, int x, int y) { send(b, EventType::MouseMove, x, y); }
    void release(Workbench& b, int x, int y) { send(b, EventType::LeftUp, x, y); }
    void click(Workbench& b, int x, int y) {
        press(b, x, y);
        release(b, x, y);
    }
    void key(Workbench& bench, uint32_t k) { test::sendKey(bench, k); }
    void framePass(Workbench& bench) {
        int code = 0;
        ASSERT_TRUE(runFramePass(bench, platform, &code));
    }
    // The client position of a panel point with the panel unscrolled.
    static int panelX(const Workbench& b, int x) { return b.geometry.renderWidth + x; }
    uint32_t clientPixel(int x, int y) const { return platform.clientImage()[size_t(y) * platform.clientWidth() + x]; }
    std::vector<uint32_t> panelPixels(const Workbench& b) const {
        return std::vector<uint32_t>(b.panel.panel.data(), b.panel.panel.data() + 400 * 450);
    }

    HeadlessPlatform platform{ScreenSize{1366, 768}};
};

// ---- keys ----

TEST_F(MouseTest, KeyIReachesLpSegsCnOnly) {
    WorkbenchPtr b = start();
    key(*b, 'I');
    EXPECT_EQ(buttonState(b->buttons, kPipeSegments), 3);
    EXPECT_EQ(buttonState(b->buttons, kPipeCurveKind), 0);
    EXPECT_EQ(buttonState(b->buttons, kPipeQuality), 0);
}

TEST_F(MouseTest, AKeyThatMatchesNoButtonLeavesThePanelImageUntouched) {
    WorkbenchPtr b = start();
    press(*b, panelX(*b, 40), 50);  // marks "zoom in" pressed: a redraw would remove the mark
    ASSERT_EQ(findButton(b->buttons, kZoomIn)->flag, 1);
    const std::vector<uint32_t> panel = panelPixels(*b);
    const std::vector<uint32_t> client = platform.clientImage();
    ASSERT_EQ(findButtonByKey(b->buttons, 'G'), nullptr);
    key(*b, 'G');
    EXPECT_EQ(panelPixels(*b), panel);
    EXPECT_EQ(platform.clientImage(), client);
    key(*b, 'O');  // "Draw norm.": the panel is redrawn
    EXPECT_NE(panelPixels(*b), panel);
    EXPECT_EQ(buttonState(b->buttons, kDrawNormals), 1);
}

// ---- panel presses ----

TEST_F(MouseTest, PressOnAButtonAndReleaseElsewhereRunsNothing) {
    WorkbenchPtr b = start();
    const float zoom = b->view.zoom;
    press(*b, panelX(*b, 40), 50);  // "zoom in" (2, 42)-(85, 60)
    // The inset mark at (x1 + 2, y1 + 2) shows on the window.
    EXPECT_EQ(clientPixel(panelX(*b, 4), 44 + 5), kGreen);
    release(*b, 100, 80);  // in the render area
    EXPECT_EQ(b->view.zoom, zoom);
    EXPECT_EQ(buttonState(b->buttons, kZoomIn), 0);
    EXPECT_NE(clientPixel(panelX(*b, 4), 44 + 5), kGreen);  // the redraw removed the mark

    // A later release over that button, pressed elsewhere, runs nothing either.
    press(*b, 100, 80);
    release(*b, panelX(*b, 40), 50);
    EXPECT_EQ(b->view.zoom, zoom);
    EXPECT_EQ(buttonState(b->buttons, kZoomIn), 0);

    // Press on one button, release on another: neither runs.
    press(*b, panelX(*b, 40), 70);  // "zoom out"
    release(*b, panelX(*b, 40), 50);
    EXPECT_EQ(b->view.zoom, zoom);
    EXPECT_EQ(buttonState(b->buttons, kZoomOut), 0);
}

TEST_F(MouseTest, AClickOnAButtonRunsItsCommandEveryTime) {
    WorkbenchPtr b = start();
    float zoom = b->view.zoom;
    for (int i = 0; i < 3; ++i) {
        click(*b, panelX(*b, 40), 50);
        zoom *= kZoomInFactor;
        EXPECT_EQ(b->view.zoom, zoom) << i;
    }
    // A one-shot button (255 states) records its command on every click, also when its hidden state
    // wraps to 0.
    PanelButton* oneShot = findButton(b->buttons, kRemoveDeadFaces);  // (130, 242)-(212, 260)
    oneShot->state = 253;
    for (int expected : {254, 0, 1}) {
        leftButtonDown(*b, panelX(*b, 150), 245);
        leftButtonUp(*b, panelX(*b, 150), 245);
        EXPECT_EQ(b->buttons.pendingCommand, kRemoveDeadFaces);
        EXPECT_EQ(oneShot->state, expected);
        runPendingCommand(*b);
    }
}

TEST_F(MouseTest, AReleaseOverTheScrolledPanelFindsTheButtonUnderIt) {
    WorkbenchPtr b = start();
    b->panelScroll.base = 200u << 16;  // rows 200 .. 449 shown
    // "Show chunk" (130, 302)-(212, 320) is at client row 302 - 200.
    click(*b, panelX(*b, 150), 105);
    EXPECT_EQ(buttonState(b->buttons, kShowChunks), 1);
}

// ---- panel scrolling ----

// Rows of column 5 of the scroll bar that the thumb covers.
std::vector<int> thumbRows(const Workbench& b) {
    std::vector<int> rows;
    for (int y = 0; y < 250; ++y)
        if (b.panel.scrollBar[size_t(y) * 20 + 5] == kGreen) rows.push_back(y);
    return rows;
}

std::vector<int> span(int first, int last) {
    std::vector<int> v;
    for (int y = first; y <= last; ++y) v.push_back(y);
    return v;
}

TEST_F(MouseTest, ScrollDragMovesThePanelWithinOneTo200Rows) {
    WorkbenchPtr b = start();
    const int x = panelX(*b, 360);  // no button in this column
    EXPECT_EQ(thumbRows(*b), span(5, 25));

    press(*b, x, 10);
    EXPECT_NE(b->panelScroll.start, 0u);
    move(*b, x, 110);
    EXPECT_EQ(panelScrollOffset(b->panelScroll.start, b->panelScroll.current, b->panelScroll.base), 100u);
    move(*b, x, 210);  // 200 rows: the most a drag gives
    move(*b, x, 211);  // refused: the offset stays at 200
    release(*b, x, 211);
    EXPECT_EQ(b->panelScroll.start, 0u);
    EXPECT_EQ(b->panelScroll.base, 200u << 16);
    EXPECT_EQ(thumbRows(*b), span(205, 225));
    // The window shows panel rows 200 .. 449 at (renderWidth, 0).
    for (int y = 0; y < 250; y += 7)
        for (int px = 0; px < 400; px += 13)
            ASSERT_EQ(clientPixel(panelX(*b, px), y), b->panel.panel[size_t(y + 200) * 400 + px]) << px << "," << y;

    // Back up: an offset of 0 is refused, 1 is the least.
    press(*b, x, 220);
    move(*b, x, 21);
    move(*b, x, 20);
    move(*b, x, 0);
    release(*b, x, 0);
    EXPECT_EQ(b->panelScroll.base >> 16, 1u);
}

// The wheel over the panel scrolls it as a drag would: 20 rows a notch, within 1 .. 200 rows, the
// window showing the rows; over the render area, or during a drag, it does nothing.
TEST_F(MouseTest, TheWheelOverThePanelScrollsItAsADragWould) {
    WorkbenchPtr b = start();
    auto wheel = [&](int x, int y, int notches) { test::sendWheel(*b, x, y, notches); };
    auto offset = [&] { return panelScrollOffset(b->panelScroll.start, b->panelScroll.current, b->panelScroll.base); };
    const int x = panelX(*b, 40);  // over a button: the wheel scrolls all the same
    wheel(x, 100, -1);
    EXPECT_EQ(offset(), 0u);  // already at the top
    wheel(x, 100, 1);
    EXPECT_EQ(offset(), 20u);
    EXPECT_EQ(thumbRows(*b), span(25, 45));
    wheel(x, 100, 3);
    EXPECT_EQ(offset(), 80u);
    wheel(x, 100, 20);
    EXPECT_EQ(offset(), 200u);
    for (int y = 0; y < 250; y += 7)
        for (int px = 0; px < 400; px += 13)
            ASSERT_EQ(clientPixel(panelX(*b, px), y), b->panel.panel[size_t(y + 200) * 400 + px]) << px << "," << y;
    wheel(x, 100, -20);
    EXPECT_EQ(offset(), 1u);
    wheel(50, 100, 2);  // the render area
    wheel(x, 300, 2);   // below the visible panel rows
    EXPECT_EQ(offset(), 1u);
    // A drag scrolls on; the wheel waits for its release.
    press(*b, panelX(*b, 360), 10);
    wheel(x, 100, 2);
    release(*b, panelX(*b, 360), 10);
    EXPECT_EQ(offset(), 1u);
    wheel(x, 100, 2);
    EXPECT_EQ(offset(), 41u);
}

TEST_F(MouseTest, ADragUpFromTheTopDoesNotScroll) {
    WorkbenchPtr b = start();
    const int x = panelX(*b, 360);
    press(*b, x, 100);
    move(*b, x, 50);
    release(*b, x, 50);
    EXPECT_EQ(b->panelScroll.base, 0u);
    EXPECT_EQ(thumbRows(*b), span(5, 25));
}

TEST_F(MouseTest, APressOnAButtonStartsNoScroll) {
    WorkbenchPtr b = start();
    press(*b, panelX(*b, 40), 50);
    EXPECT_EQ(b->panelScroll.start, 0u);
    move(*b, panelX(*b, 40), 150);
    release(*b, panelX(*b, 40), 150);
    EXPECT_EQ(b->panelScroll.base, 0u);
}

// ---- next-model editor ----

TEST_F(MouseTest, RepaintPresentsTheNextModelEditor) {
    AppOptions o;
    o.builtin = BuiltinObject::Tetrahedron;
    o.renderWidth = 0;  // from the 1366 x 768 screen: editor at (936, 298)
    o.threads = 2;
    int code = -1;
    WorkbenchPtr b = startWorkbench(platform, o, &code);
    ASSERT_TRUE(b);
    send(*b, EventType::Paint);
    const int ex = b->geometry.renderWidth, ey = b->geometry.windowHeight - 470;
    EXPECT_EQ(clientPixel(ex + 195, ey + 200), 0x0000FFFFu);  // marker 1 at (200, 200), tag not shown
    EXPECT_EQ(clientPixel(ex + 200, ey + 200), 0x001F1F1Fu);
    EXPECT_EQ(clientPixel(ex + 392, ey + 5), 0x00FF0F0Fu);  // marker 4 clamped to (395, 5)
}

TEST_F(MouseTest, NextModelMarkersDragTheirValuesAndAreDrawnClamped) {
    WorkbenchPtr b = start();
    setButtonState(b->buttons, kNextModelEdit, 0);
    send(*b, EventType::Paint);
    const int ex = b->geometry.renderWidth, ey = int(b->geometry.windowHeight) - 470;

    press(*b, ex + 100, ey + 100);  // the dark background: no marker
    EXPECT_EQ(b->interaction.nextModelMarker, 0);
    release(*b, ex + 100, ey + 100);

    // Markers 2, 3 and 4 first, so that none covers marker 1 at the clamped corner below.
    struct Drag {
        int marker, fromX, fromY;
    };
    for (Drag d : {Drag{2, 3, 200}, Drag{3, 388, 200}, Drag{4, 393, 5}}) {
        press(*b, ex + d.fromX, ey + d.fromY);
        EXPECT_EQ(b->interaction.nextModelMarker, d.marker);
        move(*b, ex + 120, ey + 80);
        release(*b, ex + 120, ey + 80);
    }
    EXPECT_EQ(b->view.nextModel.depth, 80);
    EXPECT_EQ(b->view.nextModel.scale, 80);
    EXPECT_EQ(b->view.nextModel.rotation, (80u << 16) | 120u);

    press(*b, ex + 197, ey + 201);  // marker 1
    EXPECT_EQ(b->interaction.nextModelMarker, 1);
    move(*b, ex + 300, ey + 150);
    EXPECT_EQ(b->view.nextModel.offsetX, 300);
    EXPECT_EQ(b->view.nextModel.offsetY, 150);
    EXPECT_EQ(nextModelMarkerAt(b->nextModelEditor, 297, 150), 1);
    EXPECT_EQ(clientPixel(ex + 297, ey + 150), 0x0000FFFFu);  // presented at once
    // Past the editor's corner the value follows the mouse; the marker stops at (395, 5).
    move(*b, ex + 450, ey - 20);
    EXPECT_EQ(b->view.nextModel.offsetX, 450);
    EXPECT_EQ(b->view.nextModel.offsetY, uint16_t(-20));
    EXPECT_EQ(nextModelMarkerAt(b->nextModelEditor, 390, 3), 1);
    EXPECT_EQ(nextModelMarkerAt(b->nextModelEditor, 394, 7), 1);
    release(*b, ex + 450, ey - 20);
    EXPECT_EQ(b->interaction.nextModelMarker, 0);
    move(*b, ex + 100, ey + 100);
    EXPECT_EQ(b->view.nextModel.offsetX, 450);
}

TEST_F(MouseTest, MarkersAreNotPickedWhileNextModelEditIsOff) {
    WorkbenchPtr b = start();
    send(*b, EventType::Paint);
    const int ex = b->geometry.renderWidth, ey = int(b->geometry.windowHeight) - 470;
    press(*b, ex + 197, ey + 201);
    EXPECT_EQ(b->interaction.nextModelMarker, 0);
}

// ---- geometry ----

TEST_F(MouseTest, AClientAreaOf300By300GivesTheSmallestWindow) {
    AppOptions o;
    o.builtin = BuiltinObject::Tetrahedron;
    o.threads = 2;
    int code = -1;
    WorkbenchPtr b = startWorkbench(platform, o, &code);
    ASSERT_TRUE(b);
    const float zoom = b->view.zoom;
    Event e;
    e.type = EventType::Resize;
    e.width = 300;
    e.height = 300;
    handleEvent(*b, e);
    const Geometry& g = b->geometry;
    EXPECT_EQ(g.windowWidth, 440);
    EXPECT_EQ(g.windowHeight, 440);
    EXPECT_EQ(g.renderWidth, 8);
    EXPECT_EQ(g.renderHeight, 340);
    EXPECT_EQ(g.mouseClampMax[0], 2);
    EXPECT_EQ(g.mouseClampMax[1], 334);
    EXPECT_EQ(b->triangulationArea.corner2[0], 1.0f);
    EXPECT_EQ(b->triangulationArea.corner2[1], 333.0f);
    EXPECT_EQ(b->view.zoom, zoom);
    // The tiny render area takes frames and mouse input anywhere.
    setButtonState(b->buttons, kSetTriangulationArea, 0);
    framePass(*b);
    for (int y : {-5, 0, 29, 30, 200, 369, 370, 439})
        for (int x : {-3, 0, 1, 8, 9, 10, 200, 439}) {
            click(*b, x, y);
            move(*b, x + 1, y + 1);
        }
    framePass(*b);
}

// ---- custom rotation ----

TEST_F(MouseTest, CustomRotationFollowsTheDragDividedByFour) {
    WorkbenchPtr b = start();
    setButtonState(b->buttons, kRotary, 3);
    press(*b, 100, 80);
    move(*b, 104, 80);
    framePass(*b);
    EXPECT_EQ(b->view.angleX, 1);
    EXPECT_EQ(b->view.angleY, 0);
    move(*b, 103, 88);
    framePass(*b);
    EXPECT_EQ(b->view.angleX, 0);  // 3 div 4
    EXPECT_EQ(b->view.angleY, 2);
    release(*b, 103, 88);
    // After the release the angles stay.
    move(*b, 150, 100);
    framePass(*b);
    EXPECT_EQ(b->view.angleY, 2);

    // A new drag starts again from 0 at its press point; one pixel left is -1 div 4, rounded down.
    press(*b, 100, 80);
    move(*b, 99, 80);
    framePass(*b);
    EXPECT_EQ(b->view.angleX, 255);
    EXPECT_EQ(b->view.angleY, 0);
    release(*b, 99, 80);
}

TEST_F(MouseTest, WithoutCustRotaryAPressStartsNoRotationDrag) {
    WorkbenchPtr b = start();
    press(*b, 100, 80);
    EXPECT_EQ(b->interaction.rotationDragOrigin[0], 0);
    move(*b, 140, 80);
    EXPECT_EQ(b->view.customRotation[0], 0);
}

// ---- triangulation area ----

class AreaCornerTest : public MouseTest {
protected:
    void drawArea(Workbench& b) {
        drawAreaOverlay(b.triangulationArea, b.buffers.frame.data(), b.buffers.areaHandleMask, b.geometry.renderWidth,
                        b.geometry.renderHeight);
    }
};

TEST_F(AreaCornerTest, CornerHandlesAreDraggedWithinTheClampLimits) {
    WorkbenchPtr b = start();
    setButtonState(b->buttons, kSetTriangulationArea, 0);
    drawArea(*b);
    // Corner 1 at (7, 7): its handle covers render columns 4 .. 9; render x is client x - 1.
    press(*b, 4 + 1, 9 + 30);
    EXPECT_EQ(b->interaction.areaCornerDrag, 2);
    move(*b, 51, 70);
    EXPECT_EQ(b->triangulationArea.corner1[0], 50.0f);
    EXPECT_EQ(b->triangulationArea.corner1[1], 40.0f);
    move(*b, -40, 0);
    EXPECT_EQ(b->triangulationArea.corner1[0], 6.0f);
    EXPECT_EQ(b->triangulationArea.corner1[1], 6.0f);
    move(*b, 500, 500);
    EXPECT_EQ(b->triangulationArea.corner1[0], 194.0f);  // mouseClampMax
    EXPECT_EQ(b->triangulationArea.corner1[1], 114.0f);
    release(*b, 500, 500);
    EXPECT_EQ(b->interaction.areaCornerDrag, 0);
    move(*b, 60, 60);
    EXPECT_EQ(b->triangulationArea.corner1[0], 194.0f);

    // Corner 2 at (193, 113).
    b->triangulationArea.corner1[0] = b->triangulationArea.corner1[1] = 7.0f;
    drawArea(*b);
    press(*b, 195 + 1, 112 + 30);
    EXPECT_EQ(b->interaction.areaCornerDrag, 1);
    move(*b, 101, 90);
    release(*b, 101, 90);
    EXPECT_EQ(b->triangulationArea.corner2[0], 100.0f);
    EXPECT_EQ(b->triangulationArea.corner2[1], 60.0f);
    EXPECT_EQ(b->triangulationArea.corner1[0], 7.0f);
}

TEST_F(AreaCornerTest, NoCornerIsPickedWhileSetTAreaIsOffOrBesideTheHandles) {
    WorkbenchPtr b = start();
    setButtonState(b->buttons, kSetTriangulationArea, 0);
    drawArea(*b);
    press(*b, 10 + 1, 9 + 30);  // just right of corner 1's handle
    EXPECT_EQ(b->interaction.areaCornerDrag, 0);
    release(*b, 11, 39);
    setButtonState(b->buttons, kSetTriangulationArea, 1);
    press(*b, 5, 39);
    EXPECT_EQ(b->interaction.areaCornerDrag, 0);
}

// ---- right drag ----

TEST_F(MouseTest, RightDragScrollsTheTextureByEachStep) {
    WorkbenchPtr b = start();
    Textures reference;
    ASSERT_TRUE(allocateTextures(reference));
    std::memcpy(reference.texture.data(), b->textures.texture.data(), kMapTexels * 4);
    send(*b, EventType::RightDown, 100, 80);
    move(*b, 103, 78);
    move(*b, 101, 85);
    send(*b, EventType::RightUp, 101, 85);
    move(*b, 150, 150);  // no longer held
    scrollTexture(reference, -3, 2);
    scrollTexture(reference, 2, -7);
    EXPECT_EQ(std::memcmp(reference.texture.data(), b->textures.texture.data(), kMapTexels * 4), 0);
}

// ---- chunk clicks ----

// Two separate triangles, one chunk each.
std::string writeTwoChunks(const fs::path& dir) {
    Float3 v[6] = {{-1, -1, 0}, {-0.2f, -1, 0}, {-0.6f, 1, 0}, {0.2f, -1, 0}, {1, -1, 0}, {0.6f, 1, 0}};
    Face f[2] = {{0, 1, 2}, {3, 4, 5}};
    std::vector<uint8_t> bytes = encode3dsFile(v, 6, f, 2);
    fs::path path = dir / "two.3ds";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path.string();
}

class ChunkClickTest : public MouseTest {
protected:
    // A render pixel whose PickBuffer entry is the chunk; false when none.
    static bool findPick(const Workbench& b, uint32_t chunk, int* x, int* y) {
        for (int py = 0; py < b.geometry.renderHeight; ++py)
            for (int px = 0; px < b.geometry.renderWidth; ++px)
                if (b.buffers.pick[size_t(py) * b.geometry.renderWidth + px] == chunk) {
                    *x = px;
                    *y = py;
                    return true;
                }
        return false;
    }
    test::ScratchDir scratch{"vexlor_mouse"};
    const fs::path& dir = scratch.path();
};

struct ChunkClickCase {
    const char* name;
    uint16_t button;
    uint32_t faces, chunks;
    Face first;  // face 0 afterwards
};

class ChunkClickByButtonTest : public ChunkClickTest, public ::testing::WithParamInterface<ChunkClickCase> {};

TEST_P(ChunkClickByButtonTest, AClickOnAChunkMarkerActsOnThatChunk) {
    const ChunkClickCase& c = GetParam();
    AppOptions o;
    o.objectPath = writeTwoChunks(dir);
    WorkbenchPtr b = start(o);
    ASSERT_EQ(b->mesh.chunkCount, 2u);
    setButtonState(b->buttons, kShowChunks, 1);
    framePass(*b);
    int x = 0, y = 0;
    ASSERT_TRUE(findPick(*b, 1, &x, &y));
    setButtonState(b->buttons, c.button, 1);
    click(*b, x, y + 30);
    EXPECT_EQ(b->mesh.faceCount, c.faces);
    EXPECT_EQ(b->mesh.chunkCount, c.chunks);
    const Face& f = b->mesh.faces[0];
    EXPECT_EQ(f.a, c.first.a);
    EXPECT_EQ(f.b, c.first.b);
    EXPECT_EQ(f.c, c.first.c);
}

// Deleting chunk 1 leaves the other triangle (its vertices keep their numbers); inverting it
// reverses the winding of its face.
INSTANTIATE_TEST_SUITE_P(Buttons, ChunkClickByButtonTest,
                         ::testing::Values(ChunkClickCase{"delete", kDeleteChunk, 1, 1, {3, 4, 5}},
                                           ChunkClickCase{"invert", kInvertChunk, 2, 2, {1, 0, 2}}),
                         [](const ::testing::TestParamInfo<ChunkClickCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ChunkClickTest, AClickBesideTheMarkersChangesNothing) {
    AppOptions o;
    o.objectPath = writeTwoChunks(dir);
    WorkbenchPtr b = start(o);
    setButtonState(b->buttons, kShowChunks, 1);
    framePass(*b);
    setButtonState(b->buttons, kDeleteChunk, 1);
    int x = 0, y = 0;
    ASSERT_TRUE(findPick(*b, 0xFFFFFFFF, &x, &y));
    click(*b, x, y + 30);
    click(*b, 250, 200);  // outside the render area
    EXPECT_EQ(b->mesh.faceCount, 2u);
    EXPECT_EQ(b->mesh.chunkCount, 2u);
}

}  // namespace
}  // namespace vx
