// The band worker's face loop for the fur mode 21: per corner the float depth, the view normal and
// the texture coordinates as floats; the worker's quadrant as the clip; the fur layers of the work
// buffers and the three prepared lights.
#pragma once
#include <cstdint>

#include "raster/triangle_walk.h"
#include "render/band.h"
#include "render/shading_pass.h"

namespace vx {

// Every face in order (culled as the other face modes are; faces whose corners lie beyond the view
// arrays or the texture coordinates are skipped), drawn inside the window. Nothing without lights.
void drawFurBand(const ShadingInputs& in, const ClipWindow& window, const RasterTarget& target);

}  // namespace vx
