// Texture coordinates from positions: texel column and row in the 512 x 512 texture.
#pragma once
#include <cstdint>

#include "base/vec.h"
#include "model/mesh.h"

namespace vx {

enum TexMapping : int { kMapXY = 0, kMapXZ = 1, kMapYZ = 2, kMapSphere = 3 };

// Computed in extended precision and rounded to nearest, ties to even. Values beyond the 16-bit
// range saturate, a NaN coordinate gives 0; an unknown mapping is taken as kMapXY.
void generateTexCoords(const Float3* vertices, uint32_t count, int mapping, TexCoord* out);

}  // namespace vx
