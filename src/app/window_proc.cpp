#include "app/window_proc.h"

#include "app/commands.h"
#include "app/mesh_export.h"
#include "app/mouse.h"
#include "app/object_open.h"
#include "app/presentation.h"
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

// Keys M and N: another 3DS file into the Mesh, appended as the next model or replacing it.
void openWithKey(Workbench& bench, OpenMode mode) {
    resetMeshAnalysis(bench);
    MeshCounts added = openObjectFile(bench, mode);
    completeMesh(bench);
    bench.mesh.nextModelVertexCount = mode == OpenMode::Append ? added.vertices : 0;
    bench.mesh.nextModelFaceCount = mode == OpenMode::Append ? added.faces : 0;
    drawAndPresentStatistics(bench);
    drawAndPresentPanel(bench);
}

void keyDown(Workbench& bench, uint32_t key, bool control) {
    if (key == kKeyUp) return;
    if (control && key == kKeyExport) {
        exportMeshWithDialog(bench);
        return;
    }
    if (pressKey(bench.panel, bench.buttons, key, panelOffset(bench))) drawAndPresentPanel(bench);
    switch (key) {
    case kKeyAppend: openWithKey(bench, OpenMode::Append); break;
    case kKeyReplace: openWithKey(bench, OpenMode::Replace); break;
    case kKeyTexture: loadRawTextureWithDialog(bench); break;
    case kKeyEscape: bench.platform.postQuit(0); break;
    default: break;
    }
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
    case EventType::KeyDown: keyDown(bench, event.key, event.control); break;
    case EventType::Destroy: bench.platform.postQuit(0); break;
    case EventType::DropFile: openWithKey(bench, OpenMode::Replace); break;  // as N, the dropped file chosen
    case EventType::LeftDown: leftButtonDown(bench, event.x, event.y); break;
    case EventType::LeftUp: leftButtonUp(bench, event.x, event.y); break;
    case EventType::RightDown: rightButtonDown(bench, event.x, event.y); break;
    case EventType::RightUp: rightButtonUp(bench); break;
    case EventType::MouseMove:
        if (!mouseMove(bench, event.x, event.y)) return;  // a marker drag: no command follows
        break;
    }
    runPendingCommand(bench);
}

}  // namespace vx
