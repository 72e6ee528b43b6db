/*
 * Draws one triangle into a float depth buffer, lowering each covered pixel to the nearer depth.
 * The corners are sorted by row, then two edges walk down together: AC over the full height, AB
 * down to row yB and BC from there. Each row passes both edges to the span, which orders, clips
 * and fills it.
 */
#include "raster/fast_depth_only.h"

#include <algorithm>
#include <bit>
#include <cstddef>

namespace vx {

namespace {

// x in 22.10, depth as a float accumulated row by row.
struct DepthEdge {
    int32_t x;
    float depth;
};

inline DepthEdge edgeStart(const FloatCorner& c) { return {int32_t(cornerX(c.position)) * 1024, c.depth}; }

// Only for edges with rows (dy > 0); the column difference is taken whole.
inline DepthEdge edgeIncrements(const FloatCorner& p, const FloatCorner& q) {
    const int32_t dy = cornerY(q.position) - cornerY(p.position);
    const int32_t dx = cornerX(q.position) - cornerX(p.position);
    // For dx = 3 and dy = 2 the x step is 1536, which is 1.5 columns per row.
    return {depthEdgeStepX(dx, dy), (q.depth - p.depth) / static_cast<float>(dy)};
}

inline void step(DepthEdge& e, const DepthEdge& inc) {
    e.x = wrapAdd32(e.x, inc.x);
    e.depth += inc.depth;
}

inline void depthSpan(float* image, int32_t width, int32_t y, int32_t x1, float d1, int32_t x2, float d2) {
    if (x1 == x2) return;
    // The walk does not know which side B lies on, so the ends are ordered here, each depth moving
    // with its column.
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(d1, d2);
    }
    if (x1 >= width || x2 <= 0) return;
    float* row = image + size_t(y) * size_t(width);
    if (x1 > 0 && x2 - x1 == 1) {
        // One pixel inside the image: its depth is d1, and the slope would never be read.
        if (d1 < row[x1]) row[x1] = d1;
        return;
    }
    const float inc = (d2 - d1) / static_cast<float>(x2 - x1);
    float depth = d1;
    int32_t end;
    // With width 640, a span from -2 to 700 advances its depth by 2 * inc and fills columns 0 to
    // 638; one starting at column 1 reaches 639.
    if (x1 <= 0) {
        depth += inc * static_cast<float>(-x1);
        x1 = 0;
        end = std::min(x2, width - 1);
    } else {
        end = std::min(x2, width);
    }
    for (int32_t x = x1; x < end; ++x) {
        // On equal depths the stored value stays.
        if (depth < row[x]) row[x] = depth;
        depth += inc;
    }
}

}  // namespace

void drawDepthOnlyTriangleFast(const RasterTarget& target, FloatCorner a, FloatCorner b, FloatCorner c) {
    const bool left = cornerX(a.position) < 0 && cornerX(b.position) < 0 && cornerX(c.position) < 0;
    const bool above = cornerY(a.position) < 0 && cornerY(b.position) < 0 && cornerY(c.position) < 0;
    if (left || above) return;
    sortCornersByRow(a, b, c);
    const int32_t yA = cornerY(a.position), yB = cornerY(b.position), yC = cornerY(c.position);
    const int32_t height = target.height, width = target.width;
    // Row yC is exclusive, and yA == yC must leave here because edgeIncrements would divide by
    // zero.
    if (yC <= 0 || yA >= height || yA == yC) return;
    float* image = reinterpret_cast<float*>(target.depth);
    const DepthEdge incAC = edgeIncrements(a, c);
    DepthEdge e1 = edgeStart(a), e2 = e1;
    int32_t y = yA;
    // Row 0 is never written; rows above the image are stepped, since the depths accumulate from A.
    if (yA < yB) {
        const DepthEdge incAB = edgeIncrements(a, b);
        for (; y < yB; ++y) {
            if (y >= height) return;
            if (y > 0) depthSpan(image, width, y, e1.x >> 10, e1.depth, e2.x >> 10, e2.depth);
            step(e1, incAC);
            step(e2, incAB);
        }
    }
    if (yB < yC) {
        // e2 restarts exactly at B, while e1 keeps its accumulated position on AC.
        e2 = edgeStart(b);
        const DepthEdge incBC = edgeIncrements(b, c);
        for (; y < yC; ++y) {
            if (y >= height) return;
            if (y > 0) depthSpan(image, width, y, e1.x >> 10, e1.depth, e2.x >> 10, e2.depth);
            step(e1, incAC);
            step(e2, incBC);
        }
    }
}

}  // namespace vx
