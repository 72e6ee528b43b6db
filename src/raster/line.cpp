#include "raster/line.h"

#include <algorithm>
#include <cstddef>

#include "base/wrap.h"

namespace vx {

namespace {

// Pixels lo .. hi - 1 of one row, or the single pixel lo when lo == hi. The run is kept inside the row:
// for the accepted ends it always is, except when 16.16 arithmetic wraps on images wider than 32767.
void drawRun(uint32_t* row, int32_t width, int64_t a, int64_t b, uint32_t colour) {
    int64_t lo = std::min(a, b), hi = std::max(a, b);
    if (lo == hi) hi = lo + 1;
    lo = std::max<int64_t>(lo, 0);
    hi = std::min<int64_t>(hi, width);
    for (int64_t x = lo; x < hi; ++x) row[x] = colour;
}

bool inside(int32_t v, int32_t size) { return v >= 2 && v <= size - 1; }

}  // namespace

void drawLine(uint32_t* image, int32_t pitch, int32_t width, int32_t height, int32_t x1, int32_t y1, int32_t x2,
              int32_t y2, uint32_t colour) {
    if (!inside(x1, width) || !inside(x2, width) || !inside(y1, height) || !inside(y2, height)) return;
    if (y1 == y2) {
        drawRun(image + ptrdiff_t(y1) * pitch, width, x1, x2, colour);
        return;
    }
    if (y1 < y2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    // End 2 is now the upper end; walk down to end 1 with a 16.16 x biased by one half minus one unit.
    const int32_t slope = wrapMul32(wrapSub32(x1, x2), 65536) / (y1 - y2 + 1);
    uint32_t x = static_cast<uint32_t>(wrapAdd32(wrapMul32(x2, 65536), 0x7FFF));
    for (int32_t r = y2; r <= y1; ++r) {
        const uint32_t next = x + static_cast<uint32_t>(slope);
        drawRun(image + ptrdiff_t(r) * pitch, width, x >> 16, next >> 16, colour);
        x = next;
    }
}

void drawRectangle(uint32_t* image, int32_t width, int32_t height, uint32_t colour, int32_t xa, int32_t ya,
                   int32_t xb, int32_t yb) {
    drawLine(image, width, width, height, xb, yb, xa, yb, colour);
    drawLine(image, width, width, height, xb, yb, xb, ya, colour);
    drawLine(image, width, width, height, xb, ya, xa, ya, colour);
    drawLine(image, width, width, height, xa, yb, xa, ya, colour);
}

}  // namespace vx
