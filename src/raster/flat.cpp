/*
 * Fills a triangle with one colour, row by row, under a depth test. The triangle function sorts
 * the corners, drops a triangle that misses the row band, and has the walk hand two edges per row
 * to the span function. That one orders and clips the ends, then steps an integer depth across the
 * pixels, changing depth and frame together.
 */
#include "raster/flat.h"

#include <algorithm>
#include <cstddef>

#include "raster/edge_setup.h"

namespace vx {

void drawFlatSpan(const RasterTarget& target, int32_t y, FlatSpanEnd e1, FlatSpanEnd e2, uint32_t colour,
                  int32_t rowStart, int32_t rowEnd) {
    if (y < rowStart || y >= rowEnd || y < 0 || y >= target.height) return;
    if (e1.x == e2.x) return;
    if (e1.x > e2.x) std::swap(e1, e2);
    const int32_t width = target.width;
    if (e1.x >= width || e2.x <= 0) return;

    // The ends are ordered and distinct by now, so the divisor is positive; the quotient truncates
    // towards zero.
    const int32_t depthInc = wrapSub32(e2.depth, e1.depth) / (e2.x - e1.x);
    int32_t x1 = e1.x, depth = e1.depth;
    if (x1 < 0) {
        // Carries the depth to column 0: a start at x = -3 with step 5 adds 15.
        depth = wrapAdd32(depth, wrapMul32(depthInc, -x1));
        x1 = 0;
    }
    const int32_t x2 = std::min(e2.x, width);

    const size_t row = size_t(y) * size_t(width);
    uint32_t* frame = target.frame + row;
    int32_t* depthRow = reinterpret_cast<int32_t*>(target.depth) + row;
    for (int32_t x = x1; x < x2; ++x) {
        if (depth < depthRow[x]) {
            depthRow[x] = depth;
            frame[x] = colour;
        }
        depth = wrapAdd32(depth, depthInc);
    }
}

void drawFlatTriangle(const RasterTarget& target, FlatCorner a, FlatCorner b, FlatCorner c, uint32_t colour,
                      int32_t rowStart, int32_t rowEnd) {
    rowStart = std::max(rowStart, int32_t(0));
    rowEnd = std::min(rowEnd, target.height);
    sortCornersByRow(a, b, c);
    const int32_t yA = cornerY(a.position), yB = cornerY(b.position), yC = cornerY(c.position);
    if (rowsMissBand(yA, yC, rowStart, rowEnd)) return;

    walkFixedTriangle<2>(flatEdgeStart(a), flatEdgeStart(b), flatEdgeIncrements(a, c), flatEdgeIncrements(a, b),
                         flatEdgeIncrements(b, c), yA,
                         yB, yC, rowStart, rowEnd, [&](int32_t y, const FlatEdge& e1, const FlatEdge& e2) {
                             // The shift floors x, so -1 gives column -1, not 0; depth keeps its
                             // fraction bits.
                             drawFlatSpan(target, y, {e1.v[0] >> 10, e1.v[1]}, {e2.v[0] >> 10, e2.v[1]}, colour,
                                          rowStart, rowEnd);
                         });
}

}  // namespace vx
