// The depth-only triangle of the mesh passes against the plain one: same depths, bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "raster/fast_depth_only.h"

namespace vx {
namespace {

// Corners mostly small triangles in and around the image, some large or far out, some one pixel
// wide or on shared rows; depths around the stored ones, now and then not finite.
FloatCorner randomCorner(std::mt19937& rng, int w, int h, int32_t nearX, int32_t nearY) {
    const uint32_t kind = rng() % 10;
    int32_t x, y;
    if (kind == 0) {
        x = int32_t(rng() % 65536) - 32768;
        y = int32_t(rng() % 65536) - 32768;
    } else if (kind < 3) {
        x = int32_t(rng() % uint32_t(3 * w)) - w;
        y = int32_t(rng() % uint32_t(3 * h)) - h;
    } else {
        x = nearX + int32_t(rng() % 5) - 2;
        y = nearY + int32_t(rng() % 5) - 2;
    }
    float depth = float(int32_t(rng() % 4000) - 2000) + float(rng() % 1000) / 1000.0f;
    if (rng() % 50 == 0) depth = std::numeric_limits<float>::quiet_NaN();
    if (rng() % 50 == 0) depth = std::numeric_limits<float>::infinity();
    return {packCorner(int16_t(x), int16_t(y)), depth};
}

TEST(FastDepthOnly, TheDoubleQuotientIsTheIntegerOne) {
    for (int32_t dy = -1200; dy <= 1200; ++dy) {
        if (dy == 0) continue;
        for (int32_t dx = -1300; dx <= 1300; ++dx) ASSERT_EQ(depthEdgeStepX(dx, dy), (dx * 1024) / dy) << dx << " " << dy;
    }
    std::mt19937 rng(77);
    for (int k = 0; k < 2000000; ++k) {
        const int32_t dx = int32_t(rng() % 131071) - 65535, dy = int32_t(rng() % 65535) + 1;
        const int32_t sdy = rng() % 2 ? dy : -dy;
        ASSERT_EQ(depthEdgeStepX(dx, sdy), (dx * 1024) / sdy) << dx << " " << sdy;
    }
    for (int32_t dy : {1, 2, 3, 7, 1024, 65535})
        for (int32_t dx : {-65535, -65534, -1, 0, 1, 65534, 65535}) ASSERT_EQ(depthEdgeStepX(dx, dy), (dx * 1024) / dy);
}

TEST(FastDepthOnly, DrawsThePlainDepthsBitForBit) {
    std::mt19937 rng(3407);
    const int sizes[3][3] = {{64, 48, 20000}, {1000, 1000, 2000}, {13, 7, 5000}};  // width, height, triangles
    for (const auto& s : sizes) {
        const int w = s[0], h = s[1];
        std::vector<uint32_t> plain(size_t(w) * h), fast;
        for (uint32_t& d : plain) d = std::bit_cast<uint32_t>(float(int32_t(rng() % 4000) - 2000));
        fast = plain;
        const RasterTarget a{nullptr, plain.data(), w, h}, b{nullptr, fast.data(), w, h};
        for (int t = 0; t < s[2]; ++t) {
            const int32_t nx = int32_t(rng() % uint32_t(w + 8)) - 4, ny = int32_t(rng() % uint32_t(h + 8)) - 4;
            const FloatCorner c[3] = {randomCorner(rng, w, h, nx, ny), randomCorner(rng, w, h, nx, ny),
                                      randomCorner(rng, w, h, nx, ny)};
            drawDepthOnlyTriangle(a, c[0], c[1], c[2]);
            drawDepthOnlyTriangleFast(b, c[0], c[1], c[2]);
        }
        EXPECT_EQ(plain, fast) << w << " x " << h;
    }
}

}  // namespace
}  // namespace vx
