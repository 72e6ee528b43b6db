// The frame-level passes of weighted transparency (19) and depth peeling (20): the depth pre-pass or
// the fragment counts, the fragment store, and the shading, on the pool.
//
// The plain passes: the pre-pass and the counts on the calling thread, then
// four quadrant workers. The strip passes bin the faces to row strips once and run every pass strip
// by strip, each strip walking its faces in face order and clipped to the quadrants' columns, so each
// pixel sees the same faces in the same order with the same values: the same image for any number
// of threads.
#pragma once
#include <cstdint>

#include "raster/triangle_walk.h"
#include "render/band.h"
#include "render/shading_pass.h"

namespace vx {

inline bool isTransparencyMode(int32_t drawMode, bool rayShadows) {
    return !rayShadows && (drawMode == 19 || drawMode == 20);
}

// The band worker's face loop of mode 19 in its window (culled as the other face modes are).
void drawWeightedBand(const ShadingInputs& in, const ClipWindow& window, const RasterTarget& target);

// Mode 19's pre-pass over every face (unculled) into the four-depth cells of the DepthBuffer, on the
// calling thread. The band workers then shade.
void layerDepthPrePass(const ShadingInputs& in);

// Mode 20 with the plain layout: counts on the calling thread, then four quadrant workers on the pool
// (or one after another without a pool).
void depthPeelingPlain(const ShadingInputs& in);

// Mode 19 or 20 strip by strip over `scratch`'s bins. False when a block for the bins could not be
// had (nothing drawn; the plain pass must draw then).
bool renderTransparencyStrips(const ShadingInputs& in, ShadingScratch& scratch);

}  // namespace vx
