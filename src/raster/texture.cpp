/*
 * Copies texels onto a triangle under a signed fixed-point depth test. The triangle function
 * rejects what cannot be drawn, then the shared walk steps two edges of four attributes and passes
 * each row to the span function. There u, v and depth advance by whole 24.8 steps per pixel, and a
 * texel is read only after its pixel passes the depth test.
 */
#include "raster/texture.h"

#include <algorithm>
#include <cstddef>

#include "raster/edge_setup.h"

namespace vx {

void drawTextureSpan(const RasterTarget& target, int32_t y, TextureSpanEnd e1, TextureSpanEnd e2,
                     int32_t rowStart, int32_t rowEnd, const uint32_t* image) {
    if (y < rowStart || y >= rowEnd || y < 0 || y >= target.height) return;
    if (e1.x == e2.x) return;
    if (e1.x > e2.x) std::swap(e1, e2);
    const int32_t width = target.width;
    if (e1.x >= width || e2.x <= 0) return;

    const int32_t dx = e2.x - e1.x;
    // The divisions truncate toward zero, so the last pixel can fall slightly short of the far
    // end: a u difference of 1000 over 3 columns steps by 333. The ends are ordered and distinct
    // by now, so dx is positive.
    const int32_t uInc = wrapSub32(e2.u, e1.u) / dx;
    const int32_t vInc = wrapSub32(e2.v, e1.v) / dx;
    const int32_t depthInc = wrapSub32(e2.depth, e1.depth) / dx;
    int32_t x1 = e1.x, u = e1.u, v = e1.v, depth = e1.depth;
    if (x1 <= 0) {
        const int32_t n = -x1;
        u = wrapAdd32(u, wrapMul32(uInc, n));
        v = wrapAdd32(v, wrapMul32(vInc, n));
        depth = wrapAdd32(depth, wrapMul32(depthInc, n));
        x1 = 0;
    }
    const int32_t x2 = std::min(e2.x, width);

    const size_t row = size_t(y) * size_t(width);
    uint32_t* frame = target.frame + row;
    int32_t* depthRow = reinterpret_cast<int32_t*>(target.depth) + row;
    for (int32_t x = x1; x < x2; ++x) {
        if (depth < depthRow[x]) {
            depthRow[x] = depth;
            // Dropping the 8 fraction bits gives whole texels: v = 768 and u = 2560 mean row 3,
            // column 10, index 1546. The mask bounds the index to the 512 x 512 image even when
            // stepping drifts past an edge.
            const uint32_t texel = uint32_t(wrapAdd32(wrapMul32(v >> 8, kTextureSide), u >> 8)) & 0x3FFFFu;
            frame[x] = image[texel];
        }
        u = wrapAdd32(u, uInc);
        v = wrapAdd32(v, vInc);
        depth = wrapAdd32(depth, depthInc);
    }
}

void drawTextureTriangle(const RasterTarget& target, TextureCorner a, TextureCorner b, TextureCorner c,
                         int32_t rowStart, int32_t rowEnd, const uint32_t* image) {
    // The span function reads the image unchecked, so a missing one must stop here.
    if (image == nullptr) return;
    rowStart = std::max(rowStart, int32_t(0));
    rowEnd = std::min(rowEnd, target.height);
    sortCornersByRow(a, b, c);
    const int32_t yA = cornerY(a.position), yB = cornerY(b.position), yC = cornerY(c.position);
    if (rowsMissBand(yA, yC, rowStart, rowEnd)) return;
    if (!insideTexture(a) || !insideTexture(b) || !insideTexture(c)) return;

    walkFixedTriangle<4>(textureEdgeStart(a), textureEdgeStart(b), textureEdgeIncrements(a, c), textureEdgeIncrements(a, b),
                         textureEdgeIncrements(b, c), yA,
                         yB, yC, rowStart, rowEnd, [&](int32_t y, const TextureEdge& e1, const TextureEdge& e2) {
                             drawTextureSpan(target, y, textureSpanEnd(e1), textureSpanEnd(e2), rowStart, rowEnd, image);
                         });
}

}  // namespace vx
