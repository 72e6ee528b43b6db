/*
 * Multiplies a texture sample by either an environment sample or an interpolated colour, for whole
 * triangles or single rows. Each entry point binds the images and buffers into a pixel functor and
 * hands it to the fixed-point walk, which supplies the attributes per pixel. The functor then does
 * the depth test and both writes, so triangle and row drawing share the same pixel rule.
 */
#include "shading/texture_blend.h"

namespace vx {

namespace {

struct DoubleTexturePixel {
    const uint32_t* texture;
    const uint32_t* environment;
    uint32_t* frame;
    int32_t* depth;
    void operator()(size_t p, const int32_t* v) const {
        // Equal depth is rejected too, so the first of two coplanar pixels stays.
        if (v[0] >= depth[p]) return;
        // The row coordinate goes first; the shift drops 8 fraction bits, so 2600 selects texel
        // 10.
        const uint32_t tex = texture[wrappedTexel(v[2] >> 8, v[1] >> 8)];
        const uint32_t env = environment[wrappedTexel(v[4] >> 8, v[3] >> 8)];
        frame[p] = (modulateBytes(tex, env) & 0x00FFFFFFu) | 0xFF000000u;
        depth[p] = v[0];
    }
};

struct GouraudTexturedPixel {
    const uint32_t* texture;
    uint32_t* frame;
    int32_t* depth;
    void operator()(size_t p, const int32_t* v) const {
        if (v[0] >= depth[p]) return;
        depth[p] = v[0];
        const uint32_t tex = texture[wrappedTexel(v[5] >> 8, v[4] >> 8)];
        uint32_t out = 0;
        for (int k = 0; k < 3; ++k) {
            // The mask wraps instead of clamping: an integer part of 256 would become 0.
            const uint32_t colour = uint32_t(v[1 + k] >> 8) & 0xFF;
            // Dividing by 256 keeps the product within its byte but darkens slightly: 255 * 255 =
            // 65025 gives 254.
            out |= ((((tex >> (8 * k)) & 0xFF) * colour) >> 8) << (8 * k);
        }
        frame[p] = out;
    }
};

// Depths are compared and stored here as signed fixed-point integers, whereas the Phong modes keep
// floats in the target's depth buffer.
int32_t* depthOf(const RasterTarget& t) { return reinterpret_cast<int32_t*>(t.depth); }

}  // namespace

// Unlike the triangle call, this does not check the images for null.
void doubleTextureSpan(const RasterTarget& target, const uint32_t* texture, const uint32_t* environmentMap, int32_t y,
                       const DoubleTextureSpanEnd& a, const DoubleTextureSpanEnd& b, int32_t rowStart, int32_t rowEnd) {
    fixedSpan<5>(target, y, a, b, rowStart, rowEnd, FixedSlopes::MapsRounded,
                 DoubleTexturePixel{texture, environmentMap, target.frame, depthOf(target)});
}

void gouraudTexturedSpan(const RasterTarget& target, const uint32_t* texture, int32_t y,
                         const GouraudTexturedSpanEnd& a, const GouraudTexturedSpanEnd& b, int32_t rowStart,
                         int32_t rowEnd) {
    fixedSpan<6>(target, y, a, b, rowStart, rowEnd, FixedSlopes::Truncated,
                 GouraudTexturedPixel{texture, target.frame, depthOf(target)});
}

void drawDoubleTextureTriangle(const RasterTarget& target, const uint32_t* texture, const uint32_t* environmentMap,
                               DoubleTextureCorner a, DoubleTextureCorner b, DoubleTextureCorner c, int32_t rowStart,
                               int32_t rowEnd) {
    if (texture == nullptr || environmentMap == nullptr) return;
    drawFixedTriangle<5>(target, a, b, c, rowStart, rowEnd, FixedSlopes::MapsRounded, 256,
                         DoubleTexturePixel{texture, environmentMap, target.frame, depthOf(target)});
}

void drawGouraudTexturedTriangle(const RasterTarget& target, const uint32_t* texture, GouraudTexturedCorner a,
                                 GouraudTexturedCorner b, GouraudTexturedCorner c, int32_t rowStart, int32_t rowEnd) {
    if (texture == nullptr) return;
    // With 7 fraction bits, depth 100 is carried as 12800.
    drawFixedTriangle<6>(target, a, b, c, rowStart, rowEnd, FixedSlopes::Truncated, 128,
                         GouraudTexturedPixel{texture, target.frame, depthOf(target)});
}

}  // namespace vx
