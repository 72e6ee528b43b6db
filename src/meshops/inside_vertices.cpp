/*
 * Decides which vertices lie on the visible surface in at least one view, and leaves the bit of
 * every other vertex clear. markInsideVertices gathers the views and markSeenVertices spreads them
 * over pool tasks, each with its own depth buffer and its own seen bits, which are ORed together
 * at the end. For each view drawView clears, projects, draws depth and then compares each unseen
 * vertex with the depths around it. Bits only ever get set, so a task has less to test and draw as
 * its views go by.
 */
#include "meshops/inside_vertices.h"

#include <algorithm>
#include <atomic>
#include <bit>

#include "base/fill.h"
#include "raster/fast_depth_only.h"

namespace vx {

namespace {

constexpr const char* kMarkBanner = "Mark inside vertices ..";

// Tiles of 8 x 8 pixels that hold a pixel the vertex test of the view reads.
constexpr int32_t kTileShift = 3;
// Rounded up so that a partly filled last tile would still count; for a side of 1000 this is 1007
// >> 3 = 125.
constexpr int32_t kTilesPerSide = (kViewSide + 7) >> kTileShift;

// One task's depth drawing and the vertices it has seen.
struct DepthTarget {
    Block<uint32_t> depth;
    // Holds the unrounded z that is compared with the depth buffer, while corners holds the
    // rounded pixel positions.
    Block<Float3> placed;
    Block<FloatCorner> corners;
    // One bit per vertex, kept from view to view. It has to start zeroed, since a stray set bit
    // would pass for a sighting.
    Block<uint8_t> seen;
    Block<uint8_t> tiles;
    TouchedRows touched;  // rows the last view drew into; the rest holds the far depth
};

bool obtainTarget(DepthTarget& t, uint32_t vertexCount) {
    t.depth = Block<uint32_t>::allocate(kViewPixels * 4);
    t.placed = Block<Float3>::allocate(size_t(vertexCount) * 12 + 30);
    t.corners = Block<FloatCorner>::allocate(size_t(vertexCount) * sizeof(FloatCorner) + 16);
    t.seen = Block<uint8_t>::allocate(insideVertexMarkBytes(vertexCount));
    t.tiles = Block<uint8_t>::allocate(size_t(kTilesPerSide) * kTilesPerSide);
    t.touched = {};
    return t.depth && t.placed && t.corners && t.seen && t.tiles;
}

// Scale and offset also apply to z, so kMarkDepthTolerance is measured in scaled depth, not in
// mesh units. The offset sits in elements 12 to 14, after the three rows of the rotation.
AffineMatrix markingMatrix(const ViewAngles& view) {
    Mat3 m = viewRotation(view);
    scaleMatrix(m, kViewScale);
    AffineMatrix a{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) a.m[4 * r + c] = m.m[3 * r + c];
    a.m[12] = a.m[13] = a.m[14] = kViewOffset;
    return a;
}

// Marks the tiles of the nine pixels around every vertex not seen yet; returns how many there are.
uint32_t markTestedTiles(DepthTarget& t, uint32_t vertexCount) {
    std::fill(t.tiles.data(), t.tiles.data() + t.tiles.bytes(), uint8_t(0));
    uint32_t unseen = 0;
    for (uint32_t v = 0; v < vertexCount; ++v) {
        if (vertexMarked(t.seen.data(), v)) continue;
        ++unseen;
        const int32_t x = cornerX(t.corners[v].position), y = cornerY(t.corners[v].position);
        const int32_t x0 = std::max(x - 1, 0), x1 = std::min(x + 1, kViewSide - 1);
        const int32_t y0 = std::max(y - 1, 0), y1 = std::min(y + 1, kViewSide - 1);
        // With x = -5 the range becomes 0 to -4 and is empty: the vertex cannot be seen in this
        // view, yet it has already been counted as unseen.
        if (x0 > x1 || y0 > y1) continue;
        for (int32_t ty = y0 >> kTileShift; ty <= y1 >> kTileShift; ++ty)
            for (int32_t tx = x0 >> kTileShift; tx <= x1 >> kTileShift; ++tx) t.tiles[size_t(ty) * kTilesPerSide + size_t(tx)] = 1;
    }
    return unseen;
}

// Whether the triangle's box (it draws inside its corners' columns and rows) meets a marked tile.
bool meetsTestedTile(const uint8_t* tiles, const FloatCorner& a, const FloatCorner& b, const FloatCorner& c) {
    const int32_t xa = cornerX(a.position), xb = cornerX(b.position), xc = cornerX(c.position);
    const int32_t ya = cornerY(a.position), yb = cornerY(b.position), yc = cornerY(c.position);
    const int32_t x0 = std::max(std::min({xa, xb, xc}), int32_t(0));
    const int32_t x1 = std::min(std::max({xa, xb, xc}), kViewSide - 1);
    const int32_t y0 = std::max(std::min({ya, yb, yc}), int32_t(0));
    const int32_t y1 = std::min(std::max({ya, yb, yc}), kViewSide - 1);
    if (x0 > x1 || y0 > y1) return false;
    for (int32_t ty = y0 >> kTileShift; ty <= y1 >> kTileShift; ++ty)
        for (int32_t tx = x0 >> kTileShift; tx <= x1 >> kTileShift; ++tx)
            if (tiles[size_t(ty) * kTilesPerSide + size_t(tx)]) return true;
    return false;
}

void drawView(const Float3* points, uint32_t vertexCount, const Face* faces, uint32_t faceCount,
              const ViewAngles& view, DepthTarget& t) {
    // Uses the rows of the previous view, so it has to run before touched is cleared and refilled
    // below.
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
    // Only the pixels around vertices not seen yet are read. A pixel keeps the first of the smallest
    // depths drawn over it, so leaving out the faces that cover none of those pixels, in face order,
    // changes none of them; once few vertices are left that skips most faces.
    const uint32_t unseen = markTestedTiles(t, vertexCount);
    // This view's rows are already in touched although nothing was drawn, which only makes the
    // next clear larger than needed.
    if (unseen == 0) return;
    // While more than a quarter of the vertices are unseen, the box test is skipped and every face
    // is drawn. Of 1000 vertices, 251 unseen draw everything, while 250 turn the test on. The
    // 64-bit product keeps large counts from wrapping.
    const bool everyFace = uint64_t(unseen) * 4 > vertexCount;
    for (uint32_t f = 0; f < faceCount; ++f) {
        const FloatCorner &a = c[faces[f].a], &b = c[faces[f].b], &d = c[faces[f].c];
        if (everyFace || meetsTestedTile(t.tiles.data(), a, b, d)) drawDepthOnlyTriangleFast(target, a, b, d);
    }
    const float* depth = reinterpret_cast<const float*>(t.depth.data());
    uint8_t* seen = t.seen.data();
    for (uint32_t v = 0; v < vertexCount; ++v) {
        if (vertexMarked(seen, v)) continue;  // a second sighting adds nothing
        // A plain read and write of the byte is enough, although it holds the bits of eight
        // vertices, because seen belongs to a single task.
        if (vertexOnSurface(depth, cornerX(c[v].position), cornerY(c[v].position), t.placed[v].z))
            seen[v >> 3] = uint8_t(seen[v >> 3] | (1u << (v & 7)));
    }
}

bool facesInside(const Face* faces, uint32_t faceCount, uint32_t vertexCount) {
    for (uint32_t f = 0; f < faceCount; ++f)
        if (faces[f].a >= vertexCount || faces[f].b >= vertexCount || faces[f].c >= vertexCount) return false;
    return true;
}

}  // namespace

// a1 takes 5 values and a2 and a3 take 17 each, giving 5 x 17 x 17 = 1445. Worker 0 ends at a1 =
// 64, where worker 1 begins; distinctViews removes such repeats.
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
    // A task skips only the vertices it has seen itself, so two tasks may both find the same one.
    // The OR below gives the same bits however the views were shared out.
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
    // The marks are ORed into this block, so it has to start with every bit clear.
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
        // A block of clear bits would read as every vertex being inside, so a failure hands back
        // no block at all.
        out.marks.reset();
        return out;
    }
    out.insideCount = countClearBits(out.marks.data(), mesh.vertexCount);
    return out;
}

// The depth has to match almost exactly: around 600, neighbouring floats are about 0.00006 apart,
// so the tolerance admits only a few steps either way. A NaN z fails both comparisons and is never
// on the surface.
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

// Goes vertex by vertex because the block is longer than the bits in use: 10 vertices get 160 / 8
// = 20 bytes, and the bits from 10 on must not count as inside vertices.
uint32_t countClearBits(const uint8_t* bits, uint32_t count) {
    uint32_t set = 0;
    for (uint32_t v = 0; v < count; ++v) set += vertexMarked(bits, v);
    return count - set;
}

}  // namespace vx
