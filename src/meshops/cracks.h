// Closing T-junctions: a face whose edge has a vertex lying at its midpoint is split at that vertex.
#pragma once
#include <cstdint>

#include "base/report.h"
#include "base/worker_pool.h"
#include "model/mesh.h"

namespace vx {

// How far a vertex may lie from an edge midpoint in each coordinate (M - T <= p < M + T).
inline constexpr float kCrackTolerance = 0.00005f;

// For each edge (lo, hi) in table order: f is the lowest-numbered face of the first faceCount that has
// lo and hi as two of its corners and a third corner o that is neither; w is the lowest-numbered vertex
// that some face uses, that is none of lo, hi, o, and that lies within kCrackTolerance of the midpoint
// (P[lo] + P[hi]) x 0.5 in x, y and z. When both exist, f becomes (w, o, lo) and the face (w, o, hi) is
// appended; each of the two has its first two corners swapped when its normal (program normalisation)
// does not point against the old normal of f (a dot product with its sign bit clear; a NaN dot product
// swaps nothing). Faces are searched as the earlier edges left them; appended faces are not searched.
//
// Runs in near-linear time: the vertex search on a grid, the face search on vertex-to-face lists,
// with the same results as testing every vertex and every face for every edge.
//
// Needs the edge table and faceNormals of the faces. The faces block is replaced (standard slack) when
// faces were appended. False, with the mesh unchanged, when working memory cannot be obtained or the
// counts, indices or side arrays do not fit; nothing is reported (the operation has no message).
bool removeCracks(Mesh& mesh, WorkerPool& pool, Reporter& reporter);

}  // namespace vx
