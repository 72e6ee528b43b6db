// Keeping only the faces that lie on screen inside a rectangle.
#pragma once
#include <cstdint>

#include "base/report.h"
#include "base/vec.h"
#include "model/mesh.h"

namespace vx {

// v lies between two bounds given in either order: the smaller bound included, the larger one
// excluded; NaN never lies between.
inline bool betweenBounds(float v, float bound1, float bound2) {
    const float lo = bound1 < bound2 ? bound1 : bound2, hi = bound1 < bound2 ? bound2 : bound1;
    return lo <= v && v < hi;
}

// "Clip faces": a face stays when each corner's screen x lies between x1 and x2 and its screen y
// between y1 and y2. The kept faces replace the face block (standard slack) only when some face
// went; returns whether faceCount changed. `screen` holds a position per vertex. A face naming a
// vertex past vertexCount, or a block that cannot be obtained ("Memory fail."), changes nothing.
bool clipFaces(Mesh& mesh, const Float3* screen, float x1, float y1, float x2, float y2, Reporter& reporter);

}  // namespace vx
