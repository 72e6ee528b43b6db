// The built-in 8 x 16 glyph font, laid out as a sheet of 16 x 16 cells.
#pragma once
#include <cstdint>

namespace vx {

// Row r (0..15) of glyph c is the byte at (c / 16) * 256 + r * 16 + (15 - c % 16): the cells of a sheet
// row are stored right to left. Bit k is column k from the left; 0 is ink, 1 background.
// Printable ASCII (0x20..0x7E) has glyphs; every other cell is blank.
extern const uint8_t kGlyphFont[4096];

inline uint8_t glyphRow(uint8_t c, int row) { return kGlyphFont[(c >> 4) * 256 + row * 16 + (15 - (c & 15))]; }

}  // namespace vx
