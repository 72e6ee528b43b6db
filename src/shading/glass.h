// Glass rendering: mode 17 (lit normals) and mode 18 (lit bilinear texture). Every surface, hidden or
// not, is lit per pixel and added to the FrameBuffer with byte saturation, so layers brighten one
// another; only the front-most layer, the one within 1.1 of the depth the pre-pass left in the
// DepthBuffer, carries the specular highlight. The DepthBuffer is read, never written, and nothing is
// depth-tested. All four bytes of a pixel take part; the fourth comes from the lights' fourth
// components. Sums and the treatment of NaN light are those of the Phong modes.
#pragma once
#include <cstdint>

#include "base/light_records.h"
#include "raster/float_attribute_walk.h"
#include "shading/phong.h"

namespace vx {

// The same walk attributes as the Phong modes: depth and normal, plus u and v for mode 18.
using GlassCorner = PhongCorner;
using GlassTexturedCorner = PhongTexturedCorner;
using GlassSpanEnd = PhongSpanEnd;
using GlassTexturedSpanEnd = PhongTexturedSpanEnd;

// F - 1.1 <= z < F + 1.1, with the sums z + 1.1 and z - 1.1 formed in single precision.
bool isFrontMost(float z, float frontDepth);

// Each byte of `add` onto the matching byte of `pixel`, saturating at 255.
uint32_t addSaturatedBytes(uint32_t pixel, uint32_t add);

// The four bytes one mode-17 layer adds at a pixel with interpolated normal (nx, ny, nz).
uint32_t glassLayer(const PreparedLight lights[3], float nx, float ny, float nz, bool frontMost);
// The four bytes one mode-18 layer adds at a pixel with interpolated normal and texture coordinates.
uint32_t glassTexturedLayer(const PreparedLight lights[3], const uint32_t* texture, float nx, float ny, float nz,
                            float u, float v, bool frontMost);

// One row of each mode: span setup, then per pixel the front-most test and the saturating addition.
void glassSpan(const RasterTarget& target, const PreparedLight lights[3], int32_t y, const GlassSpanEnd& e1,
               const GlassSpanEnd& e2, const FloatClip& clip);
void glassTexturedSpan(const RasterTarget& target, const PreparedLight lights[3], const uint32_t* texture, int32_t y,
                       const GlassTexturedSpanEnd& e1, const GlassTexturedSpanEnd& e2, const FloatClip& clip);

// Mode 17 and mode 18 triangles, drawn only inside the clip (itself limited to the image).
void drawGlassTriangle(const RasterTarget& target, const PreparedLight lights[3], GlassCorner a, GlassCorner b,
                       GlassCorner c, const FloatClip& clip);
void drawGlassTexturedTriangle(const RasterTarget& target, const PreparedLight lights[3], const uint32_t* texture,
                               GlassTexturedCorner a, GlassTexturedCorner b, GlassTexturedCorner c,
                               const FloatClip& clip);

}  // namespace vx
