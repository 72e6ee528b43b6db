// The Gouraud triangle: three corner colours interpolated in 24.8 fixed point, 24.8 fixed-point depth.
#pragma once
#include <cstdint>

#include "raster/triangle_walk.h"

namespace vx {

struct GouraudCorner {
    uint32_t position;           // packed screen corner
    uint16_t blue, green, red;   // 0..255
    int16_t depth;               // integer corner depth
};

// One end of a Gouraud span as the walk hands it over: x and the colours as integers (floor of the
// 24.8 values), the depth still in 24.8.
struct GouraudSpanEnd {
    int32_t x;
    int32_t depth;
    int32_t blue, green, red;
};

// Draws the triangle on its rows inside rowStart <= y < rowEnd (clamped to the image), columns
// clipped to 0 <= x < width, with a depth test against the signed 24.8 DepthBuffer. The last row of a
// triangle is never drawn. A channel that drifts below 0 shows as 255 (unsigned saturation).
void drawGouraudTriangle(const RasterTarget& target, GouraudCorner a, GouraudCorner b, GouraudCorner c,
                         int32_t rowStart, int32_t rowEnd);

// One row of it; rows outside rowStart <= y < rowEnd draw nothing.
void drawGouraudSpan(const RasterTarget& target, int32_t y, GouraudSpanEnd e1, GouraudSpanEnd e2,
                     int32_t rowStart, int32_t rowEnd);

}  // namespace vx
