// The two built-in objects. Each replaces the whole Mesh with fresh blocks sized for it; the
// caller then runs rebuildDerivedData(0), which fits it into the unit box.
#pragma once

#include "base/report.h"
#include "model/mesh.h"

namespace vx {

// False after a reported memory failure; the previous Mesh is then kept unchanged.
bool buildHeart(Mesh& mesh, Reporter& reporter);
bool buildTetrahedron(Mesh& mesh, Reporter& reporter);

}  // namespace vx
