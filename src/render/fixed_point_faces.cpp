/*
 * Draws one frame in three passes, each reading what the one before wrote.
 * `renderFixedPointStrips` looks up the mode's drawer and word kind and trims the vertex and face
 * counts to the arrays behind them. `cacheVertices` then packs each vertex into a `CachedVertex`,
 * whose attribute word only the matching drawer can unpack, `binFaces` sorts the faces into
 * full-width strips, and pool tasks clear and draw whole strips. The scratch blocks are shared by
 * all tasks but only read while drawing, and the strips write separate rows.
 */
#include "render/fixed_point_faces.h"

#include <algorithm>
#include <cstddef>

#include "raster/fast_triangles.h"
#include "render/band.h"
#include "render/spot_shadow.h"
#include "render/strip_pass.h"
#include "render/vertex_cache.h"
#include "shading/bump.h"
#include "shading/texture_blend.h"

namespace vx {

namespace {

// The normal-map coordinates of the fixed-point modes, each saturated to signed 16 bits, e low.
uint32_t mapWord(const Float3& n) {
    // Each half goes through `uint16_t` so that a negative column cannot spread its sign into the
    // row half: column -1 and row 2 give 0x0002FFFF, and a column of 40000 is held at 32767.
    const MapCoordinates m = normalMapCoordinatesFast(n);
    auto s16 = [](int32_t c) { return uint32_t(uint16_t(int16_t(std::clamp<int32_t>(c, -32768, 32767)))); };
    return s16(m.column) | (s16(m.row) << 16);
}

// Blue sits in the low byte, then green, then red; `spotFace` takes the bytes apart in the same
// order, so the two change together.
uint32_t spotWord(const LightState& lights, const Float3& p, const Float3& n) {
    const SpotColour c = spotLightColour(lights, p, n);
    return uint32_t(c.blue) | (uint32_t(c.green) << 8) | (uint32_t(c.red) << 16);
}

// These undo `mapWord`: the 16-bit cast brings the sign back, so a half of 0xFFFF reads as -1.
inline int16_t low16(uint32_t w) { return int16_t(uint16_t(w)); }
inline int16_t high16(uint32_t w) { return int16_t(uint16_t(w >> 16)); }

// One job serves every task of a frame. It borrows its pointers, so the scratch blocks and the
// mesh must stay put until the last strip is drawn.
struct StripJob {
    RasterTarget target;
    const Face* faces;
    const CachedVertex* vertices;
    // Filled for this frame only when the mode's `tex` flag is set; `spotFace`, whose mode leaves
    // it unset, must not read it.
    const uint32_t* tex;  // u low, v high
    ShadingMaps maps;
    GouraudTriangleFunction gouraud;
};

// The corners go in as c, b, a, while the other drawers pass a, b, c.
void spotFace(const StripJob& j, const Face& f, int32_t rowStart, int32_t rowEnd) {
    auto corner = [&](uint32_t v) {
        const CachedVertex& c = j.vertices[v];
        return GouraudCorner{c.position, uint16_t(c.attribute & 0xFF), uint16_t((c.attribute >> 8) & 0xFF),
                             uint16_t((c.attribute >> 16) & 0xFF), int16_t(c.depth)};
    };
    j.gouraud(j.target, corner(f.c), corner(f.b), corner(f.a), rowStart, rowEnd);
}

// The attribute halves are signed map coordinates, the texture halves unsigned ones.
void bumpFace(const StripJob& j, const Face& f, int32_t rowStart, int32_t rowEnd) {
    auto corner = [&](uint32_t v) {
        const CachedVertex& c = j.vertices[v];
        return bumpCorner(c.position, int16_t(c.depth), low16(c.attribute), high16(c.attribute), uint16_t(j.tex[v]),
                          uint16_t(j.tex[v] >> 16));
    };
    drawBumpTriangle(j.target, {j.maps.environmentMap, j.maps.bumpMap, j.maps.texture}, corner(f.a), corner(f.b),
                     corner(f.c), rowStart, rowEnd);
}

// The corner takes two coordinate pairs, and the single cached texture pair fills both.
void bumpTexturedFace(const StripJob& j, const Face& f, int32_t rowStart, int32_t rowEnd) {
    auto corner = [&](uint32_t v) {
        const CachedVertex& c = j.vertices[v];
        const uint16_t u = uint16_t(j.tex[v]), t = uint16_t(j.tex[v] >> 16);
        return bumpTexturedCorner(c.position, int16_t(c.depth), low16(c.attribute), high16(c.attribute), u, t, u, t);
    };
    drawBumpTexturedTriangle(j.target, {j.maps.environmentMap, j.maps.bumpMap, j.maps.texture}, corner(f.a),
                             corner(f.b), corner(f.c), rowStart, rowEnd);
}

// Here the attribute is a whole light-sphere texel and is passed on undivided.
void gouraudTexturedFace(const StripJob& j, const Face& f, int32_t rowStart, int32_t rowEnd) {
    auto corner = [&](uint32_t v) {
        const CachedVertex& c = j.vertices[v];
        return gouraudTexturedCorner(c.position, int16_t(c.depth), c.attribute, uint16_t(j.tex[v]),
                                     uint16_t(j.tex[v] >> 16));
    };
    drawGouraudTexturedTriangle(j.target, j.maps.texture, corner(f.a), corner(f.b), corner(f.c), rowStart, rowEnd);
}

// Texture coordinates come before map coordinates here, the reverse of `bumpFace`, in step with
// the texture preceding the environment map in the draw call.
void doubleTextureFace(const StripJob& j, const Face& f, int32_t rowStart, int32_t rowEnd) {
    auto corner = [&](uint32_t v) {
        const CachedVertex& c = j.vertices[v];
        return doubleTextureCorner(c.position, int16_t(c.depth), uint16_t(j.tex[v]), uint16_t(j.tex[v] >> 16),
                                   low16(c.attribute), high16(c.attribute));
    };
    drawDoubleTextureTriangle(j.target, j.maps.texture, j.maps.environmentMap, corner(f.a), corner(f.b), corner(f.c),
                              rowStart, rowEnd);
}

using FaceDrawer = void (*)(const StripJob&, const Face&, int32_t, int32_t);

// With the drawer as a template argument, the call through a pointer happens once per strip
// instead of once per face.
template <FaceDrawer Draw>
void drawStrip(const StripJob& job, const uint32_t* begin, const uint32_t* end, int32_t rowStart, int32_t rowEnd) {
    for (const uint32_t* p = begin; p != end; ++p) {
        // The strict comparisons keep the look-ahead inside the list: with 16 faces left, p[16]
        // would already be `end`. A face record is requested 16 faces early, so it has had 8
        // faces' time to arrive when its corner numbers are read here.
        const ptrdiff_t left = end - p;
        if (left > kFaceLookAhead) __builtin_prefetch(job.faces + p[kFaceLookAhead]);
        if (left > kCornerLookAhead) {
            const Face& ahead = job.faces[p[kCornerLookAhead]];
            __builtin_prefetch(job.vertices + ahead.a);
            __builtin_prefetch(job.vertices + ahead.b);
            __builtin_prefetch(job.vertices + ahead.c);
        }
        Draw(job, job.faces[*p], rowStart, rowEnd);
    }
}

using StripDrawer = void (*)(const StripJob&, const uint32_t*, const uint32_t*, int32_t, int32_t);

enum class Word : uint8_t { Spot, Map, LightSphere };

// A null `draw` marks a mode that is not handled here.
struct FixedMode {
    StripDrawer draw = nullptr;
    Word word = Word::Map;
    bool tex = false;
};

// Each case pairs a drawer with the word it unpacks and says whether it reads texture coordinates;
// a mismatch would compile and draw from misread bits.
FixedMode fixedMode(int32_t drawMode) {
    switch (drawMode) {
        case 0: return {drawStrip<spotFace>, Word::Spot, false};
        case 4: return {drawStrip<bumpFace>, Word::Map, true};
        case 6: return {drawStrip<gouraudTexturedFace>, Word::LightSphere, true};
        case 7: return {drawStrip<doubleTextureFace>, Word::Map, true};
        case 8: return {drawStrip<bumpTexturedFace>, Word::Map, true};
        default: return {};
    }
}

// The maps each mode reads; without one the mode draws nothing, as in the band workers.
bool hasMaps(int32_t drawMode, const ShadingInputs& in) {
    const ShadingMaps& m = in.maps;
    switch (drawMode) {
        case 0: return in.lights != nullptr;
        case 4: return m.environmentMap != nullptr && m.bumpMap != nullptr;
        // The light-sphere map is read while vertices are cached, not by the drawer, so it has to
        // be checked before either pass.
        case 6: return m.lightSphereMap != nullptr && m.texture != nullptr;
        case 7: return m.texture != nullptr && m.environmentMap != nullptr;
        case 8: return m.environmentMap != nullptr && m.bumpMap != nullptr && m.texture != nullptr;
        default: return false;
    }
}

// Growing replaces the block without copying, so old contents are lost and pointers must be
// fetched afterwards. On failure the old block stays.
template <class T>
bool ensureBlock(Block<T>& block, uint32_t count) {
    if (block.capacity() >= count) return true;
    // The spare eighth plus 64 elements saves reallocating when counts creep up: a request for
    // 8000 allocates room for 9064.
    Block<T> grown = Block<T>::allocate((size_t(count) + count / 8 + 64) * sizeof(T));
    if (!grown) return false;
    block = std::move(grown);
    return true;
}

// Runs task(0) .. task(count - 1) on the pool, or on the caller without one.
template <class Task>
void runTasks(WorkerPool* pool, unsigned count, Task&& task) {
    if (pool != nullptr && count > 1)
        pool->run(count, task);
    else
        for (unsigned k = 0; k < count; ++k) task(k);
}

bool cacheVertices(const ShadingInputs& in, const FixedMode& mode, uint32_t count, ShadingScratch& scratch) {
    VertexCache& cache = scratch.cache;
    // Zeroed first, and set again only once every chunk is written, so a failed allocation leaves
    // an empty cache rather than a stale count.
    cache.count = 0;
    if (!ensureBlock(cache.vertices, count) || (mode.tex && !ensureBlock(scratch.texCorners, count))) return false;
    const Mesh& mesh = *in.mesh;
    const Float3* screen = mesh.viewVertices.data();
    const Float3* normals = mesh.viewVertexNormals.data();
    const TexCoord* tex = mesh.texCoords.data();
    CachedVertex* out = cache.vertices.data();
    uint32_t* texOut = scratch.texCorners.data();
    const unsigned threads = in.pool != nullptr ? in.pool->threadCount() : 1;
    const uint32_t chunk = chunkSizeFor(count, threads, kVertexCacheChunkMin, kVertexCacheChunk);
    // Rounded up so the remainder gets a chunk: 10 vertices in chunks of 4 make 3, the last
    // covering 8 and 9. Chunks write separate index ranges and need no lock.
    const unsigned chunks = (count + chunk - 1) / chunk;
    runTasks(in.pool, chunks, [&](unsigned k) {
        const uint32_t begin = k * chunk, end = std::min(count, begin + chunk);
        for (uint32_t i = begin; i < end; ++i) {
            const Float3 s = screen[i];
            uint32_t word = 0;
            switch (mode.word) {
                case Word::Spot: word = spotWord(*in.lights, s, normals[i]); break;
                case Word::Map: word = mapWord(normals[i]); break;
                case Word::LightSphere: word = mapTexel(in.maps.lightSphereMap, normalMapCoordinatesFast(normals[i])); break;
            }
            out[i] = {packScreenCorner(s), integerCornerDepth(s.z), s.z, word};
            if (mode.tex) texOut[i] = uint32_t(uint16_t(tex[i].u)) | (uint32_t(uint16_t(tex[i].v)) << 16);
        }
    });
    cache.count = count;
    return true;
}

// Strips per pool task, as in the other strip modes.
constexpr uint32_t kTasksPerThread = 4;

}  // namespace

bool isFixedPointStripMode(int32_t drawMode) { return fixedMode(drawMode).draw != nullptr; }

// True means the frame is settled, even if nothing was drawn; false leaves the drawing to the
// caller.
bool renderFixedPointStrips(const ShadingInputs& in, ShadingScratch& scratch) {
    const FixedMode mode = fixedMode(in.drawMode);
    if (in.mesh == nullptr || in.buffers == nullptr || mode.draw == nullptr) return false;
    WorkBuffers& buffers = *in.buffers;
    const size_t pixels = size_t(in.width) * size_t(in.height);
    if (!hasMaps(in.drawMode, in) || buffers.frame.capacity() < pixels || buffers.depth.capacity() < pixels) {
        settlePendingClear(buffers, in.width, in.height);
        return true;  // the band workers would draw nothing either
    }
    const Mesh& mesh = *in.mesh;
    // The limit is the shortest array the cache pass reads. With 1000 vertices but 900 normals,
    // 900 are cached, and binning skips faces that reach vertex 900 or beyond.
    size_t vertexLimit = std::min<size_t>(mesh.vertexCount, mesh.viewVertices.capacity());
    vertexLimit = std::min(vertexLimit, mesh.viewVertexNormals.capacity());
    if (mode.tex) vertexLimit = std::min(vertexLimit, mesh.texCoords.capacity());
    size_t faceLimit = std::min<size_t>(mesh.faceCount, mesh.faces.capacity());
    if (in.culling) faceLimit = std::min(faceLimit, mesh.viewFaceNormals.capacity());
    // Should a block be missing, the band workers draw the frame, on cleared buffers.
    if (!cacheVertices(in, mode, uint32_t(vertexLimit), scratch)) {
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

    // Built only after caching and binning, since either may replace scratch blocks.
    const StripJob job{{buffers.frame.data(), buffers.depth.data(), in.width, in.height}, mesh.faces.data(),
                       scratch.cache.vertices.data(), scratch.texCorners.data(), in.maps, gouraudTriangleFast()};
    const FaceBins& bins = scratch.bins;
    const PendingClear clear = buffers.pendingClear;
    const uint32_t tiles = tileCount(grid);
    const uint32_t threads = in.pool != nullptr ? in.pool->threadCount() : 1;
    const uint32_t tasks = threads <= 1 ? 1 : std::min(tiles, threads * kTasksPerThread);
    runTasks(in.pool, tasks, [&](unsigned k) {
        // Neighbouring tasks share a boundary, so no strip is missed or drawn twice: 40 strips in
        // 16 tasks give 0-1, then 2-4, and the last ends at 40. The 64-bit product cannot wrap.
        const uint32_t first = uint32_t(uint64_t(tiles) * k / tasks), last = uint32_t(uint64_t(tiles) * (k + 1) / tasks);
        for (uint32_t t = first; t < last; ++t) {
            const ClipWindow w = tileWindow(bins.grid, t);
            // Done even for a strip without faces, as nothing else clears its rows.
            if (clear.pending) clearPendingRows(buffers, clear, in.width, w.rowStart, w.rowEnd);
            mode.draw(job, tileFacesBegin(bins, t), tileFacesEnd(bins, t), w.rowStart, w.rowEnd);
        }
    });
    // Dropped only after all strips have cleared their own rows; the tasks work from the copy
    // taken above.
    buffers.pendingClear.pending = false;
    return true;
}

}  // namespace vx
