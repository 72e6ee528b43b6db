#include "render/frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/fill.h"
#include "raster/line.h"
#include "render/spot_shadow.h"
#include "render/strip_pass.h"

namespace vx {

namespace {

// Round to nearest, ties to even. NaN and values beyond 32 bits become INT32_MIN, which every
// bounds test of the overlays rejects.
int32_t roundToInt(float v) {
    if (!(v >= -2147483648.0f && v < 2147483648.0f)) return INT32_MIN;
    return static_cast<int32_t>(std::lrintf(v));
}

uint8_t roundedAverage(uint8_t p, uint8_t q) { return static_cast<uint8_t>((p + q + 1) >> 1); }

// The mesh's counts as far as its blocks really hold them; a block shorter than its count limits
// what the frame reads and writes instead of being overrun.
uint32_t fitting(uint32_t count, size_t capacity) {
    return count <= capacity ? count : static_cast<uint32_t>(capacity);
}

struct NextModelTransform {
    uint32_t vertices = 0, faces = 0;  // the last N vertices and M faces of the mesh
    Mat3 rotation{};
    Mat3 matrix{};  // rotation scaled by the next model's scale and the zoom
};

// One run of points through one matrix.
struct TransformRun {
    Mat3 matrix;
    const Float3* src;
    Float3* dst;
    uint32_t count;
};

// Points per pool task: a point depends on its own source alone, so any split gives the same arrays.
constexpr uint32_t kTransformChunk = 32768;

// The own and the next-model part of one array (the next model's items are the last `next` of `count`).
void addRuns(std::vector<TransformRun>& runs, const Mat3& own, const Mat3& nextMatrix, const Float3* src, Float3* dst,
             uint32_t count, uint32_t next) {
    const uint32_t first = count - next;
    for (uint32_t begin = 0; begin < first; begin += kTransformChunk)
        runs.push_back({own, src + begin, dst + begin, std::min(kTransformChunk, first - begin)});
    for (uint32_t begin = first; begin < count; begin += kTransformChunk)
        runs.push_back({nextMatrix, src + begin, dst + begin, std::min(kTransformChunk, count - begin)});
}

// Positions through the view matrix; normals (vertex and face) only rotated, never renormalised.
std::vector<TransformRun> transformRuns(Mesh& mesh, const Mat3& viewMatrix, const Mat3& rotation,
                                        const NextModelTransform& next) {
    std::vector<TransformRun> runs;
    const uint32_t v = mesh.vertexCount, f = mesh.faceCount;
    if (mesh.vertices.capacity() >= v && mesh.viewVertices.capacity() >= v)
        addRuns(runs, viewMatrix, next.matrix, mesh.vertices.data(), mesh.viewVertices.data(), v, next.vertices);
    if (mesh.vertexNormals.capacity() >= v && mesh.viewVertexNormals.capacity() >= v)
        addRuns(runs, rotation, next.rotation, mesh.vertexNormals.data(), mesh.viewVertexNormals.data(), v,
                next.vertices);
    if (mesh.faceNormals.capacity() >= f && mesh.viewFaceNormals.capacity() >= f)
        addRuns(runs, rotation, next.rotation, mesh.faceNormals.data(), mesh.viewFaceNormals.data(), f, next.faces);
    return runs;
}

void moveVertex(Mesh& mesh, uint32_t vertexLimit, uint32_t index, float dx, float dy) {
    if (index >= vertexLimit) return;
    mesh.viewVertices[index].x += dx;
    mesh.viewVertices[index].y += dy;
}

// The shown Bezier object's control points on the screen: the view matrix plus the screen centre.
void placeBezierPoints(BezierState& bezier, const Mat3& viewMatrix, const Geometry& geometry) {
    const std::vector<Float3>& points = bezier.objects[bezier.shown - 1].points;
    bezier.viewPoints.resize(points.size());
    transformPoints(viewMatrix, points.data(), bezier.viewPoints.data(), points.size());
    const float cx = static_cast<float>(geometry.screenCentre[0]);
    const float cy = static_cast<float>(geometry.screenCentre[1]);
    for (Float3& p : bezier.viewPoints) {
        p.x += cx;
        p.y += cy;
    }
}

void fillBlock(uint32_t* image, int width, int x0, int y0, int size, uint32_t value) {
    for (int y = y0; y < y0 + size; ++y)
        for (int x = x0; x < x0 + size; ++x) image[size_t(y) * size_t(width) + size_t(x)] = value;
}

void drawOverlays(FrameContext& ctx, int width, int height) {
    const Mesh& mesh = ctx.mesh;
    uint32_t* frame = ctx.buffers.frame.data();
    switch (buttonState(ctx.buttons, kDrawNormals)) {
    case 1: drawFaceNormals(mesh, frame, width, height); break;
    case 2: drawVertexNormals(mesh, frame, width, height); break;
    default: break;
    }
    if (ctx.bezier && buttonState(ctx.buttons, kBezierEdit) == 0 && ctx.buffers.pick.capacity() >= size_t(width) * height) {
        BezierState& b = *ctx.bezier;
        if (b.shown >= 1 && b.shown <= 3)
            drawBezierOverlay(b.objects[b.shown - 1], b.viewPoints, b.drag, frame, ctx.buffers.pick.data(), width, height);
    }
    if (buttonState(ctx.buttons, kMarkCollidedEdges) == 1 && !mesh.collidedEdges.empty())
        drawCollidedEdges(mesh, frame, width, height);
    if (buttonState(ctx.buttons, kShowChunks) == 1 && mesh.chunkCount != 0 && !mesh.faceChunkIds.empty())
        drawChunkMarkers(mesh, ctx.buffers, width, height, ctx.random);
    if (buttonState(ctx.buttons, kMarkInsideVertices) == 1 && !mesh.insideVertexMarks.empty())
        drawInsideVertexMarks(mesh, frame, width, height);
    if (buttonState(ctx.buttons, kSetTriangulationArea) == 0 && ctx.triangulationArea)
        drawAreaOverlay(*ctx.triangulationArea, frame, ctx.buffers.areaHandleMask, width, height);
}

}  // namespace

FrameMode frameMode(const ButtonTable& buttons) {
    return {drawMode(buttons), buttonState(buttons, kRayShadows) == 1};
}

void fadeFrame(uint32_t* frame, int width, int height) {
    if (width < 4 || height < 1) return;
    const size_t w = size_t(width);
    fillBuffer(frame, static_cast<uint32_t>(w), 0);
    if (height >= 5) {
        // One forward pass in place: the groups above and to the left are already faded when a group
        // is computed, those below and to the right not yet. The last group of row H - 4 goes black
        // with row H - 3 (below), so the walk stops one group short of it.
        uint8_t* bytes = reinterpret_cast<uint8_t*>(frame);
        const size_t rowBytes = 4 * w;
        const size_t end = 4 * w * size_t(height - 3) - 16;
        for (size_t g = rowBytes; g + 16 <= end; g += 16) {
            const uint8_t* above = bytes + g - rowBytes;
            const uint8_t* below = bytes + g + rowBytes;
            const uint8_t* left = bytes + g - 16;
            const uint8_t* right = bytes + g + 16;
            uint8_t out[16];
            for (int k = 0; k < 16; ++k) {
                const uint8_t a = roundedAverage(roundedAverage(below[k], above[k]), roundedAverage(left[k], right[k]));
                out[k] = a == 0 ? 0 : static_cast<uint8_t>(a - 1);
            }
            std::memcpy(bytes + g, out, 16);
        }
    }
    if (height >= 5) fillBuffer(frame + w * size_t(height - 3) - 4, static_cast<uint32_t>(w + 4), 0);
    else if (height >= 3) fillBuffer(frame + w * size_t(height - 3), static_cast<uint32_t>(w), 0);
}

namespace {
uint32_t clearColour(const FrameMode& mode) { return (!mode.rayShadows && mode.drawMode >= 21) ? 0xFFFFFFFFu : 0u; }
}  // namespace

void startImage(uint32_t* frame, int width, int height, const FrameMode& mode, bool motionBlur) {
    if (motionBlur) {
        fadeFrame(frame, width, height);
        return;
    }
    fillBuffer(frame, static_cast<uint32_t>(size_t(width) * size_t(height)), clearColour(mode));
}

uint32_t farDepth(const FrameMode& mode) {
    const int m = mode.drawMode;
    const bool floatDepth = mode.rayShadows || m == 9 || m == 10 || m >= 13;
    return floatDepth ? kFloatFarDepth : kFixedFarDepth;
}

size_t depthClearCount(const FrameMode& mode, int width, int height) {
    const size_t pixels = size_t(width) * size_t(height);
    // The weighted-transparency mode keeps four depths per pixel.
    return mode.drawMode == 19 ? 4 * pixels : pixels;
}

void clearDepth(uint32_t* depth, int width, int height, const FrameMode& mode) {
    fillBuffer(depth, static_cast<uint32_t>(depthClearCount(mode, width, height)), farDepth(mode));
}

Mat3 nextModelRotation(uint32_t packedRotation) {
    // 190 comes off the packed word, so an x below 190 borrows one unit from y.
    const uint32_t word = packedRotation - 190u;
    const int32_t angleY = static_cast<int32_t>(word & 0xFF);
    const int32_t angleZ = static_cast<int32_t>((word >> 16) & 0xFF);
    return rotationFromAngles(1, angleY, angleZ);
}

Mat3 nextModelMatrix(const ViewState& view) {
    Mat3 m = nextModelRotation(view.nextModel.rotation);
    scaleMatrix(m, (static_cast<float>(view.nextModel.scale) / 200.0f) * view.zoom);
    return m;
}

Float3 nextModelScreenOffset(const Geometry& geometry, const NextModelPlacement& nextModel) {
    return {static_cast<float>(geometry.screenCentre[0] + 2 * (int32_t(nextModel.offsetX) - 200)),
            static_cast<float>(geometry.screenCentre[1] + 2 * (int32_t(nextModel.offsetY) - 200)),
            static_cast<float>(2 * (int32_t(nextModel.depth) - 200))};
}

void transformView(FrameContext& ctx) {
    ViewState& view = ctx.view;
    Mesh& mesh = ctx.mesh;
    view.viewRotation = rotationFromAngles(view.angleX, view.angleY, view.angleZ);
    view.viewMatrix = view.viewRotation;
    scaleMatrix(view.viewMatrix, view.zoom);

    NextModelTransform next;
    next.vertices = std::min(mesh.nextModelVertexCount, mesh.vertexCount);
    next.faces = std::min(mesh.nextModelFaceCount, mesh.faceCount);
    if (next.vertices > 0 || next.faces > 0) {
        next.rotation = nextModelRotation(view.nextModel.rotation);
        next.matrix = nextModelMatrix(view);
    }
    if (ctx.bezier && ctx.bezier->shown >= 1 && ctx.bezier->shown <= 3)
        placeBezierPoints(*ctx.bezier, view.viewMatrix, ctx.geometry);
    const std::vector<TransformRun> runs = transformRuns(mesh, view.viewMatrix, view.viewRotation, next);
    ctx.pool.run(unsigned(runs.size()), [&runs](unsigned k) {
        const TransformRun& r = runs[k];
        transformPoints(r.matrix, r.src, r.dst, r.count);
    });
}

void computeScreenPositions(Mesh& mesh, const ViewState& view, const Geometry& geometry, WorkerPool& pool) {
    const uint32_t v = mesh.vertexCount;
    if (mesh.vertices.capacity() < v || mesh.viewVertices.capacity() < v) return;
    Mat3 matrix = rotationFromAngles(view.angleX, view.angleY, view.angleZ);
    scaleMatrix(matrix, view.zoom);
    NextModelTransform next;
    next.vertices = std::min(mesh.nextModelVertexCount, v);
    if (next.vertices > 0) {
        next.matrix = nextModelRotation(view.nextModel.rotation);
        scaleMatrix(next.matrix, (static_cast<float>(view.nextModel.scale) / 200.0f) * view.zoom);
    }
    std::vector<TransformRun> runs;
    addRuns(runs, matrix, next.matrix, mesh.vertices.data(), mesh.viewVertices.data(), v, next.vertices);
    pool.run(unsigned(runs.size()), [&runs](unsigned k) {
        const TransformRun& r = runs[k];
        transformPoints(r.matrix, r.src, r.dst, r.count);
    });
    placeOnScreen(mesh, geometry, view.nextModel);
}

void applyDragPreview(Mesh& mesh, const ViewState& view) {
    const uint32_t vertexLimit = fitting(mesh.vertexCount, mesh.viewVertices.capacity());
    const float dx = static_cast<float>(int32_t(view.dragPosition[0]) - int32_t(view.dragOrigin[0]));
    const float dy = static_cast<float>(int32_t(view.dragPosition[1]) - int32_t(view.dragOrigin[1]));
    if (view.pickedVertex >= 1)
        moveVertex(mesh, vertexLimit, uint32_t(view.pickedVertex - 1), dx, dy);
    if (view.pickedFace >= 0 && uint32_t(view.pickedFace) < fitting(mesh.faceCount, mesh.faces.capacity())) {
        const Face& f = mesh.faces[uint32_t(view.pickedFace)];
        moveVertex(mesh, vertexLimit, f.a, dx, dy);
        moveVertex(mesh, vertexLimit, f.b, dx, dy);
        moveVertex(mesh, vertexLimit, f.c, dx, dy);
    }
    if (view.pickedEdge >= 1 && uint32_t(view.pickedEdge) <= fitting(mesh.edgeCount, mesh.edges.capacity())) {
        const Edge& e = mesh.edges[uint32_t(view.pickedEdge - 1)];
        moveVertex(mesh, vertexLimit, e.lo, dx, dy);
        moveVertex(mesh, vertexLimit, e.hi, dx, dy);
    }
}

void placeOnScreen(Mesh& mesh, const Geometry& geometry, const NextModelPlacement& nextModel) {
    const uint32_t v = mesh.vertexCount;
    if (mesh.viewVertices.capacity() < v) return;
    const uint32_t n = std::min(mesh.nextModelVertexCount, v);
    const uint32_t own = v - n;
    Float3* view = mesh.viewVertices.data();
    const float cx = static_cast<float>(geometry.screenCentre[0]);
    const float cy = static_cast<float>(geometry.screenCentre[1]);
    for (uint32_t i = 0; i < own; ++i) {
        view[i].x += cx;
        view[i].y += cy;
        view[i].z += 0.0f;
    }
    if (n == 0) return;
    // Offsets are measured from the reference origin (200, 200, 200), at twice the editor's scale.
    const Float3 o = nextModelScreenOffset(geometry, nextModel);
    for (uint32_t i = own; i < v; ++i) {
        view[i].x += o.x;
        view[i].y += o.y;
        view[i].z += o.z;
    }
}

void drawChunkMarkers(const Mesh& mesh, WorkBuffers& buffers, int width, int height, RandomState& rng) {
    uint32_t* frame = buffers.frame.data();
    uint32_t* pick = buffers.pick.data();
    fillBuffer(pick, static_cast<uint32_t>(size_t(width) * size_t(height)), 0xFFFFFFFFu);
    const uint32_t vertexLimit = fitting(mesh.vertexCount, mesh.viewVertices.capacity());
    const uint32_t faces =
        fitting(fitting(mesh.faceCount, mesh.faces.capacity()), mesh.faceChunkIds.capacity());
    const Float3* view = mesh.viewVertices.data();
    for (uint32_t f = 0; f < faces; ++f) {
        const Face& face = mesh.faces[f];
        if (face.a >= vertexLimit || face.b >= vertexLimit || face.c >= vertexLimit) continue;
        const uint16_t chunk = mesh.faceChunkIds[f];
        // Seeding with the chunk number gives every chunk the same colour in every frame.
        rng.state = static_cast<uint16_t>(chunk * 4);
        const uint16_t high = static_cast<uint16_t>(randomRange(rng, 0, static_cast<int16_t>(0xFFFF)));
        const uint16_t low = static_cast<uint16_t>(randomRange(rng, 0, 0xFF)) & 0xFF;
        const uint32_t colour = ((uint32_t(high) << 8) | low) & 0xFFFFFF;
        const Float3 p0 = view[face.a], p1 = view[face.b], p2 = view[face.c];
        const int32_t x = roundToInt((p0.x + p1.x + p2.x) * (1.0f / 3.0f));
        const int32_t y = roundToInt((p0.y + p1.y + p2.y) * (1.0f / 3.0f));
        if (5 < x && x <= width - 4 && 5 < y && y <= height - 4) {
            fillBlock(frame, width, x - 3, y - 3, 6, colour);
            fillBlock(pick, width, x - 3, y - 3, 6, chunk);
        }
        drawLine(frame, width, width, height, roundToInt(p0.x), roundToInt(p0.y), roundToInt(p1.x),
                 roundToInt(p1.y), colour);
    }
}

void drawInsideVertexMarks(const Mesh& mesh, uint32_t* frame, int width, int height) {
    // Marks outlive edits only until the analysis is reset; read no bit beyond the block.
    const uint32_t vertices =
        fitting(fitting(mesh.vertexCount, mesh.viewVertices.capacity()), mesh.insideVertexMarks.capacity() * 8);
    for (uint32_t i = 0; i < vertices; ++i) {
        if ((mesh.insideVertexMarks[i >> 3] >> (i & 7)) & 1) continue;  // set: seen from outside
        const int32_t x = roundToInt(mesh.viewVertices[i].x);
        const int32_t y = roundToInt(mesh.viewVertices[i].y);
        if (4 <= x && x < width - 4 && 4 <= y && y < height - 4) fillBlock(frame, width, x - 1, y - 1, 3, 0x000FFFFF);
    }
}

void renderFrame(FrameContext& ctx) {
    const int width = ctx.geometry.renderWidth, height = ctx.geometry.renderHeight;
    if (width <= 0 || height <= 0 || !workBuffersFit(ctx.buffers, width, height)) return;
    const FrameMode mode = frameMode(ctx.buttons);
    const bool motionBlur = buttonState(ctx.buttons, kMotionBlur) == 0;

    // Nothing before the shading pass reads or writes the two buffers, so the strips may clear them
    // row by row as they draw.
    if (ctx.shadingPassClears && !motionBlur && stripPathClears(mode.drawMode, mode.rayShadows)) {
        ctx.buffers.pendingClear = {true, clearColour(mode), farDepth(mode)};
    } else {
        startImage(ctx.buffers.frame.data(), width, height, mode, motionBlur);
        clearDepth(ctx.buffers.depth.data(), width, height, mode);
    }
    transformView(ctx);
    if (!mode.rayShadows && mode.drawMode == 0) {
        // The background plane and the projected shadow, on the view positions before centring.
        ShadowPassInputs shadow;
        shadow.mesh = &ctx.mesh;
        shadow.lights = &ctx.lights;
        shadow.nextModel = &ctx.view.nextModel;
        shadow.texture = ctx.texture;
        shadow.width = width;
        shadow.height = height;
        shadow.centreX = ctx.geometry.screenCentre[0];
        shadow.centreY = ctx.geometry.screenCentre[1];
        drawShadowPass(shadow, ctx.buffers, &ctx.pool, ctx.shadowScratch);
    }
    applyDragPreview(ctx.mesh, ctx.view);
    placeOnScreen(ctx.mesh, ctx.geometry, ctx.view.nextModel);
    if (ctx.shadingPass) ctx.shadingPass(ctx);
    settlePendingClear(ctx.buffers, width, height);  // a pass that drew nothing left it
    drawOverlays(ctx, width, height);
}

}  // namespace vx
