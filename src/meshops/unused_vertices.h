// Dropping the vertices that no face refers to.
#pragma once
#include <cstdint>

#include "base/report.h"
#include "base/vec.h"
#include "model/mesh.h"

namespace vx {

// Keeps every vertex that some face index names (dead faces count), in increasing order, moved to
// the front of `vertices`, and renumbers the face indices to match; returns the new vertex count.
// The arrays must hold faceCount faces and vertexCount vertices. Nothing changes, and the result is
// vertexCount, when a face index is not below vertexCount (such a mesh is already damaged and a
// renumbering could only make it worse) or when the working table cannot be obtained (not reported).
// Records past the new count keep their old contents.
uint32_t removeUnusedVertices(Face* faces, Float3* vertices, uint32_t faceCount, uint32_t vertexCount,
                              Reporter& reporter);

}  // namespace vx
