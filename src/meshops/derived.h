// The follow-up sequences after the vertex or face arrays changed: chunks, unit-box fit, normals,
// texture coordinates and the edge table.
#pragma once

#include "base/report.h"
#include "base/worker_pool.h"
#include "meshops/chunks.h"
#include "model/mesh.h"

namespace vx {

struct DerivedSettings {
    int texMapping = 0;  // the "tex. mapp." state: 0 p.xy, 1 p.xz, 2 p.yz, 3 sph.
};

// Mode 3: the caller has just run detectChunks (and stored its ids) and passes its list, which is
// released here. Any other mode runs detectChunks itself and stores the ids and count. Side arrays
// too small for the counts are reallocated first. False when a step failed (it was reported);
// the steps before it have run.
bool rebuildDerivedData(Mesh& mesh, int mode, VertexFaceList* list, const DerivedSettings& settings,
                        WorkerPool& pool, Reporter& reporter);

// After an edit inside the existing blocks: drop dead faces, detect chunks, reallocate the side
// arrays for the new counts and rebuild the derived data. New blocks are obtained before the old
// ones go, so a failure leaves the mesh with arrays that still fit its counts.
bool afterMeshEdit(Mesh& mesh, const DerivedSettings& settings, WorkerPool& pool, Reporter& reporter);

}  // namespace vx
