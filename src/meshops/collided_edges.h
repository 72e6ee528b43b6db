// Collided edges (edges that pass through a face not touching them) and inside-edge smoothing (each
// such edge's end pulled back to just behind the face it pierces). Both search every edge against
// the faces through one FaceBvh, with the answers of the plain search over every face.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/report.h"
#include "base/worker_pool.h"
#include "model/mesh.h"

namespace vx {

inline constexpr const char* kCollidedEdgesProgress = "Collided edges detecting ..";
inline constexpr const char* kSmoothInsideEdgesProgress = "Smooth inside edges..";
inline constexpr float kSmoothingOffset = 0.008889f;

inline size_t collidedEdgeBlockBytes(uint32_t edgeCount) { return size_t(edgeCount) / 8 + 32; }

// Whether bit e of a collided-edge block is set (false past the block).
inline bool collidedEdgeBit(const Mesh& mesh, uint32_t e) {
    return size_t(e / 8) < mesh.collidedEdges.capacity() && ((mesh.collidedEdges[e / 8] >> (e % 8)) & 1) != 0;
}

// The bit set no longer describes the faces: released, and the count 0.
void dropCollidedEdges(Mesh& mesh);

// "Ma Coll Ed" pressed: the old bits go; when `on`, a new zeroed block of edgeCount / 8 + 32 bytes
// is obtained and detectCollidedEdges fills it. False after a memory failure (reported), with no
// bits and the count 0.
bool markCollidedEdges(Mesh& mesh, bool on, WorkerPool& pool, Reporter& reporter);

// Sets the bit of every edge that hits a face without either end as a corner, in four workers over
// the edges (the four-way split), then collidedEdgeCount = the set bits of the first
// edgeCount / 8 + 1 bytes. The block must be the one markCollidedEdges obtains. False after a
// memory failure (reported) with no bit set.
bool detectCollidedEdges(Mesh& mesh, WorkerPool& pool, Reporter& reporter);

// Every edge's first hit in face order, from positions as they were before the search; the end
// behind the face (by the face normal) moves to the crossing less 0.008889 along the segment, or
// the other end to the crossing plus that much. Where two edges move one vertex, the
// higher-numbered edge's move wins. The moves are applied at the end. The caller rebuilds the
// derived data. False after a memory failure (reported), with nothing moved.
bool smoothInsideEdges(Mesh& mesh, WorkerPool& pool, Reporter& reporter);

// The plain searches over every face, for the tests: the bits (edgeCount / 8 + 32 bytes) and the
// moved positions.
void detectCollidedEdgesPlain(const Mesh& mesh, uint8_t* bits);
void smoothInsideEdgesPlain(Mesh& mesh);

}  // namespace vx
