// Fur, mode 21: every visible pixel lit per pixel by the three prepared lights (diffuse and a d^8
// highlight, no ambient), then a strand of up to seven points stepping out along the pixel's normal
// as seen on the screen, each point present where its fur layer is not 0 at the pixel's texture
// coordinates. Depth-tested against the float DepthBuffer (strictly nearer wins). The walk is the
// float-attribute walk with slopes taken by the approximate reciprocal.
//
// Strand points land only more than two pixels inside the worker's clip (a quadrant), so a worker
// never writes outside its own quadrant, and none lands within two or three pixels of its border.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/light_records.h"
#include "raster/float_attribute_walk.h"

namespace vx {

// Walk attributes: depth, normal x, y, z, texture u, v (texels as floats).
inline constexpr int kFurAttributes = 6;
using FurCorner = FloatAttributeCorner<kFurAttributes>;
using FurSpanEnd = FloatAttributeSpanEnd<kFurAttributes>;

inline FurCorner furCorner(uint32_t position, float depth, float nx, float ny, float nz, uint16_t u, uint16_t v) {
    return {position, {depth, nx, ny, nz, static_cast<float>(u), static_cast<float>(v)}};
}

// The nine noise layers; bytes past `bytes` read as 0 (a texture coordinate beyond 512 reaches past
// the layers instead of wrapping).
struct FurLayerBlock {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
};

// The pixel colour of a unit normal: per light d = direction . N, d * diffuse + d^8 * specular, each
// of the four components limited to 255; the maximum of 0 and the three; rounded half to even. A
// normal that could not be normalised (NaN) gives no light: 0.
uint32_t furColour(const PreparedLight lights[3], float nx, float ny, float nz);

// One row: span setup, then per pixel the depth test, depth and colour, and the strand.
void furSpan(const RasterTarget& target, const PreparedLight lights[3], const FurLayerBlock& layers, int32_t y,
             const FurSpanEnd& e1, const FurSpanEnd& e2, const FloatClip& clip);

// A mode-21 triangle, drawn only inside the clip (itself limited to the image).
void drawFurTriangle(const RasterTarget& target, const PreparedLight lights[3], const FurLayerBlock& layers,
                     FurCorner a, FurCorner b, FurCorner c, const FloatClip& clip);

}  // namespace vx
