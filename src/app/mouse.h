// The mouse in the window: panel presses and scrolling, chunk clicks, the next-model markers, the
// custom rotation, the triangulation-area corners and texture scrolling with the right button.
#pragma once
#include "app/workbench.h"

namespace vx {

// Client positions arrive as two 16-bit values; x and y are taken as signed 16-bit numbers.
void leftButtonDown(Workbench& bench, int x, int y);
// False when the handling of the move ends here and no command may follow (a next-model marker drag).
bool mouseMove(Workbench& bench, int x, int y);
// A release over the button that the press marked advances it, which records its pending command.
void leftButtonUp(Workbench& bench, int x, int y);
void rightButtonDown(Workbench& bench, int x, int y);
void rightButtonUp(Workbench& bench);
// The wheel over the visible panel rows scrolls the panel as a scroll drag would, 20 rows a notch
// (positive: lower rows), kept within the 1 .. 200 rows a drag reaches; not during a drag.
void mouseWheel(Workbench& bench, int x, int y, int notches);

// Redraws the next-model editor from the placement values and presents it at
// (renderWidth, windowHeight - 470).
void drawAndPresentNextModelEditor(Workbench& bench);

}  // namespace vx
