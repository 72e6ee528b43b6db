// Order-independent transparency: weighted transparency (mode 19) and depth peeling (mode 20). Both
// first record depths per pixel and then add every surface's lit, textured colour with a weight by
// the rank of its depth among those recorded; only the nearest surface carries the highlight, and the
// frame accumulates with byte saturation. Neither shading pass writes depth, and row 0 is never drawn.
//
// Mode 19 keeps the four nearest depths of a pixel in a cell of four floats (the DepthBuffer read as
// four floats a pixel). Mode 20 counts the surfaces over each pixel and keeps, per pixel, the
// min(count, 10) nearest depths in ascending order: the rank search never looks past the tenth, so
// these give the ranks a list of every depth would, in at most ten floats a pixel.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/light_records.h"
#include "raster/float_attribute_walk.h"
#include "raster/float_depth.h"
#include "shading/fragment_batch.h"
#include "shading/phong.h"

namespace vx {

inline constexpr int kLayerDepths = 4;        // mode 19: depths per cell
inline constexpr uint32_t kPeeledLayers = 10;  // mode 20: ranks that are drawn
inline constexpr float kFarLayerDepth = 60000.1015625f;

// The shading passes' corners: depth, normal, texture coordinates, as in the textured Phong mode.
using TransparentCorner = PhongTexturedCorner;
using TransparentSpanEnd = PhongTexturedSpanEnd;

// F matches z when F <= z + 1.1 and F > z - 1.1 (single-precision sums).
bool depthsMatch(float z, float stored);

// The four bytes a surface adds at a pixel (then added to the frame with byte saturation): per light
// d = direction . N, (d^16 * specular if nearest) + max(d, 0) * diffuse + ambient; the maximum of 0
// and the three, limited to 255; times the bilinear texel and the weight; each component limited to
// 65535, rounded half to even, shifted down by 8. A normal that cannot be normalised takes d as 0.
uint32_t transparentLayer(const PreparedLight lights[3], const uint32_t* texture, float nx, float ny, float nz,
                          float u, float v, bool nearest, float weight);

// ---- mode 19 ----

// A cell keeps the four smallest depths in ascending order; an equal depth goes after those it equals.
void insertLayerDepth(float cell[kLayerDepths], float z);
// The rank's weight (0.8, 0.5, 0.3, 0.2 when exactly entry 0, 1, 2, 3 matches, else 0.1) and
// whether the surface is the nearest (exactly entry 0 matches).
float layerWeight(const float cell[kLayerDepths], float z, bool& nearest);

// The depth pre-pass over rows rowStart <= y < rowEnd: the depth-only walk, each pixel inserted into
// its cell. `cells` holds width x height cells.
void drawLayerDepthTriangleRows(float* cells, int32_t width, int32_t height, FloatCorner a, FloatCorner b,
                                FloatCorner c, int32_t rowStart, int32_t rowEnd);

// The shading pass: every pixel of the triangle inside the clip (rows from 1 on) adds its layer.
void drawWeightedTriangle(uint32_t* frame, const float* cells, int32_t width, int32_t height,
                          const PreparedLight lights[3], const uint32_t* texture, TransparentCorner a,
                          TransparentCorner b, TransparentCorner c, const FloatClip& clip);

// The same pixels and weights into a batch of mode Transparent (whose target is the frame), lit
// when it is flushed.
void drawWeightedTriangle(FragmentBatch& batch, const float* cells, TransparentCorner a, TransparentCorner b,
                          TransparentCorner c, const FloatClip& clip);

// ---- mode 20 ----

// Surfaces over each pixel, saturating at 255: the depth-only walk without depth, its spans always
// reaching to the width. Rows rowStart <= y < rowEnd only.
void countFragmentsTriangleRows(uint8_t* counts, int32_t width, int32_t height, FloatCorner a, FloatCorner b,
                                FloatCorner c, int32_t rowStart, int32_t rowEnd);

// Where each pixel's depths lie: run of pixel (x, y) at store[rowStart[y] + offset[y * width + x]],
// min(count, 10) floats, in pixel order. Sizes are 64-bit; a row holds at most 10 x width entries.
struct FragmentRuns {
    float* store = nullptr;
    const uint64_t* rowStart = nullptr;
    const uint32_t* offset = nullptr;
    const uint8_t* counts = nullptr;
    int32_t width = 0, height = 0;
};

// Depth-only walk of the float-attribute kind over the clip (rows from 1 on): each pixel with a count
// inserts its depth into its run, the last entry dropping out.
void insertFragmentsTriangle(const FragmentRuns& runs, FloatCorner a, FloatCorner b, FloatCorner c,
                             const FloatClip& clip);

// The rank of z in a run (the first entry that matches; the count when none does within it) and its
// weight (10 - rank) * 0.1; false when the pixel is dropped: no count, or no match among the ten.
bool peeledWeight(const float* run, uint32_t count, float z, float& weight, bool& nearest);

// The shading pass: every pixel of the triangle inside the clip (rows from 1 on) adds its layer.
void drawPeeledTriangle(uint32_t* frame, const FragmentRuns& runs, const PreparedLight lights[3],
                        const uint32_t* texture, TransparentCorner a, TransparentCorner b, TransparentCorner c,
                        const FloatClip& clip);

// The same pixels and weights into a batch of mode Transparent (whose target is the frame).
void drawPeeledTriangle(FragmentBatch& batch, const FragmentRuns& runs, TransparentCorner a, TransparentCorner b,
                        TransparentCorner c, const FloatClip& clip);

}  // namespace vx
