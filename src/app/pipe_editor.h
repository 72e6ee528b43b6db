// The long pipe in the window: its editor view, its four buttons and its control-point picks.
#pragma once
#include "app/mesh_edit.h"
#include "app/workbench.h"

namespace vx {

// The frame-loop view while "Long pipe" is in "edit": the control points projected as the frame
// driver projects the Mesh (the picked one moved by the drag), the curve sampled through them and
// plotted, the control polygon and a handle on every control point (its number in the PickBuffer).
void drawPipeEditorView(Workbench& bench);

// The commands of "Long pipe" (off / edit / calc), "Lp segs cn" and "Lp quality".
void runLongPipeCommand(Workbench& bench);
void runPipeSegmentsCommand(Workbench& bench);
void runPipeQualityCommand(Workbench& bench);

// The control points and their projections, for the picks of the editor view.
EditItems pipeItems(Workbench& bench);

}  // namespace vx
