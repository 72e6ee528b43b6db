/*
 * Finds the faces that win a pixel in at least one of a set of views and drops the others from the
 * mesh. removeInsideFaces and cropFront choose the points and the views; keepVisibleFaces then
 * marks first and compacts afterwards. While drawing, each pool task writes only to its own target
 * and to a shared view counter, and the per-task flags are merged once the pool has finished. The
 * mesh itself changes only in the last step, after the last allocation has succeeded.
 */
#include "meshops/inside_faces.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <utility>

#include "base/fill.h"
#include "raster/fast_triangles.h"

namespace vx {

namespace {

constexpr const char* kInsideFacesBanner = "Remove inside faces ..";

// One task's id drawing: its target, the projected corners and the faces it has seen.
struct IdTarget {
    Block<uint32_t> ids;
    Block<uint32_t> depth;
    Block<Float3> rotated;
    Block<FloatCorner> corners;
    // One byte per face, kept across all views of the task. Nothing here clears it, so it has to
    // come zeroed from allocate.
    Block<uint8_t> seen;
    TouchedRows touched;  // rows the last view drew into; the rest holds no face and the far depth
};

bool obtainTarget(IdTarget& t, uint32_t vertexCount, uint32_t faceCount) {
    t.ids = Block<uint32_t>::allocate(kViewPixels * 4);
    t.depth = Block<uint32_t>::allocate(kViewPixels * 4);
    t.rotated = Block<Float3>::allocate(size_t(vertexCount) * 12 + 30);
    t.corners = Block<FloatCorner>::allocate(size_t(vertexCount) * sizeof(FloatCorner) + 16);
    t.seen = Block<uint8_t>::allocate(size_t(faceCount) + 16);
    if (!t.ids || !t.depth || !t.rotated || !t.corners || !t.seen) return false;
    // The first clear works on the rows this default value names, so they have to cover the whole
    // target: an id left at 0 would count as a sighting of face 0.
    t.touched = {};
    return true;
}

// Clears the rows the last view touched to no face and the far depth.
void clearTouchedRows(IdTarget& t) {
    const size_t first = t.touched.firstPixel(), n = t.touched.pixels();
    // 0xFFFFFFFF is below no possible faceCount, so the test ids[p] < faceCount in drawView skips
    // pixels without a face.
    fillBuffer(t.ids.data() + first, uint32_t(n), 0xFFFFFFFFu);
    fillBuffer(t.depth.data() + first, uint32_t(n), std::bit_cast<uint32_t>(kViewFarDepth));
}

// Fills the corners and records the row of every point, used by a face or not, so the touched rows
// can only be too many. A rotated x of 0.5 lands in column 490 x 0.5 + 500 = 745; z gets the same
// scale and offset but is not rounded.
void projectPoints(const Float3* points, uint32_t count, const ViewAngles& view, IdTarget& t) {
    transformPoints(viewRotation(view), points, t.rotated.data(), count);
    t.touched.clear();
    for (uint32_t i = 0; i < count; ++i) {
        const Float3 p = t.rotated[i];
        const int32_t x = roundedViewCoordinate(kViewScale * p.x + kViewOffset);
        const int32_t y = roundedViewCoordinate(kViewScale * p.y + kViewOffset);
        t.corners[i] = {packCorner(int16_t(x), int16_t(y)), kViewScale * p.z + kViewOffset};
        t.touched.add(y);
    }
}

void drawView(const Float3* points, uint32_t vertexCount, const Face* faces, uint32_t faceCount,
              const ViewAngles& view, IdTarget& t) {
    // Must come before projectPoints, which replaces the touched rows of the last view with those
    // of this one; in the other order old ids would stay behind and count again.
    clearTouchedRows(t);
    projectPoints(points, vertexCount, view, t);
    const RasterTarget target{t.ids.data(), t.depth.data(), kViewSide, kViewSide};
    const FloatCorner* c = t.corners.data();
    // Remainder pixels keep the plain face number: a face counts by any pixel it wins.
    for (uint32_t f = 0; f < faceCount; ++f)
        drawFloatFlatTriangleRows(target, c[faces[f].a], c[faces[f].b], c[faces[f].c], f, 0, kViewSide, 0);
    const uint32_t* ids = t.ids.data() + t.touched.firstPixel();
    uint8_t* seen = t.seen.data();
    for (size_t p = 0, n = t.touched.pixels(); p < n; ++p)
        if (ids[p] < faceCount) seen[ids[p]] = 1;
}

// drawView uses the corner numbers as indices without a check, so this has to pass before anything
// is drawn.
bool facesInside(const Face* faces, uint32_t faceCount, uint32_t vertexCount) {
    for (uint32_t f = 0; f < faceCount; ++f)
        if (faces[f].a >= vertexCount || faces[f].b >= vertexCount || faces[f].c >= vertexCount) return false;
    return true;
}

// Keeps the flagged faces in order in a new block with the standard slack.
bool keepFlaggedFaces(Mesh& mesh, const uint8_t* flags, Reporter& reporter) {
    // Adding the flags counts the kept faces only because each flag is 0 or 1; a larger value
    // would make the count disagree with the copy loop below.
    uint32_t kept = 0;
    for (uint32_t f = 0; f < mesh.faceCount; ++f) kept += flags[f];
    Block<Face> faces = Block<Face>::allocate(faceBlockBytes(kept));
    if (!faces) {
        reporter.reportFailure(kMemoryFail);
        return false;
    }
    uint32_t n = 0;
    for (uint32_t f = 0; f < mesh.faceCount; ++f)
        if (flags[f]) faces[n++] = mesh.faces[f];
    // From here on nothing can fail, so block and count change together or not at all.
    mesh.faces = std::move(faces);
    mesh.faceCount = kept;
    return true;
}

// The visible faces of the views over `points` replace the face block.
bool keepVisibleFaces(Mesh& mesh, const Float3* points, const std::vector<ViewAngles>& views, WorkerPool& pool,
                      Reporter& reporter) {
    if (mesh.faces.capacity() < mesh.faceCount || !points) return false;
    Block<uint8_t> flags = Block<uint8_t>::allocate(size_t(mesh.faceCount) + 16);
    if (!flags) {
        reporter.reportFailure(kMemoryFail);
        return false;
    }
    reporter.showProgress(kInsideFacesBanner);
    // The && keeps a failed marking away from the compaction, which would otherwise delete faces
    // on the strength of incomplete flags.
    const bool ok = markVisibleFaces(points, mesh.vertexCount, mesh.faces.data(), mesh.faceCount, views, flags.data(),
                                     pool, reporter) &&
                    keepFlaggedFaces(mesh, flags.data(), reporter);
    reporter.clearProgress();
    return ok;
}

}  // namespace

// Pass 0 takes a1 = 0, 32, 64 and pass 1 takes 64, 96, 128, each with nine values of a2 and a3, so
// 3 x 9 x 9 = 243 views. Neighbouring passes share a value of a1, and distinctViews later drops
// the repeats.
std::vector<ViewAngles> insideFaceViews(unsigned pass) {
    const int32_t a1 = 64 * int32_t(pass);
    return viewGrid(a1, a1 + 65, 0, 257, 0, 257, 32);
}

// Each angle takes -17, -1 and 15, so 3 x 3 x 3 = 27 views.
std::vector<ViewAngles> cropFrontViews() { return viewGrid(-17, 17, -17, 17, -17, 17, 16); }

bool markVisibleFaces(const Float3* points, uint32_t vertexCount, const Face* faces, uint32_t faceCount,
                      const std::vector<ViewAngles>& views, uint8_t* flags, WorkerPool& pool, Reporter& reporter) {
    if (!facesInside(faces, faceCount, vertexCount)) return false;
    if (faceCount == 0 || views.empty()) return true;
    const std::vector<ViewAngles> distinct = distinctViews(views);
    // No more tasks than views, so no target is allocated for a task that would find nothing to
    // draw.
    const unsigned tasks = unsigned(std::min<size_t>(pool.threadCount(), distinct.size()));
    std::vector<IdTarget> targets(tasks);
    for (IdTarget& t : targets) {
        if (!obtainTarget(t, vertexCount, faceCount)) {
            reporter.reportFailure(kMemoryFail);
            return false;
        }
    }
    // Each task takes the next view not yet drawn; the OR of what the views show is the same
    // whichever task draws which.
    std::atomic<size_t> next{0};
    // Relaxed order is enough, as the counter only hands out each index once. The merge below
    // reads the targets without locks and so depends on run returning after all tasks are done.
    pool.run(tasks, [&](unsigned k) {
        for (size_t v; (v = next.fetch_add(1, std::memory_order_relaxed)) < distinct.size();)
            drawView(points, vertexCount, faces, faceCount, distinct[v], targets[k]);
    });
    for (const IdTarget& t : targets)
        for (uint32_t f = 0; f < faceCount; ++f) flags[f] |= t.seen[f];
    return true;
}

bool removeInsideFaces(Mesh& mesh, WorkerPool& pool, Reporter& reporter) {
    std::vector<ViewAngles> views;
    for (unsigned k = 0; k < 4; ++k) {
        const std::vector<ViewAngles> pass = insideFaceViews(k);
        views.insert(views.end(), pass.begin(), pass.end());
    }
    if (mesh.vertices.capacity() < mesh.vertexCount) return false;
    return keepVisibleFaces(mesh, mesh.vertices.data(), views, pool, reporter);
}

bool cropFront(Mesh& mesh, WorkerPool& pool, Reporter& reporter) {
    if (mesh.viewVertices.capacity() < mesh.vertexCount) return false;
    return keepVisibleFaces(mesh, mesh.viewVertices.data(), cropFrontViews(), pool, reporter);
}

}  // namespace vx
