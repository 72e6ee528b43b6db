// Chunks: sets of faces connected through shared vertex numbers, and the vertex-face incidence
// list that chunk detection builds on the way (the vertex normals are summed from it).
#pragma once
#include <cstdint>

#include "base/block.h"
#include "base/report.h"
#include "model/mesh.h"

namespace vx {

inline constexpr uint32_t kNoPair = 0xFFFFFFFF;

struct VertexFacePair {
    uint32_t vertex, face;
};

// Every face corner as a (vertex, face) pair, sorted by vertex then face; firstPair[v] is the
// position of the first pair of vertex v, or kNoPair when no face uses v.
struct VertexFaceList {
    Block<VertexFacePair> pairs;
    Block<uint32_t> firstPair;
    uint32_t pairCount = 0;    // 3 x faceCount of the mesh it was built for
    uint32_t vertexCount = 0;  // entries of firstPair that are meaningful

    bool empty() const { return pairs.empty() || firstPair.empty(); }
    void release() {
        pairs.reset();
        firstPair.reset();
        pairCount = 0;
        vertexCount = 0;
    }
};

struct ChunkResult {
    Block<uint16_t> ids;  // 1-based chunk number of every face
    uint32_t count = 0;   // number of chunks (not limited to 16 bits)
    VertexFaceList list;  // filled only when asked to keep it
    bool ok = false;
};

// Removes dead faces, closes interior gaps in the vertex numbering (moving vertices and rewriting
// face indices), then numbers the chunks in the order of their lowest face, breadth-first over
// shared vertices. The ids are 16 bits: chunk 65536 is stored as 0, 65537 as 1 and so on, while
// count keeps the true number. On a memory failure (reported) or a face index outside the
// vertices, nothing in the mesh changes and ok is false.
ChunkResult detectChunks(Mesh& mesh, bool keepList, Reporter& reporter);

// Replaces faceChunkIds and chunkCount by the result (the previous ids are released).
void storeChunkResult(Mesh& mesh, ChunkResult& result);

// Every face of the chunk becomes (0, 0, 0); afterMeshEdit then drops them.
void deleteChunk(Mesh& mesh, uint16_t chunk);
// Every face (a, b, c) of the chunk becomes (b, a, c), reversing its winding.
void invertChunk(Mesh& mesh, uint16_t chunk);

}  // namespace vx
