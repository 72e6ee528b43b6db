/*
 * Sorts faces into screen tiles, so that each tile gets a list, in face order, of the faces that
 * may touch it. makeTileGrid fixes the layout, and tileWindow turns a tile number of that layout
 * back into pixel bounds. binFaces makes two passes over the same chunks of faces: the first
 * stores each face's tile rectangle from tilesOfFace and counts per tile, the second writes face
 * numbers at positions summed from those counts. Chunks share the blocks but write separate parts
 * of them, so the result does not depend on the thread count.
 */
#include "render/face_bins.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "raster/triangle_walk.h"

namespace vx {

namespace {

// Read as a packed rectangle this would be the tile at row 255, column 255, so a grid must not
// reach that tile.
constexpr uint32_t kNoTiles = 0xFFFFFFFFu;

// Rounds up, for a >= 0 and b > 0 only: 100 over 32 gives 4.
int32_t ceilDiv(int32_t a, int32_t b) { return (a + b - 1) / b; }

// Grows a block to at least n elements; the contents are not kept.
template <class T>
bool ensureCapacity(Block<T>& block, size_t n) {
    // The second test matters when n is 0: a block that was never allocated still gets storage.
    if (block.capacity() >= n && block) return true;
    // Spare room of an eighth plus 16 avoids a new allocation at each small growth: 100 elements
    // reserve 128. If allocation fails, the old block stays in place.
    Block<T> grown = Block<T>::allocate((n + n / 8 + 16) * sizeof(T));
    if (!grown) return false;
    block = std::move(grown);
    return true;
}

// The tiles a face reaches, packed as first row, last row, first column, last column; kNoTiles when
// it is not drawn anywhere.
uint32_t tilesOfFace(const TileGrid& g, const BinInputs& in, uint32_t f) {
    if (in.keep != nullptr && in.keep[f] == 0) return kNoTiles;
    // Tests the sign bit rather than z < 0, so -0.0 is kept and +0.0 is culled. Null normals turn
    // culling off.
    if (in.faceNormals != nullptr && !std::signbit(in.faceNormals[f].z)) return kNoTiles;
    const Face& face = in.faces[f];
    if (face.a >= in.vertexCount || face.b >= in.vertexCount || face.c >= in.vertexCount) return kNoTiles;
    const uint32_t pa = in.vertices[face.a].position, pb = in.vertices[face.b].position;
    const uint32_t pc = in.vertices[face.c].position;
    const int32_t ya = cornerY(pa), yb = cornerY(pb), yc = cornerY(pc);
    const int32_t top = std::max(std::min({ya, yb, yc}), int32_t(0));
    const int32_t bottom = std::min(std::max({ya, yb, yc}), g.height);  // row yC itself is never drawn
    // Also drops a face whose corners share one row, since its lowest row is exclusive.
    if (top >= bottom) return kNoTiles;
    const uint32_t r0 = uint32_t(tileOf(top, g.rowDivisor));
    const uint32_t r1 = uint32_t(std::min(tileOf(bottom - 1, g.rowDivisor), g.rows - 1));
    uint32_t c0 = 0, c1 = 0;
    // With a single column x is not examined, so a face beside the image is still binned.
    if (g.columns > 1) {
        const int32_t xa = cornerX(pa), xb = cornerX(pb), xc = cornerX(pc);
        // The margin widens the face on both sides before clipping, and unlike bottom, right is an
        // inclusive column.
        const int32_t left = std::max(std::min({xa, xb, xc}) - g.columnMargin, int32_t(0));
        const int32_t right = std::min(std::max({xa, xb, xc}) + g.columnMargin, g.width - 1);
        if (left > right) return kNoTiles;
        c0 = uint32_t(tileOf(left, g.columnDivisor));
        c1 = uint32_t(std::min(tileOf(right, g.columnDivisor), g.columns - 1));
    }
    // One byte per index, so rows 1..2 and columns 3..4 pack as 0x04030201.
    return r0 | (r1 << 8) | (c0 << 16) | (c1 << 24);
}

// Numbers tiles row by row, as tileWindow decodes them. Callers must filter out kNoTiles first.
template <class Visit>
inline void forEachTile(const TileGrid& g, uint32_t word, Visit&& visit) {
    const uint32_t r0 = word & 0xFF, r1 = (word >> 8) & 0xFF, c0 = (word >> 16) & 0xFF, c1 = word >> 24;
    for (uint32_t r = r0; r <= r1; ++r)
        for (uint32_t c = c0; c <= c1; ++c) visit(r * uint32_t(g.columns) + c);
}

void runChunks(WorkerPool* pool, uint32_t chunks, const std::function<void(unsigned)>& task) {
    if (pool != nullptr && chunks > 1)
        pool->run(chunks, task);
    else
        for (uint32_t k = 0; k < chunks; ++k) task(k);
}

}  // namespace

// Sizes are raised to at least 1 first, so an empty image still has one tile and no division is by
// zero. The divisors are built from the final tile sizes, which can exceed the requested ones.
TileGrid makeTileGrid(int32_t width, int32_t height, int32_t tileHeight, int32_t tileWidth, int32_t columnMargin) {
    TileGrid g;
    g.width = std::max(width, int32_t(1));
    g.height = std::max(height, int32_t(1));
    // Tiles grow when the image would need more than the packing holds.
    g.tileHeight = std::max({tileHeight, int32_t(1), ceilDiv(g.height, kMaxTilesPerAxis)});
    g.tileWidth = std::max({tileWidth, int32_t(1), ceilDiv(g.width, kMaxTilesPerAxis)});
    g.rows = ceilDiv(g.height, g.tileHeight);
    g.columns = ceilDiv(g.width, g.tileWidth);
    g.columnMargin = std::max(columnMargin, int32_t(0));
    g.rowDivisor = makeTileDivisor(g.tileHeight);
    g.columnDivisor = makeTileDivisor(g.tileWidth);
    return g;
}

// The last row and column end at the image edge: height 100 with tiles of 32 gives the last row 96
// up to 100, exclusive.
ClipWindow tileWindow(const TileGrid& g, uint32_t tile) {
    const int32_t r = int32_t(tile / uint32_t(g.columns)), c = int32_t(tile % uint32_t(g.columns));
    const int32_t rowStart = r * g.tileHeight, colStart = c * g.tileWidth;
    const int32_t rowEnd = r == g.rows - 1 ? g.height : rowStart + g.tileHeight;
    const int32_t colEnd = c == g.columns - 1 ? g.width : colStart + g.tileWidth;
    return {rowStart, rowEnd, colStart, colEnd};
}

bool binFaces(FaceBins& bins, const TileGrid& grid, const BinInputs& in, WorkerPool* pool) {
    bins.grid = grid;
    // Stays 0 until the bins are complete, so after a failure they hold no faces.
    bins.faceCount = 0;
    const uint32_t tiles = tileCount(grid);
    const uint32_t chunk = chunkSizeFor(in.faceCount, pool != nullptr ? pool->threadCount() : 1, kFaceBinChunkMin,
                                        kFaceBinChunk);
    const uint32_t chunks = (in.faceCount + chunk - 1) / chunk;
    if (!ensureCapacity(bins.faceTiles, in.faceCount) || !ensureCapacity(bins.counts, size_t(chunks) * tiles) ||
        !ensureCapacity(bins.tileStart, size_t(tiles) + 1))
        return false;
    // Fetched only after the blocks have grown, because growing replaces the storage.
    uint32_t* faceTiles = bins.faceTiles.data();
    uint32_t* counts = bins.counts.data();

    // Pass 1: each chunk of faces finds its faces' tiles and counts them per tile.
    runChunks(pool, chunks, [&](unsigned k) {
        uint32_t* own = counts + size_t(k) * tiles;
        // The block may hold counts from an earlier call.
        std::fill(own, own + tiles, 0u);
        const uint32_t begin = k * chunk, end = std::min(in.faceCount, begin + chunk);
        for (uint32_t f = begin; f < end; ++f) {
            const uint32_t word = tilesOfFace(grid, in, f);
            faceTiles[f] = word;
            if (word != kNoTiles) forEachTile(grid, word, [own](uint32_t t) { ++own[t]; });
        }
    });

    // Tile after tile, chunk after chunk: the chunks' counts become their write positions.
    size_t total = 0;
    // Chunk order inside each tile keeps the faces ascending there, whichever thread finishes
    // first.
    for (uint32_t t = 0; t < tiles; ++t) {
        bins.tileStart[t] = uint32_t(total);
        for (uint32_t k = 0; k < chunks; ++k) {
            uint32_t& c = counts[size_t(k) * tiles + t];
            const uint32_t n = c;
            c = uint32_t(total);
            total += n;
        }
    }
    // Positions were cut to 32 bits above, so a larger total must stop here, before pass 2 uses
    // them.
    if (total > 0xFFFFFFFFull - 1 || !ensureCapacity(bins.entries, total)) return false;
    // Closes the last tile: the faces of tile t lie from tileStart[t] up to, not including,
    // tileStart[t + 1].
    bins.tileStart[tiles] = uint32_t(total);

    // Pass 2: each chunk writes its faces, in order, into its places in every tile.
    uint32_t* entries = bins.entries.data();
    runChunks(pool, chunks, [&](unsigned k) {
        uint32_t* cursor = counts + size_t(k) * tiles;
        const uint32_t begin = k * chunk, end = std::min(in.faceCount, begin + chunk);
        for (uint32_t f = begin; f < end; ++f) {
            const uint32_t word = faceTiles[f];
            if (word != kNoTiles) forEachTile(grid, word, [&](uint32_t t) { entries[cursor[t]++] = f; });
        }
    });
    bins.faceCount = in.faceCount;
    return true;
}

}  // namespace vx
