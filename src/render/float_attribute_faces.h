// The band worker's face loop for the per-pixel modes 15 to 18 (Phong, Phong with texture, glass,
// glass with texture): per corner the float depth, the view normal and, with a texture, the texel
// coordinates; the worker's quadrant as the clip; the three prepared lights.
#pragma once
#include <cstdint>

#include "raster/triangle_walk.h"
#include "render/band.h"
#include "render/shading_pass.h"

namespace vx {

bool isFloatAttributeMode(int32_t drawMode);
// Whether the mode samples the texture (16 and 18).
bool floatAttributeModeUsesTexture(int32_t drawMode);

// The band worker's loop for these modes: every face in order (culled as the other face modes are; faces whose corners lie beyond the view
// arrays are skipped) drawn inside the window. Nothing is drawn without lights, or without the texture
// where the mode needs it. Faces wholly outside the window are skipped on their float screen positions
// before any rounding, and the pixels are lit in batches (fragment_batch.h).
void drawFloatAttributeBand(const ShadingInputs& in, const ClipWindow& window, const RasterTarget& target);

// The whole shading pass of a per-pixel mode (without ray shadows) on the pool, for any number of
// threads, over the corners of cacheScreenCorners (made for this frame in `scratch`): each face is
// first given the column halves of the quadrants it can draw in, by the same exact test the walk
// makes; the faces that can draw are binned to strips (unless `everyFaceBinned` says the bins
// already hold this frame's faces, all of them), and then every strip is one task that walks its
// faces in face order, each clipped to the strip's rows and to each half it draws in. The columns
// are the quadrants' own (the clip's left edge is where a span's attributes jump ahead), and a
// clip's rows never change an attribute (every row from a triangle's top is stepped), so the image
// is the four quadrant workers' bit for bit. False, with nothing drawn, when a block cannot be had;
// the bands must draw then.
struct ShadingScratch;
bool renderFloatAttributeTiles(const ShadingInputs& in, ShadingScratch& scratch, bool everyFaceBinned);

// The band face by face through the plain triangles of phong.h and glass.h: the reference the
// fast loop is tested against.
void drawFloatAttributeBandPlain(const ShadingInputs& in, const ClipWindow& window, const RasterTarget& target);

}  // namespace vx
