/*
 * Draws a colour-interpolated triangle into the frame with a signed fixed-point depth test. The
 * triangle function clamps the band to the image, sorts the corners by row and lets the shared
 * walk step two edges of five attributes down the rows. Each row goes to the span function, which
 * orders the two ends, derives per-pixel steps and writes the pixels that are nearer. Depth and
 * colour share one left-to-right loop, so their steps must advance on hidden pixels too.
 */
#include "raster/gouraud.h"

#include <algorithm>
#include <cstddef>

#include "raster/edge_setup.h"

namespace vx {

void drawGouraudSpan(const RasterTarget& target, int32_t y, GouraudSpanEnd e1, GouraudSpanEnd e2,
                     int32_t rowStart, int32_t rowEnd) {
    if (y < rowStart || y >= rowEnd || y < 0 || y >= target.height) return;
    if (e1.x == e2.x) return;
    if (e1.x > e2.x) std::swap(e1, e2);
    const int32_t width = target.width;
    if (e1.x >= width || e2.x <= 0) return;

    // The factor is 1 / dx with 15 fraction bits. Depth is already 24.8, so its shift by 15
    // removes them all, while the integer colours shift by 7 to keep 8. With dx = 3 and a blue
    // difference of 30, q is 10922 and the step 327660 >> 7 = 2559, just under 10.0.
    const int32_t q = 32768 / (e2.x - e1.x);
    const int32_t depthInc = wrapMul32(wrapSub32(e2.depth, e1.depth), q) >> 15;
    const int32_t blueInc = wrapMul32(wrap16(e2.blue - e1.blue), q) >> 7;
    const int32_t greenInc = wrapMul32(wrap16(e2.green - e1.green), q) >> 7;
    const int32_t redInc = wrapMul32(wrap16(e2.red - e1.red), q) >> 7;

    int32_t x1 = e1.x, depth = e1.depth, blue = e1.blue, green = e1.green, red = e1.red;
    if (x1 <= 0) {
        // The colours are advanced at integer precision only: their fraction restarts at 0 below.
        const int32_t n = -x1;
        depth = wrapAdd32(depth, wrapMul32(depthInc, n));
        blue = wrapAdd32(blue, wrapMul32(blueInc, n) >> 8);
        green = wrapAdd32(green, wrapMul32(greenInc, n) >> 8);
        red = wrapAdd32(red, wrapMul32(redInc, n) >> 8);
        x1 = 0;
    }
    const int32_t x2 = std::min(e2.x, width);
    blue = wrapMul32(blue, 256);
    green = wrapMul32(green, 256);
    red = wrapMul32(red, 256);

    const size_t row = size_t(y) * size_t(width);
    uint32_t* frame = target.frame + row;
    int32_t* depthRow = reinterpret_cast<int32_t*>(target.depth) + row;
    for (int32_t x = x1; x < x2; ++x) {
        // Strictly less, so at equal depth the pixel drawn first stays.
        if (depth < depthRow[x]) {
            depthRow[x] = depth;
            frame[x] = channelByte(blue) | (channelByte(green) << 8) | (channelByte(red) << 16);
        }
        depth = wrapAdd32(depth, depthInc);
        blue = wrapAdd32(blue, blueInc);
        green = wrapAdd32(green, greenInc);
        red = wrapAdd32(red, redInc);
    }
}

void drawGouraudTriangle(const RasterTarget& target, GouraudCorner a, GouraudCorner b, GouraudCorner c,
                         int32_t rowStart, int32_t rowEnd) {
    rowStart = std::max(rowStart, int32_t(0));
    rowEnd = std::min(rowEnd, target.height);
    // The band test needs the topmost and bottommost rows, so the sort must come first.
    sortCornersByRow(a, b, c);
    const int32_t yA = cornerY(a.position), yB = cornerY(b.position), yC = cornerY(c.position);
    if (rowsMissBand(yA, yC, rowStart, rowEnd)) return;

    walkFixedTriangle<5>(gouraudEdgeStart(a), gouraudEdgeStart(b), gouraudEdgeIncrements(a, c), gouraudEdgeIncrements(a, b),
                         gouraudEdgeIncrements(b, c), yA,
                         yB, yC, rowStart, rowEnd, [&](int32_t y, const GouraudEdge& e1, const GouraudEdge& e2) {
                             drawGouraudSpan(target, y, gouraudSpanEnd(e1), gouraudSpanEnd(e2), rowStart, rowEnd);
                         });
}

}  // namespace vx
