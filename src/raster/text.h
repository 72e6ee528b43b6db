// Text drawing with the built-in glyph font.
#pragma once
#include <cstdint>

namespace vx {

// Draws the zero-terminated text into a 32-bit image of the given width, the first character's top-left
// pixel at (x, y), 8 pixels per character. Ink pixels become 0x00FFFFFF; the others are left as they
// are. There is no clipping: callers keep the whole text (8 * length x 16 pixels) inside the image.
void drawText(uint32_t* image, int imageWidth, int x, int y, const char* text);

}  // namespace vx
