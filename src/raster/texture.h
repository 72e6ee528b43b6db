// The texture triangle: corner texel coordinates interpolated in 24.8, 24.8 fixed-point depth, every
// written pixel a copy of one texel of a 512 x 512 image.
#pragma once
#include <cstdint>

#include "raster/triangle_walk.h"

namespace vx {

inline constexpr int32_t kTextureSide = 512;

struct TextureCorner {
    uint32_t position;  // packed screen corner
    uint16_t u, v;      // texel column and row, 0..511 to be drawn
    int16_t depth;      // integer corner depth
};

// One end of a texture span: integer x; u, v and depth in 24.8.
struct TextureSpanEnd {
    int32_t x;
    int32_t u, v;
    int32_t depth;
};

// Draws the triangle on its rows inside rowStart <= y < rowEnd (clamped to the image), columns clipped
// to 0 <= x < width, with a depth test against the signed 24.8 DepthBuffer. A triangle with a corner
// coordinate outside 0..511 is not drawn (corner coordinates never wrap); inside, the texel index
// (v * 512 + u) keeps only its low 18 bits, so a column past 511 runs into the next row.
void drawTextureTriangle(const RasterTarget& target, TextureCorner a, TextureCorner b, TextureCorner c,
                         int32_t rowStart, int32_t rowEnd, const uint32_t* image);

// One row of it; rows outside rowStart <= y < rowEnd draw nothing.
void drawTextureSpan(const RasterTarget& target, int32_t y, TextureSpanEnd e1, TextureSpanEnd e2,
                     int32_t rowStart, int32_t rowEnd, const uint32_t* image);

}  // namespace vx
