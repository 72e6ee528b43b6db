// Faces that no outside view sees: the mesh is drawn from many fixed directions with face numbers as
// colours into its own 1000 x 1000 id and depth target, and the faces that win no pixel go.
#pragma once
#include <cstdint>
#include <vector>

#include "base/report.h"
#include "base/worker_pool.h"
#include "meshops/view_passes.h"
#include "model/mesh.h"

namespace vx {

// The 243 views of pass k (0..3) of "Rm ins fac": a1 = 64k .. 64k + 65, a2 and a3 = 0 .. 257, step 32.
std::vector<ViewAngles> insideFaceViews(unsigned pass);
// The 27 views of "Crop front" around the current one: every angle -17 .. 17 in steps of 16.
std::vector<ViewAngles> cropFrontViews();

// flags[f] becomes 1 (it is not cleared) for every face f that wins at least one pixel of the depth
// test in one of the views. Each view rotates the points, projects them to
// (490 x + 500, 490 y + 500) rounded, depth 490 z + 500, clears the target to no face and depth
// 6000.1 and draws the faces in order with the float-depth flat triangle. The views run on the pool,
// each task on a target of its own; the flags do not depend on the thread count. False when the
// targets cannot be obtained (reported as "Memory fail.") or a face names a vertex past `vertexCount`.
bool markVisibleFaces(const Float3* points, uint32_t vertexCount, const Face* faces, uint32_t faceCount,
                      const std::vector<ViewAngles>& views, uint8_t* flags, WorkerPool& pool, Reporter& reporter);

// "Rm ins fac": keeps, in order, the faces seen in the views of the four passes over `vertices`;
// the face block is replaced (standard slack) and faceCount set. The caller runs afterMeshEdit.
// False, with the mesh unchanged, after a failure.
bool removeInsideFaces(Mesh& mesh, WorkerPool& pool, Reporter& reporter);

// "Crop front": the same over `viewVertices` (the caller has placed them on the screen and fitted them
// into the unit box) with the views around the current one.
bool cropFront(Mesh& mesh, WorkerPool& pool, Reporter& reporter);

}  // namespace vx
