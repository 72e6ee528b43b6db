// The start values and per-row increments of the fixed-point walks' edges, and the Gouraud channel
// byte: one definition for the plain rasterizers and the strip workers' fast ones. Every value wraps as the 32-bit arithmetic of
// the walks does; the table quotients equal the divisions they replace.
#pragma once
#include <cstdint>

#include "base/wrap.h"
#include "raster/flat.h"
#include "raster/gouraud.h"
#include "raster/reciprocal.h"
#include "raster/texture.h"
#include "raster/triangle_walk.h"

namespace vx {

// Gouraud: x, depth, blue, green, red, all 24.8.
using GouraudEdge = FixedEdge<5>;

inline GouraudEdge gouraudEdgeStart(const GouraudCorner& c) {
    return {{int32_t(cornerX(c.position)) * 256, int32_t(c.depth) * 256, int32_t(c.blue) * 256,
             int32_t(c.green) * 256, int32_t(c.red) * 256}};
}

// From p to q: (delta * (32768 / dy)) >> 7, deltas and dy as signed 16-bit.
inline GouraudEdge gouraudEdgeIncrements(const GouraudCorner& p, const GouraudCorner& q) {
    const int32_t dy = wrap16(cornerY(q.position) - cornerY(p.position));
    if (dy == 0) return {{0, 0, 0, 0, 0}};
    const int32_t s = truncatedQuotient<32768>(dy);
    auto inc = [s](int32_t from, int32_t to) { return wrapMul32(wrap16(to - from), s) >> 7; };
    return {{inc(cornerX(p.position), cornerX(q.position)), inc(p.depth, q.depth), inc(p.blue, q.blue),
             inc(p.green, q.green), inc(p.red, q.red)}};
}

inline GouraudSpanEnd gouraudSpanEnd(const GouraudEdge& e) {
    return {e.v[0] >> 8, e.v[1], e.v[2] >> 8, e.v[3] >> 8, e.v[4] >> 8};
}

// A span's 24.8 channel as a byte: read unsigned, so a value below zero saturates to 255 as well.
inline uint32_t channelByte(int32_t c) {
    const uint32_t v = uint32_t(c) >> 8;
    return v > 255 ? 255u : v;
}

// Flat: x, depth, both 22.10.
using FlatEdge = FixedEdge<2>;

inline FlatEdge flatEdgeStart(const FlatCorner& c) {
    return {{int32_t(cornerX(c.position)) * 1024, int32_t(c.depth) * 1024}};
}

// From p to q: (delta * (65536 / dy)) >> 6, deltas and dy as signed 16-bit.
inline FlatEdge flatEdgeIncrements(const FlatCorner& p, const FlatCorner& q) {
    const int32_t dy = wrap16(cornerY(q.position) - cornerY(p.position));
    if (dy == 0) return {{0, 0}};
    const int32_t s = truncatedQuotient<65536>(dy);
    auto inc = [s](int32_t from, int32_t to) { return wrapMul32(wrap16(to - from), s) >> 6; };
    return {{inc(cornerX(p.position), cornerX(q.position)), inc(p.depth, q.depth)}};
}

// Texture: x, u, v, depth, all 24.8.
using TextureEdge = FixedEdge<4>;

inline TextureEdge textureEdgeStart(const TextureCorner& c) {
    return {{int32_t(cornerX(c.position)) * 256, int32_t(c.u) * 256, int32_t(c.v) * 256, int32_t(c.depth) * 256}};
}

// From p to q: (delta * 256) / dy, delta as signed 16-bit, dy the plain difference.
inline TextureEdge textureEdgeIncrements(const TextureCorner& p, const TextureCorner& q) {
    const int32_t dy = cornerY(q.position) - cornerY(p.position);
    if (dy == 0) return {{0, 0, 0, 0}};
    auto inc = [dy](int32_t from, int32_t to) { return (int32_t(wrap16(to - from)) * 256) / dy; };
    return {{inc(cornerX(p.position), cornerX(q.position)), inc(p.u, q.u), inc(p.v, q.v), inc(p.depth, q.depth)}};
}

inline TextureSpanEnd textureSpanEnd(const TextureEdge& e) { return {e.v[0] >> 8, e.v[1], e.v[2], e.v[3]}; }

// A triangle with a texture coordinate of 512 or more is not drawn.
inline bool insideTexture(const TextureCorner& c) { return c.u < kTextureSide && c.v < kTextureSide; }

}  // namespace vx
