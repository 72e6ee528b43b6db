// Undo and redo of everything that changes the Mesh: a copy of the whole Mesh (every block with its
// size, every count), the button states and, for the opens, the current object file, taken before
// the change and kept while it fits the memory budget.
#pragma once
#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "model/mesh.h"
#include "model/object_file.h"
#include "panel/buttons.h"

namespace vx {

struct Workbench;

using ButtonStates = std::array<uint8_t, kButtonCount>;
ButtonStates buttonStates(const ButtonTable& table);

// The commands of the button table that change the Mesh or what is derived from it (texture
// coordinates included), built or not: the one list every undo step of a command comes from.
// Analysis toggles ("Ma Coll Ed", "Srch Chunk", "Mark in vr") are not steps: their results go back
// and forth with the Mesh of the steps around them, and so do their buttons.
bool changesMesh(uint16_t id);

// A state to go back (or forward) to.
struct MeshSnapshot {
    Mesh mesh;
    ButtonStates states{};
    std::optional<ObjectFile> object;  // only the opens replace the current object file
    // The Bezier objects' point tables, which finished drags change, and whether the Mesh was the
    // shown one's surface.
    std::vector<Float3> bezierPoints[3];
    uint8_t bezierShown = 0;
    bool bezierOnScreen = false;
    size_t bytes = 0;
};

struct UndoStep {
    MeshSnapshot state;
    std::bitset<kButtonCount> restores;  // the buttons whose states it puts back
    std::string name;                    // shown in the banner: "Rm dead tr", "open", ...
};

// A quarter of the physical memory (64 MB when it cannot be found out).
size_t defaultUndoBudget();

struct UndoHistory {
    std::deque<UndoStep> undo, redo;  // newest last
    size_t bytes = 0;                 // held by both lists
    size_t budget = defaultUndoBudget();
    // The step being recorded: the state before it, taken when it began.
    std::optional<MeshSnapshot> pending;
    bool pendingNotKept = false;  // it began, but its state could not be kept
    std::string pendingName;
    int pendingButton = -1;        // the table index of the command's own button, or -1
    int depth = 0;                 // nested begins record one step
    bool pointerStepOpen = false;  // a left press in the render area began one; the release ends it
};

inline constexpr size_t kMaxUndoSteps = 64;
inline constexpr const char* kStepNotKept = "Undo: no memory to keep this step";

// Around a change of the Mesh: begin takes the state (keepObject: with the current object file),
// end keeps it as an undo step when anything changed and drops the redo steps. A step that cannot
// be kept says so in the banner; the change itself goes on.
void beginMeshStep(Workbench& bench, const char* name, bool keepObject = false);
void endMeshStep(Workbench& bench);
// The command of a button whose state was just advanced: the step goes back to the state before
// the advance as well.
void beginCommandStep(Workbench& bench, uint16_t id);

// Ctrl+Z and Ctrl+Y / Ctrl+Shift+Z, the batch steps `undo` and `redo`. False when there was none.
bool undoLastStep(Workbench& bench);
bool redoLastStep(Workbench& bench);

}  // namespace vx
