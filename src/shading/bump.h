// Bump mapping: mode 4 looks the EnvironmentMap up at the interpolated normal-map coordinates pushed
// by the BumpMap's gradient at the interpolated texture coordinates; mode 8 then multiplies the
// result by the Texture, byte by byte. Both use the fixed-point walk with 8 fraction bits, test and
// write the 24.8 DepthBuffer (strictly nearer wins) and write only the rows of their band.
//
// Mode 4 steps its edges' x and depth exactly and its map coordinates at 255/256 of the true rate;
// mode 8 steps every edge attribute, x included, at 255/256 of the true rate, so its triangles
// cover other pixels than mode 4's.
#pragma once
#include <cstdint>

#include "shading/fixed_walk.h"

namespace vx {

struct BumpMaps {
    const uint32_t* environmentMap = nullptr;
    const uint8_t* bumpMap = nullptr;
    const uint32_t* texture = nullptr;  // mode 8 only
};

// Attributes: depth, environment column e and row f, bump coordinates u and v (and in mode 8 the
// texture coordinates s and t).
using BumpCorner = FixedCorner<5>;
using BumpTexturedCorner = FixedCorner<7>;
using BumpSpanEnd = FixedWalkEdge<5>;
using BumpTexturedSpanEnd = FixedWalkEdge<7>;

inline BumpCorner bumpCorner(uint32_t position, int16_t depth, int16_t e, int16_t f, uint16_t u, uint16_t v) {
    return {position, {depth, e, f, u, v}};
}
inline BumpTexturedCorner bumpTexturedCorner(uint32_t position, int16_t depth, int16_t e, int16_t f, uint16_t u,
                                             uint16_t v, uint16_t s, uint16_t t) {
    return {position, {depth, e, f, u, v, s, t}};
}

// The environment texel of one pixel: the height differences of the four ring neighbours of bump
// texel (u >> 8, v >> 8) push column e >> 8 and row f >> 8; outside the map the pixel is black (0).
uint32_t bumpedEnvironment(const BumpMaps& maps, int32_t e, int32_t f, int32_t u, int32_t v);

void drawBumpTriangle(const RasterTarget& target, const BumpMaps& maps, BumpCorner a, BumpCorner b, BumpCorner c,
                      int32_t rowStart, int32_t rowEnd);
void drawBumpTexturedTriangle(const RasterTarget& target, const BumpMaps& maps, BumpTexturedCorner a,
                              BumpTexturedCorner b, BumpTexturedCorner c, int32_t rowStart, int32_t rowEnd);

// One row of each, the ends as the walk carries them (x and every attribute with 8 fraction bits).
void bumpSpan(const RasterTarget& target, const BumpMaps& maps, int32_t y, const BumpSpanEnd& a, const BumpSpanEnd& b,
              int32_t rowStart, int32_t rowEnd);
void bumpTexturedSpan(const RasterTarget& target, const BumpMaps& maps, int32_t y, const BumpTexturedSpanEnd& a,
                      const BumpTexturedSpanEnd& b, int32_t rowStart, int32_t rowEnd);

}  // namespace vx
