// The composed client area that both backends keep: presented images are clipped into it.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

namespace vx {

struct ClientImage {
    std::vector<uint32_t> pixels;  // top-down 0x00RRGGBB, width * height
    int width = 0, height = 0;
};

struct ClientRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
};

inline ClientRect intersectRect(ClientRect a, ClientRect b) {
    int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    int x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

inline ClientRect unionRect(ClientRect a, ClientRect b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    int x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
    return {x0, y0, x1 - x0, y1 - y0};
}

// Wide intermediate so that a far-off position cannot overflow the clipping arithmetic.
inline ClientRect clipToImage(const ClientImage& image, long long x, long long y, long long width,
                              long long height) {
    long long x0 = std::max(x, 0LL), y0 = std::max(y, 0LL);
    long long x1 = std::min(x + width, static_cast<long long>(image.width));
    long long y1 = std::min(y + height, static_cast<long long>(image.height));
    if (x1 <= x0 || y1 <= y0) return {};
    return {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)};
}

// Copies the part of a width x height image placed at (x, y) that lies inside the client area.
// The top byte is a tag of some images and is not shown. Returns the rectangle written.
inline ClientRect blitToClient(ClientImage& image, const uint32_t* pixels, int width, int height, int x,
                               int y) {
    if (pixels == nullptr || width <= 0 || height <= 0) return {};
    ClientRect r = clipToImage(image, x, y, width, height);
    for (int row = 0; row < r.height; ++row) {
        const uint32_t* src = pixels + static_cast<size_t>(r.y - y + row) * width + (r.x - x);
        uint32_t* dst = image.pixels.data() + static_cast<size_t>(r.y + row) * image.width + r.x;
        for (int col = 0; col < r.width; ++col) dst[col] = src[col] & 0x00FFFFFFu;
    }
    return r;
}

inline ClientRect fillClient(ClientImage& image, int x, int y, int width, int height, uint32_t colour) {
    ClientRect r = clipToImage(image, x, y, width, height);
    for (int row = 0; row < r.height; ++row) {
        uint32_t* dst = image.pixels.data() + static_cast<size_t>(r.y + row) * image.width + r.x;
        std::fill(dst, dst + r.width, colour);
    }
    return r;
}

// A new client size keeps what was shown where both sizes overlap; new area starts black.
inline void resizeClient(ClientImage& image, int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == image.width && height == image.height) return;
    std::vector<uint32_t> next(static_cast<size_t>(width) * height, 0);
    int w = std::min(width, image.width), h = std::min(height, image.height);
    for (int row = 0; row < h; ++row)
        std::copy_n(image.pixels.data() + static_cast<size_t>(row) * image.width, w,
                    next.data() + static_cast<size_t>(row) * width);
    image.pixels.swap(next);
    image.width = width;
    image.height = height;
}

inline constexpr uint32_t kBackgroundColour = 0x00000014;

}  // namespace vx
