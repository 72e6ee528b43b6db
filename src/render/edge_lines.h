// The band worker's edge loop for the shaded and textured line modes 9, 11 and 12: per edge of the
// edge table the two ends' screen positions and, by mode, their light-sphere colours (9), depths
// and environment-map coordinates (11) or texture coordinates (12).
#pragma once
#include <cstdint>

#include "raster/triangle_walk.h"
#include "render/shading_pass.h"

namespace vx {

bool isEdgeLineMode(int32_t drawMode);

// Every edge in order, drawn in rows rowStart <= y < rowEnd only. Nothing without the mode's map.
void drawEdgeLinesRows(const ShadingInputs& in, const RasterTarget& target, int32_t rowStart, int32_t rowEnd);

// The whole image on the pool: the edges with both ends on the screen binned, in edge order, to row
// strips over the frame's cached corners, and each strip one task drawing its edges' rows, so each
// pixel sees the same lines in the same order as one walk over the whole image. False when the
// corners could not be cached (nothing drawn; drawEdgeLinesRows must draw then).
struct ShadingScratch;
bool drawEdgeLines(const ShadingInputs& in, const RasterTarget& target, ShadingScratch& scratch);

}  // namespace vx
