/*
 * Converts per-vertex view data into compact records holding the packed position, two forms of the
 * depth and one attribute word chosen by the mode. The vertex range is cut into chunks that write
 * separate parts of one block, on the pool when there is one. Rounding and map lookup go through
 * small local helpers, which the map coordinate and flat colour functions use as well. The record
 * count stays zero until all chunks are written.
 */
#include "render/vertex_cache.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "base/wrap.h"
#include "raster/triangle_walk.h"

namespace vx {

namespace {

// Round to nearest, ties to even, by adding and removing 1.5 * 2^23 (float, |v| < 2^22) or 1.5 * 2^52
// (double, |v| < 2^51) under the default rounding mode: no library call in the per-vertex loop.
inline float roundEvenFloat(float v) { return (v + 12582912.0f) - 12582912.0f; }
// Doubles between 2^52 and 2^53 are whole numbers, so the addition itself rounds: 2.5 gives 2 and
// 3.5 gives 4. Floating-point options that let the compiler cancel the two constants would break
// this.
inline double roundEvenDouble(double v) { return (v + 6755399441055744.0) - 6755399441055744.0; }

int32_t roundMapCoordinateFast(double c) {
    // Written as a negated comparison because NaN fails every comparison. Both limits are tested
    // before the cast, which is undefined for values that do not fit.
    if (!(c > -2147483648.0)) return INT32_MIN;  // NaN as well
    if (c >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(roundEvenDouble(c));
}

// packScreenCorner, integerCornerDepth and mapTexel, here where the compiler can inline them.
inline int16_t roundSaturate16Inline(float v) {
    if (!(v > -32768.0f)) return -32768;  // NaN as well
    if (v >= 32767.0f) return 32767;
    return static_cast<int16_t>(roundEvenFloat(v));
}
inline uint32_t packScreenCornerInline(const Float3& s) {
    return packCorner(roundSaturate16Inline(s.x), roundSaturate16Inline(s.y));
}
inline int16_t cornerDepthInline(float depth) {
    // NaN and depths beyond 32 bits become 0, not the nearest limit as screen coordinates do.
    if (!(depth >= -2147483648.0f && depth < 2147483648.0f)) return 0;
    // The add-and-remove rounding holds only below 2^22 = 4194304, so larger depths take the
    // library call.
    const int32_t v = std::fabs(depth) < 4194304.0f ? static_cast<int32_t>(roundEvenFloat(depth))
                                                     : static_cast<int32_t>(std::lrintf(depth));
    return wrap16(v);
}
inline uint32_t mapTexelInline(const uint32_t* map, MapCoordinates at) {
    constexpr int32_t side = 512;
    // Clamping makes even the saturated coordinates valid indices. Row 2, column 5 reads texel 2 *
    // 512 + 5 = 1029.
    const int32_t column = std::clamp(at.column, int32_t(0), side - 1);
    const int32_t row = std::clamp(at.row, int32_t(0), side - 1);
    return map[size_t(row) * side + size_t(column)];
}

// Normals are read only for the two map kinds, texture coordinates only for TexCorner and the map
// only for LightSphereTexel, so a caller need not supply the arrays its kind leaves unused.
uint32_t attributeOf(VertexAttribute kind, const Float3* normals, const TexCoord* tex, const uint32_t* map,
                     uint32_t i) {
    switch (kind) {
        case VertexAttribute::None: return 0;
        case VertexAttribute::LightSphereTexel: return mapTexelInline(map, normalMapCoordinatesFast(normals[i]));
        case VertexAttribute::MapCorner: {
            const MapCoordinates m = normalMapCoordinatesFast(normals[i]);
            return uint32_t(cornerTexel(m.column)) | (uint32_t(cornerTexel(m.row)) << 16);
        }
        case VertexAttribute::TexCorner: return uint32_t(uint16_t(tex[i].u)) | (uint32_t(uint16_t(tex[i].v)) << 16);
    }
    return 0;
}

void fillRange(CachedVertex* out, const Float3* screen, const Float3* normals, const TexCoord* tex,
               VertexAttribute kind, const uint32_t* map, uint32_t begin, uint32_t end) {
    for (uint32_t i = begin; i < end; ++i) {
        const Float3 s = screen[i];
        out[i] = {packScreenCornerInline(s), cornerDepthInline(s.z), s.z, attributeOf(kind, normals, tex, map, i)};
    }
}

}  // namespace

MapCoordinates normalMapCoordinatesFast(const Float3& normal) {
    // Takes a component from -1 to 1 onto 0 to 510, with 0 at 255. For 0.5 the sum is 382.5, which
    // rounds to the even 382. Nothing is clamped to the map here.
    const double x = 255.0 * static_cast<double>(normal.x) + 255.0;
    const double y = 255.0 * static_cast<double>(normal.y) + 255.0;
    return {roundMapCoordinateFast(x), roundMapCoordinateFast(y)};
}

uint32_t flatFaceColourFast(const uint32_t* lightSphereMap, const Float3& na, const Float3& nb, const Float3& nc) {
    // The average is not normalised, so corners that differ pull the lookup towards the map's
    // centre: the three unit axes average to about 0.333 each and read column and row 340. The
    // lookup ignores z.
    const Float3 average{(na.x + nb.x + nc.x) / 3.0f, (na.y + nb.y + nc.y) / 3.0f, (na.z + nb.z + nc.z) / 3.0f};
    return mapTexelInline(lightSphereMap, normalMapCoordinatesFast(average)) | 0xFF000000u;
}

bool buildVertexCache(VertexCache& cache, const Float3* screen, const Float3* normals, const TexCoord* tex,
                      uint32_t count, VertexAttribute kind, const uint32_t* map, WorkerPool* pool) {
    // Zero until the fill is complete, so a failed allocation leaves a cache that reports no
    // vertices.
    cache.count = 0;
    if (cache.vertices.capacity() < count) {
        // Room for growth, so that a mesh growing by a few vertices does not reallocate every frame.
        Block<CachedVertex> grown = Block<CachedVertex>::allocate((size_t(count) + count / 8 + 64) * sizeof(CachedVertex));
        if (!grown) return false;
        // The old records are not copied, since every vertex is written again below. For 1000
        // vertices the new block has room for 1000 + 125 + 64 = 1189.
        cache.vertices = std::move(grown);
    }
    CachedVertex* out = cache.vertices.data();
    const uint32_t chunk =
        chunkSizeFor(count, pool != nullptr ? pool->threadCount() : 1, kVertexCacheChunkMin, kVertexCacheChunk);
    // Rounds up so that a short last chunk is included: 1000 vertices in chunks of 256 make 4, the
    // last covering 768 to 999. A count of zero makes no chunks and still succeeds.
    const uint32_t chunks = (count + chunk - 1) / chunk;
    auto task = [&](unsigned k) {
        const uint32_t begin = k * chunk, end = std::min(count, begin + chunk);
        fillRange(out, screen, normals, tex, kind, map, begin, end);
    };
    if (pool != nullptr && chunks > 1)
        pool->run(chunks, task);
    else
        for (uint32_t k = 0; k < chunks; ++k) task(k);
    cache.count = count;
    return true;
}

}  // namespace vx
