/*
 * Lights opaque triangles per pixel and holds the normal and dot product helpers that the glass
 * and fur code also call. A draw function limits the clip to the image and walks the triangle; its
 * span function sets up each row and, for a pixel nearer than the stored float depth, writes the
 * depth and then the colour. The colour functions normalise the interpolated normal and keep, per
 * channel, the strongest of the three lights instead of their sum.
 */
#include "shading/phong.h"

#include <algorithm>
#include <bit>
#include <cstddef>

#include "base/approx.h"

namespace vx {

namespace {

constexpr int32_t kTextureSide = 512;
constexpr float kLastPairStart = 510.0f;  // the last column (row) whose right (lower) neighbour exists

// Channel k of a four-float colour: 0 blue, 1 green, 2 red, 3 fourth.
inline float lane(const Float4& v, int k) {
    return k == 0 ? v.x : k == 1 ? v.y : k == 2 ? v.z : v.w;
}

inline float byteOf(uint32_t texel, int k) { return static_cast<float>((texel >> (8 * k)) & 0xFF); }

inline float power8(float d) {
    const float d2 = d * d, d4 = d2 * d2;
    return d4 * d4;
}

// A rounded channel of at most 65535, saturated to the signed 16-bit range and shifted down: 0..127.
inline uint32_t phongByte(float v) {
    // 25600 gives 100, while 40000 is cut to 32767 and gives 127. The caller's maximum starts at
    // 0, so r is not negative.
    const int32_t r = static_cast<int32_t>(roundHalfEven(v));
    return static_cast<uint32_t>(std::min(r, int32_t(32767)) >> 8);
}

inline float loadDepth(const uint32_t* depth, size_t p) { return std::bit_cast<float>(depth[p]); }

// The result lies in 0..510, so the lower right texel read by bilinearSample is at most 511 * 512
// + 511 = 262143, the last of the map.
inline float limitTexCoord(float c) {
    c = c < kLastPairStart ? c : kLastPairStart;  // NaN takes the limit too
    return c > 0.0f ? c : 0.0f;
}

}  // namespace

UnitNormal normalizeNormal(float nx, float ny, float nz) {
    // The length is not checked; a NaN result is left to the colour functions below, whose
    // comparisons turn it into no light.
    const float r = approxRsqrt((nx * nx + ny * ny) + nz * nz);
    return {nx * r, ny * r, nz * r};
}

float lightDot(const PreparedLight& light, const UnitNormal& n) {
    return (light.direction.x * n.x + light.direction.y * n.y) + light.direction.z * n.z;
}

Channels bilinearSample(const uint32_t* texture, float u, float v) {
    const float uc = limitTexCoord(u), vc = limitTexCoord(v);
    const int32_t iu = static_cast<int32_t>(uc), iv = static_cast<int32_t>(vc);
    // u = 10.25 and v = 3.5 give texel 1546 with fu = 0.25 and fv = 0.5, hence weights 0.375,
    // 0.125, 0.375 and 0.125. At the limit of 510 the fraction is 0, so column and row 511 are
    // read but carry no weight.
    const float fu = uc - static_cast<float>(iu), fv = vc - static_cast<float>(iv);
    const float w00 = (1.0f - fu) * (1.0f - fv), w10 = fu * (1.0f - fv);
    const float w01 = (1.0f - fu) * fv, w11 = fu * fv;
    const size_t top = size_t(iv) * kTextureSide + size_t(iu), bottom = top + kTextureSide;
    const uint32_t t00 = texture[top], t10 = texture[top + 1], t01 = texture[bottom], t11 = texture[bottom + 1];
    Channels t;
    for (int k = 0; k < 3; ++k)
        t.c[k] = (byteOf(t00, k) * w00 + byteOf(t10, k) * w10) + (byteOf(t01, k) * w01 + byteOf(t11, k) * w11);
    // The texel's own fourth byte is not used; glassTexturedLayer reads this copy of red.
    t.c[3] = t.c[2];
    return t;
}

uint32_t phongColour(const PreparedLight lights[3], uint32_t surface, float nx, float ny, float nz) {
    const UnitNormal n = normalizeNormal(nx, ny, nz);
    float best[3] = {0.0f, 0.0f, 0.0f};
    for (int l = 0; l < 3; ++l) {
        const PreparedLight& light = lights[l];
        // d keeps its sign, so a light behind the surface subtracts diffuse while its d8 is still
        // positive.
        const float d = lightDot(light, n), d8 = power8(d);
        for (int k = 0; k < 3; ++k) {
            // With d = 0.5, diffuse 180, ambient 10 and specular 0 a light gives 100; a surface
            // byte of 200 makes that 20000, which phongByte turns into 78.
            float c = ((d * lane(light.diffuse, k) + lane(light.ambient, k)) + d8 * lane(light.specular, k)) *
                      byteOf(surface, k);
            if (c > 65535.0f) c = 65535.0f;
            if (c > best[k]) best[k] = c;
        }
    }
    return phongByte(best[0]) | (phongByte(best[1]) << 8) | (phongByte(best[2]) << 16);
}

uint32_t phongTexturedColour(const PreparedLight lights[3], const uint32_t* texture, float nx, float ny, float nz,
                             float u, float v) {
    const UnitNormal n = normalizeNormal(nx, ny, nz);
    float light[3] = {0.0f, 0.0f, 0.0f};
    for (int l = 0; l < 3; ++l) {
        const PreparedLight& pl = lights[l];
        float d = lightDot(pl, n);
        // The negated test sends NaN to 0 as well. It must precede d8, or a light behind the
        // surface would give a highlight.
        if (!(d > 0.0f)) d = 0.0f;
        const float d8 = power8(d), d16 = d8 * d8;
        for (int k = 0; k < 3; ++k) {
            const float c = d * lane(pl.diffuse, k) + d16 * lane(pl.specular, k);
            if (c > light[k]) light[k] = c;
        }
    }
    const Channels t = bilinearSample(texture, u, v);
    uint32_t out = 0;
    for (int k = 0; k < 3; ++k) {
        const float lk = light[k] > 255.0f ? 255.0f : light[k];
        // The product is at most 255 * 255 = 65025, which shifts to 254, so a channel cannot spill
        // into the next. The top byte stays 0.
        out |= (static_cast<uint32_t>(roundHalfEven(lk * t.c[k])) >> 8) << (8 * k);
    }
    return out;
}

void phongSpan(const RasterTarget& target, const PreparedLight lights[3], uint32_t surface, int32_t y,
               const PhongSpanEnd& e1, const PhongSpanEnd& e2, const FloatClip& clip) {
    FloatSpan<kPhongAttributes> span;
    if (!setupFloatSpan(y, e1, e2, clip, span)) return;
    const size_t row = size_t(y) * size_t(target.width);
    uint32_t* frame = target.frame + row;
    uint32_t* depth = target.depth + row;
    forEachSpanPixel(span, [&](int32_t x, const float* a) {
        // The negated test rejects a NaN depth too, and an equal depth keeps the earlier pixel.
        if (!(a[0] < loadDepth(depth, size_t(x)))) return;
        depth[x] = std::bit_cast<uint32_t>(a[0]);
        frame[x] = phongColour(lights, surface, a[1], a[2], a[3]);
    });
}

void phongTexturedSpan(const RasterTarget& target, const PreparedLight lights[3], const uint32_t* texture, int32_t y,
                       const PhongTexturedSpanEnd& e1, const PhongTexturedSpanEnd& e2, const FloatClip& clip) {
    FloatSpan<kPhongTexturedAttributes> span;
    if (!setupFloatSpan(y, e1, e2, clip, span)) return;
    const size_t row = size_t(y) * size_t(target.width);
    uint32_t* frame = target.frame + row;
    uint32_t* depth = target.depth + row;
    forEachSpanPixel(span, [&](int32_t x, const float* a) {
        if (!(a[0] < loadDepth(depth, size_t(x)))) return;
        depth[x] = std::bit_cast<uint32_t>(a[0]);
        frame[x] = phongTexturedColour(lights, texture, a[1], a[2], a[3], a[4], a[5]);
    });
}

void drawPhongTriangle(const RasterTarget& target, const PreparedLight lights[3], uint32_t surface, PhongCorner a,
                       PhongCorner b, PhongCorner c, const FloatClip& clip) {
    const FloatClip window = clipToImage(clip, target.width, target.height);
    walkFloatAttributeTriangle(a, b, c, window, [&](int32_t y, const PhongSpanEnd& e1, const PhongSpanEnd& e2) {
        phongSpan(target, lights, surface, y, e1, e2, window);
    });
}

void drawPhongTexturedTriangle(const RasterTarget& target, const PreparedLight lights[3], const uint32_t* texture,
                               PhongTexturedCorner a, PhongTexturedCorner b, PhongTexturedCorner c,
                               const FloatClip& clip) {
    // The walk and the spans must get the same window, since the spans index the buffers without a
    // further check.
    const FloatClip window = clipToImage(clip, target.width, target.height);
    walkFloatAttributeTriangle(a, b, c, window,
                               [&](int32_t y, const PhongTexturedSpanEnd& e1, const PhongTexturedSpanEnd& e2) {
                                   phongTexturedSpan(target, lights, texture, y, e1, e2, window);
                               });
}

}  // namespace vx
