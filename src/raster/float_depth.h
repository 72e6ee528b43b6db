// The rasterizers with float depth and no band: the float-depth flat triangle and the depth-only
// triangle. Both clip to the whole image (the depth-only one also to a window of rows).
#pragma once
#include <cstdint>

#include "raster/triangle_walk.h"

namespace vx {

struct FloatCorner {
    uint32_t position;  // packed screen corner
    float depth;        // screen depth, unchanged
};

// One end of a float-depth span: integer x, float depth.
struct FloatSpanEnd {
    int32_t x;
    float depth;
};

// The tag of a float-depth flat pixel written by the one-at-a-time remainder of its span.
inline constexpr uint32_t kSpanRemainderTag = 0xFF000000u;

// Draws the triangle in `colour` into the whole image against the float DepthBuffer. Skipped only when
// all three corners have negative x, or all three negative y. Each span is tested four pixels at a
// time (written when the stored depth is greater); the (length mod 4) pixels at its right end are
// written when their depth is not greater than the stored one, with the colour OR kSpanRemainderTag.
void drawFloatFlatTriangle(const RasterTarget& target, FloatCorner a, FloatCorner b, FloatCorner c, uint32_t colour);
void drawFloatFlatSpan(const RasterTarget& target, int32_t y, FloatSpanEnd e1, FloatSpanEnd e2, uint32_t colour);

// Writes only the float DepthBuffer (target.frame is not used): the nearer depth wins. Row 0 is never
// written, and a span that starts left of the image stops one column short of the right edge.
void drawDepthOnlyTriangle(const RasterTarget& target, FloatCorner a, FloatCorner b, FloatCorner c);
// Only rows rowStart <= y < rowEnd: every pixel as drawDepthOnlyTriangle leaves it there, so threads
// may share the image by rows.
void drawDepthOnlyTriangleRows(const RasterTarget& target, FloatCorner a, FloatCorner b, FloatCorner c,
                               int32_t rowStart, int32_t rowEnd);
void drawDepthOnlySpan(const RasterTarget& target, int32_t y, FloatSpanEnd e1, FloatSpanEnd e2);

}  // namespace vx
