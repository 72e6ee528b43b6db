/*
 * Draws certain modes in horizontal row strips shared out over the worker pool. renderStrips
 * caches the screen corners with one packed attribute per vertex, bins the faces to strips, and
 * has each strip clear its own rows, if a clear is pending, before drawing its faces in order.
 * Where it gives up or has nothing to draw, it carries out the pending clear first, so that no old
 * picture remains. The depth pre-pass uses the same scratch blocks in three calls:
 * cacheScreenCorners, then binFacesToStrips, then depthPrePassStrips.
 */
#include "render/strip_pass.h"

#include <algorithm>
#include <cstddef>

#include "base/fill.h"
#include "raster/fast_triangles.h"
#include "raster/float_depth.h"
#include "render/fixed_point_faces.h"

namespace vx {

namespace {

// What every strip reads.
struct StripJob {
    RasterTarget target;
    const Face* faces;
    const CachedVertex* vertices;
    const Float3* normals;  // viewVertexNormals, for the flat modes' face colour
    const uint32_t* map;    // the image the mode samples
    // Chosen once per frame, when renderStrips fills the job, rather than once per face.
    GouraudTriangleFunction gouraud;
};

// The vertex attribute holds three 8-bit colour parts, lowest byte first: 0x00102030 is passed on
// as 0x30, 0x20, 0x10.
void shadeGouraud(const StripJob& job, uint32_t f, int32_t rowStart, int32_t rowEnd) {
    const Face& face = job.faces[f];
    auto corner = [&](uint32_t v) {
        const CachedVertex& c = job.vertices[v];
        const uint32_t t = c.attribute;
        return GouraudCorner{c.position, uint16_t(t & 0xFF), uint16_t((t >> 8) & 0xFF), uint16_t((t >> 16) & 0xFF),
                             int16_t(c.depth)};
    };
    job.gouraud(job.target, corner(face.a), corner(face.b), corner(face.c), rowStart, rowEnd);
}

// The face has one colour, looked up in the map from its three corner normals. A face that spans
// several strips has it computed in each of them, with the same result because the inputs do not
// change.
void shadeFlat(const StripJob& job, uint32_t f, int32_t rowStart, int32_t rowEnd) {
    const Face& face = job.faces[f];
    auto corner = [&](uint32_t v) { return FlatCorner{job.vertices[v].position, int16_t(job.vertices[v].depth)}; };
    const uint32_t colour = flatFaceColourFast(job.map, job.normals[face.a], job.normals[face.b], job.normals[face.c]);
    drawFlatTriangleFast(job.target, corner(face.a), corner(face.b), corner(face.c), colour, rowStart, rowEnd);
}

// The attribute holds two 16-bit texture coordinates, the first in the low half: 0x00400080 gives
// 128 and 64.
void shadeTexture(const StripJob& job, uint32_t f, int32_t rowStart, int32_t rowEnd) {
    const Face& face = job.faces[f];
    auto corner = [&](uint32_t v) {
        const CachedVertex& c = job.vertices[v];
        return TextureCorner{c.position, uint16_t(c.attribute & 0xFFFF), uint16_t(c.attribute >> 16), int16_t(c.depth)};
    };
    drawTextureTriangleFast(job.target, corner(face.a), corner(face.b), corner(face.c), rowStart, rowEnd, job.map);
}

// Coloured like shadeFlat, but the corners carry their float depth instead of one cut to 16 bits.
void shadeFloatFlat(const StripJob& job, uint32_t f, int32_t rowStart, int32_t rowEnd) {
    const Face& face = job.faces[f];
    auto corner = [&](uint32_t v) { return FloatCorner{job.vertices[v].position, job.vertices[v].floatDepth}; };
    const uint32_t colour = flatFaceColourFast(job.map, job.normals[face.a], job.normals[face.b], job.normals[face.c]);
    drawFloatFlatTriangleRows(job.target, corner(face.a), corner(face.b), corner(face.c), colour, rowStart, rowEnd);
}

// The faces of one strip, in face order. FlatNormals: the mode also reads the corners' normals.
template <void (*Shade)(const StripJob&, uint32_t, int32_t, int32_t), bool FlatNormals>
void drawStripFaces(const StripJob& job, const uint32_t* begin, const uint32_t* end, int32_t rowStart,
                    int32_t rowEnd) {
    for (const uint32_t* p = begin; p != end; ++p) {
        // Counts the current face too, so p[n] lies inside the list only when left is greater than
        // n. The prefetches affect speed alone.
        const ptrdiff_t left = end - p;
        if (left > kFaceLookAhead) __builtin_prefetch(job.faces + p[kFaceLookAhead]);
        if (left > kCornerLookAhead) {
            // Looking up the corners ahead reads the face record itself, which is why the record
            // has a prefetch distance of its own.
            const Face& ahead = job.faces[p[kCornerLookAhead]];
            __builtin_prefetch(job.vertices + ahead.a);
            __builtin_prefetch(job.vertices + ahead.b);
            __builtin_prefetch(job.vertices + ahead.c);
            if constexpr (FlatNormals) {
                __builtin_prefetch(job.normals + ahead.a);
                __builtin_prefetch(job.normals + ahead.b);
                __builtin_prefetch(job.normals + ahead.c);
            }
        }
        // Shade is a template argument, so the choice of mode costs no indirect call per face.
        Shade(job, *p, rowStart, rowEnd);
    }
}

using StripDrawer = void (*)(const StripJob&, const uint32_t*, const uint32_t*, int32_t, int32_t);

// The strip rasterizer of each mode and the per-vertex inputs it reads.
struct StripMode {
    StripDrawer draw = nullptr;
    VertexAttribute attribute = VertexAttribute::None;
    bool normals = false;  // viewVertexNormals read (cached or per face)
    bool tex = false;      // texCoords read
    // A pointer to member lets the table name an image before any ShadingMaps is at hand;
    // renderStrips applies it to the frame's maps.
    const uint32_t* ShadingMaps::*map = nullptr;
};

// An empty result, with draw null, means the mode has no strip drawer in this table. The normals
// and tex flags must match what the drawer and the attribute read, because renderStrips limits the
// vertex count by them.
StripMode stripMode(int32_t drawMode) {
    switch (drawMode) {
        case 1:
            return {drawStripFaces<shadeFlat, true>, VertexAttribute::None, true, false, &ShadingMaps::lightSphereMap};
        // Mode 2 hands its image to the cache build; shadeGouraud reads only the finished colours
        // and never job.map.
        case 2:
            return {drawStripFaces<shadeGouraud, false>, VertexAttribute::LightSphereTexel, true, false,
                    &ShadingMaps::lightSphereMap};
        case 3:
            return {drawStripFaces<shadeTexture, false>, VertexAttribute::MapCorner, true, false,
                    &ShadingMaps::environmentMap};
        case 5:
            return {drawStripFaces<shadeTexture, false>, VertexAttribute::TexCorner, false, true,
                    &ShadingMaps::texture};
        case 10:
            return {drawStripFaces<shadeFloatFlat, true>, VertexAttribute::None, true, false,
                    &ShadingMaps::lightSphereMap};
        default: return {};
    }
}

}  // namespace

// Clears rowStart up to but not including rowEnd. Neither the pending flag nor the size of the
// blocks is tested here, so callers must do both. At width 640, rows 16 to 32 start at element
// 10240 and cover 10240 elements.
void clearPendingRows(WorkBuffers& buffers, const PendingClear& clear, int32_t width, int32_t rowStart, int32_t rowEnd) {
    const size_t first = size_t(rowStart) * size_t(width);
    const uint32_t count = uint32_t(size_t(rowEnd - rowStart) * size_t(width));
    fillBuffer(buffers.frame.data() + first, count, clear.frameValue);
    fillBuffer(buffers.depth.data() + first, count, clear.depthValue);
}

namespace {

// Strips per pool task: enough tasks that four threads share uneven strips well, few enough that
// handing out tasks costs little next to a small frame.
constexpr uint32_t kTasksPerThread = 4;

}  // namespace

bool stripPathMode(int32_t drawMode, bool rayShadows) {
    return !rayShadows && (stripMode(drawMode).draw != nullptr || isFixedPointStripMode(drawMode));
}

// Mode 0 is left out because its background and shadow are drawn into the frame ahead of the
// object, and a clear by the strips would wipe them.
bool stripPathClears(int32_t drawMode, bool rayShadows) { return stripPathMode(drawMode, rayShadows) && drawMode != 0; }

bool hasStripPath(const ShadingInputs& in) { return stripPathMode(in.drawMode, in.rayShadows); }

void settlePendingClear(WorkBuffers& buffers, int32_t width, int32_t height) {
    if (!buffers.pendingClear.pending) return;
    // Dropped before the size check, so a request is dealt with once and a second call does
    // nothing.
    buffers.pendingClear.pending = false;
    // Negative sizes are raised to 0 first; converted directly to size_t they would become huge.
    const size_t pixels = size_t(std::max(width, int32_t(0))) * size_t(std::max(height, int32_t(0)));
    if (buffers.frame.capacity() < pixels || buffers.depth.capacity() < pixels) return;
    clearPendingRows(buffers, buffers.pendingClear, width, 0, height);
}

// True means the frame needs no further drawing, which includes the cases with nothing to draw.
// False asks the caller to draw it another way.
bool renderStrips(const ShadingInputs& in, ShadingScratch& scratch) {
    if (in.buffers == nullptr) return true;
    WorkBuffers& buffers = *in.buffers;
    if (in.mesh == nullptr || in.width <= 0 || in.height <= 0) {
        settlePendingClear(buffers, in.width, in.height);
        return true;
    }
    if (isFixedPointStripMode(in.drawMode)) return renderFixedPointStrips(in, scratch);
    const StripMode mode = stripMode(in.drawMode);
    const size_t pixels = size_t(in.width) * size_t(in.height);
    // mode.draw is tested first because mode.map is a null member pointer when the mode has no
    // entry, and must not be applied.
    const uint32_t* map = mode.draw != nullptr ? in.maps.*mode.map : nullptr;
    if (map == nullptr || buffers.frame.capacity() < pixels || buffers.depth.capacity() < pixels) {
        // Not a strip mode, no room, or a mode whose image is missing (it draws nothing).
        settlePendingClear(buffers, in.width, in.height);
        // A mode of the table counts as done even though nothing was drawn; a mode outside it is
        // left to the caller.
        return mode.draw != nullptr;
    }

    // The same limits as the band workers': no vertex or face beyond what the blocks hold.
    const Mesh& mesh = *in.mesh;
    size_t vertexLimit = std::min<size_t>(mesh.vertexCount, mesh.viewVertices.capacity());
    if (mode.normals) vertexLimit = std::min(vertexLimit, mesh.viewVertexNormals.capacity());
    if (mode.tex) vertexLimit = std::min(vertexLimit, mesh.texCoords.capacity());
    size_t faceLimit = std::min<size_t>(mesh.faceCount, mesh.faces.capacity());
    // Culling reads one normal per face, so faces beyond that block are dropped as well.
    if (in.culling) faceLimit = std::min(faceLimit, mesh.viewFaceNormals.capacity());

    if (!buildVertexCache(scratch.cache, mesh.viewVertices.data(), mesh.viewVertexNormals.data(), mesh.texCoords.data(),
                          uint32_t(vertexLimit), mode.attribute, map, in.pool)) {
        // Nothing has been drawn at this point, so once the clear is carried out the caller can
        // start on an empty frame. The same holds when binning fails below.
        settlePendingClear(buffers, in.width, in.height);
        return false;
    }
    const TileGrid grid = makeTileGrid(in.width, in.height, kStripRows, in.width, 0);
    BinInputs bin;
    bin.faces = mesh.faces.data();
    bin.faceCount = uint32_t(faceLimit);
    bin.vertices = scratch.cache.vertices.data();
    bin.vertexCount = scratch.cache.count;
    bin.faceNormals = in.culling ? mesh.viewFaceNormals.data() : nullptr;
    if (!binFaces(scratch.bins, grid, bin, in.pool)) {
        settlePendingClear(buffers, in.width, in.height);
        return false;
    }

    const StripJob job{{buffers.frame.data(), buffers.depth.data(), in.width, in.height}, mesh.faces.data(),
                       scratch.cache.vertices.data(), mesh.viewVertexNormals.data(), map, gouraudTriangleFast()};
    const FaceBins& bins = scratch.bins;
    // The strips read this copy; the shared flag is changed only after they have all finished.
    const PendingClear clear = buffers.pendingClear;
    auto strip = [&](uint32_t t) {
        const ClipWindow w = tileWindow(bins.grid, t);
        // The rows must be cleared before the strip's faces are drawn. A strip without faces is
        // cleared too, so together the strips clear the whole image.
        if (clear.pending) clearPendingRows(buffers, clear, in.width, w.rowStart, w.rowEnd);
        mode.draw(job, tileFacesBegin(bins, t), tileFacesEnd(bins, t), w.rowStart, w.rowEnd);
    };
    // Consecutive strips go to one task; which task draws a strip changes no pixel.
    const uint32_t tiles = tileCount(grid);
    const uint32_t threads = in.pool != nullptr ? in.pool->threadCount() : 1;
    // Never more tasks than strips, and a single task when there is one thread, which then runs on
    // the caller.
    const uint32_t tasks = threads <= 1 ? 1 : std::min(tiles, threads * kTasksPerThread);
    auto task = [&](unsigned k) {
        // Splits the strips evenly and without gaps, since each task ends where the next begins:
        // 10 strips over 4 tasks give 0-2, 2-5, 5-7 and 7-10, ends excluded. The product is 64-bit
        // so that it cannot overflow.
        const uint32_t first = uint32_t(uint64_t(tiles) * k / tasks);
        const uint32_t last = uint32_t(uint64_t(tiles) * (k + 1) / tasks);
        for (uint32_t t = first; t < last; ++t) strip(t);
    };
    if (in.pool != nullptr && tasks > 1)
        in.pool->run(tasks, task);
    else
        task(0);
    buffers.pendingClear.pending = false;
    return true;
}

// Caches position and depth only, so neither normals nor texture coordinates are needed and they
// do not limit the vertex count. False means there is no mesh or the cache could not be built.
bool cacheScreenCorners(const ShadingInputs& in, ShadingScratch& scratch) {
    if (in.mesh == nullptr) return false;
    const Mesh& mesh = *in.mesh;
    const size_t vertexLimit = std::min<size_t>(mesh.vertexCount, mesh.viewVertices.capacity());
    return buildVertexCache(scratch.cache, mesh.viewVertices.data(), nullptr, nullptr, uint32_t(vertexLimit),
                            VertexAttribute::None, nullptr, in.pool);
}

// Reads the corners that cacheScreenCorners left in the scratch blocks, so that call must have
// succeeded for the same mesh. No face normals are passed on, because the pre-pass takes faces
// whichever way they are turned.
bool binFacesToStrips(const ShadingInputs& in, ShadingScratch& scratch, const uint8_t* keep) {
    if (in.mesh == nullptr || in.width <= 0 || in.height <= 0) return false;
    const Mesh& mesh = *in.mesh;
    BinInputs bin;
    bin.faces = mesh.faces.data();
    bin.faceCount = uint32_t(std::min<size_t>(mesh.faceCount, mesh.faces.capacity()));
    bin.vertices = scratch.cache.vertices.data();
    bin.vertexCount = scratch.cache.count;
    bin.keep = keep;
    return binFaces(scratch.bins, makeTileGrid(in.width, in.height, kStripRows, in.width, 0), bin, in.pool);
}

// Relies on both preceding calls having succeeded with the same inputs; the mesh is used here
// without a null check.
void depthPrePassStrips(const ShadingInputs& in, const ShadingScratch& scratch) {
    const size_t pixels = size_t(in.width) * size_t(in.height);
    if (in.buffers == nullptr || in.buffers->depth.capacity() < pixels) return;
    // No frame pointer is given because these triangles write depth alone.
    const RasterTarget target{nullptr, in.buffers->depth.data(), in.width, in.height};
    const FaceBins& bins = scratch.bins;
    const Face* faces = in.mesh->faces.data();
    const CachedVertex* vertices = scratch.cache.vertices.data();
    // Each strip is its own task. Triangles are cut to the strip's rows, so two tasks never write
    // the same depth value.
    auto strip = [&](unsigned t) {
        const ClipWindow w = tileWindow(bins.grid, t);
        auto corner = [&](uint32_t v) { return FloatCorner{vertices[v].position, vertices[v].floatDepth}; };
        for (const uint32_t* p = tileFacesBegin(bins, t); p != tileFacesEnd(bins, t); ++p) {
            const Face& face = faces[*p];
            drawDepthOnlyTriangleRows(target, corner(face.a), corner(face.b), corner(face.c), w.rowStart, w.rowEnd);
        }
    };
    // Taken from the grid stored with the bins, so the strip numbers match the face lists whatever
    // the inputs say now.
    const uint32_t tiles = tileCount(bins.grid);
    if (in.pool != nullptr)
        in.pool->run(tiles, strip);
    else
        for (uint32_t t = 0; t < tiles; ++t) strip(t);
}

}  // namespace vx
