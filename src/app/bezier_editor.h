// "bezier sr." and "b.der.edit": building the teaset objects and dragging their control points.
#pragma once
#include "app/workbench.h"

namespace vx {

// The command of "bezier sr.": states 1..3 build the teapot, teacup or teaspoon; state 0 loads the
// object "cur object" chooses. The analysis is reset first in every state.
void runBezierCommand(Workbench& bench);

// True while the Mesh is the object that "bezier sr." shows (no other command replaced it since).
bool bezierIsMesh(const Workbench& bench);
// True while, besides, the frame shows it (not the pipe editor): only then are there markers.
bool bezierOnScreen(const Workbench& bench);
// After a message or command: a Mesh that something else replaced is no longer the Bezier
// object, so its markers and drags are gone for good.
void forgetReplacedBezier(Workbench& bench);

// The marker under a client position: the pixel must be the marker colour, the Bezier object must
// be on screen with "b.der.edit" on, and the PickBuffer must hold a point number of its table
// (from 1; 0 is where no marker was drawn). False otherwise.
bool pickMarker(const Workbench& bench, int x, int y, uint16_t* point);
// A left press: starts a drag when a marker lies under it; true then (the press handling ends).
bool bezierPress(Workbench& bench, int x, int y);
// A move while dragging: the surface is rebuilt with the point displaced. True when the move was
// taken by the drag (no other handling follows).
bool bezierMove(Workbench& bench, int x, int y);
// The release: the dragged point is stored in the table and the drag ends.
void bezierRelease(Workbench& bench);
// Where the dragged point lies in model space now: the inverse view matrix applied to its screen
// position moved by the cursor's travel since the press.
Float3 draggedBezierPoint(const Workbench& bench);

}  // namespace vx
