/*
 * Draws the window's images into memory and hands them to the platform at their places. Drawing
 * and presenting are kept apart, so a frame can show the panel again without redrawing it. In a
 * frame pass renderView fills the frame buffer, drawMeshEditHandles may paint over it, and
 * presentFrame shows the result. The mode name, progress texts and notices share the strip above
 * the render area, where the one drawn last covers the others.
 */
#include "app/presentation.h"

#include <algorithm>

#include "app/bezier_editor.h"
#include "base/fill.h"
#include "panel/statistics.h"
#include "render/frame.h"
#include "render/overlays.h"

namespace vx {

namespace {

// The 36-character mode names, indexed by the draw mode.
constexpr const char* kModeNames[23] = {
    "Shadow + spot light                 ", "Flat Shading                        ",
    "Gouraud Shading                     ", "Spherical Environment Mapping       ",
    "Bump Mapping                        ", "Texture Maping                      ",
    "Gouraud Shading and Texture Mapping ", "Double Texture Mapping              ",
    "Bump and Texture Mapping Pararell   ", "Gouraud Shaded Line                 ",
    "Flat Shading with Float zBuffer     ", "Textured Line - Env. Mapping        ",
    "Textured Line                       ", "Simple line without z coord. interp.",
    "Nodes of object                     ", "Real Phongs Shading                 ",
    "Tex. with bilinear filtering + Phong", "Glass like rendering                ",
    "Glass + texture mapping rendering   ", "Weighted transparency               ",
    "Depth peeling transparency          ", "Fur rendering                       ",
    "Ray casted shadows                  ",
};

constexpr std::chrono::milliseconds kNoticeDuration{2500};

// Drawing and presenting both take the offset from here, so the rows shown are the rows drawn.
uint32_t panelOffset(const Workbench& bench) {
    const PanelScroll& s = bench.panelScroll;
    return panelScrollOffset(s.start, s.current, s.base);
}

}  // namespace

// A mode outside 0 to 22 gets the first name, so presentFrame can read up to 36 characters
// whatever the mode.
const char* modeName(int drawMode) { return drawMode >= 0 && drawMode < 23 ? kModeNames[drawMode] : kModeNames[0]; }

void presentPanel(Workbench& bench) {
    const uint32_t* rows = visiblePanelRows(bench.panel, panelOffset(bench));
    if (rows) bench.platform.present(rows, kPanelWidth, kPanelVisibleRows, bench.geometry.renderWidth, 0);
}

void drawAndPresentPanel(Workbench& bench) {
    drawPanel(bench.panel, bench.buttons, panelOffset(bench));
    if (bench.panel.scrollBar)
        bench.platform.present(bench.panel.scrollBar.data(), kScrollBarWidth, kScrollBarHeight,
                               bench.geometry.windowWidth - 30, 0);
    presentPanel(bench);
}

void drawAndPresentStatistics(Workbench& bench) {
    // Allocated on first use and then kept. After a failure the block stays empty, so the next
    // call tries again.
    if (!bench.statistics) bench.statistics = Block<uint32_t>::allocate(kStatisticsWidth * kStatisticsHeight * 4);
    if (!bench.statistics) return;
    drawStatistics(bench.statistics, statisticsValues(bench.mesh, bench.buttons));
    bench.platform.present(bench.statistics.data(), kStatisticsWidth, kStatisticsHeight, bench.geometry.renderWidth,
                           252);
}

void placeViewVertices(Workbench& bench) {
    FrameContext ctx{bench.mesh,   bench.buffers, bench.geometry, bench.view, bench.buttons,
                     bench.lights, bench.random,  bench.pool,     {}};
    // The order matters: rotation and zoom first, then the drag preview on those positions, then
    // the shift to the screen.
    transformView(ctx);
    applyDragPreview(bench.mesh, bench.view);
    placeOnScreen(bench.mesh, bench.geometry, bench.view.nextModel);
    bench.viewPlaced = true;
}

void showNotice(Workbench& bench, std::string text) {
    // The text is kept in bench.notice because presentNotice draws it again on later passes. A new
    // notice replaces the old one and starts the time afresh.
    bench.notice.text = std::move(text);
    bench.notice.until = std::chrono::steady_clock::now() + kNoticeDuration;
    bench.notice.shown = true;
    bench.reporter.showProgress(bench.notice.text.c_str());
}

std::string savedNotice(const std::string& what, const std::string& folder) {
    // When WHAT and " in " together reach 58 characters, the folder is dropped: the first 58 and
    // three dots make exactly 61.
    constexpr size_t kBannerChars = 61;
    std::string text = what + " in ";
    std::string where = folder;
    for (std::string* part : {&text, &where})
        for (char& c : *part)
            if (c < 0x20 || c > 0x7E) c = '?';
    // A name too long for the banner keeps its start.
    if (text.size() + 3 >= kBannerChars) return text.substr(0, kBannerChars - 3) + "...";
    // For example, 20 characters of text and a folder of 50 exceed 61, so keep is 61 - 20 - 3 = 38
    // and the result is 20 + 3 + 38 = 61 long.
    if (text.size() + where.size() > kBannerChars) {
        const size_t keep = kBannerChars > text.size() + 3 ? kBannerChars - text.size() - 3 : 0;
        where = "..." + where.substr(where.size() - std::min(keep, where.size()));
    }
    return text + where;
}

void renderView(Workbench& bench) {
    // In state 1 the frame buffer holds the ray-cast picture, which a normal frame would
    // overwrite. The statistics are still redrawn.
    if (buttonState(bench.buttons, kRayShadows) != 1) {
        FrameContext ctx{bench.mesh,   bench.buffers, bench.geometry, bench.view, bench.buttons,
                         bench.lights, bench.random,  bench.pool,     {}};
        ctx.triangulationArea = &bench.triangulationArea;
        ctx.shadingPass = bench.shadingPass;
        ctx.shadingPassClears = true;  // the strips clear their own rows
        // Null tells the renderer that no Bezier surface is on screen.
        ctx.bezier = bezierOnScreen(bench) ? &bench.bezier : nullptr;
        ctx.texture = bench.textures.texture.data();
        ctx.shadowScratch = &bench.shadowScratch;
        renderFrame(ctx);
        bench.viewPlaced = true;
    }
    drawAndPresentStatistics(bench);
}

void drawMeshEditHandles(Workbench& bench) {
    const Geometry& g = bench.geometry;
    const size_t pixels = size_t(g.renderWidth) * g.renderHeight;
    // The fill and the overlay write to both buffers over the full render size, so smaller buffers
    // mean no handles.
    if (bench.buffers.pick.capacity() < pixels || bench.buffers.frame.capacity() < pixels) return;
    // Clearing on each pass keeps a handle from being picked where it stood before.
    fillBuffer(bench.buffers.pick.data(), uint32_t(pixels), 0xFFFFFFFFu);
    drawMeshEditOverlay(bench.mesh, buttonState(bench.buttons, kEditMesh), bench.buffers.frame.data(),
                        bench.buffers.pick.data(), g.renderWidth, g.renderHeight);
}

namespace {

// The notice over the mode name while it lasts; the strip is cleared once when it expires.
void presentNotice(Workbench& bench) {
    Notice& n = bench.notice;
    if (!n.shown) return;
    // Drawn anew on each pass, because presentFrame has just written the mode name into the same
    // strip.
    if (std::chrono::steady_clock::now() < n.until) {
        bench.reporter.showProgress(n.text.c_str());
        return;
    }
    n.shown = false;
    bench.reporter.clearProgress();
}

}  // namespace

void presentFrame(Workbench& bench) {
    const Geometry& g = bench.geometry;
    Platform& p = bench.platform;
    // The frame starts 30 rows down, which leaves room for the strip with the name and the
    // banners.
    p.present(bench.buffers.frame.data(), g.renderWidth, g.renderHeight, 0, 30);
    presentPanel(bench);
    if (bench.panel.scrollBar) p.present(bench.panel.scrollBar.data(), kScrollBarWidth, kScrollBarHeight, g.windowWidth - 30, 0);
    // The name stops short of the panel in a render area narrower than it.
    const int nameLength = std::clamp((int(g.renderWidth) - 10) / 8, 0, 36);
    // Characters count as 8 pixels after a margin of 10: a width of 200 leaves room for 23, and
    // 298 or more for all 36. Below 18 nothing is drawn.
    if (nameLength > 0) p.drawTextLine(modeName(drawMode(bench.buttons)), nameLength, 10, 10);
    // Drawn after the mode name to cover it, and before the notice, which may cover this in turn.
    if (buttonState(bench.buttons, kRayShadows) == 1) bench.reporter.showProgress("Ray casted shadows");
    presentNotice(bench);
}

}  // namespace vx
