#include "raster/float_depth.h"

#include <algorithm>
#include <bit>
#include <cstddef>

namespace vx {

namespace {

// x in fixed point with `Shift` fraction bits, depth as a float accumulated row by row.
struct FloatEdge {
    int32_t x;
    float depth;
};

template <int Shift>
FloatEdge startOf(const FloatCorner& c) {
    return {int32_t(cornerX(c.position)) * (1 << Shift), c.depth};
}

// Per-row increments from p to q over the plain row difference. The float-depth flat triangle takes
// the column difference as a signed 16-bit value. The depth-only triangle takes it whole, as the
// float-attribute walk of the glass and ray-shadow modes does: the front-most depths it leaves must
// lie under those modes' own pixels also where corners more than 32767 columns apart (a far zoom)
// would wrap the difference (|dx| <= 65535, so dx * 1024 fits).
template <int Shift, bool WholeColumns>
FloatEdge incrementsOf(const FloatCorner& p, const FloatCorner& q) {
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

bool allLeftOrAbove(const FloatCorner& a, const FloatCorner& b, const FloatCorner& c) {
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

inline float loadDepth(const uint32_t* depth, size_t p) { return std::bit_cast<float>(depth[p]); }
inline void storeDepth(uint32_t* depth, size_t p, float d) { depth[p] = std::bit_cast<uint32_t>(d); }

}  // namespace

void drawFloatFlatSpan(const RasterTarget& target, int32_t y, FloatSpanEnd e1, FloatSpanEnd e2, uint32_t colour) {
    if (y < 0 || y >= target.height) return;
    if (e1.x == e2.x) return;
    if (e1.x > e2.x) std::swap(e1, e2);
    const int32_t width = target.width;
    if (e1.x > width || e2.x <= 0) return;

    const float inc = (e2.depth - e1.depth) / static_cast<float>(e2.x - e1.x);
    int32_t x1 = e1.x;
    float depth = e1.depth;
    if (x1 < 0) {
        depth += inc * static_cast<float>(-x1);
        x1 = 0;
    }
    const int32_t x2 = std::min(e2.x, width);
    if (x2 <= x1) return;

    const size_t row = size_t(y) * size_t(width);
    uint32_t* frame = target.frame + row;
    uint32_t* depthRow = target.depth + row;
    // Four lanes d + (0, 1, 2, 3) * inc, each group advancing all four by 4 * inc.
    float lane[4];
    for (int k = 0; k < 4; ++k) lane[k] = depth + static_cast<float>(k) * inc;
    const float groupStep = 4.0f * inc;
    const int32_t count = x2 - x1;
    const int32_t groupEnd = x1 + (count & ~3);
    int32_t x = x1;
    for (; x < groupEnd; x += 4) {
        for (int k = 0; k < 4; ++k) {
            if (loadDepth(depthRow, size_t(x + k)) > lane[k]) {
                storeDepth(depthRow, size_t(x + k), lane[k]);
                frame[x + k] = colour;
            }
            lane[k] += groupStep;
        }
    }
    // The remainder takes the lanes' next depths; a tie writes here, and the tag marks the pixel.
    for (int k = 0; x < x2; ++x, ++k) {
        if (lane[k] <= loadDepth(depthRow, size_t(x))) {
            storeDepth(depthRow, size_t(x), lane[k]);
            frame[x] = colour | kSpanRemainderTag;
        }
    }
}

void drawFloatFlatTriangle(const RasterTarget& target, FloatCorner a, FloatCorner b, FloatCorner c, uint32_t colour) {
    if (allLeftOrAbove(a, b, c)) return;
    walkFloatTriangle<8, true>(a, b, c, 0, target.height, [&](int32_t y, FloatSpanEnd e1, FloatSpanEnd e2) {
        drawFloatFlatSpan(target, y, e1, e2, colour);
    });
}

void drawDepthOnlySpan(const RasterTarget& target, int32_t y, FloatSpanEnd e1, FloatSpanEnd e2) {
    if (y <= 0 || y >= target.height) return;
    if (e1.x == e2.x) return;
    if (e1.x > e2.x) std::swap(e1, e2);
    const int32_t width = target.width;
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

    uint32_t* depthRow = target.depth + size_t(y) * size_t(width);
    for (int32_t x = x1; x < x2; ++x) {
        if (depth < loadDepth(depthRow, size_t(x))) storeDepth(depthRow, size_t(x), depth);
        depth += inc;
    }
}

void drawDepthOnlyTriangle(const RasterTarget& target, FloatCorner a, FloatCorner b, FloatCorner c) {
    drawDepthOnlyTriangleRows(target, a, b, c, 0, target.height);
}

void drawDepthOnlyTriangleRows(const RasterTarget& target, FloatCorner a, FloatCorner b, FloatCorner c,
                               int32_t rowStart, int32_t rowEnd) {
    if (allLeftOrAbove(a, b, c)) return;
    auto span = [&](int32_t y, FloatSpanEnd e1, FloatSpanEnd e2) { drawDepthOnlySpan(target, y, e1, e2); };
    walkFloatTriangle<10, true>(a, b, c, std::max(rowStart, int32_t(0)), std::min(rowEnd, target.height), span);
}

}  // namespace vx
