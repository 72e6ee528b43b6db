/*
 * Routes the window's mouse events to the chunk tools, the editors, the render area and the button
 * panel. A press records what is being dragged in the interaction, view and scroll state, moves
 * update it, and the release commits and clears it, so the handlers rely on arriving in that
 * order. Chunk clicks and the Bezier editor can consume a left press before the other targets see
 * it. A panel button runs only when it is both pressed and released on.
 */
#include "app/mouse.h"

#include <algorithm>

#include "app/bezier_editor.h"
#include "app/commands.h"
#include "app/mesh_edit.h"
#include "app/pipe_editor.h"
#include "app/object_open.h"
#include "app/presentation.h"
#include "meshops/chunks.h"
#include "meshops/derived.h"
#include "panel/next_model_editor.h"
#include "render/overlays.h"
#include "shading/textures.h"

namespace vx {

namespace {

constexpr uint32_t kNoPick = 0xFFFFFFFF;
constexpr int32_t kMouseClampMin = 6;
constexpr int32_t kPanelReach = 430;       // the panel and scroll bar: the last 430 client columns
constexpr int32_t kPressRows = 250;        // a press reaches the visible panel rows
constexpr int32_t kReleaseRows = 450;
constexpr int32_t kEditorBottomGap = 470;  // the editor sits at windowHeight - 470
constexpr int32_t kMaxScrollRows = 200;

// A client position as the window delivers it: two 16-bit values.
struct MousePoint {
    int32_t x, y;     // signed 16-bit
    uint16_t ux, uy;  // the same bits unsigned
};

// Coordinates are cut to 16 bits: -1 is kept as x = -1 and ux = 65535. Area tests use the signed
// pair, packing and drag differences the unsigned one.
MousePoint mousePoint(int x, int y) {
    return {int16_t(x), int16_t(y), uint16_t(x), uint16_t(y)};
}

// The packed form y * 65536 + x of the panel scroll values.
uint32_t packed(const MousePoint& p) { return (uint32_t(p.uy) << 16) | p.ux; }

bool stateIs(const Workbench& bench, uint16_t id, uint8_t state) { return buttonState(bench.buttons, id) == state; }
bool pipeEditing(const Workbench& bench) { return stateIs(bench, kLongPipe, 1); }

uint32_t scrollOffset(const Workbench& bench) {
    const PanelScroll& s = bench.panelScroll;
    return panelScrollOffset(s.start, s.current, s.base);
}

// Within mouseClampMin .. mouseClampMax; a render area too small for both gives the maximum.
int32_t clampToRenderArea(int32_t v, uint16_t clampMax) {
    v = int16_t(v);
    if (v < kMouseClampMin) v = kMouseClampMin;
    if (v > int16_t(clampMax)) v = int16_t(clampMax);
    return v;
}

bool inPanelReach(const Workbench& bench, const MousePoint& p, int32_t rows) {
    // Only the left and bottom limits are tested: in a window 1280 wide, x has to be 850 or more.
    return p.x - int32_t(bench.geometry.windowWidth) >= -kPanelReach && p.y <= rows;
}

PanelButton* buttonUnder(Workbench& bench, const MousePoint& p) {
    const int32_t panelX = p.x - int32_t(bench.geometry.renderWidth);
    // The scroll offset turns a visible row into a panel row, so buttons are found where they are
    // drawn after scrolling.
    const int32_t panelY = p.y + int32_t(scrollOffset(bench));
    return findButtonAt(bench.buttons, panelX, panelY);
}

// The PickBuffer entry under a client position in the render area; nothing outside it.
bool pickUnder(const Workbench& bench, const MousePoint& p, uint32_t* value) {
    const Geometry& g = bench.geometry;
    const int32_t rx = p.x, ry = p.y - 30;
    if (rx < 0 || rx >= g.renderWidth || ry < 0 || ry >= g.renderHeight) return false;
    const size_t index = size_t(ry) * g.renderWidth + size_t(rx);
    if (index >= bench.buffers.pick.capacity()) return false;
    *value = bench.buffers.pick[index];
    return true;
}

// Steps 1 and 2 of a press: a click on a chunk marker deletes or inverts that chunk.
bool chunkClick(Workbench& bench, const MousePoint& p) {
    // Deleting takes precedence when both buttons are in state 1.
    const bool deleting = stateIs(bench, kDeleteChunk, 1);
    const bool inverting = !deleting && stateIs(bench, kInvertChunk, 1);
    if ((!deleting && !inverting) || bench.mesh.chunkCount == 0) return false;
    uint32_t chunk = kNoPick;
    if (!pickUnder(bench, p, &chunk)) return false;
    if (chunk == kNoPick) return false;
    if (deleting) {
        // The chunk has to be changed before the derived data is rebuilt, since the rebuild works
        // from the edited faces.
        deleteChunk(bench.mesh, uint16_t(chunk));
        afterMeshEdit(bench.mesh, derivedSettings(bench), bench.pool, bench.reporter);
    } else {
        invertChunk(bench.mesh, uint16_t(chunk));
        completeMesh(bench);
    }
    return true;
}

void pickNextModelMarker(Workbench& bench, const MousePoint& p) {
    if (!stateIs(bench, kNextModelEdit, 0)) return;
    const int32_t qx = p.x - int32_t(bench.geometry.renderWidth);
    // The editor's top row is at windowHeight - 470: in a window 800 high that is client row 330,
    // so a press at y = 340 gives qy = 10.
    const int32_t qy = p.y - int32_t(bench.geometry.windowHeight) + kEditorBottomGap;
    const int marker = nextModelMarkerAt(bench.nextModelEditor, qx, qy);
    if (marker != 0) bench.interaction.nextModelMarker = uint16_t(marker);
}

// Step 6.1: a press on a corner handle of the triangulation area starts dragging that corner.
void pickAreaCorner(Workbench& bench, const MousePoint& p) {
    const Geometry& g = bench.geometry;
    // Needs x >= 1 and y >= 30, which leftButtonDown checks; smaller values would wrap to a huge
    // index.
    const size_t pixel = size_t(p.y - 30) * g.renderWidth + size_t(p.x - 1);
    const Block<uint8_t>& mask = bench.buffers.areaHandleMask;
    // The first test wins if both bits are set. Drag 1 moves corner2 and drag 2 moves corner1, as
    // mouseMove decodes them.
    if (areaHandleBitSet(mask, areaHandleBit(pixel, 2)))
        bench.interaction.areaCornerDrag = 1;
    else if (areaHandleBitSet(mask, areaHandleBit(pixel, 1)))
        bench.interaction.areaCornerDrag = 2;
}

// Step 7 of a press: mark the button under the mouse, or start scrolling the panel.
void panelPress(Workbench& bench, const MousePoint& p) {
    if (!inPanelReach(bench, p, kPressRows)) return;
    if (PanelButton* b = buttonUnder(bench, p)) {
        markButtonPressed(bench.panel, *b);
        presentPanel(bench);
        return;
    }
    PanelScroll& s = bench.panelScroll;
    // A start of 0 means no scroll is under way. Only a press that misses every button begins one.
    if (s.start == 0) {
        s.start = s.current = packed(p);
        drawAndPresentPanel(bench);
    } else {
        presentPanel(bench);
    }
}

NextModelEditorValues editorValues(const NextModelPlacement& n) {
    NextModelEditorValues v;
    v.offsetX = n.offsetX;
    v.offsetY = n.offsetY;
    v.depth = n.depth;
    v.scale = n.scale;
    // The low half of the rotation is X and the high half Y, matching how moveNextModelMarker
    // packs them.
    v.rotationX = uint16_t(n.rotation & 0xFFFF);
    v.rotationY = uint16_t(n.rotation >> 16);
    return v;
}

void moveNextModelMarker(Workbench& bench, const MousePoint& p) {
    const uint16_t qx = uint16_t(p.x - int32_t(bench.geometry.renderWidth));
    const uint16_t qy = uint16_t(p.y - int32_t(bench.geometry.windowHeight) + kEditorBottomGap);
    NextModelPlacement& n = bench.view.nextModel;
    // The caller lets only markers 1 .. 4 through, so default is marker 4. There qx = 5, qy = 3
    // packs to 3 * 65536 + 5 = 196613.
    switch (bench.interaction.nextModelMarker) {
    case 1: n.offsetX = qx; n.offsetY = qy; break;
    case 2: n.depth = qy; break;
    case 3: n.scale = int16_t(qy); break;
    default: n.rotation = (uint32_t(qy) << 16) | qx; break;
    }
    drawAndPresentNextModelEditor(bench);
}

void scrollPanel(Workbench& bench, const MousePoint& p) {
    PanelScroll& s = bench.panelScroll;
    // The rows are in the high 16 bits: from y = 100 to y = 130 at the same x, with base 0, gives
    // 30. One column further left borrows from the high half and gives 29.
    const int16_t rows = int16_t((packed(p) - s.start + s.base) >> 16);
    // Outside 1 .. 200 current keeps its last accepted value, so the panel stops at the limit and
    // the release commits that position.
    if (rows < 1 || rows > kMaxScrollRows) return;
    s.current = packed(p);
    drawAndPresentPanel(bench);
}

// The pipe's control points while its editor is shown, the Mesh's vertices otherwise.
EditItems editItems(Workbench& bench) { return pipeEditing(bench) ? pipeItems(bench) : meshItems(bench); }

bool anythingPicked(const ViewState& v) { return v.pickedVertex != -1 || v.pickedFace != -1 || v.pickedEdge != -1; }

}  // namespace

void drawAndPresentNextModelEditor(Workbench& bench) {
    if (!bench.nextModelEditor)
        bench.nextModelEditor = Block<uint32_t>::allocate(size_t(kEditorWidth) * kEditorHeight * 4);
    // The block is allocated on first use and then kept; if that fails, nothing is drawn and the
    // next call tries again.
    if (!bench.nextModelEditor) return;
    drawNextModelEditor(bench.nextModelEditor, editorValues(bench.view.nextModel));
    const Geometry& g = bench.geometry;
    bench.platform.present(bench.nextModelEditor.data(), kEditorWidth, kEditorHeight, g.renderWidth,
                           int(g.windowHeight) - kEditorBottomGap);
}

void leftButtonDown(Workbench& bench, int x, int y) {
    const MousePoint p = mousePoint(x, y);
    if (chunkClick(bench, p)) return;
    if (bezierPress(bench, p.x, p.y)) return;
    pickNextModelMarker(bench, p);

    Interaction& in = bench.interaction;
    bool renderArea = true;
    if (!pipeEditing(bench)) {
        if (stateIs(bench, kRotary, 3)) {
            in.rotationDragOrigin[0] = p.ux;
            in.rotationDragOrigin[1] = p.uy;
        }
        // Outside the pipe editor, this one pair of states keeps the press away from both the
        // corner handles and the mesh handles.
        renderArea = !(stateIs(bench, kSetTriangulationArea, 1) && stateIs(bench, kEditMesh, 0));
    }
    const Geometry& g = bench.geometry;
    // x runs from 1 to renderWidth, which keeps pickAreaCorner's x - 1 inside the row; pickPress
    // rejects x == renderWidth itself.
    if (renderArea && 1 <= p.x && p.x <= g.renderWidth && 30 <= p.y && p.y < g.renderHeight + 30) {
        if (stateIs(bench, kSetTriangulationArea, 0))
            pickAreaCorner(bench, p);
        else
            pickPress(bench, p.x, p.y, editItems(bench));
    }
    panelPress(bench, p);
}

bool mouseMove(Workbench& bench, int x, int y) {
    const MousePoint p = mousePoint(x, y);
    Interaction& in = bench.interaction;
    ViewState& view = bench.view;
    // Scrolling does not end the move; the drags below are still handled.
    if (bench.panelScroll.start != 0) scrollPanel(bench, p);
    if (bezierMove(bench, p.x, p.y)) return false;
    if (stateIs(bench, kNextModelEdit, 0) && in.nextModelMarker >= 1 && in.nextModelMarker <= 4) {
        moveNextModelMarker(bench, p);
        return false;
    }
    // A non-zero x origin marks the rotation drag as active, which is why ending it clears only
    // element 0.
    if ((pipeEditing(bench) || stateIs(bench, kRotary, 3)) && in.rotationDragOrigin[0] != 0) {
        // Four pixels make one step, in unsigned 16-bit arithmetic: from origin 100, x = 140 gives
        // 10, while x = 96 wraps to 65532 and gives 16383.
        view.customRotation[0] = uint16_t(uint16_t(p.ux - in.rotationDragOrigin[0]) / 4);
        view.customRotation[1] = uint16_t(uint16_t(p.uy - in.rotationDragOrigin[1]) / 4);
    }
    const Geometry& g = bench.geometry;
    if (in.areaCornerDrag != 0) {
        float* corner = in.areaCornerDrag == 2 ? bench.triangulationArea.corner1 : bench.triangulationArea.corner2;
        corner[0] = float(clampToRenderArea(p.x - 1, g.mouseClampMax[0]));
        corner[1] = float(clampToRenderArea(p.y - 30, g.mouseClampMax[1]));
    }
    if (in.rightDragActive) {
        // Previous minus current, so a move to the right gives a negative dx. The 16-bit cast
        // keeps this right across zero: from -1 (65535) to 2 gives -3.
        const int16_t dx = int16_t(in.rightDragPrevious[0] - p.ux);
        const int16_t dy = int16_t(in.rightDragPrevious[1] - p.uy);
        in.rightDragPrevious[0] = p.ux;
        in.rightDragPrevious[1] = p.uy;
        scrollTexture(bench.textures, dx, dy);
    }
    if (anythingPicked(view)) {
        const RenderPoint d = dragPoint(g, p.x, p.y);
        view.dragPosition[0] = d.x;
        view.dragPosition[1] = d.y;
    }
    return true;
}

void leftButtonUp(Workbench& bench, int x, int y) {
    const MousePoint p = mousePoint(x, y);
    PanelScroll& s = bench.panelScroll;
    if (s.start != 0) {
        // The distance dragged moves into base before start and current are cleared; otherwise the
        // panel would jump back to where the drag began.
        s.base += s.current - s.start;
        s.start = s.current = 0;
    }
    bezierRelease(bench);
    Interaction& in = bench.interaction;
    in.nextModelMarker = 0;
    // In the pipe editor the right button owns the rotation drag, so rightButtonUp ends it
    // instead.
    if (!pipeEditing(bench)) in.rotationDragOrigin[0] = 0;
    in.areaCornerDrag = 0;
    ViewState& view = bench.view;
    if (anythingPicked(view)) {
        // Has to run before the picks are reset to -1, because it reads them to know which points
        // to write.
        pickRelease(bench, p.x, p.y, editItems(bench));
        if (pipeEditing(bench)) bench.pipe.sampling.valid = false;  // the points moved
        view.pickedVertex = view.pickedFace = view.pickedEdge = -1;
        view.dragPosition[0] = view.dragPosition[1] = 0;
        view.dragOrigin[0] = view.dragOrigin[1] = 0;
    }
    if (inPanelReach(bench, p, kReleaseRows)) {
        PanelButton* b = buttonUnder(bench, p);
        // Buttons advance after the pick is written back, so the write uses the edit mode that was
        // set during the drag.
        if (b && b->flag == 1) advanceButton(bench.buttons, *b);
    }
    // Only the button pressed and released on runs: a mark left by a press that was released
    // elsewhere must not make a later release over it run its command.
    for (PanelButton& button : bench.buttons.buttons) button.flag = 0;
    drawAndPresentPanel(bench);
}

void mouseWheel(Workbench& bench, int x, int y, int notches) {
    constexpr int32_t kRowsPerNotch = 20;
    const MousePoint p = mousePoint(x, y);
    PanelScroll& s = bench.panelScroll;
    // The wheel is ignored during a panel drag, whose start and current are still relative to the
    // old base.
    if (notches == 0 || s.start != 0 || !inPanelReach(bench, p, kPressRows)) return;
    const int32_t rows = int16_t(scrollOffset(bench));
    // Without this return, the clamp below would turn a turn upwards at row 0 into a move down to
    // row 1.
    if (rows < 1 && notches < 0) return;  // already at the top
    // At row 190 one notch asks for 210 and gets 200, so base grows by only 10 rows.
    const int32_t wanted = std::clamp(rows + notches * kRowsPerNotch, int32_t(1), kMaxScrollRows);
    if (wanted == rows) return;
    s.base += uint32_t(wanted - rows) << 16;
    drawAndPresentPanel(bench);
}

void rightButtonDown(Workbench& bench, int x, int y) {
    const MousePoint p = mousePoint(x, y);
    Interaction& in = bench.interaction;
    // In the pipe editor a right drag both rotates the view and scrolls the texture, as both drags
    // start here.
    if (pipeEditing(bench)) {
        in.rotationDragOrigin[0] = p.ux;
        in.rotationDragOrigin[1] = p.uy;
    }
    in.rightDragActive = 1;
    in.rightDragPrevious[0] = p.ux;
    in.rightDragPrevious[1] = p.uy;
}

void rightButtonUp(Workbench& bench) {
    bench.interaction.rightDragActive = 0;
    if (pipeEditing(bench)) bench.interaction.rotationDragOrigin[0] = 0;
}

}  // namespace vx
