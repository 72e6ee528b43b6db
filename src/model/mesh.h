// The one current object: counts and separately allocated, zero-filled arrays.
#pragma once
#include <cstdint>

#include "base/block.h"
#include "base/report.h"
#include "base/vec.h"

namespace vx {

struct Face {
    uint32_t a, b, c;
};
static_assert(sizeof(Face) == 12);

// Lower index first in the edge table.
struct Edge {
    uint32_t lo, hi;
};

struct TexCoord {
    int16_t u, v;
};

struct Mesh {
    uint32_t vertexCount = 0;
    uint32_t faceCount = 0;
    uint32_t edgeCount = 0;
    uint32_t chunkCount = 0;
    uint32_t collidedEdgeCount = 0;
    uint32_t insideVertexCount = 0;
    uint32_t nextModelVertexCount = 0;
    uint32_t nextModelFaceCount = 0;

    Block<Float3> vertices;
    Block<Face> faces;
    Block<Edge> edges;
    Block<Float3> faceNormals;
    Block<Float3> viewFaceNormals;
    Block<Float3> vertexNormals;
    Block<Float3> viewVertexNormals;
    Block<Float3> viewVertices;
    Block<TexCoord> texCoords;
    Block<uint16_t> faceChunkIds;
    Block<uint8_t> insideVertexMarks;
    Block<uint8_t> collidedEdges;
};

// Block sizes in bytes for the current counts (slack included).
inline size_t vertexBlockBytes(uint32_t n) { return size_t(n) * 12 + 40; }
inline size_t faceBlockBytes(uint32_t n) { return size_t(n) * 12 + 65536; }
inline size_t edgeBlockBytes(uint32_t faces) { return size_t(faces) * 24 + 65536; }
inline size_t faceSideBlockBytes(uint32_t n) { return size_t(n) * 12 + 65536; }
inline size_t vertexSideBlockBytes(uint32_t n) { return size_t(n) * 12 + 65536; }
inline size_t texCoordBlockBytes(uint32_t n) { return size_t(n) * 4 + 20; }

enum class AllocMode : uint32_t { SideOnly = 0, All = 1, AllNoRelease = 2 };
enum class FreeMode : uint32_t { All = 0, KeepGeometry = 33 };

// Allocates the arrays for the current counts. On failure reports "Memory fail." and returns false;
// the mesh then keeps every block it held before the call (new blocks are built first, swapped in last).
bool allocateMeshArrays(Mesh& mesh, AllocMode mode, Reporter& reporter);
void freeMeshArrays(Mesh& mesh, FreeMode mode);
// Drops faces with two equal corners, keeping the order of the rest; the block is not reallocated.
void removeDeadFaces(Mesh& mesh);

}  // namespace vx
