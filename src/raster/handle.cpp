/*
 * Rounds a float position to a pixel and stamps a fixed block there into two images of equal
 * pitch.
 */
#include "raster/handle.h"

#include <cmath>
#include <cstddef>

namespace vx {

int32_t roundToPixel(float v) {
    // Written as a negated range test so that NaN, which fails both comparisons, is caught before
    // the conversion.
    if (!(v >= -2147483648.0f && v < 2147483648.0f)) return INT32_MIN;
    return static_cast<int32_t>(std::lrintf(v));
}

void fillHandle(uint32_t* frame, uint32_t* pick, int32_t width, int32_t x, int32_t y, uint32_t colour, uint32_t id) {
    for (int32_t r = y - 3; r <= y + 2; ++r)
        for (int32_t c = x - 3; c <= x + 2; ++c) {
            const size_t p = size_t(r) * size_t(width) + size_t(c);
            frame[p] = colour;
            pick[p] = id;
        }
}

void drawHandle(uint32_t* frame, uint32_t* pick, int32_t width, float x, float y, uint32_t colour, uint32_t id,
                int32_t xLimit, int32_t yLimit) {
    const int32_t rx = roundToPixel(x), ry = roundToPixel(y);
    // The lowest accepted centre, 6, puts the block's first column at 3.
    if (5 < rx && rx <= xLimit && 5 < ry && ry <= yLimit) fillHandle(frame, pick, width, rx, ry, colour, id);
}

}  // namespace vx
