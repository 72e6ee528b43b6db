// The flat triangle: one face colour, 22.10 fixed-point depth.
#pragma once
#include <cstdint>

#include "raster/triangle_walk.h"

namespace vx {

struct FlatCorner {
    uint32_t position;  // packed screen corner
    int16_t depth;      // integer corner depth
};

// One end of a flat span: integer x, depth in 22.10.
struct FlatSpanEnd {
    int32_t x;
    int32_t depth;
};

// Draws the triangle in `colour` on its rows inside rowStart <= y < rowEnd (clamped to the image),
// columns clipped to 0 <= x < width, with a depth test against the signed 22.10 DepthBuffer. The last
// row of a triangle is never drawn.
void drawFlatTriangle(const RasterTarget& target, FlatCorner a, FlatCorner b, FlatCorner c, uint32_t colour,
                      int32_t rowStart, int32_t rowEnd);

// One row of it; rows outside rowStart <= y < rowEnd draw nothing.
void drawFlatSpan(const RasterTarget& target, int32_t y, FlatSpanEnd e1, FlatSpanEnd e2, uint32_t colour,
                  int32_t rowStart, int32_t rowEnd);

}  // namespace vx
