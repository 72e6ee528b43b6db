/*
 * Fills triangles and single rows with environment-map colours shifted by the slopes of a height
 * map, optionally multiplied by a texture. The draw functions hand a per-pixel functor to the
 * fixed-point walk, which calls it with the pixel index and the interpolated values. The functor
 * tests depth, gets its colour through bumpedEnvironment and writes frame and depth together.
 */
#include "shading/bump.h"

namespace vx {

namespace {

struct BumpPixel {
    const BumpMaps& maps;
    uint32_t* frame;
    int32_t* depth;
    void operator()(size_t p, const int32_t* v) const {
        // Testing first spares a hidden pixel the map reads; at equal depth the pixel already
        // there stays.
        if (v[0] >= depth[p]) return;
        frame[p] = bumpedEnvironment(maps, v[1], v[2], v[3], v[4]);
        depth[p] = v[0];
    }
};

struct BumpTexturedPixel {
    const BumpMaps& maps;
    uint32_t* frame;
    int32_t* depth;
    void operator()(size_t p, const int32_t* v) const {
        if (v[0] >= depth[p]) return;
        const uint32_t env = bumpedEnvironment(maps, v[1], v[2], v[3], v[4]);
        // The shift by 8 makes even a full texel byte darken slightly: 200 * 255 >> 8 is 199.
        frame[p] = modulateBytes(env, maps.texture[wrappedTexel(v[6] >> 8, v[5] >> 8)]);
        depth[p] = v[0];
    }
};

int32_t* depthOf(const RasterTarget& t) { return reinterpret_cast<int32_t*>(t.depth); }

}  // namespace

uint32_t bumpedEnvironment(const BumpMaps& maps, int32_t e, int32_t f, int32_t u, int32_t v) {
    const uint8_t* h = maps.bumpMap;
    const uint32_t i = wrappedTexel(v >> 8, u >> 8);
    // Left minus right: with e >> 8 = 100, left 40 and right 10, the column becomes 130. The mask
    // wraps the whole index, so the left neighbour of column 0 is the last texel of the previous
    // row.
    const int32_t gx = int32_t(h[(i - 1) & kBlendMapMask]) - int32_t(h[(i + 1) & kBlendMapMask]);
    const int32_t gy = int32_t(h[(i - kBlendMapSide) & kBlendMapMask]) - int32_t(h[(i + kBlendMapSide) & kBlendMapMask]);
    const int32_t column = (e >> 8) + gx, row = (f >> 8) + gy;
    // The unsigned casts turn a negative column or row into a large number, so one comparison per
    // axis rejects both sides. The functors still write depth for the black pixel.
    if (uint32_t(column) >= kBlendMapSide || uint32_t(row) >= kBlendMapSide) return 0;
    return maps.environmentMap[uint32_t(row) * kBlendMapSide + uint32_t(column)];
}

void bumpSpan(const RasterTarget& target, const BumpMaps& maps, int32_t y, const BumpSpanEnd& a, const BumpSpanEnd& b,
              int32_t rowStart, int32_t rowEnd) {
    fixedSpan<5>(target, y, a, b, rowStart, rowEnd, FixedSlopes::MapsRounded,
                 BumpPixel{maps, target.frame, depthOf(target)});
}

void bumpTexturedSpan(const RasterTarget& target, const BumpMaps& maps, int32_t y, const BumpTexturedSpanEnd& a,
                      const BumpTexturedSpanEnd& b, int32_t rowStart, int32_t rowEnd) {
    fixedSpan<7>(target, y, a, b, rowStart, rowEnd, FixedSlopes::AllRounded,
                 BumpTexturedPixel{maps, target.frame, depthOf(target)});
}

void drawBumpTriangle(const RasterTarget& target, const BumpMaps& maps, BumpCorner a, BumpCorner b, BumpCorner c,
                      int32_t rowStart, int32_t rowEnd) {
    // Returning before the walk leaves frame and depth untouched. bumpSpan has no such test, so
    // its caller must supply both maps.
    if (maps.environmentMap == nullptr || maps.bumpMap == nullptr) return;
    drawFixedTriangle<5>(target, a, b, c, rowStart, rowEnd, FixedSlopes::MapsRounded, 256,
                         BumpPixel{maps, target.frame, depthOf(target)});
}

void drawBumpTexturedTriangle(const RasterTarget& target, const BumpMaps& maps, BumpTexturedCorner a,
                              BumpTexturedCorner b, BumpTexturedCorner c, int32_t rowStart, int32_t rowEnd) {
    if (maps.environmentMap == nullptr || maps.bumpMap == nullptr || maps.texture == nullptr) return;
    drawFixedTriangle<7>(target, a, b, c, rowStart, rowEnd, FixedSlopes::AllRounded, 256,
                         BumpTexturedPixel{maps, target.frame, depthOf(target)});
}

}  // namespace vx
