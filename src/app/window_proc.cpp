#include "app/window_proc.h"

#include "app/bezier_editor.h"
#include "app/commands.h"
#include "app/mesh_export.h"
#include "app/mouse.h"
#include "app/object_open.h"
#include "app/presentation.h"
#include "app/undo.h"
#include "base/fill.h"
#include "meshops/chunks.h"

namespace vx {

namespace {

constexpr uint32_t kKeyUp = 0x26, kKeyEscape = 0x1B;
constexpr uint32_t kKeyAppend = 'M', kKeyReplace = 'N', kKeyTexture = 'X';
// With Ctrl held: no button's hot key is a Ctrl combination.
constexpr uint32_t kKeyExport = 'S';

uint32_t panelOffset(const Workbench& bench) {
    const PanelScroll& s = bench.panelScroll;
    return panelScrollOffset(s.start, s.current, s.base);
}

void fillWholeClient(Workbench& bench) {
    bench.platform.fillBackground(0, 0, bench.geometry.windowWidth, bench.geometry.windowHeight);
}

void repaint(Workbench& bench) {
    fillWholeClient(bench);
    drawAndPresentPanel(bench);
    const Geometry& g = bench.geometry;
    bench.platform.present(bench.buffers.frame.data(), g.renderWidth, g.renderHeight, 0, 30);
    drawAndPresentStatistics(bench);
    drawAndPresentNextModelEditor(bench);
}

// Keys M and N: another object file into the Mesh, appended as the next model or replacing it. A
// file that does not open leaves everything as it was (its message has been shown); a cancelled
// dialog still rebuilds the chunks and derived data, and drops the next model.
void openAndComplete(Workbench& bench, OpenMode mode, const std::string* path) {
    OpenResult r = path ? openObjectPath(bench, *path, mode) : openObjectFile(bench, mode);
    if (!r.cancelled && !r.opened) {
        drawAndPresentPanel(bench);
        return;
    }
    resetMeshAnalysis(bench);
    completeMesh(bench);
    bench.mesh.nextModelVertexCount = mode == OpenMode::Append ? r.added.vertices : 0;
    bench.mesh.nextModelFaceCount = mode == OpenMode::Append ? r.added.faces : 0;
    drawAndPresentStatistics(bench);
    drawAndPresentPanel(bench);
}

// One undo step, the current object file with it.
void openWithKey(Workbench& bench, OpenMode mode, const std::string* path = nullptr) {
    beginMeshStep(bench, mode == OpenMode::Append ? "append" : "open", true);
    openAndComplete(bench, mode, path);
    endMeshStep(bench);
}

// Ctrl+S exports, Ctrl+Z undoes, Ctrl+Y and Ctrl+Shift+Z redo; other keys with Ctrl do nothing.
void controlKey(Workbench& bench, uint32_t key, bool shift) {
    if (key == kKeyExport)
        exportMeshWithDialog(bench);
    else if (key == 'Z' && !shift)
        undoLastStep(bench);
    else if (key == 'Y' || key == 'Z')
        redoLastStep(bench);
}

void keyDown(Workbench& bench, uint32_t key, bool control, bool shift) {
    if (key == kKeyUp) return;
    if (control) {
        controlKey(bench, key, shift);
        return;
    }
    if (pressKey(bench.panel, bench.buttons, key, panelOffset(bench))) drawAndPresentPanel(bench);
    switch (key) {
    case kKeyAppend: openWithKey(bench, OpenMode::Append); break;
    case kKeyReplace: openWithKey(bench, OpenMode::Replace); break;
    case kKeyTexture:
        loadRawTextureWithDialog(bench);
        drawAndPresentPanel(bench);  // the panel as it is, over whatever the dialog left
        break;
    case kKeyEscape: bench.platform.postQuit(0); break;
    default: break;
    }
}

// A press in the render area that may change the Mesh (a chunk click, a pick or a Bezier marker
// drag, whose release stores the edit) begins one undo step; the release ends it.
void beginPointerStep(Workbench& bench, int x, int y) {
    UndoHistory& h = bench.undo;
    if (h.pointerStepOpen) {  // a release that never came
        h.pointerStepOpen = false;
        endMeshStep(bench);
    }
    const ButtonTable& b = bench.buttons;
    const bool editing = buttonState(b, kEditMesh) != 0 || buttonState(b, kBezierEdit) == 0 ||
                         buttonState(b, kDeleteChunk) == 1 || buttonState(b, kInvertChunk) == 1;
    const Geometry& g = bench.geometry;
    const int16_t px = int16_t(x), py = int16_t(y);
    if (!editing || px < 0 || px > g.renderWidth || py < 30 || py >= g.renderHeight + 30) return;
    h.pointerStepOpen = true;
    beginMeshStep(bench, "edit");
}

void endPointerStep(Workbench& bench) {
    if (!bench.undo.pointerStepOpen) return;
    bench.undo.pointerStepOpen = false;
    endMeshStep(bench);
}

}  // namespace

void applyClientSize(Workbench& bench, int clientWidth, int clientHeight) {
    if (bench.fixedRenderSize) return;
    Geometry g = geometryForClient(clientWidth, clientHeight);
    // A window larger than the buffers were made for gets larger buffers; if that fails, the render
    // area stays within what the buffers hold.
    if (!ensureWorkBuffers(bench.buffers, g.renderWidth, g.renderHeight)) {
        bench.reporter.reportFailure(kMemoryFail);
        return;
    }
    bench.geometry = g;
    bench.triangulationArea.corner2[0] = float(g.renderWidth - 7);
    bench.triangulationArea.corner2[1] = float(g.renderHeight - 7);
    fillWholeClient(bench);
}

void handleEvent(Workbench& bench, const Event& event) {
    switch (event.type) {
    case EventType::Resize: applyClientSize(bench, event.width, event.height); break;
    case EventType::Paint: repaint(bench); break;
    case EventType::KeyDown: keyDown(bench, event.key, event.control, event.shift); break;
    case EventType::Destroy: bench.platform.postQuit(0); break;
    case EventType::DropFile: openWithKey(bench, OpenMode::Replace); break;  // as N, the dropped file chosen
    case EventType::LeftDown:
        beginPointerStep(bench, event.x, event.y);
        leftButtonDown(bench, event.x, event.y);
        break;
    case EventType::LeftUp:
        leftButtonUp(bench, event.x, event.y);
        endPointerStep(bench);
        break;
    case EventType::RightDown: rightButtonDown(bench, event.x, event.y); break;
    case EventType::RightUp: rightButtonUp(bench); break;
    case EventType::Wheel: mouseWheel(bench, event.x, event.y, event.wheel); break;
    case EventType::MouseMove:
        if (!mouseMove(bench, event.x, event.y)) return;  // a marker drag: no command follows
        break;
    }
    runPendingCommand(bench);
    // Keys, drops and undo replace the Mesh outside the command table too.
    forgetReplacedBezier(bench);
}

}  // namespace vx
