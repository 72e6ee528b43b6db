// Moving vertices along their normals by the brightness of the texture under them.
#pragma once
#include <cstdint>

#include "base/report.h"
#include "model/mesh.h"

namespace vx {

struct DisplacementInput {
    const uint32_t* texture = nullptr;  // 512 x 512 texels, blue in the lowest byte
    uint32_t keyColour = 0x00FFFFFF;    // texels of this colour (low 24 bits) leave their vertex in place
    uint32_t divisor = 5800;            // a move is (blue + green + red) / divisor along the normal
    bool facingOnly = false;            // "posi": only vertices whose view normal has its sign bit set in z
};

// Every vertex i moves by (blue + green + red of its texel) x rcp(divisor) along vertexNormals[i]. The
// texel is read at the vertex's texture coordinates taken as unsigned 16-bit values and clamped to
// 0 .. 511: coordinate 512, which the planar mappings give on the faces of the unit box, reads the last
// texel of the row or column. Only `vertices` changes; the caller rebuilds the derived data. False
// (nothing moved) when the texture is missing or a per-vertex array does not cover the vertices.
bool displaceMesh(Mesh& mesh, const DisplacementInput& input, Reporter& reporter);

}  // namespace vx
