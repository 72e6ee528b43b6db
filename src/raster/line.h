// The one line primitive, and the rectangle outline built from it.
#pragma once
#include <cstdint>

namespace vx {

// Draws the line from (x1, y1) to (x2, y2) in a 32-bit image with the given row pitch (pixels) and clip
// size. Lines are not clipped: nothing is drawn unless every end satisfies 2 <= x <= width - 1 and
// 2 <= y <= height - 1. Each row gets one run of 16.16 fixed-point steps, so runs meet without gaps and
// the last row stops short of the far end; a horizontal line covers min(x) .. max(x) - 1.
void drawLine(uint32_t* image, int32_t pitch, int32_t width, int32_t height, int32_t x1, int32_t y1, int32_t x2,
              int32_t y2, uint32_t colour);

// The outline of the rectangle with corners (xa, ya) and (xb, yb) in an image of pitch width, as four
// lines in this order: bottom, right, top, left edge (each edge accepted or refused by drawLine alone).
void drawRectangle(uint32_t* image, int32_t width, int32_t height, uint32_t colour, int32_t xa, int32_t ya,
                   int32_t xb, int32_t yb);

}  // namespace vx
