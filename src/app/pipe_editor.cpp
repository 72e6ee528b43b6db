/*
 * Edits a curve by its control points and turns it into a tube. The points are rotated, zoomed and
 * moved to the screen centre, the curve is sampled through these screen positions, and "calc"
 * builds the tube from the samples. The tube therefore takes its shape from the view in which the
 * samples were made. The steps share bench.pipe, whose sampling record tells buildTube whether the
 * samples still fit the settings.
 */
#include "app/pipe_editor.h"

#include "app/commands.h"
#include "app/object_open.h"
#include "app/presentation.h"
#include "base/fill.h"
#include "meshops/unit_box.h"
#include "raster/handle.h"
#include "raster/line.h"

namespace vx {

namespace {

constexpr uint32_t kWhite = 0x00FFFFFF, kGreen = 0x0000FF00, kYellow = 0x00FFFF00;

// State 1 is the B-spline and other states are Bezier. Sampling, the stale test and the tube all
// ask here, so they cannot disagree about the kind.
CurveKind curveKind(const Workbench& bench) {
    return buttonState(bench.buttons, kPipeCurveKind) == 1 ? CurveKind::BSpline : CurveKind::Bezier;
}

// The view as the frame driver builds it, then the control points through it plus the centre.
void projectPipeControlPoints(Workbench& bench) {
    ViewState& view = bench.view;
    view.viewRotation = rotationFromAngles(view.angleX, view.angleY, view.angleZ);
    // viewRotation stays free of the zoom; only the copy in viewMatrix is scaled.
    view.viewMatrix = view.viewRotation;
    scaleMatrix(view.viewMatrix, view.zoom);
    PipeState& pipe = bench.pipe;
    const uint32_t count = pipeControlPointCount(pipe);
    transformPoints(view.viewMatrix, pipe.controlPoints, pipe.screenPoints, count);
    for (uint32_t i = 0; i < count; ++i) {
        pipe.screenPoints[i].x += float(bench.geometry.screenCentre[0]);
        pipe.screenPoints[i].y += float(bench.geometry.screenCentre[1]);
    }
}

void samplePipe(Workbench& bench) {
    PipeState& pipe = bench.pipe;
    const CurveKind kind = curveKind(bench);
    pipe.sampleCount = sampleCurve(pipe.screenPoints, pipe.segmentCount, pipe.samplesPerSegment, kind,
                                   pipe.samples.data());
    // Records the settings these samples were made with, for samplesStale to compare with the
    // current ones.
    pipe.sampling = {true, pipe.segmentCount, pipe.samplesPerSegment, kind};
}

// The samples are stale when no editor frame made them since the points, the segment count, the
// quality or the curve kind changed.
bool samplesStale(const Workbench& bench) {
    const PipeState& pipe = bench.pipe;
    const PipeSampling& s = pipe.sampling;
    return !s.valid || s.segmentCount != pipe.segmentCount || s.samplesPerSegment != pipe.samplesPerSegment ||
           s.kind != curveKind(bench);
}

bool onImage(int32_t x, int32_t y, int w, int h) { return 0 <= x && x < w && 0 <= y && y < h; }

void drawPipeImage(Workbench& bench) {
    const Geometry& g = bench.geometry;
    const int w = g.renderWidth, h = g.renderHeight;
    uint32_t* frame = bench.buffers.frame.data();
    PipeState& pipe = bench.pipe;
    fillBuffer(frame, uint32_t(size_t(w) * h), 0);
    for (uint32_t i = 0; i < pipe.sampleCount; ++i) {
        const int32_t x = roundToPixel(pipe.samples[i].x), y = roundToPixel(pipe.samples[i].y);
        if (onImage(x, y, w, h)) frame[size_t(y) * w + x] = kWhite;
    }
    // Neighbouring segments share an end point, so the points run from 0 to 3 times the segment
    // count. With 4 segments last is 12, which gives 12 polygon edges and 13 handles.
    const uint32_t last = 3 * pipe.segmentCount;
    for (uint32_t i = 0; i < last; ++i) {
        const int32_t x1 = roundToPixel(pipe.screenPoints[i].x), y1 = roundToPixel(pipe.screenPoints[i].y);
        const int32_t x2 = roundToPixel(pipe.screenPoints[i + 1].x), y2 = roundToPixel(pipe.screenPoints[i + 1].y);
        // An edge with one end off the image is left out whole, not clipped.
        if (onImage(x1, y1, w, h) && onImage(x2, y2, w, h)) drawLine(frame, w, w, h, x1, y1, x2, y2, kGreen);
    }
    uint32_t* pick = bench.buffers.pick.data();
    // 0xFFFFFFFF means no handle here. The clearing on each frame removes handles from places
    // their points have left.
    fillBuffer(pick, uint32_t(size_t(w) * h), 0xFFFFFFFFu);
    for (uint32_t i = 0; i <= last; ++i) {
        const int32_t x = roundToPixel(pipe.screenPoints[i].x), y = roundToPixel(pipe.screenPoints[i].y);
        // fillHandle gets the width but not the height, so this test has to keep the handle
        // inside. At a width of 640, x may run from 4 to 635.
        if (4 <= x && x < w - 4 && 4 <= y && y < h - 4) fillHandle(frame, pick, w, x, y, kYellow, i);
    }
}

void enterEdit(Workbench& bench) {
    PipeState& pipe = bench.pipe;
    // The fit changes the control points themselves, so samples taken before it no longer match
    // and are marked invalid.
    fitUnitBox(pipe.controlPoints, pipeControlPointCount(pipe));
    pipe.sampling.valid = false;
}

// "calc": the tube from the editor's samples (sampled again when stale) replaces the Mesh.
void buildTube(Workbench& bench) {
    // Projection comes first because sampling reads the screen points. The drag offset that the
    // editor view adds is not applied here.
    if (samplesStale(bench)) {
        projectPipeControlPoints(bench);
        samplePipe(bench);
    }
    PipeState& pipe = bench.pipe;
    const uint32_t M = pipeTubeSamples(pipe.segmentCount, pipe.samplesPerSegment, curveKind(bench));
    Mesh fresh;
    // The final size is known only after buildPipe, so the arrays are allocated at full capacity
    // and the counts are lowered to its result below.
    fresh.vertexCount = kPipeVertexCapacity;
    fresh.faceCount = kPipeFaceCapacity;
    // The tube may neither read past the samples nor fill more than the vertex capacity. Leaving
    // here keeps the old Mesh.
    if (M > pipe.sampleCount || M * kPipeRingSize > kPipeVertexCapacity) return;
    if (!allocateMeshArrays(fresh, AllocMode::All, bench.reporter)) return;
    const PipeCounts counts = buildPipe(pipe.samples.data(), pipe.sampleCount, M, kPipeRingSize, kPipeRadius,
                                        fresh.faces.data(), fresh.vertices.data());
    fresh.vertexCount = counts.vertices;
    fresh.faceCount = counts.faces;
    fresh.nextModelVertexCount = bench.mesh.nextModelVertexCount;
    fresh.nextModelFaceCount = bench.mesh.nextModelFaceCount;
    bench.mesh = std::move(fresh);
    // This must follow the move, because it works on bench.mesh. The statistics come later still,
    // as they read the finished Mesh.
    rebuildDerivedData(bench.mesh, 0, nullptr, derivedSettings(bench), bench.pool, bench.reporter);
    resetMeshAnalysis(bench);
    drawAndPresentStatistics(bench);
    drawAndPresentPanel(bench);
}

}  // namespace

void drawPipeEditorView(Workbench& bench) {
    const Geometry& g = bench.geometry;
    const size_t pixels = size_t(g.renderWidth) * g.renderHeight;
    // drawPipeImage writes width times height pixels to both buffers without checking their size.
    if (pixels == 0 || bench.buffers.frame.capacity() < pixels || bench.buffers.pick.capacity() < pixels) return;
    projectPipeControlPoints(bench);
    const ViewState& view = bench.view;
    PipeState& pipe = bench.pipe;
    // pickedVertex counts from 1, so 3 moves screenPoints[2]. Only the projected point moves; the
    // control point keeps its place during the preview. The signed casts let a drag from 130 to
    // 100 give -30.
    if (view.pickedVertex >= 1 && uint32_t(view.pickedVertex) <= pipeControlPointCount(pipe)) {
        Float3& p = pipe.screenPoints[view.pickedVertex - 1];
        p.x += float(int32_t(view.dragPosition[0]) - int32_t(view.dragOrigin[0]));
        p.y += float(int32_t(view.dragPosition[1]) - int32_t(view.dragOrigin[1]));
    }
    // Sampling after the drag offset makes the curve follow the point being dragged.
    samplePipe(bench);
    drawPipeImage(bench);
}

void runLongPipeCommand(Workbench& bench) {
    switch (buttonState(bench.buttons, kLongPipe)) {
    case 1: enterEdit(bench); break;
    case 2: buildTube(bench); break;
    // Switching the pipe off reads the object file again, since "calc" has put the tube in the
    // place of its Mesh.
    default: reloadCurrentObject(bench); break;
    }
}

void runPipeSegmentsCommand(Workbench& bench) { initPipeCircle(bench.pipe, buttonState(bench.buttons, kPipeSegments)); }

void runPipeQualityCommand(Workbench& bench) {
    // State 0 gives 4 samples a segment and state 1 gives 8. Nothing is sampled here; samplesStale
    // notices the changed number.
    bench.pipe.samplesPerSegment = 4u * (uint32_t(buttonState(bench.buttons, kPipeQuality)) + 1u);
}

EditItems pipeItems(Workbench& bench) {
    // The count is the one at the time of the call, so the items must be fetched again after the
    // segment number changes.
    PipeState& pipe = bench.pipe;
    return {pipe.controlPoints, pipe.screenPoints, pipeControlPointCount(pipe), true};
}

}  // namespace vx
