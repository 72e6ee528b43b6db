// Centres a point set on the origin and scales it so that its longest side spans -1 .. 1.
#pragma once
#include <cstdint>

#include "base/vec.h"

namespace vx {

// Each point p becomes (p - centre) x r, with r the approximate reciprocal of the largest half
// side of the bounding box. Coordinates that are NaN or infinite take no part in the box (an axis
// without any finite coordinate counts as the span 0 .. 0) and stay non-finite. A box of zero size
// (one point, or all points equal) is only moved to the origin: the scale is 1.
void fitUnitBox(Float3* points, uint32_t count);

}  // namespace vx
