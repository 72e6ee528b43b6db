#include "meshops/inside_vertices.h"

#include <algorithm>
#include <atomic>
#include <bit>

#include "base/fill.h"
#include "raster/fast_depth_only.h"

namespace vx {

namespace {

constexpr const char* kMarkBanner = "Mark inside vertices ..";

// One task's depth drawing and the vertices it has seen.
struct DepthTarget {
    Block<uint32_t> depth;
    Block<Float3> placed;
    Block<FloatCorner> corners;
    Block<uint8_t> seen;
    TouchedRows touched;  // rows the last view drew into; the rest holds the far depth
};

bool obtainTarget(DepthTarget& t, uint32_t vertexCount) {
    t.depth = Block<uint32_t>::allocate(kViewPixels * 4);
    t.placed = Block<Float3>::allocate(size_t(vertexCount) * 12 + 30);
    t.corners = Block<FloatCorner>::allocate(size_t(vertexCount) * sizeof(FloatCorner) + 16);
    t.seen = Block<uint8_t>::allocate(insideVertexMarkBytes(vertexCount));
    t.touched = {};
    return t.depth && t.placed && t.corners && t.seen;
}

AffineMatrix markingMatrix(const ViewAngles& view) {
    Mat3 m = viewRotation(view);
    scaleMatrix(m, kViewScale);
    AffineMatrix a{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) a.m[4 * r + c] = m.m[3 * r + c];
    a.m[12] = a.m[13] = a.m[14] = kViewOffset;
    return a;
}

void drawView(const Float3* points, uint32_t vertexCount, const Face* faces, uint32_t faceCount,
              const ViewAngles& view, DepthTarget& t) {
    fillBuffer(t.depth.data() + t.touched.firstPixel(), uint32_t(t.touched.pixels()),
               std::bit_cast<uint32_t>(kViewFarDepth));
    transformPointsAffine(markingMatrix(view), points, t.placed.data(), vertexCount);
    t.touched.clear();
    for (uint32_t i = 0; i < vertexCount; ++i) {
        const Float3 p = t.placed[i];
        const int32_t y = roundedViewCoordinate(p.y);
        t.corners[i] = {packCorner(int16_t(roundedViewCoordinate(p.x)), int16_t(y)), p.z};
        t.touched.add(y);
    }
    const RasterTarget target{nullptr, t.depth.data(), kViewSide, kViewSide};
    const FloatCorner* c = t.corners.data();
    for (uint32_t f = 0; f < faceCount; ++f)
        drawDepthOnlyTriangleFast(target, c[faces[f].a], c[faces[f].b], c[faces[f].c]);
    const float* depth = reinterpret_cast<const float*>(t.depth.data());
    uint8_t* seen = t.seen.data();
    for (uint32_t v = 0; v < vertexCount; ++v) {
        if (vertexMarked(seen, v)) continue;  // a second sighting adds nothing
        const Float3 p = t.placed[v];
        if (vertexOnSurface(depth, roundedViewCoordinate(p.x), roundedViewCoordinate(p.y), p.z))
            seen[v >> 3] = uint8_t(seen[v >> 3] | (1u << (v & 7)));
    }
}

bool facesInside(const Face* faces, uint32_t faceCount, uint32_t vertexCount) {
    for (uint32_t f = 0; f < faceCount; ++f)
        if (faces[f].a >= vertexCount || faces[f].b >= vertexCount || faces[f].c >= vertexCount) return false;
    return true;
}

}  // namespace

std::vector<ViewAngles> markingViews(unsigned worker) {
    const int32_t a1 = 64 * int32_t(worker);
    return viewGrid(a1, a1 + 64, 0, 256, 0, 256, 16);
}

bool markSeenVertices(const Float3* points, uint32_t vertexCount, const Face* faces, uint32_t faceCount,
                      const std::vector<ViewAngles>& views, uint8_t* bits, WorkerPool& pool, Reporter& reporter) {
    if (!facesInside(faces, faceCount, vertexCount)) return false;
    if (vertexCount == 0 || views.empty()) return true;
    const std::vector<ViewAngles> distinct = distinctViews(views);
    const unsigned tasks = unsigned(std::min<size_t>(pool.threadCount(), distinct.size()));
    std::vector<DepthTarget> targets(tasks);
    for (DepthTarget& t : targets) {
        if (!obtainTarget(t, vertexCount)) {
            reporter.reportFailure(kMemoryFail);
            return false;
        }
    }
    std::atomic<size_t> next{0};
    pool.run(tasks, [&](unsigned k) {
        for (size_t v; (v = next.fetch_add(1, std::memory_order_relaxed)) < distinct.size();)
            drawView(points, vertexCount, faces, faceCount, distinct[v], targets[k]);
    });
    const size_t bytes = insideVertexMarkBytes(vertexCount);
    for (const DepthTarget& t : targets)
        for (size_t i = 0; i < bytes; ++i) bits[i] |= t.seen[i];
    return true;
}

InsideVertexMarks markInsideVertices(const Mesh& mesh, WorkerPool& pool, Reporter& reporter) {
    InsideVertexMarks out;
    if (mesh.vertices.capacity() < mesh.vertexCount || mesh.faces.capacity() < mesh.faceCount) return out;
    out.marks = Block<uint8_t>::allocate(insideVertexMarkBytes(mesh.vertexCount));
    if (!out.marks) {
        reporter.reportFailure(kMemoryFail);
        return out;
    }
    std::vector<ViewAngles> views;
    for (unsigned k = 0; k < 4; ++k) {
        const std::vector<ViewAngles> worker = markingViews(k);
        views.insert(views.end(), worker.begin(), worker.end());
    }
    reporter.showProgress(kMarkBanner);
    out.ok = markSeenVertices(mesh.vertices.data(), mesh.vertexCount, mesh.faces.data(), mesh.faceCount, views,
                              out.marks.data(), pool, reporter);
    reporter.clearProgress();
    if (!out.ok) {
        out.marks.reset();
        return out;
    }
    out.insideCount = countClearBits(out.marks.data(), mesh.vertexCount);
    return out;
}

bool vertexOnSurface(const float* depth, int32_t column, int32_t row, float z) {
    for (int32_t y = row - 1; y <= row + 1; ++y) {
        if (y < 0 || y >= kViewSide) continue;
        for (int32_t x = column - 1; x <= column + 1; ++x) {
            if (x < 0 || x >= kViewSide) continue;
            const float d = depth[size_t(y) * kViewSide + size_t(x)];
            if (d - kMarkDepthTolerance < z && z <= d + kMarkDepthTolerance) return true;
        }
    }
    return false;
}

uint32_t countClearBits(const uint8_t* bits, uint32_t count) {
    uint32_t set = 0;
    for (uint32_t v = 0; v < count; ++v) set += vertexMarked(bits, v);
    return count - set;
}

}  // namespace vx
