// 8-bit RGB PNG files of 0x00RRGGBB images: screenshots of the batch tool, and reading them back in tests.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vx {

// The top byte of each pixel is not written. False when the file cannot be written.
bool writePng(const std::string& path, const uint32_t* pixels, int width, int height);

struct PngImage {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // top-down 0x00RRGGBB
};

// Any PNG, converted to 8-bit RGB; nothing when it cannot be read.
std::optional<PngImage> readPng(const std::string& path);

}  // namespace vx
