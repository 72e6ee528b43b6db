// All state of the program in one value: the records each subsystem owns.
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "app/app.h"
#include "app/undo.h"
#include "base/random.h"
#include "base/report.h"
#include "base/worker_pool.h"
#include "model/mesh.h"
#include "model/object_file.h"
#include "panel/buttons.h"
#include "panel/panel_image.h"
#include "procedural/bezier.h"
#include "procedural/pipe.h"
#include "render/frame.h"
#include "render/lights.h"
#include "render/overlays.h"  // TriangulationArea
#include "render/spot_shadow.h"
#include "render/view.h"
#include "render/work_buffers.h"
#include "shading/textures.h"
#include "platform/platform.h"

namespace vx {

// Shows operations' progress in the banner and their failures in a message box.
class WorkbenchReporter final : public Reporter {
public:
    WorkbenchReporter(Platform& platform, const Geometry& geometry);
    void showProgress(const char* text) override;
    void clearProgress() override;
    void reportFailure(const char* text) override;

private:
    Platform& platform_;
    const Geometry& geometry_;
    std::mutex mutex_;  // the banner image is shared by worker threads
    Block<uint32_t> banner_;
};

// Panel scrolling: mouse positions packed as y * 65536 + x and their accumulated difference.
struct PanelScroll {
    uint32_t start = 0, current = 0, base = 0;
};

// Mouse interaction between messages.
struct Interaction {
    uint16_t rotationDragOrigin[2] = {0, 0};  // x of 0: no drag
    uint8_t areaCornerDrag = 0;
    uint8_t rightDragActive = 0;
    uint16_t rightDragPrevious[2] = {0, 0};
    uint16_t nextModelMarker = 0;
};

// Displacement settings of "set t. col" and "dsp factor", read by the displacement operation.
struct DisplacementSettings {
    uint32_t keyColour = 0x00FFFFFF;
    uint32_t divisor = 5800;
};

// A short message in the banner strip after a command (what a save wrote, what undo did), shown in
// every pass until it expires.
struct Notice {
    std::string text;
    std::chrono::steady_clock::time_point until;
    bool shown = false;  // the strip still holds it and must be cleared when it expires
};

struct Workbench {
    Workbench(Platform& p, unsigned threads) : platform(p), pool(threads), reporter(p, geometry) {}

    Platform& platform;
    Geometry geometry;
    WorkerPool pool;
    WorkbenchReporter reporter;

    WorkBuffers buffers;
    ViewState view;
    ButtonTable buttons;
    PanelImages panel;
    Block<uint32_t> statistics;        // StatisticsImage
    Block<uint32_t> nextModelEditor;   // NextModelEditorImage
    PanelScroll panelScroll;
    LightState lights;
    Textures textures;
    ShadingPass shadingPass;  // made once: it keeps its scratch blocks from frame to frame
    ShadowScratch shadowScratch;  // the spot-light pass's blocks, kept from frame to frame
    RandomState random;
    Mesh mesh;
    BezierState bezier = makeBezierState();
    PipeState pipe;
    ObjectFile currentObject;
    std::string fileNameBuffer;     // shared by the object open dialogs, keeps the last name
    std::string textureNameBuffer;  // the texture dialog's last name
    TriangulationArea triangulationArea;
    Interaction interaction;
    DisplacementSettings displacement;
    bool fixedRenderSize = false;  // the render size was set directly, not from the window
    // The view arrays hold the positions of the current Mesh placed by a frame; false after the Mesh
    // changed, until the next frame (a save first places it then).
    bool viewPlaced = false;
    Notice notice;
    UndoHistory undo;
};

}  // namespace vx
