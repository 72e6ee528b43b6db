// The spot-light mode (0) and the fixed-point modes (4 and 8 bump, 6 Gouraud with texture, 7 double
// texture) strip by strip: per-vertex inputs cached once per frame (screen corner, integer depth, the
// spot colour or the map coordinates or the light-sphere texel, and the texture coordinates), faces
// binned to row strips, and every strip walking only its own faces, in face order, clipped to its rows.
// Each walk places its edges at the strip's first row in the same wrapping arithmetic the band
// workers step them in, so the image and depths equal the two bands' bit for bit, whatever the
// number of threads.
#pragma once
#include <cstdint>

#include "render/shading_pass.h"

namespace vx {

struct ShadingScratch;

bool isFixedPointStripMode(int32_t drawMode);

// Draws the frame's faces of such a mode, clearing the strips first when a clear is pending. False
// when a block could not be had: nothing is drawn then, and a pending clear is done at once.
bool renderFixedPointStrips(const ShadingInputs& in, ShadingScratch& scratch);

}  // namespace vx
