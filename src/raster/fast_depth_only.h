// The depth-only triangle once more for the passes that draw a whole mesh many times into their own
// buffer: the same walk, the same depths bit for bit, with the span inlined and no division taken
// whose quotient the walk never uses (an edge without rows, a span of one pixel inside the image).
// drawDepthOnlyTriangle stays the plain reference it is compared with.
#pragma once

#include "raster/float_depth.h"

namespace vx {

// (dx * 1024) / dy truncated toward zero, for the columns and rows of two corners (|dx|, |dy| < 2^16,
// dy != 0). |dx * 1024| < 2^27, so the double quotient is nearer the true one than any other
// multiple of 1/dy and truncates to the integer quotient; the double division pipelines where the
// integer one stalls.
inline int32_t depthEdgeStepX(int32_t dx, int32_t dy) {
    return static_cast<int32_t>(static_cast<double>(dx * 1024) / static_cast<double>(dy));
}

// Every pixel as drawDepthOnlyTriangle leaves it, over the whole image.
void drawDepthOnlyTriangleFast(const RasterTarget& target, FloatCorner a, FloatCorner b, FloatCorner c);

}  // namespace vx
