/*
 * Turns the surface button's state into a mesh and lets the mouse reshape it through its control
 * points. A build records which object is shown and a stamp of the resulting mesh; picking, moving
 * and releasing rely on that pair to tell whether the mesh is still this surface. A drag runs
 * press, moves, release: the moves rebuild from a displaced copy of one point, and the point table
 * changes only at the release.
 */
#include "app/bezier_editor.h"

#include "app/commands.h"
#include "app/object_open.h"
#include "app/presentation.h"

namespace vx {

namespace {

constexpr uint32_t kMarkerColour = 0x00FFFF00;

BezierObject* shownObject(Workbench& bench) {
    const uint8_t s = bench.bezier.shown;
    return s >= 1 && s <= 3 ? &bench.bezier.objects[s - 1] : nullptr;
}

void endDrag(BezierState& b) { b.drag = BezierDrag{}; }

}  // namespace

void runBezierCommand(Workbench& bench) {
    BezierState& b = bench.bezier;
    resetMeshAnalysis(bench);
    endDrag(b);
    // Cleared before the build, so a failed build or a loaded object leaves no surface marked as
    // shown.
    b.shown = 0;
    const uint8_t state = buttonState(bench.buttons, kBezierSurface);
    if (state < 1 || state > 3) {
        loadChosenObject(bench);
        return;
    }
    if (!buildBezierSurface(bench.mesh, b.objects[state - 1], b.gathered, derivedSettings(bench), bench.pool,
                            bench.reporter))
        return;
    b.shown = state;
    b.stamp = meshStamp(bench.mesh);
}

bool bezierIsMesh(const Workbench& bench) {
    const BezierState& b = bench.bezier;
    return b.shown >= 1 && b.shown <= 3 && buttonState(bench.buttons, kBezierSurface) == b.shown &&
           sameMesh(b.stamp, meshStamp(bench.mesh));
}

bool bezierOnScreen(const Workbench& bench) {
    // The pipe editor shows the pipe instead, with handles of its own in the PickBuffer.
    return bezierIsMesh(bench) && buttonState(bench.buttons, kLongPipe) != 1;
}

void forgetReplacedBezier(Workbench& bench) {
    BezierState& b = bench.bezier;
    if (b.shown == 0 || bezierIsMesh(bench)) return;
    b.shown = 0;
    b.stamp = MeshStamp{};
    endDrag(b);
}

bool pickMarker(const Workbench& bench, int x, int y, uint16_t* point) {
    if (!bezierOnScreen(bench) || buttonState(bench.buttons, kBezierEdit) != 0) return false;
    const Geometry& g = bench.geometry;
    // The render area starts 30 rows below the client top. With a render width of 160, client
    // position (5, 32) is pixel 2 * 160 + 5 = 325.
    if (x < 0 || x >= g.renderWidth || y < 30 || y >= g.renderHeight + 30) return false;
    const size_t pixel = size_t(y - 30) * g.renderWidth + size_t(x);
    if (pixel >= bench.buffers.frame.capacity() || pixel >= bench.buffers.pick.capacity()) return false;
    if (bench.buffers.frame[pixel] != kMarkerColour) return false;
    const uint32_t id = bench.buffers.pick[pixel];
    const size_t points = bench.bezier.objects[bench.bezier.shown - 1].points.size();
    // Point numbers start at 1, so the table index is id - 1; the bound also rejects the empty
    // value 0xFFFFFFFF.
    if (id == 0 || id > points) return false;
    *point = uint16_t(id);
    return true;
}

bool bezierPress(Workbench& bench, int x, int y) {
    BezierDrag& d = bench.bezier.drag;
    if (buttonState(bench.buttons, kBezierEdit) != 0 || d.dragging) return false;
    uint16_t point = 0;
    if (!pickMarker(bench, x, y, &point)) return false;
    d.dragging = true;
    d.point = point;
    d.press[0] = d.current[0] = int16_t(x);
    d.press[1] = d.current[1] = int16_t(y);
    return true;
}

// Needs a shown object and a point number from 1, since both index without a check.
Float3 draggedBezierPoint(const Workbench& bench) {
    const BezierState& b = bench.bezier;
    const BezierObject& object = b.objects[b.shown - 1];
    const Float3 model = object.points[b.drag.point - 1];
    const Mat3& m = bench.view.viewMatrix;
    const float cx = float(bench.geometry.screenCentre[0]), cy = float(bench.geometry.screenCentre[1]);
    Float3 s = transformPoint(m, model);
    s.x += cx;
    s.y += cy;
    const float dx = float(int32_t(b.drag.current[0]) - int32_t(b.drag.press[0]));
    const float dy = float(int32_t(b.drag.current[1]) - int32_t(b.drag.press[1]));
    // Depth stays as it was, so the point moves parallel to the screen: a press at x 100 and a
    // cursor at 112 shift it by 12 pixels.
    const Float3 moved{s.x + dx - cx, s.y + dy - cy, s.z};
    return transformPoint(inverse3(m), moved);
}

bool bezierMove(Workbench& bench, int x, int y) {
    BezierState& b = bench.bezier;
    // A move arriving during a rebuild is refused, so rebuilds never nest.
    if (buttonState(bench.buttons, kBezierEdit) != 0 || !b.drag.dragging || b.drag.rebuilding) return false;
    if (!bezierOnScreen(bench)) {
        endDrag(b);
        return false;
    }
    b.drag.rebuilding = true;
    b.drag.current[0] = int16_t(x);
    b.drag.current[1] = int16_t(y);
    // A rebuild makes a new surface, so the analysis of the old one goes, as with a full build.
    resetMeshAnalysis(bench);
    // The table still holds the point as it was at the press, so successive moves don't add up.
    const DisplacedPoint displaced{b.drag.point, draggedBezierPoint(bench)};
    rebuildBezierSurface(bench.mesh, *shownObject(bench), displaced, b.gathered, derivedSettings(bench), bench.pool,
                         bench.reporter);
    // Without a fresh stamp the next check could take the rebuilt mesh for a replaced one.
    b.stamp = meshStamp(bench.mesh);
    b.drag.rebuilding = false;
    return true;
}

void bezierRelease(Workbench& bench) {
    BezierState& b = bench.bezier;
    if (!b.drag.dragging) return;
    // Uses the last move's position; if the surface has left the screen, the displacement is
    // discarded.
    if (bezierOnScreen(bench)) shownObject(bench)->points[b.drag.point - 1] = draggedBezierPoint(bench);
    endDrag(b);
}

}  // namespace vx
