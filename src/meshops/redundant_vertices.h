// Merging vertices that lie within a tolerance of each other.
#pragma once

#include "base/report.h"
#include "model/mesh.h"

namespace vx {

// The tolerance that closes the seams between Bezier patches.
inline constexpr float kSeamTolerance = 0.0009f;
// The seven tolerances of "set ap tol", by state.
inline constexpr float kApproxTolerances[7] = {0.00009f, 0.0009f, 0.009f, 0.02f, 0.03f, 0.04f, 0.1f};
// How close the vertex normals of a merged pair must be with normal care.
inline constexpr float kNormalTolerance = 0.00006f;

// For each vertex i in increasing order, every earlier vertex j not yet merged whose position r
// passes u - T < r <= u + T in every coordinate against the position u of i (float arithmetic, any
// NaN fails) is merged into i: faces that used j use i. With normalCare the pair must also pass
// the same test on `vertexNormals` with kNormalTolerance, and the edge table must hold the edge
// (j, i). The survivor of a chain of close vertices is the highest-numbered one. Then the kept
// vertices are numbered in order and moved to the front of `vertices`, the faces are renumbered,
// and only faces with three different indices are kept, in order.
//
// Runs in near-linear time on a grid of cells a little over 2T wide, sorted in memory. The cells
// also allow for the rounding of u +- T at the largest coordinate, so a mesh with a vertex very far
// out (beyond T * 2^20) gets coarser cells: the result stays the same, the search gets slower.
// Meshes fitted into the unit box never see that. With normalCare the candidates come from the
// edge table instead, so the work is bounded by the edges: any number of coincident vertices without
// edges between them costs one pass over the vertices.
//
// Writes vertices, faces, vertexCount and faceCount in place; the side arrays (normals, edges,
// texture coordinates, chunk ids) are left as they were and describe the old mesh, so the caller
// rebuilds the derived data when either count changed (faces drop without any merge when the mesh
// held dead faces). With normalCare, `vertexNormals` and the edge table must be those of the mesh.
//
// False when nothing was changed: "Memory fail." (reported) when working memory cannot be obtained;
// silently for a damaged mesh (a face index not below vertexCount, or a count its block cannot
// hold, or with normalCare normals or edges that do not cover their counts).
bool removeRedundantVertices(Mesh& mesh, float tolerance, bool normalCare, Reporter& reporter);

}  // namespace vx
