/*
 * Draws furry triangles row by row, testing each pixel against the float depth and shading it by
 * the strongest of three lights. drawFurTriangle limits the clip and hands each walked row to
 * furSpan, which calls colourOf for the pixel and then drawStrand for the points beyond it. Pixels
 * and strand points share one depth buffer, read afresh for each, so a strand point already placed
 * can hide a surface pixel reached later.
 */
#include "shading/fur.h"

#include <bit>
#include <cmath>

#include "shading/phong.h"

namespace vx {

namespace {

constexpr uint32_t kLayerBytes = 512 * 512;
constexpr int kStrandPoints = 7;
constexpr int kStrandMargin = 2;

inline float lane(const Float4& v, int k) { return k == 0 ? v.x : k == 1 ? v.y : k == 2 ? v.z : v.w; }

inline float loadDepth(const uint32_t* depth, size_t p) { return std::bit_cast<float>(depth[p]); }

// Round half to even for |v| < 2^22 (the addition of 1.5 * 2^23 rounds).
inline int32_t roundToInt(float v) {
    constexpr float kMagic = 12582912.0f;
    return static_cast<int32_t>((v + kMagic) - kMagic);
}

// The index is not wrapped per layer: texel 262144 of layer 0 is the first byte of layer 1, and
// only an index beyond the whole block gives 0.
inline uint8_t layerByte(const FurLayerBlock& layers, uint32_t layer, size_t i) {
    const size_t at = size_t(layer) * kLayerBytes + i;
    return at < layers.size ? layers.bytes[at] : 0;
}

// The strand of the pixel (x, y) at depth z with unit normal n, texel index i.
void drawStrand(const RasterTarget& target, const FurLayerBlock& layers, const FloatClip& clip, int32_t x, int32_t y,
                float z, const UnitNormal& n, size_t i) {
    // With n = (0.6, 0, -0.8), z = 100 and k = 2 the reach is 8, so the point lies 5 columns right
    // (4.8 rounded) at depth 93.6.
    for (int k = 1; k <= kStrandPoints; ++k) {
        const uint8_t b = layerByte(layers, uint32_t(k - 1), i);
        if (b == 0) continue;
        const float reach = static_cast<float>(4 * k);
        const int32_t sx = x + roundToInt(reach * n.x), sy = y + roundToInt(reach * n.y);
        // Both clip tests must come before q is formed, since nothing later checks the index. With
        // xMin 0 and xMax 320, sx runs from 3 to 318.
        if (!(clip.xMin + kStrandMargin < sx && sx <= clip.xMax - kStrandMargin)) continue;
        if (!(clip.yMin + kStrandMargin < sy && sy <= clip.yMax - kStrandMargin)) continue;
        const size_t q = size_t(sy) * size_t(target.width) + size_t(sx);
        const float zs = z + reach * n.z;
        if (!(zs < loadDepth(target.depth, q))) continue;
        target.depth[q] = std::bit_cast<uint32_t>(zs);
        target.frame[q] = uint32_t(b) * 32;
    }
}

inline bool finite(const UnitNormal& n) { return std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z); }

uint32_t colourOf(const PreparedLight lights[3], const UnitNormal& n) {
    if (!finite(n)) return 0;
    float best[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int l = 0; l < 3; ++l) {
        const PreparedLight& light = lights[l];
        const float d = lightDot(light, n), d2 = d * d, d4 = d2 * d2, d8 = d4 * d4;
        // d is not clamped, so a negative d lowers the diffuse part while d8 stays positive. With
        // d = 0.5, diffuse 200 and specular 128 the sum is 100.5, which rounds to 100.
        for (int k = 0; k < 4; ++k) {
            float c = d * lane(light.diffuse, k) + d8 * lane(light.specular, k);
            if (c > 255.0f) c = 255.0f;
            if (c > best[k]) best[k] = c;
        }
    }
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k) out |= uint32_t(roundToInt(best[k])) << (8 * k);
    return out;
}

}  // namespace

uint32_t furColour(const PreparedLight lights[3], float nx, float ny, float nz) {
    return colourOf(lights, normalizeNormal(nx, ny, nz));
}

void furSpan(const RasterTarget& target, const PreparedLight lights[3], const FurLayerBlock& layers, int32_t y,
             const FurSpanEnd& e1, const FurSpanEnd& e2, const FloatClip& clip) {
    FloatSpan<kFurAttributes> span;
    if (!setupFloatSpan<SlopeBy::Reciprocal>(y, e1, e2, clip, span)) return;
    const size_t row = size_t(y) * size_t(target.width);
    forEachSpanPixel(span, [&](int32_t x, const float* a) {
        const size_t p = row + size_t(x);
        if (!(a[0] < loadDepth(target.depth, p))) return;
        target.depth[p] = std::bit_cast<uint32_t>(a[0]);
        const UnitNormal n = normalizeNormal(a[1], a[2], a[3]);
        target.frame[p] = colourOf(lights, n);
        // A normal that cannot be normalised has no direction to grow a strand along.
        if (!finite(n)) return;
        // Negative and NaN coordinates become 0, because converting them to size_t could be
        // undefined.
        const float u = a[4] > 0.0f ? a[4] : 0.0f, v = a[5] > 0.0f ? a[5] : 0.0f;
        // Truncated; a coordinate too large for the layers reads nothing (see layerByte).
        const size_t iu = u < 1e9f ? size_t(u) : size_t(1e9), iv = v < 1e9f ? size_t(v) : size_t(1e9);
        // u picks the 512-byte row and v the byte in it: u = 3, v = 10 gives 1546.
        drawStrand(target, layers, clip, x, y, a[0], n, iu * 512 + iv);
    });
}

void drawFurTriangle(const RasterTarget& target, const PreparedLight lights[3], const FurLayerBlock& layers,
                     FurCorner a, FurCorner b, FurCorner c, const FloatClip& clip) {
    const FloatClip window = clipToImage(clip, target.width, target.height);
    walkFloatAttributeTriangle<SlopeBy::Reciprocal>(
        a, b, c, window,
        [&](int32_t y, const FurSpanEnd& e1, const FurSpanEnd& e2) { furSpan(target, lights, layers, y, e1, e2, window); });
}

}  // namespace vx
