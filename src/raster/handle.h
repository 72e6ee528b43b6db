// Handles: 6 x 6 blocks that show an item on the screen and carry its number in the PickBuffer, so
// a press finds the item under the mouse by one read.
#pragma once
#include <cstdint>

namespace vx {

// Writes the block of columns x - 3 .. x + 2 and rows y - 3 .. y + 2: the colour into the frame and
// the id into the pick image (both of pitch `width`). The caller has checked that it fits.
void fillHandle(uint32_t* frame, uint32_t* pick, int32_t width, int32_t x, int32_t y, uint32_t colour, uint32_t id);

// Rounds the position to the nearest integers (x, y) and draws the handle when 5 < x <= xLimit
// and 5 < y <= yLimit (callers pass renderWidth - 4 and renderHeight - 4); otherwise nothing.
// A position that is not a number, or beyond 32 bits, draws nothing.
void drawHandle(uint32_t* frame, uint32_t* pick, int32_t width, float x, float y, uint32_t colour, uint32_t id,
                int32_t xLimit, int32_t yLimit);

// Round to nearest, ties to even; NaN and values beyond 32 bits give INT32_MIN, which every bounds
// test of the overlays rejects.
int32_t roundToPixel(float v);

}  // namespace vx
