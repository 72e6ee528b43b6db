/*
 * Brings the program up and runs its main loop. startWorkbench fixes the window geometry,
 * allocates the buffers that depend on it, creates the window, loads the first object and then
 * prepares lights, textures and panel. If it returns null, the exit code tells a cancelled dialog
 * from a failure. After that runFramePass repeats until the platform reports a quit; each pass
 * draws, turns the view, presents and handles at most one event, whose effect shows in the next
 * pass.
 */
#include <cstdio>

#include "app/bezier_editor.h"
#include "app/object_open.h"
#include "app/pipe_editor.h"
#include "app/presentation.h"
#include "app/window_proc.h"
#include "app/workbench.h"
#include "model/object_file.h"
#include "render/shading_pass.h"
#include "render/spot_shadow.h"

namespace vx {

namespace {

constexpr const char* kStartupFailed = "Startup failed.";

Geometry startupGeometry(Platform& platform, const AppOptions& options) {
    // Both sizes must be given; otherwise the screen decides. A render area of 640 x 480 gets a
    // window of 1070 x 580.
    if (options.renderWidth > 0 && options.renderHeight > 0) {
        // The window is then exactly as large as the render area needs.
        Geometry g;
        g.windowWidth = uint16_t(options.renderWidth + 430);
        g.windowHeight = uint16_t(options.renderHeight + 100);
        // Has to run before the lines below, which then set the render size to exactly what was
        // asked for.
        deriveRenderSize(g);
        g.renderWidth = uint16_t(options.renderWidth);
        g.renderHeight = uint16_t(options.renderHeight);
        g.screenCentre[0] = g.renderWidth / 2;
        g.screenCentre[1] = g.renderHeight / 2;
        g.mouseClampMax[0] = uint16_t(g.renderWidth - 6);
        g.mouseClampMax[1] = uint16_t(g.renderHeight - 6);
        return g;
    }
    ScreenSize screen = platform.screenSize();
    return geometryForScreen(screen.width, screen.height);
}

// The start-up object: the given path, or the user's choice in the open dialog.
// Cancelled: nothing, and no message. Unreadable: the read-error box.
std::optional<ObjectFile> chooseStartupObject(Workbench& bench, const AppOptions& options, bool* cancelled) {
    // A path from the options skips the dialog.
    std::optional<std::string> path = options.objectPath;
    if (!path) {
        OpenDialogRequest request;
        request.filters = objectFileFilters();
        request.nameBuffer = &bench.fileNameBuffer;
        path = bench.platform.openFileDialog(request);
        if (!path) {
            *cancelled = true;
            return std::nullopt;
        }
    }
    // An unreadable file gives an empty result with cancelled still false, which is how the caller
    // knows to show the message.
    return loadObjectFile(*path);
}

// Lights, the images the shading modes sample, and the panel: the last steps of start-up.
void finishStartup(Workbench& bench) {
    // Comes first because the environment and light sphere maps are built from these lights.
    normalizeLights(bench.lights);
    Textures& t = bench.textures;
    buildEnvironmentMap(t, bench.lights, bench.pool);
    buildLightSphereMap(t, bench.lights, bench.pool);
    buildBumpMap(t, buttonState(bench.buttons, kBumps), bench.random);
    makeStripeTexture(t, bench.pool);
    buildFurLayers(bench.buffers.furLayers, bench.random, bench.pool);
    // The pass is given raw pointers to the texture images, so they must be allocated and should
    // be filled by now.
    bench.shadingPass = makeShadingPass({t.texture.data(), t.bumpMap.data(), t.environmentMap.data(), t.lightSphereMap.data()},
                                        &bench.reporter);
    drawAndPresentPanel(bench);
}

}  // namespace

void WorkbenchDeleter::operator()(Workbench* w) const { delete w; }

WorkbenchPtr startWorkbench(Platform& platform, const AppOptions& options, int* exitCode) {
    WorkbenchPtr bench(new Workbench(platform, options.threads));
    // Banners that workers present reach the window while the main thread waits for them.
    bench->pool.setWaitHook([&platform] { platform.flush(); });
    bench->fixedRenderSize = options.renderWidth > 0;
    bench->geometry = startupGeometry(platform, options);
    const Geometry& g = bench->geometry;
    // The second corner starts near the lower right of the render area, at x = 633 for a width of
    // 640.
    bench->triangulationArea.corner2[0] = float(g.renderWidth - 7);
    bench->triangulationArea.corner2[1] = float(g.renderHeight - 7);
    // Needed before the pipe circle, the bump map and the panel, which take their settings from
    // the button states.
    bench->buttons = makeButtonTable();

    bench->panel = makePanelImages();
    // All of this is allocated before the window exists, so running out of memory shows a message
    // and no empty window.
    if (!allocateWorkBuffers(bench->buffers, g.renderWidth, g.renderHeight) || !bench->panel.panel ||
        !allocateTextures(bench->textures)) {
        platform.messageBox(kStartupFailed, MessageIcon::Error);
        *exitCode = 1;
        return nullptr;
    }
    if (!platform.createWindow("Vexlor", g.windowWidth, g.windowHeight)) {
        platform.messageBox(kStartupFailed, MessageIcon::Error);
        *exitCode = 1;
        return nullptr;
    }
    initPipeCircle(bench->pipe, buttonState(bench->buttons, kPipeSegments));
    bench->view.zoom = initialZoom(g);
    normalizeShadowPlane(bench->lights);

    if (options.builtin == BuiltinObject::Teapot || options.builtin == BuiltinObject::Teacup ||
        options.builtin == BuiltinObject::Teaspoon) {
        // As "bezier sr." pressed to that object; there is no object file to return to.
        const uint8_t state = options.builtin == BuiltinObject::Teapot ? 1 : options.builtin == BuiltinObject::Teacup ? 2 : 3;
        // The choice goes through the button, so the panel shows the same object that
        // runBezierCommand builds.
        setButtonState(bench->buttons, kBezierSurface, state);
        runBezierCommand(*bench);
        finishStartup(*bench);
        return bench;
    }
    if (options.builtin != BuiltinObject::None) {
        // loadChosenObject reads this state back: 1 builds the heart, 2 the tetrahedron.
        setButtonState(bench->buttons, kCurrentObject, options.builtin == BuiltinObject::Heart ? 1 : 2);
        loadChosenObject(*bench);
        finishStartup(*bench);
        return bench;
    }
    bool cancelled = false;
    std::optional<ObjectFile> object = chooseStartupObject(*bench, options, &cancelled);
    if (cancelled) {
        *exitCode = 0;
        return nullptr;
    }
    // The order of the test matters: the Mesh is read only from an object that was loaded.
    if (!object || !readMeshFromObject(*bench, *object)) {
        platform.messageBox(kObjectReadError, MessageIcon::None);
        *exitCode = 1;
        return nullptr;
    }
    // Kept for later reloads. The move waits until the geometry has been read from object.
    bench->currentObject = std::move(*object);
    platform.requestRepaint();
    completeMesh(*bench);
    finishStartup(*bench);
    return bench;
}

bool runFramePass(Workbench& bench, Platform& platform, int* exitCode) {
    const ButtonTable& buttons = bench.buttons;
    // Both states are read once, before the event at the end can change them, so the whole pass
    // follows one setting.
    bool editingMesh = buttonState(buttons, kEditMesh) != 0;
    bool pipeEditing = buttonState(buttons, kLongPipe) == 1;

    // 1. View: the pipe editor or the rendered frame.
    if (pipeEditing)
        drawPipeEditorView(bench);
    else
        renderView(bench);

    // 2. Mesh editing handles; the pipe editor shows the pipe, whose handles are its control points.
    if (editingMesh && !pipeEditing) drawMeshEditHandles(bench);

    // 3. Rotation.
    ViewState& view = bench.view;
    // The button state itself is the angle step: 0 stands still. A full turn has 256 steps, and
    // the mask takes 255 + 1 back to 0.
    int inc = buttonState(buttons, kRunStop);
    auto applyCustomRotation = [&] {
        view.angleY = view.customRotation[1] % 256;
        view.angleX = view.customRotation[0] % 256;
    };
    if (pipeEditing) {
        // In the pipe editor the custom rotation sets X and Y whatever the rotary button says;
        // angleZ keeps its value.
        applyCustomRotation();
    } else {
        // Automatic turning stops while the Mesh is edited, so the handles hold still under the
        // mouse. The custom rotation still applies.
        if (editingMesh) inc = 0;
        switch (buttonState(buttons, kRotary)) {
        case 0: view.angleY = (view.angleY + inc) & 255; break;
        case 1: view.angleX = (view.angleX + inc) & 255; break;
        case 2: view.angleZ = (view.angleZ + inc) & 255; break;
        default: applyCustomRotation(); break;
        }
    }

    // 4. Presentation.
    presentFrame(bench);

    // 5. Pace.
    if (!editingMesh && buttonState(buttons, kSpeed) != 1) platform.sleepMs(3);

    // 6. At most one message.
    if (platform.quitPosted(exitCode)) return false;
    Event event;
    // Further events wait for later passes, so a long queue does not hold up drawing.
    if (platform.pollEvent(event)) {
        handleEvent(bench, event);
        // Handling the event may itself have posted the quit; asking again avoids drawing one more
        // frame.
        if (platform.quitPosted(exitCode)) return false;
    }
    return true;
}

int runApp(Platform& platform, const AppOptions& options) {
    int exitCode = 0;
    WorkbenchPtr bench = startWorkbench(platform, options, &exitCode);
    if (!bench) return exitCode;
    // The body is empty because the pass does all the work, and it stores the exit code when it
    // returns false.
    while (runFramePass(*bench, platform, &exitCode)) {
    }
    return exitCode;
}

}  // namespace vx
