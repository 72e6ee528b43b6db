// The progress banner: the name of a long operation, in the strip above the rendered view.
#pragma once
#include <cstdint>

#include "base/block.h"

namespace vx {

inline constexpr int kBannerWidth = 500;
inline constexpr int kBannerHeight = 30;
// Characters that fit on the banner's one line from x = 5.
inline constexpr int kBannerMaxChars = (kBannerWidth - 5) / 8;

// Black, then the text at (5, 5). Longer texts are cut at kBannerMaxChars so nothing is written past the
// line (the program's texts have at most 42 characters). Presenting is the caller's. Does nothing to a
// block that is too small.
void drawProgressBanner(Block<uint32_t>& banner, const char* text);

}  // namespace vx
