// Reads back texts drawn with the glyph font, so tests can say what an image shows.
#pragma once
#include <cstdint>
#include <string>

#include "raster/glyph_font.h"

namespace vx::test {

// The character whose glyph matches the 8 x 16 cell at (x, y) exactly (white ink, anything else
// background), or '?' when none does.
inline char readGlyph(const uint32_t* image, int width, int x, int y) {
    for (int c = 0x20; c <= 0x7E; ++c) {
        bool same = true;
        for (int r = 0; r < 16 && same; ++r)
            for (int k = 0; k < 8 && same; ++k) {
                const bool ink = !((glyphRow(uint8_t(c), r) >> k) & 1);
                same = ink == (image[(y + r) * width + x + k] == 0x00FFFFFF);
            }
        if (same) return char(c);
    }
    return '?';
}

inline std::string readText(const uint32_t* image, int width, int x, int y, int length) {
    std::string s;
    for (int i = 0; i < length; ++i) s += readGlyph(image, width, x + 8 * i, y);
    return s;
}

}  // namespace vx::test
