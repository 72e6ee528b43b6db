// Drawing and presenting the overlay images of the window.
#pragma once
#include <string>

#include "app/workbench.h"

namespace vx {

// The 36 characters of the mode name of a draw mode.
const char* modeName(int drawMode);
// Redraws the panel and the scroll bar and presents both.
void drawAndPresentPanel(Workbench& bench);
// Presents the visible 250 panel rows at (renderWidth, 0) without redrawing.
void presentPanel(Workbench& bench);
// Redraws the statistics image and presents it at (renderWidth, 252).
void drawAndPresentStatistics(Workbench& bench);
// Presents the frame buffer, the panel rows, the scroll bar and the mode name: one pass's presentation.
void presentFrame(Workbench& bench);
// The view positions of the current Mesh as a frame places them (rotation, zoom, drag preview,
// screen centre), without drawing: for what reads them before any frame has run.
void placeViewVertices(Workbench& bench);
// Shows a short text in the banner strip for a few seconds.
void showNotice(Workbench& bench, std::string text);
// "WHAT in FOLDER" for the banner after a save: within its 61 characters (a long folder keeps its
// end), characters it cannot draw shown as '?'.
std::string savedNotice(const std::string& what, const std::string& folder);
// The frame-loop view: the frame (unless ray-cast shadows hold the last one), then the statistics.
void renderView(Workbench& bench);
// The PickBuffer cleared to 0xFFFFFFFF, then the handles of the "edit mesh." state over the frame.
void drawMeshEditHandles(Workbench& bench);

}  // namespace vx
