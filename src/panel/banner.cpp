/*
 * Clears the banner and draws one line of text from a shortened local copy, leaving the caller's
 * string unchanged.
 */
#include "panel/banner.h"

#include "base/fill.h"
#include "raster/text.h"

namespace vx {

void drawProgressBanner(Block<uint32_t>& banner, const char* text) {
    constexpr uint32_t pixels = uint32_t(kBannerWidth) * kBannerHeight;
    if (banner.capacity() < pixels) return;
    fillBuffer(banner.data(), pixels, 0);
    // (500 - 5) / 8 gives 61 characters, plus the terminator.
    char line[kBannerMaxChars + 1];
    int n = 0;
    while (n < kBannerMaxChars && text[n] != 0) {
        line[n] = text[n];
        ++n;
    }
    line[n] = 0;
    drawText(banner.data(), kBannerWidth, 5, 5, line);
}

}  // namespace vx
