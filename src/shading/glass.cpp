/*
 * Adds translucent layers to the frame: each covered pixel is lit, turned into four bytes and
 * added to what is already there. The draw functions limit the clip and walk the triangle; the
 * span functions decide per pixel whether the layer is front-most and pass that flag to the layer
 * function. The depth buffer must already hold the front depths when a draw starts. Because it
 * stays unchanged and the byte sums only saturate upwards, the order of the layers does not affect
 * the final pixel.
 */
#include "shading/glass.h"

#include <bit>
#include <cmath>
#include <cstddef>

namespace vx {

namespace {

constexpr float kFrontMostTolerance = 1.1f;

inline float lane(const Float4& v, int k) {
    return k == 0 ? v.x : k == 1 ? v.y : k == 2 ? v.z : v.w;
}

inline float power8(float d) {
    const float d2 = d * d, d4 = d2 * d2;
    return d4 * d4;
}

// The maximum of 0 and the three lights' colours, each limited to 255 (a NaN colour never wins).
struct Accumulated {
    float c[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Both comparisons are false for NaN, so it leaves the channel as it was; negative values lose
    // to the starting 0.
    void take(int k, float v) {
        if (v > 255.0f) v = 255.0f;
        if (v > c[k]) c[k] = v;
    }
};

inline float frontDepthAt(const uint32_t* depth, size_t p) { return std::bit_cast<float>(depth[p]); }

}  // namespace

bool isFrontMost(float z, float frontDepth) {
    // For z = 10, front depths of 9 and 11 pass and 8.5 fails. A NaN on either side gives false.
    return frontDepth <= z + kFrontMostTolerance && frontDepth > z - kFrontMostTolerance;
}

uint32_t addSaturatedBytes(uint32_t pixel, uint32_t add) {
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
        // Channels are summed apart so that no carry reaches the next one: 0xF0 + 0x20 is 272 and
        // becomes 255.
        const uint32_t sum = ((pixel >> (8 * k)) & 0xFF) + ((add >> (8 * k)) & 0xFF);
        out |= (sum > 255 ? 255u : sum) << (8 * k);
    }
    return out;
}

uint32_t glassLayer(const PreparedLight lights[3], float nx, float ny, float nz, bool frontMost) {
    UnitNormal n = normalizeNormal(nx, ny, nz);
    // Dropping the sign lights both sides of a surface alike: (0, 0, -1) is lit as (0, 0, 1).
    // glassTexturedLayer keeps the sign.
    n.z = std::fabs(n.z);
    Accumulated sum;
    for (int l = 0; l < 3; ++l) {
        const PreparedLight& light = lights[l];
        const float d = lightDot(light, n), d8 = power8(d);
        for (int k = 0; k < 4; ++k) {
            const float specularTerm = frontMost ? d8 * lane(light.specular, k) : 0.0f;
            // Since take keeps a maximum, the ambients do not add up over the lights. Regrouping
            // the additions can change the last bit, and the batched path repeats this order.
            sum.take(k, (d * lane(light.diffuse, k) + specularTerm) + lane(light.ambient, k));
        }
    }
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k) out |= static_cast<uint32_t>(roundHalfEven(sum.c[k])) << (8 * k);
    return out;
}

uint32_t glassTexturedLayer(const PreparedLight lights[3], const uint32_t* texture, float nx, float ny, float nz,
                            float u, float v, bool frontMost) {
    const UnitNormal n = normalizeNormal(nx, ny, nz);
    Accumulated light;
    for (int l = 0; l < 3; ++l) {
        const PreparedLight& pl = lights[l];
        // d16 comes from d before clamping, so d = -1 still gives a highlight factor of 1, while
        // lit drops to 0.
        const float d = lightDot(pl, n), d8 = power8(d), d16 = d8 * d8;
        const float lit = d > 0.0f ? d : 0.0f;
        for (int k = 0; k < 4; ++k) {
            const float specularTerm = frontMost ? d16 * lane(pl.specular, k) : 0.0f;
            light.take(k, (specularTerm + lit * lane(pl.diffuse, k)) + lane(pl.ambient, k));
        }
    }
    const Channels t = bilinearSample(texture, u, v);
    uint32_t out = 0;
    // A light of 200 and a texel channel of 128 give 25600, shifted to 100. The fourth channel is
    // scaled by the sample's red, which bilinearSample copies there.
    for (int k = 0; k < 4; ++k) {
        // light <= 255 and t <= 255, so the shifted product is at most 254 and needs no saturation.
        out |= (static_cast<uint32_t>(roundHalfEven(light.c[k] * t.c[k])) >> 8) << (8 * k);
    }
    return out;
}

void glassSpan(const RasterTarget& target, const PreparedLight lights[3], int32_t y, const GlassSpanEnd& e1,
               const GlassSpanEnd& e2, const FloatClip& clip) {
    FloatSpan<kPhongAttributes> span;
    if (!setupFloatSpan(y, e1, e2, clip, span)) return;
    const size_t row = size_t(y) * size_t(target.width);
    uint32_t* frame = target.frame + row;
    const uint32_t* depth = target.depth + row;
    forEachSpanPixel(span, [&](int32_t x, const float* a) {
        const bool front = isFrontMost(a[0], frontDepthAt(depth, size_t(x)));
        // The sum is read back and rewritten, so a pixel covered by two triangles receives both
        // layers.
        frame[x] = addSaturatedBytes(frame[x], glassLayer(lights, a[1], a[2], a[3], front));
    });
}

void glassTexturedSpan(const RasterTarget& target, const PreparedLight lights[3], const uint32_t* texture, int32_t y,
                       const GlassTexturedSpanEnd& e1, const GlassTexturedSpanEnd& e2, const FloatClip& clip) {
    FloatSpan<kPhongTexturedAttributes> span;
    if (!setupFloatSpan(y, e1, e2, clip, span)) return;
    const size_t row = size_t(y) * size_t(target.width);
    uint32_t* frame = target.frame + row;
    const uint32_t* depth = target.depth + row;
    forEachSpanPixel(span, [&](int32_t x, const float* a) {
        const bool front = isFrontMost(a[0], frontDepthAt(depth, size_t(x)));
        frame[x] = addSaturatedBytes(frame[x], glassTexturedLayer(lights, texture, a[1], a[2], a[3], a[4], a[5], front));
    });
}

void drawGlassTriangle(const RasterTarget& target, const PreparedLight lights[3], GlassCorner a, GlassCorner b,
                       GlassCorner c, const FloatClip& clip) {
    const FloatClip window = clipToImage(clip, target.width, target.height);
    walkFloatAttributeTriangle(a, b, c, window, [&](int32_t y, const GlassSpanEnd& e1, const GlassSpanEnd& e2) {
        glassSpan(target, lights, y, e1, e2, window);
    });
}

void drawGlassTexturedTriangle(const RasterTarget& target, const PreparedLight lights[3], const uint32_t* texture,
                               GlassTexturedCorner a, GlassTexturedCorner b, GlassTexturedCorner c,
                               const FloatClip& clip) {
    // The span indexes frame and depth without a check of its own, so it needs this limited
    // window.
    const FloatClip window = clipToImage(clip, target.width, target.height);
    walkFloatAttributeTriangle(a, b, c, window,
                               [&](int32_t y, const GlassTexturedSpanEnd& e1, const GlassTexturedSpanEnd& e2) {
                                   glassTexturedSpan(target, lights, texture, y, e1, e2, window);
                               });
}

}  // namespace vx
