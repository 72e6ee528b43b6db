// The image of one text line, shared by the backends' drawTextLine.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "raster/text.h"

namespace vx {

inline constexpr int kTextCellWidth = 8;
inline constexpr int kTextCellHeight = 16;

struct TextLineImage {
    std::vector<uint32_t> pixels;  // top-down 0x00RRGGBB
    int width = 0, height = 0;
};

// The line in the built-in glyph font, white on an opaque black background, 8 x 16 per character.
// A zero byte ends the text early; the line keeps its full length.
inline TextLineImage renderTextLine(const char* text, int length) {
    TextLineImage image;
    if (text == nullptr || length <= 0) return image;
    image.width = length * kTextCellWidth;
    image.height = kTextCellHeight;
    image.pixels.assign(static_cast<size_t>(image.width) * image.height, 0);
    std::string line(text, static_cast<size_t>(length));
    drawText(image.pixels.data(), image.width, 0, 0, line.c_str());
    return image;
}

}  // namespace vx
