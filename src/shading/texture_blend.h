// Texture blends: mode 7 multiplies the Texture by the EnvironmentMap looked up at the interpolated
// normal-map coordinates (top byte 0xFF); mode 6 multiplies it by a colour interpolated from the
// corners' LightSphereMap texels (top byte 0). Both use the fixed-point walk: mode 7 with the slope
// rules of bump mode 4, mode 6 with truncated slopes throughout and its depth in 7 fraction bits.
// Both test and write the DepthBuffer (strictly nearer wins) and write only the rows of their band.
#pragma once
#include <cstdint>

#include "shading/fixed_walk.h"

namespace vx {

// Attributes of mode 7: depth, texture u and v, environment column e and row f.
using DoubleTextureCorner = FixedCorner<5>;
using DoubleTextureSpanEnd = FixedWalkEdge<5>;
// Attributes of mode 6: depth, blue, green, red (0..255), texture u and v.
using GouraudTexturedCorner = FixedCorner<6>;
using GouraudTexturedSpanEnd = FixedWalkEdge<6>;

inline DoubleTextureCorner doubleTextureCorner(uint32_t position, int16_t depth, uint16_t u, uint16_t v, int16_t e,
                                               int16_t f) {
    return {position, {depth, u, v, e, f}};
}
inline GouraudTexturedCorner gouraudTexturedCorner(uint32_t position, int16_t depth, uint32_t texel, uint16_t u,
                                                   uint16_t v) {
    return {position, {depth, int32_t(texel & 0xFF), int32_t((texel >> 8) & 0xFF), int32_t((texel >> 16) & 0xFF), u, v}};
}

void drawDoubleTextureTriangle(const RasterTarget& target, const uint32_t* texture, const uint32_t* environmentMap,
                               DoubleTextureCorner a, DoubleTextureCorner b, DoubleTextureCorner c, int32_t rowStart,
                               int32_t rowEnd);
void drawGouraudTexturedTriangle(const RasterTarget& target, const uint32_t* texture, GouraudTexturedCorner a,
                                 GouraudTexturedCorner b, GouraudTexturedCorner c, int32_t rowStart, int32_t rowEnd);

// One row of each, the ends as the walk carries them.
void doubleTextureSpan(const RasterTarget& target, const uint32_t* texture, const uint32_t* environmentMap, int32_t y,
                       const DoubleTextureSpanEnd& a, const DoubleTextureSpanEnd& b, int32_t rowStart, int32_t rowEnd);
void gouraudTexturedSpan(const RasterTarget& target, const uint32_t* texture, int32_t y,
                         const GouraudTexturedSpanEnd& a, const GouraudTexturedSpanEnd& b, int32_t rowStart,
                         int32_t rowEnd);

}  // namespace vx
