// The faces around inside vertices: splitting those that touch a collided edge of an inside vertex,
// and deleting those around inside vertices with no collided edge.
#pragma once
#include <cstdint>

#include "base/report.h"
#include "model/mesh.h"

namespace vx {

inline constexpr float kMidpointTolerance = 0.000002f;
inline constexpr const char* kTessellateProgress = "Teslating triangles with inner vertices ..";

// "Tes TIV IE". For each inside vertex v (bit clear in insideVertexMarks) in increasing order, for each
// collided edge (lo, hi) of v in table order, for each face in face order that still has lo or hi as a
// corner: with corners (a, b, c) at A, B, C the midpoints mab = (A + B) x 0.5, mbc = (B + C) x 0.5,
// mca = (A + C) x 0.5 are shared with earlier splits: every new face so far whose third index is a, b
// or c offers its first two indices, each taken by the first of mab, mbc, mca that it matches within
// kMidpointTolerance (p - T < m <= p + T in x, y and z), the first offer of a midpoint winning. The
// others become new vertices V, V + 1, ... in the order mab, mbc, mca. The face becomes
// (mab, mbc, mca) and (mbc, mab, b), (mab, mca, a), (mca, mbc, c) are appended after all old faces.
//
// Near-linear: the faces of an edge come from vertex-to-face lists and the offers from lists of new
// faces by third index, with the results of scanning the edge table, the faces and the new faces.
//
// The vertex and face blocks are replaced (standard slack); the side arrays are stale afterwards. False,
// with the mesh unchanged, when nothing was split, after a memory failure (reported) or when the
// counts, indices, marks or bits do not fit the mesh.
bool tessellateInnerVertices(Mesh& mesh, Reporter& reporter);

// "Rm TIV NIE". For each inside vertex v in increasing order: walk the faces that have v as a corner in
// face order; the first one with an edge whose collided bit is set stops the walk (it and the later
// ones stay), every face before it becomes (0, 0, 0). Then removeDeadFaces. False, with the mesh
// unchanged, when the marks, bits or edge table do not fit the mesh or working memory cannot be had.
bool removeInnerVertexFaces(Mesh& mesh, Reporter& reporter);

}  // namespace vx
