// The command table: what each button id runs once its state has advanced.
#pragma once
#include "app/workbench.h"
#include "meshops/derived.h"

namespace vx {

// Drops the analysis results (inside-vertex marks, chunk ids, collided edges) and turns their
// buttons off, before the Mesh is replaced or edited.
// Every command that changes the faces calls it (or has it called: runPendingCommand drops the
// collided edges by itself after any command that changed a face).
void resetMeshAnalysis(Workbench& bench);
// The collided-edge part: the bits released, the count 0, "Ma Coll Ed" off.
void dropCollidedEdgeAnalysis(Workbench& bench);
// The settings the derived-data rebuild reads from the buttons.
DerivedSettings derivedSettings(const Workbench& bench);
// Key X: a 512 x 512 RAW texture chosen in the open dialog; a file that is not one shows the message.
void loadRawTextureWithDialog(Workbench& bench);

}  // namespace vx
