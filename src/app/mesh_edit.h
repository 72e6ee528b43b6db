// "edit mesh.": picking a vertex, face or edge handle (or a long-pipe control point) with a left
// press and moving it parallel to the screen until the release.
#pragma once
#include "app/workbench.h"

namespace vx {

// The render-area point of a client position, as press, move and release all take it: the frame is
// presented at client (0, 30), clamped to mouseClampMin .. mouseClampMax.
struct RenderPoint {
    uint16_t x, y;
};
RenderPoint dragPoint(const Geometry& geometry, int x, int y);

// The item arrays a press and release work on: the Mesh's vertices and their screen positions, or the
// pipe's control points and theirs.
struct EditItems {
    Float3* model;
    const Float3* projected;
    uint32_t count;
    bool pipe;
};
EditItems meshItems(Workbench& bench);

// A press at client (x, y): the PickBuffer under it names the handle; a drag of that item starts
// with origin and position the press's render-area point. Nothing under it: no drag.
void pickPress(Workbench& bench, int x, int y, const EditItems& items);
// The release at client (x, y): over a handle, the picked items take the model positions of their
// screen positions in the last frame (which hold the drag) through the inverse of the transform
// that placed them; over no handle nothing is written. The caller ends the drag.
void pickRelease(Workbench& bench, int x, int y, const EditItems& items);

}  // namespace vx
