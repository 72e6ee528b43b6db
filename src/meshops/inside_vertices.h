// Inside vertices: a vertex is seen when, in one of many views of the object, it lies on the visible
// surface; every vertex never seen is an inside vertex.
#pragma once
#include <cstdint>
#include <vector>

#include "base/block.h"
#include "base/report.h"
#include "base/worker_pool.h"
#include "meshops/view_passes.h"
#include "model/mesh.h"

namespace vx {

inline constexpr float kMarkDepthTolerance = 0.0001f;

// The 1445 views of marking worker k (0..3): a1 = 64k .. 64k + 64 in steps of 16, a2 and a3 = 0 .. 256
// in steps of 16.
std::vector<ViewAngles> markingViews(unsigned worker);

// The marks block for vertexCount vertices: one bit per vertex, (vertexCount + 150) / 8 bytes.
inline size_t insideVertexMarkBytes(uint32_t vertexCount) { return (size_t(vertexCount) + 150) / 8; }
inline bool vertexMarked(const uint8_t* bits, uint32_t v) { return (bits[v >> 3] >> (v & 7)) & 1; }

// Sets bit v of `bits` for every vertex seen in one of the views: the points go through the rotation
// scaled by 490 plus (500, 500, 500), the faces are drawn with the depth-only triangle into a
// 1000 x 1000 depth buffer cleared to 6000.1, and a vertex is seen when one of the nine pixels around
// its rounded position inside the buffer holds a depth d with d - 0.0001 < z <= d + 0.0001. The views
// run on the pool, a depth buffer per task; the bits do not depend on the thread count. False when
// the working blocks cannot be obtained ("Memory fail.") or a face names a vertex past vertexCount.
bool markSeenVertices(const Float3* points, uint32_t vertexCount, const Face* faces, uint32_t faceCount,
                      const std::vector<ViewAngles>& views, uint8_t* bits, WorkerPool& pool, Reporter& reporter);

// Whether one of the nine pixels around (column, row) of the 1000 x 1000 depth buffer holds a depth d
// with d - 0.0001 < z <= d + 0.0001. Pixels outside the buffer are not read: a vertex seen only
// through them (the rotated corners of the unit box land far outside) stays unseen.
bool vertexOnSurface(const float* depth, int32_t column, int32_t row, float z);

struct InsideVertexMarks {
    Block<uint8_t> marks;  // bit set: seen; clear: inside vertex
    uint32_t insideCount = 0;
    bool ok = false;
};

// "Mark in vr" over the views of the four workers.
InsideVertexMarks markInsideVertices(const Mesh& mesh, WorkerPool& pool, Reporter& reporter);

// The vertices 0 .. count - 1 whose bit is clear.
uint32_t countClearBits(const uint8_t* bits, uint32_t count);

}  // namespace vx
