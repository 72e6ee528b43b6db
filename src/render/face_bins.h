// Faces sorted into screen tiles once per frame, so that each tile worker walks only the faces that
// can touch its pixels. Within a tile the faces keep their order in the face list: where two faces
// tie in depth, the earlier one wins, as in a walk over the whole list.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/block.h"
#include "base/vec.h"
#include "base/worker_pool.h"
#include "model/mesh.h"
#include "render/band.h"
#include "render/vertex_cache.h"

namespace vx {

// n / side for the tile of a pixel row or column, by one multiply: with magic = floor(2^32 / side) + 1
// the product's high word is the quotient for every 0 <= n < 2^16 and 1 <= side <= 2^16 (the error
// n * (magic - 2^32 / side) / 2^32 stays below 2^-16 <= 1 / side). Other values divide.
struct TileDivisor {
    int32_t side = 1;
    uint64_t magic = (uint64_t(1) << 32) + 1;
};
inline TileDivisor makeTileDivisor(int32_t side) {
    return {side, ((uint64_t(1) << 32) / uint64_t(side)) + 1};
}
inline int32_t tileOf(int32_t n, const TileDivisor& d) {
    if (uint32_t(n) < 65536u && d.side <= 65536) return int32_t((uint64_t(n) * d.magic) >> 32);
    return n / d.side;
}

// The image split into rows x columns of tiles (at most 255 each way); the last row and column of
// tiles take what is left of the image.
struct TileGrid {
    int32_t width = 0, height = 0;
    int32_t tileHeight = 1, tileWidth = 1;
    int32_t rows = 1, columns = 1;
    // Columns a face may reach beyond its corners' x range (the walks' rounding); unused with one
    // column of tiles.
    int32_t columnMargin = 0;
    TileDivisor rowDivisor, columnDivisor;  // by tileHeight and tileWidth
};
inline constexpr int32_t kMaxTilesPerAxis = 255;

// A grid of tiles of about tileHeight x tileWidth pixels over a width x height image.
TileGrid makeTileGrid(int32_t width, int32_t height, int32_t tileHeight, int32_t tileWidth, int32_t columnMargin);
inline uint32_t tileCount(const TileGrid& g) { return uint32_t(g.rows) * uint32_t(g.columns); }
// The pixels of tile t (row-major): its rows and columns.
ClipWindow tileWindow(const TileGrid& g, uint32_t tile);

struct FaceBins {
    TileGrid grid;
    Block<uint32_t> faceTiles;  // per face: first and last tile row and column, a byte each
    Block<uint32_t> counts;     // per face chunk and tile: faces, then the chunk's write position
    Block<uint32_t> tileStart;  // per tile and one more: where its faces start in `entries`
    Block<uint32_t> entries;    // face numbers, tile after tile
    uint32_t faceCount = 0;
};

// Faces per pool task: the smallest and the largest chunk.
inline constexpr uint32_t kFaceBinChunkMin = 256, kFaceBinChunk = 16384;

// What decides whether a face is binned.
struct BinInputs {
    const Face* faces = nullptr;
    uint32_t faceCount = 0;
    const CachedVertex* vertices = nullptr;  // the frame's cached screen corners
    uint32_t vertexCount = 0;                // faces with a corner at or beyond this are skipped
    const Float3* faceNormals = nullptr;     // viewFaceNormals with culling on (z sign bit clear skips), else null
    const uint8_t* keep = nullptr;           // when given, faces whose byte is zero are skipped
};

// Bins every drawable face into the tiles its rows yA .. yC - 1 (and, with several columns, its corner
// columns widened by the margin) meet; faces with no row inside the image go nowhere. Runs on the pool
// when there is one. False when a block cannot be had.
bool binFaces(FaceBins& bins, const TileGrid& grid, const BinInputs& in, WorkerPool* pool);

// How far ahead a walk over a tile's faces fetches the face records, and then their corners: the
// faces of a tile lie scattered over the face list, and waiting for them dominates small faces.
inline constexpr ptrdiff_t kFaceLookAhead = 16;
inline constexpr ptrdiff_t kCornerLookAhead = 8;

// The faces of tile t, in face order.
inline const uint32_t* tileFacesBegin(const FaceBins& b, uint32_t t) { return b.entries.data() + b.tileStart[t]; }
inline const uint32_t* tileFacesEnd(const FaceBins& b, uint32_t t) { return b.entries.data() + b.tileStart[t + 1]; }

}  // namespace vx
