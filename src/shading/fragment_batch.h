// The fast path of the per-pixel modes 15 to 18 and of the transparency modes' layers. The walk and the per-pixel depth test run as in
// phong.h and glass.h; the lighting of the pixels that pass is deferred into a batch and done four
// pixels at a time with vector arithmetic, lane by lane the same operations in the same order, so
// every pixel gets the same bits as from phongColour, phongTexturedColour, glassLayer and
// glassTexturedLayer (and transparentLayer, whose weight and nearest flag the caller finds and pushes
// with the pixel). The batch writes its pixels in the order they were found, so a pixel found
// twice ends as the plain path leaves it (the later colour, or both glass layers added in order).
#pragma once
#include <cstdint>

#include "base/light_records.h"
#include "raster/float_attribute_walk.h"
#include "shading/phong.h"

namespace vx {

enum class PerPixelMode : uint8_t { Phong, PhongTextured, Glass, GlassTextured, Transparent };

// What the batch draws with, fixed for a band.
struct FragmentTarget {
    RasterTarget target;
    const PreparedLight* lights = nullptr;  // three
    const uint32_t* texture = nullptr;      // 512 x 512, for the textured modes
    uint32_t surface = kPhongSurfaceColour;  // mode 15
    PerPixelMode mode = PerPixelMode::Phong;
};

// Pixels found and not yet lit. Lives on a worker's stack for one band.
struct FragmentBatch {
    static constexpr int kCapacity = 128;
    FragmentTarget to;
    int count = 0;
    alignas(16) uint32_t offset[kCapacity] = {};
    alignas(16) float nx[kCapacity] = {};
    alignas(16) float ny[kCapacity] = {};
    alignas(16) float nz[kCapacity] = {};
    alignas(16) float u[kCapacity] = {};
    alignas(16) float v[kCapacity] = {};
    alignas(16) int32_t frontMost[kCapacity] = {};  // glass: -1 front-most, 0 not; transparent: -1 nearest
    alignas(16) float weight[kCapacity] = {};       // transparent: the layer's weight
};

// Walks one triangle into the batch (lighting whatever the batch holds when it fills). The corner
// kind must match the mode: PhongCorner for Phong and Glass, PhongTexturedCorner for the textured ones.
void drawBatchedTriangle(FragmentBatch& batch, PhongCorner a, PhongCorner b, PhongCorner c, const FloatClip& clip);
void drawBatchedTriangle(FragmentBatch& batch, PhongTexturedCorner a, PhongTexturedCorner b, PhongTexturedCorner c,
                         const FloatClip& clip);

// One pixel of a transparency layer (the batch's mode is Transparent): `attributes` are the span's
// depth, normal and texture coordinates, the weight and nearest flag those transparentLayer takes.
void pushTransparentFragment(FragmentBatch& batch, uint32_t offset, const float* attributes, float weight, bool nearest);

// Lights and writes every pixel the batch holds, in order, and empties it. Call once at the end.
void flushFragments(FragmentBatch& batch);

}  // namespace vx
