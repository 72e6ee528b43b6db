// The depth-only triangle once more for the passes that draw a whole mesh many times into their own
// buffer: the same walk, the same depths bit for bit, with the span inlined and no division taken
// whose quotient the walk never uses (an edge without rows, a span of one pixel inside the image).
// drawDepthOnlyTriangle stays the plain reference it is compared with.
#pragma once

#include "raster/float_depth.h"

namespace vx {

// Every pixel as drawDepthOnlyTriangle leaves it, over the whole image.
void drawDepthOnlyTriangleFast(const RasterTarget& target, FloatCorner a, FloatCorner b, FloatCorner c);

}  // namespace vx
