#include "raster/flat.h"

#include <algorithm>
#include <cstddef>

namespace vx {

namespace {

// Attributes of the walk, both 22.10: x, depth.
using FlatEdge = FixedEdge<2>;

FlatEdge startOf(const FlatCorner& c) { return {{int32_t(cornerX(c.position)) * 1024, int32_t(c.depth) * 1024}}; }

// Per-row increments from p to q: (delta * (65536 / dy)) >> 6, deltas and dy as signed 16-bit.
FlatEdge incrementsOf(const FlatCorner& p, const FlatCorner& q) {
    const int32_t dy = wrap16(cornerY(q.position) - cornerY(p.position));
    if (dy == 0) return {{0, 0}};
    const int32_t s = 65536 / dy;
    auto inc = [s](int32_t from, int32_t to) { return wrapMul32(wrap16(to - from), s) >> 6; };
    return {{inc(cornerX(p.position), cornerX(q.position)), inc(p.depth, q.depth)}};
}

}  // namespace

void drawFlatSpan(const RasterTarget& target, int32_t y, FlatSpanEnd e1, FlatSpanEnd e2, uint32_t colour,
                  int32_t rowStart, int32_t rowEnd) {
    if (y < rowStart || y >= rowEnd || y < 0 || y >= target.height) return;
    if (e1.x == e2.x) return;
    if (e1.x > e2.x) std::swap(e1, e2);
    const int32_t width = target.width;
    if (e1.x >= width || e2.x <= 0) return;

    const int32_t depthInc = wrapSub32(e2.depth, e1.depth) / (e2.x - e1.x);
    int32_t x1 = e1.x, depth = e1.depth;
    if (x1 < 0) {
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

    walkFixedTriangle<2>(startOf(a), startOf(b), incrementsOf(a, c), incrementsOf(a, b), incrementsOf(b, c), yA,
                         yB, yC, rowStart, rowEnd, [&](int32_t y, const FlatEdge& e1, const FlatEdge& e2) {
                             drawFlatSpan(target, y, {e1.v[0] >> 10, e1.v[1]}, {e2.v[0] >> 10, e2.v[1]}, colour,
                                          rowStart, rowEnd);
                         });
}

}  // namespace vx
