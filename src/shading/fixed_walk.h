// The fixed-point triangle walk of the bump and texture-blend modes: integer corner positions, every
// attribute (x, depth, map and texture coordinates, colours) a 32-bit integer with 8 fraction bits
// (the depth of the Gouraud-textured mode: 7), stepped by wrapping addition row by row and pixel by
// pixel. Only the slopes differ between the modes; they are fixed once per edge and once per span.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "base/approx.h"
#include "base/wrap.h"
#include "raster/triangle_walk.h"

namespace vx {

inline constexpr uint32_t kBlendMapSide = 512;
inline constexpr uint32_t kBlendMapMask = kBlendMapSide * kBlendMapSide - 1;

// A corner: packed screen position and N integer attributes, depth first, which travel with it
// through the sort.
template <int N>
struct FixedCorner {
    uint32_t position;
    int32_t value[N];
};

// An edge on its way down, and one end of a span: x (slot 0) and the N attributes, all carried with
// their fraction bits.
template <int N>
using FixedWalkEdge = FixedEdge<N + 1>;

// How differences become slopes.
enum class FixedSlopes : uint8_t {
    // Every edge slope (d * 256) / dy (the depth (d * depthScale) / dy), every span slope (B - A) / n,
    // all truncated toward zero.
    Truncated,
    // Edge x and depth (d * 256) / dy truncated; the other edge slopes round(d * (255 * rcp(dy))); span
    // depth (B - A) / n truncated, the other span slopes round((B - A) / n).
    MapsRounded,
    // Every edge slope round(d / (dy / 255)), every span slope round((B - A) / n). The edges then step
    // at 255/256 of the true rate, x included.
    AllRounded,
};

// n / d truncated toward zero for any 32-bit n and 1 <= |d| < 2^16, by one double division: a quotient
// that is not an integer lies at least 1/|d| >= 2^-16 from the next one, far more than the division's
// rounding error (below 2^31 * 2^-53), and an integer quotient is exact. Integer division is several
// times slower, and the walks divide once per attribute per edge and per span.
inline int32_t truncatedDivide(int32_t n, int32_t d) { return static_cast<int32_t>(static_cast<double>(n) / d); }

// Round to nearest, ties to even, saturated to 32 bits (NaN gives 0).
inline int32_t roundSlope(float v) {
    if (std::fabs(v) < 4194304.0f) {
        constexpr float kMagic = 12582912.0f;  // 1.5 * 2^23: the addition rounds under the default mode
        return static_cast<int32_t>((v + kMagic) - kMagic);
    }
    if (!(v == v)) return 0;
    if (v >= 2147483647.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(std::nearbyint(v));
}

// Slot 0 is x, slot 1 the depth, the rest the mode's other attributes.
template <int N>
FixedWalkEdge<N> fixedEdgeStart(const FixedCorner<N>& c, int32_t depthScale) {
    FixedWalkEdge<N> e;
    e.v[0] = cornerX(c.position) * 256;
    e.v[1] = wrapMul32(c.value[0], depthScale);
    for (int i = 1; i < N; ++i) e.v[i + 1] = wrapMul32(c.value[i], 256);
    return e;
}

template <int N>
FixedWalkEdge<N> fixedEdgeIncrements(const FixedCorner<N>& p, const FixedCorner<N>& q, FixedSlopes rule,
                                     int32_t depthScale) {
    FixedWalkEdge<N> inc{};
    const int32_t dy = cornerY(q.position) - cornerY(p.position);
    if (dy == 0) return inc;
    const float fdy = static_cast<float>(dy);
    const float perRow = 255.0f * approxRcp(fdy);
    const float rows = fdy / 255.0f;
    auto truncated = [dy](int32_t d, int32_t scale) { return truncatedDivide(wrapMul32(d, scale), dy); };
    auto scaled = [&](int32_t d) {
        return rule == FixedSlopes::AllRounded ? roundSlope(static_cast<float>(d) / rows)
                                               : roundSlope(static_cast<float>(d) * perRow);
    };
    const int32_t dx = cornerX(q.position) - cornerX(p.position);
    const int32_t dz = q.value[0] - p.value[0];
    if (rule == FixedSlopes::AllRounded) {
        inc.v[0] = scaled(dx);
        inc.v[1] = scaled(dz);
    } else {
        inc.v[0] = truncated(dx, 256);
        inc.v[1] = truncated(dz, depthScale);
    }
    for (int i = 1; i < N; ++i) {
        const int32_t d = q.value[i] - p.value[i];
        inc.v[i + 1] = rule == FixedSlopes::Truncated ? truncated(d, 256) : scaled(d);
    }
    return inc;
}

// One row: the span's ends ordered, its per-pixel slopes fixed, a start left of the image advanced
// by whole slopes to column 0, and pixel(p, values) called for x = xA .. xB - 1 with p = y * W + x and
// values[0] the depth; every attribute advances after every pixel, written or not.
template <int N, class Pixel>
void fixedSpan(const RasterTarget& target, int32_t y, FixedWalkEdge<N> a, FixedWalkEdge<N> b, int32_t rowStart,
               int32_t rowEnd, FixedSlopes rule, Pixel&& pixel) {
    if (y < rowStart || y >= rowEnd) return;
    int32_t xa = a.v[0] >> 8, xb = b.v[0] >> 8;
    if (xa == xb) return;
    if (xa > xb) {
        std::swap(a, b);
        std::swap(xa, xb);
    }
    const int32_t width = target.width;
    if (xa >= width || xb <= 0) return;
    const int32_t n = xb - xa;
    int32_t value[N], slope[N];
    for (int i = 0; i < N; ++i) value[i] = a.v[i + 1];
    // A span of one pixel inside the image never adds its slopes, and most spans of a fine mesh are
    // that short: their slopes are left 0.
    if (n > 1 || xa < 0) {
        const float fn = static_cast<float>(n);
        for (int i = 0; i < N; ++i) {
            const int32_t d = wrapSub32(b.v[i + 1], a.v[i + 1]);
            const bool truncate = rule == FixedSlopes::Truncated || (i == 0 && rule == FixedSlopes::MapsRounded);
            slope[i] = truncate ? truncatedDivide(d, n) : roundSlope(static_cast<float>(d) / fn);
        }
    } else {
        for (int i = 0; i < N; ++i) slope[i] = 0;
    }
    if (xa < 0) {
        for (int i = 0; i < N; ++i) value[i] = wrapAdd32(value[i], wrapMul32(slope[i], -xa));
        xa = 0;
    }
    xb = std::min(xb, width);
    const size_t row = size_t(y) * size_t(width);
    for (int32_t x = xa; x < xb; ++x) {
        pixel(row + size_t(x), static_cast<const int32_t*>(value));
        for (int i = 0; i < N; ++i) value[i] = wrapAdd32(value[i], slope[i]);
    }
}

// The triangle: corners sorted by row (neighbour exchanges, ties keep their order), edge A from
// corner 0 to 2, edge B from 0 to 1 and then, restarting exactly at corner 1, from 1 to 2; rows
// yA .. yC - 1 inside rowStart <= y < rowEnd (limited to the image). A triangle none of whose rows
// is one of the band's is skipped.
template <int N, class Pixel>
void drawFixedTriangle(const RasterTarget& target, FixedCorner<N> a, FixedCorner<N> b, FixedCorner<N> c,
                       int32_t rowStart, int32_t rowEnd, FixedSlopes rule, int32_t depthScale, Pixel&& pixel) {
    rowStart = std::max(rowStart, int32_t(0));
    rowEnd = std::min(rowEnd, target.height);
    sortCornersByRow(a, b, c);
    const int32_t yA = cornerY(a.position), yB = cornerY(b.position), yC = cornerY(c.position);
    if (yA == yC || rowsMissBand(yA, yC, rowStart, rowEnd)) return;
    // An edge over fewer than two rows is never stepped to a row that is drawn (nor placed at a band's
    // first row below its start): its increments are left 0, which fine meshes save on most edges.
    auto increments = [&](const FixedCorner<N>& p, const FixedCorner<N>& q, int32_t rows) {
        return rows > 1 ? fixedEdgeIncrements(p, q, rule, depthScale) : FixedWalkEdge<N>{};
    };
    walkFixedTriangle<N + 1>(fixedEdgeStart(a, depthScale), fixedEdgeStart(b, depthScale), increments(a, c, yC - yA),
                             increments(a, b, yB - yA), increments(b, c, yC - yB), yA, yB, yC, rowStart, rowEnd,
                             [&](int32_t y, const FixedWalkEdge<N>& e1, const FixedWalkEdge<N>& e2) {
                                 fixedSpan<N>(target, y, e1, e2, rowStart, rowEnd, rule, pixel);
                             });
}

// A texel index (row * 512 + column) taken modulo the map's 262144 texels: a true modulo, so a
// coordinate that rounding took below zero reads inside the map too.
inline uint32_t wrappedTexel(int32_t row, int32_t column) {
    return uint32_t(wrapAdd32(wrapMul32(row, int32_t(kBlendMapSide)), column)) & kBlendMapMask;
}

// (p byte * q byte) >> 8 in each of the four bytes.
inline uint32_t modulateBytes(uint32_t p, uint32_t q) {
    uint32_t out = 0;
    for (int s = 0; s < 32; s += 8) out |= ((((p >> s) & 0xFF) * ((q >> s) & 0xFF)) >> 8) << s;
    return out;
}

}  // namespace vx
