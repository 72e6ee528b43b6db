// Per-pixel Phong shading: mode 15 (three prepared lights on a fixed surface colour) and mode 16
// (the same normals lighting a bilinear sample of the texture). Both interpolate depth and the vertex
// normals with the float-attribute walk, test and write the float DepthBuffer (strictly nearer wins),
// and write only inside the worker's clip.
//
// Sums are formed left to right: n . n = (x x + y y) + z z, direction . N = (dx Nx + dy Ny) + dz Nz.
// A pixel whose normal cannot be normalised (zero or not finite) gets NaN light, which counts as no
// light at all: a NaN term never wins a maximum and is never limited up to the maximum value.
#pragma once
#include <cstdint>

#include "base/light_records.h"
#include "raster/float_attribute_walk.h"

namespace vx {

inline constexpr uint32_t kPhongSurfaceColour = 0x00AA3333;  // red 170, green 51, blue 51

// Attributes of the walk: depth, normal x, y, z (the normal's fourth component is 0 and stays 0).
inline constexpr int kPhongAttributes = 4;
// ... and the texture coordinates u, v in texels.
inline constexpr int kPhongTexturedAttributes = 6;
using PhongCorner = FloatAttributeCorner<kPhongAttributes>;
using PhongTexturedCorner = FloatAttributeCorner<kPhongTexturedAttributes>;
using PhongSpanEnd = FloatAttributeSpanEnd<kPhongAttributes>;
using PhongTexturedSpanEnd = FloatAttributeSpanEnd<kPhongTexturedAttributes>;

// Corners as the band worker prepares them: screen depth unrounded, the view normal not renormalised,
// texture coordinates as unsigned 16-bit texels.
inline PhongCorner phongCorner(uint32_t position, float depth, float nx, float ny, float nz) {
    return {position, {depth, nx, ny, nz}};
}
inline PhongTexturedCorner phongTexturedCorner(uint32_t position, float depth, float nx, float ny, float nz,
                                               uint16_t u, uint16_t v) {
    return {position, {depth, nx, ny, nz, static_cast<float>(u), static_cast<float>(v)}};
}

// Round to nearest, ties to even, for 0 <= v < 2^22: the addition of 1.5 * 2^23 rounds under the
// default rounding mode.
inline float roundHalfEven(float v) {
    constexpr float kMagic = 12582912.0f;
    return (v + kMagic) - kMagic;
}

// Three channels (blue, green, red) of light or texture, and a fourth where a mode carries it.
struct Channels {
    float c[4];
};

// n * rsq(n . n) with the program's approximate reciprocal square root.
struct UnitNormal {
    float x, y, z;
};
UnitNormal normalizeNormal(float nx, float ny, float nz);
float lightDot(const PreparedLight& light, const UnitNormal& n);

// The bilinear texture sample of modes 16 and 18: coordinates limited to 510 (and, should rounding in
// the interpolation ever take one below 0, raised to 0, so that no texel outside the image is read
// and every weight lies in 0..1), truncated integer parts, weights (1-fu)(1-fv), fu(1-fv), (1-fu)fv, fu fv formed first, then
// t = (T00 w00 + T10 w10) + (T01 w01 + T11 w11) per channel of the texel bytes. The fourth channel
// is the red one.
Channels bilinearSample(const uint32_t* texture, float u, float v);

// The mode-15 colour of one pixel with interpolated normal (nx, ny, nz); surface is 0x00RRGGBB.
uint32_t phongColour(const PreparedLight lights[3], uint32_t surface, float nx, float ny, float nz);
// The mode-16 colour of one pixel with interpolated normal and texture coordinates.
uint32_t phongTexturedColour(const PreparedLight lights[3], const uint32_t* texture, float nx, float ny, float nz,
                             float u, float v);

// One row of each mode: span setup, then depth test, depth write and colour per pixel.
void phongSpan(const RasterTarget& target, const PreparedLight lights[3], uint32_t surface, int32_t y,
               const PhongSpanEnd& e1, const PhongSpanEnd& e2, const FloatClip& clip);
void phongTexturedSpan(const RasterTarget& target, const PreparedLight lights[3], const uint32_t* texture, int32_t y,
                       const PhongTexturedSpanEnd& e1, const PhongTexturedSpanEnd& e2, const FloatClip& clip);

// Mode 15 and mode 16 triangles, drawn only inside the clip (itself limited to the image). The
// FrameBuffer and the float DepthBuffer of the target are written; texture is 512 x 512.
void drawPhongTriangle(const RasterTarget& target, const PreparedLight lights[3], uint32_t surface, PhongCorner a,
                       PhongCorner b, PhongCorner c, const FloatClip& clip);
void drawPhongTexturedTriangle(const RasterTarget& target, const PreparedLight lights[3], const uint32_t* texture,
                               PhongTexturedCorner a, PhongTexturedCorner b, PhongTexturedCorner c,
                               const FloatClip& clip);

}  // namespace vx
