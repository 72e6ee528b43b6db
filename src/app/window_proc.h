// The window procedure: geometry, repaint, mouse and keys, then the pending command.
#pragma once
#include "app/workbench.h"

namespace vx {

// Handles one window event and then runs the pending button command.
void handleEvent(Workbench& bench, const Event& event);
// Runs the command of bench.buttons.pendingCommand once and clears it.
void runPendingCommand(Workbench& bench);
// Keeps the geometry (and the buffers) in step with a new client size.
void applyClientSize(Workbench& bench, int clientWidth, int clientHeight);

}  // namespace vx
