// The per-vertex inputs of the face modes, computed once per frame instead of once per face corner:
// packed screen corner, integer and float corner depth, and the mode's per-vertex attribute.
#pragma once
#include <cstdint>

#include "base/block.h"
#include "base/vec.h"
#include "base/worker_pool.h"
#include "model/mesh.h"
#include "render/band.h"

namespace vx {

// What the attribute word of a cached vertex holds.
enum class VertexAttribute : uint8_t {
    None,              // nothing (the flat modes read the normals per face)
    LightSphereTexel,  // the LightSphereMap texel at the vertex's normal-map coordinates (Gouraud)
    MapCorner,         // the map coordinates as texture corner (u, v): u low, v high half
    TexCorner,         // texCoords (u, v) as 16-bit texture corner coordinates: u low, v high half
};

struct CachedVertex {
    uint32_t position;  // packScreenCorner of the screen vertex
    int32_t depth;      // integerCornerDepth, sign-extended
    float floatDepth;   // the screen depth unchanged
    uint32_t attribute;
};

struct VertexCache {
    Block<CachedVertex> vertices;  // grown when a frame needs more, kept between frames
    uint32_t count = 0;            // vertices filled this frame
};

// Vertices per pool task: the smallest and the largest chunk.
inline constexpr uint32_t kVertexCacheChunkMin = 256, kVertexCacheChunk = 16384;

// Fills the cache for vertices 0 .. count - 1 of the view arrays (the caller has checked that the
// arrays it names hold them). `map` is the LightSphereMap for LightSphereTexel. Runs on the pool
// when there is one. False when the block cannot be had; nothing is filled then.
bool buildVertexCache(VertexCache& cache, const Float3* screen, const Float3* normals, const TexCoord* tex,
                      uint32_t count, VertexAttribute kind, const uint32_t* map, WorkerPool* pool);

// normalMapCoordinates in double precision: the product of a float and 255 and the sum with 255 are
// exact in double wherever the result can round to anything but 255 or beyond 32 bits, so the
// coordinates are the same integers as those computed in extended precision.
MapCoordinates normalMapCoordinatesFast(const Float3& normal);
// flatFaceColour through normalMapCoordinatesFast.
uint32_t flatFaceColourFast(const uint32_t* lightSphereMap, const Float3& na, const Float3& nb, const Float3& nc);

}  // namespace vx
