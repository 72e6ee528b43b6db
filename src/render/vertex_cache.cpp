#include "render/vertex_cache.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace vx {

namespace {

int32_t roundMapCoordinateFast(double c) {
    if (std::isnan(c)) return INT32_MIN;
    if (c <= -2147483648.0) return INT32_MIN;
    if (c >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(std::nearbyint(c));
}

uint32_t attributeOf(VertexAttribute kind, const Float3* normals, const TexCoord* tex, const uint32_t* map,
                     uint32_t i) {
    switch (kind) {
        case VertexAttribute::None: return 0;
        case VertexAttribute::LightSphereTexel: return mapTexel(map, normalMapCoordinatesFast(normals[i]));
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
        out[i] = {packScreenCorner(s), integerCornerDepth(s.z), s.z, attributeOf(kind, normals, tex, map, i)};
    }
}

}  // namespace

MapCoordinates normalMapCoordinatesFast(const Float3& normal) {
    const double x = 255.0 * static_cast<double>(normal.x) + 255.0;
    const double y = 255.0 * static_cast<double>(normal.y) + 255.0;
    return {roundMapCoordinateFast(x), roundMapCoordinateFast(y)};
}

uint32_t flatFaceColourFast(const uint32_t* lightSphereMap, const Float3& na, const Float3& nb, const Float3& nc) {
    const Float3 average{(na.x + nb.x + nc.x) / 3.0f, (na.y + nb.y + nc.y) / 3.0f, (na.z + nb.z + nc.z) / 3.0f};
    return mapTexel(lightSphereMap, normalMapCoordinatesFast(average)) | 0xFF000000u;
}

bool buildVertexCache(VertexCache& cache, const Float3* screen, const Float3* normals, const TexCoord* tex,
                      uint32_t count, VertexAttribute kind, const uint32_t* map, WorkerPool* pool) {
    cache.count = 0;
    if (cache.vertices.capacity() < count) {
        // Room for growth, so that a mesh growing by a few vertices does not reallocate every frame.
        Block<CachedVertex> grown = Block<CachedVertex>::allocate((size_t(count) + count / 8 + 64) * sizeof(CachedVertex));
        if (!grown) return false;
        cache.vertices = std::move(grown);
    }
    CachedVertex* out = cache.vertices.data();
    const uint32_t chunks = (count + kVertexCacheChunk - 1) / kVertexCacheChunk;
    auto task = [&](unsigned k) {
        const uint32_t begin = k * kVertexCacheChunk, end = std::min(count, begin + kVertexCacheChunk);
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
