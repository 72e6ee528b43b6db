// Splitting the faces inside a screen rectangle into four at their edge midpoints.
#pragma once
#include <cstdint>

#include "base/report.h"
#include "base/vec.h"
#include "base/worker_pool.h"
#include "meshops/derived.h"
#include "model/mesh.h"

namespace vx {

struct TriangulationInput {
    float corner1[2] = {0, 0}, corner2[2] = {0, 0};  // render-area pixels, in either order
    float centre[2] = {0, 0};                        // the screen centre the frame adds to every vertex
    Mat3 viewMatrix{};                               // the view rotation scaled by the zoom, of the last frame
    bool facingOnly = false;                         // "posi": a split also needs a midpoint with negative z
};

// Appends one midpoint vertex per edge (vertex V + k for edge k, whether or not a face uses it), then
// replaces every face whose three edge midpoints, seen through the view matrix, lie inside the
// rectangle (per axis the smaller bound included, the larger excluded) by its four parts
// (a, mab, mca), (mab, mbc, mca), (mab, b, mbc), (mca, mbc, c). Other faces stay as they are, in order;
// a face (0, 0, 0) is dropped. The edge table must be that of the faces. Both new blocks get the
// standard slack. Every side array is stale afterwards: the caller reallocates and rebuilds them.
// False, with the mesh unchanged, when a block cannot be obtained ("Memory fail." reported) or the
// counts or indices do not fit their blocks (not reported).
bool triangulate(Mesh& mesh, const TriangulationInput& input, WorkerPool& pool, Reporter& reporter);

// "do triang." up to its last step: triangulate, side arrays for the new counts, the derived data,
// dead faces, the crack pass (which closes the T-junctions the split leaves, from the vertices the
// faces use), dead faces again and the vertices no face uses. The caller ends with
// rebuildDerivedData, after dropping whatever analysis the new counts invalidate. False when the
// triangulation itself did not run (the mesh is unchanged).
bool triangulateAndClean(Mesh& mesh, const TriangulationInput& input, const DerivedSettings& settings,
                         WorkerPool& pool, Reporter& reporter);

}  // namespace vx
