// The walk of the float-depth rasterizers (float-depth flat, depth-only, and the depth passes of the
// transparency modes built on the depth-only one): x in fixed point, depth a float stepped row by row.
#pragma once
#include <algorithm>
#include <cstdint>

#include "raster/float_depth.h"

namespace vx::float_depth_walk {

// x in fixed point with `Shift` fraction bits, depth as a float accumulated row by row.
struct FloatEdge {
    int32_t x;
    float depth;
};

template <int Shift>
inline FloatEdge startOf(const FloatCorner& c) {
    return {int32_t(cornerX(c.position)) * (1 << Shift), c.depth};
}

// Per-row increments from p to q over the plain row difference. The float-depth flat triangle takes
// the column difference as a signed 16-bit value. The depth-only triangle takes it whole, as the
// float-attribute walk of the glass and ray-shadow modes does: the front-most depths it leaves must
// lie under those modes' own pixels also where corners more than 32767 columns apart (a far zoom)
// would wrap the difference (|dx| <= 65535, so dx * 1024 fits).
template <int Shift, bool WholeColumns>
inline FloatEdge incrementsOf(const FloatCorner& p, const FloatCorner& q) {
    const int32_t dy = cornerY(q.position) - cornerY(p.position);
    if (dy == 0) return {0, 0.0f};
    const int32_t columns = cornerX(q.position) - cornerX(p.position);
    const int32_t dx = WholeColumns ? columns : int32_t(wrap16(columns));
    return {(dx * (1 << Shift)) / dy, (q.depth - p.depth) / static_cast<float>(dy)};
}

inline void step(FloatEdge& e, const FloatEdge& inc) {
    e.x = wrapAdd32(e.x, inc.x);
    e.depth += inc.depth;
}

inline bool allLeftOrAbove(const FloatCorner& a, const FloatCorner& b, const FloatCorner& c) {
    const bool left = cornerX(a.position) < 0 && cornerX(b.position) < 0 && cornerX(c.position) < 0;
    const bool above = cornerY(a.position) < 0 && cornerY(b.position) < 0 && cornerY(c.position) < 0;
    return left || above;
}

// The walk of both: edge 1 A -> C, edge 2 A -> B then restarting at B. The float depths accumulate
// from A, so every row from yA on is stepped, also those above rowStart that draw nothing; row
// rowEnd ends the walk. The whole image is rows 0 .. height.
template <int Shift, bool WholeColumns, class Span>
void walkFloatTriangle(FloatCorner a, FloatCorner b, FloatCorner c, int32_t rowStart, int32_t rowEnd, Span&& span) {
    sortCornersByRow(a, b, c);
    const int32_t yA = cornerY(a.position), yB = cornerY(b.position), yC = cornerY(c.position);
    if (rowsMissBand(yA, yC, rowStart, rowEnd)) return;
    const FloatEdge incAC = incrementsOf<Shift, WholeColumns>(a, c), incAB = incrementsOf<Shift, WholeColumns>(a, b);
    const FloatEdge incBC = incrementsOf<Shift, WholeColumns>(b, c);
    FloatEdge e1 = startOf<Shift>(a), e2 = e1;
    int32_t y = yA;
    for (; y < yB; ++y) {
        if (y >= rowEnd) return;
        if (y >= rowStart) span(y, FloatSpanEnd{e1.x >> Shift, e1.depth}, FloatSpanEnd{e2.x >> Shift, e2.depth});
        step(e1, incAC);
        step(e2, incAB);
    }
    e2 = startOf<Shift>(b);
    for (; y < yC; ++y) {
        if (y >= rowEnd) return;
        if (y >= rowStart) span(y, FloatSpanEnd{e1.x >> Shift, e1.depth}, FloatSpanEnd{e2.x >> Shift, e2.depth});
        step(e1, incAC);
        step(e2, incBC);
    }
}

// The depth-only span: rows y <= 0 or y >= height and spans of one x draw nothing; the ends are
// ordered; a span wholly right of the image or ending at or left of column 0 draws nothing. The
// increment is (depth2 - depth1) / (x2 - x1); a span starting at or left of column 0 has its depth
// advanced by increment * -x1, starts at 0 and stops short of the last column, others stop at the
// width. pixel(x, depth) for each pixel left to right, the depth stepped by addition.
template <class Pixel>
inline void forEachDepthOnlyPixel(int32_t y, FloatSpanEnd e1, FloatSpanEnd e2, int32_t width, int32_t height,
                                  Pixel&& pixel) {
    if (y <= 0 || y >= height) return;
    if (e1.x == e2.x) return;
    if (e1.x > e2.x) std::swap(e1, e2);
    if (e1.x >= width || e2.x <= 0) return;
    const float inc = (e2.depth - e1.depth) / static_cast<float>(e2.x - e1.x);
    int32_t x1 = e1.x, x2;
    float depth = e1.depth;
    if (x1 <= 0) {
        depth += inc * static_cast<float>(-x1);
        x1 = 0;
        x2 = std::min(e2.x, width - 1);
    } else {
        x2 = std::min(e2.x, width);
    }
    for (int32_t x = x1; x < x2; ++x) {
        pixel(x, depth);
        depth += inc;
    }
}

// The depth-only triangle's walk over rows rowStart <= y < rowEnd (within the image), with the
// caller's span: skipped when all three corners have a negative x, or all three a negative y.
template <class Span>
inline void walkDepthOnlyTriangle(FloatCorner a, FloatCorner b, FloatCorner c, int32_t rowStart, int32_t rowEnd,
                                  int32_t height, Span&& span) {
    if (allLeftOrAbove(a, b, c)) return;
    walkFloatTriangle<10, true>(a, b, c, std::max(rowStart, int32_t(0)), std::min(rowEnd, height), span);
}

}  // namespace vx::float_depth_walk
