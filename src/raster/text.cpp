/*
 * Stamps each character's glyph bits straight into the image, one fixed-width cell after another.
 */
#include "raster/text.h"

#include <cstddef>

#include "raster/glyph_font.h"

namespace vx {

void drawText(uint32_t* image, int imageWidth, int x, int y, const char* text) {
    const ptrdiff_t pitch = imageWidth;
    for (int i = 0; text[i] != 0; ++i) {
        // Without the unsigned cast, bytes above 0x7F could be negative where char is signed.
        const uint8_t c = static_cast<uint8_t>(text[i]);
        uint32_t* cell = image + ptrdiff_t(y) * pitch + x + 8 * i;
        for (int r = 0; r < 16; ++r) {
            const uint8_t bits = glyphRow(c, r);
            uint32_t* row = cell + r * pitch;
            for (int k = 0; k < 8; ++k)
                if (!((bits >> k) & 1)) row[k] = 0x00FFFFFF;
        }
    }
}

}  // namespace vx
