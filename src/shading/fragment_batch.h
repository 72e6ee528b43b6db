// The fast path of the per-pixel modes 15 to 18. The walk and the per-pixel depth test run as in
// phong.h and glass.h; the lighting of the pixels that pass is deferred into a batch and done four
// pixels at a time with vector arithmetic, lane by lane the same operations in the same order, so
// every pixel gets the same bits as from phongColour, phongTexturedColour, glassLayer and
// glassTexturedLayer. The batch writes its pixels in the order they were found, so a pixel found
// twice ends as the plain path leaves it (the later colour, or both glass layers added in order).
#pragma once
#include <cstdint>

#include "base/light_records.h"
#include "raster/float_attribute_walk.h"
#include "shading/phong.h"

namespace vx {

enum class PerPixelMode : uint8_t { Phong, PhongTextured, Glass, GlassTextured };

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
    alignas(16) int32_t frontMost[kCapacity] = {};  // glass: -1 front-most, 0 not
};

// Walks one triangle into the batch (lighting whatever the batch holds when it fills). The corner
// kind must match the mode: PhongCorner for Phong and Glass, PhongTexturedCorner for the textured ones.
void drawBatchedTriangle(FragmentBatch& batch, PhongCorner a, PhongCorner b, PhongCorner c, const FloatClip& clip);
void drawBatchedTriangle(FragmentBatch& batch, PhongTexturedCorner a, PhongTexturedCorner b, PhongTexturedCorner c,
                         const FloatClip& clip);

// Lights and writes every pixel the batch holds, in order, and empties it. Call once at the end.
void flushFragments(FragmentBatch& batch);

}  // namespace vx
