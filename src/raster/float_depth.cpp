/*
 * Draws triangles against a float depth buffer, either with one colour or as depth alone. Both
 * triangle functions first reject by corners, then let the shared walk deliver two span ends per
 * row to a span function, which compares and stores depths. Smaller depth wins, and both paths
 * work on the same depth buffer, so depths laid down by one decide what the other may draw.
 */
#include "raster/float_depth.h"

#include "raster/float_depth_walk.h"

#include <algorithm>
#include <bit>
#include <cstddef>

namespace vx {

using namespace float_depth_walk;

namespace {

// The buffer holds the float's bit pattern in an integer, so the cast converts nothing: 1.0f is
// stored as 0x3F800000.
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
    // A span starting exactly at x = width passes the earlier test and stops here.
    if (x2 <= x1) return;

    const size_t row = size_t(y) * size_t(width);
    uint32_t* frame = target.frame + row;
    uint32_t* depthRow = target.depth + row;
    // Four lanes d + (0, 1, 2, 3) * inc, each group advancing all four by 4 * inc.
    float lane[4];
    for (int k = 0; k < 4; ++k) lane[k] = depth + static_cast<float>(k) * inc;
    const float groupStep = 4.0f * inc;
    const int32_t count = x2 - x1;
    // Rounds the count down to a multiple of four: x1 = 5 and x2 = 16 give 11 pixels, groups over
    // 5 to 12 and a remainder of 13 to 15.
    const int32_t groupEnd = x1 + (count & ~3);
    int32_t x = x1;
    for (; x < groupEnd; x += 4) {
        for (int k = 0; k < 4; ++k) {
            // Strict, so a tie inside a group keeps the stored pixel, unlike in the remainder.
            if (loadDepth(depthRow, size_t(x + k)) > lane[k]) {
                storeDepth(depthRow, size_t(x + k), lane[k]);
                frame[x + k] = colour;
            }
            // Advances whether or not the pixel was written; after the last group the lanes
            // therefore hold the depths of the remainder's pixels.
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
    uint32_t* depthRow = target.depth + size_t(y) * size_t(target.width);
    forEachDepthOnlyPixel(y, e1, e2, target.width, target.height, [&](int32_t x, float depth) {
        // A tie leaves the stored depth alone, and the frame is not touched.
        if (depth < loadDepth(depthRow, size_t(x))) storeDepth(depthRow, size_t(x), depth);
    });
}

void drawDepthOnlyTriangle(const RasterTarget& target, FloatCorner a, FloatCorner b, FloatCorner c) {
    drawDepthOnlyTriangleRows(target, a, b, c, 0, target.height);
}

void drawDepthOnlyTriangleRows(const RasterTarget& target, FloatCorner a, FloatCorner b, FloatCorner c,
                               int32_t rowStart, int32_t rowEnd) {
    if (allLeftOrAbove(a, b, c)) return;
    auto span = [&](int32_t y, FloatSpanEnd e1, FloatSpanEnd e2) { drawDepthOnlySpan(target, y, e1, e2); };
    // The row range is cut to the image before the walk, so callers may pass a band reaching past
    // it.
    walkFloatTriangle<10, true>(a, b, c, std::max(rowStart, int32_t(0)), std::min(rowEnd, target.height), span);
}

}  // namespace vx
