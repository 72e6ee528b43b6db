// The shaded and textured line modes: 9 (colours of the light-sphere map at the two ends, faded
// along the line, no depth test) and 11 and 12 (every pixel looked up in a map by coordinates
// carried in 8-bit fixed point, against the integer DepthBuffer). Both draw only the rows
// rowStart <= y < rowEnd of the line, every pixel exactly as the whole line leaves it there, so
// threads may share the image by rows.
#pragma once
#include <cstdint>

#include "raster/triangle_walk.h"

namespace vx {

// Mode 9 end: integer screen position and colour blue, green, red, fourth (1.0).
struct ShadedLineEnd {
    int32_t x, y;
    float colour[4];
};

// Modes 11 and 12 end: screen position, integer depth and map coordinates (s column, t row), each a
// signed 16-bit value.
struct TexturedLineEnd {
    int32_t x, y, depth, s, t;
};

// Whether an end lies on the screen: 0 <= x <= width - 1 and 0 <= y <= height - 1. Lines with an end
// off the screen are not drawn.
inline bool lineEndOnScreen(int32_t x, int32_t y, int32_t width, int32_t height) {
    return x >= 0 && x < width && y >= 0 && y < height;
}

// The mode-9 line from `first` to `second` (both on the screen): one run per row from the upper end U
// (the first on equal rows) down, runs filled left to right, the colour stepping by
// (L - U) / max(|dx|, |dy|) per pixel and carried from run to run. Coincident ends draw one pixel
// with a colour step of 0. Pixels are each component rounded half to even and saturated to 0..255.
void drawShadedLine(const RasterTarget& target, const ShadedLineEnd& first, const ShadedLineEnd& second,
                    int32_t rowStart, int32_t rowEnd);

// The mode-11/12 line from `first` to `second` (both on the screen), never drawing its end point:
// vertical, horizontal, diagonal, steep or shallow. A pixel is drawn when its depth (24.8) is below
// the stored one, and then takes the whole texel map[((t >> 8) * 512 + (s >> 8)) mod 262144].
void drawTexturedLine(const RasterTarget& target, const uint32_t* map, const TexturedLineEnd& first,
                      const TexturedLineEnd& second, int32_t rowStart, int32_t rowEnd);

}  // namespace vx
