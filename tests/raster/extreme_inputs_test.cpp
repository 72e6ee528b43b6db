// Corners as a far zoom or a damaged mesh gives them: the full 16-bit range, depths that are huge,
// infinite or NaN. The rasterizers must stay inside the image and keep their slopes.
#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "raster/flat.h"
#include "raster/float_depth.h"
#include "raster/gouraud.h"
#include "raster/texture.h"

namespace vx {
namespace {

constexpr uint32_t kFixedFar = 0x13880000;
constexpr uint32_t kFloatFar = 0x476A601A;
constexpr size_t kGuard = 64;

struct Surface {
    int w, h;
    std::vector<uint32_t> frame, depth;
    uint32_t far;
    Surface(int width, int height, uint32_t farValue)
        : w(width), h(height), frame(size_t(width) * height + 2 * kGuard, 0),
          depth(size_t(width) * height + 2 * kGuard, farValue), far(farValue) {}
    // The image starts after a guard zone, so a write before it shows as well as one after it.
    RasterTarget target() { return {frame.data() + kGuard, depth.data() + kGuard, w, h}; }
    bool guardsUntouched() const {
        const size_t end = kGuard + size_t(w) * h;
        for (size_t i = 0; i < frame.size(); ++i) {
            if (i >= kGuard && i < end) continue;
            if (frame[i] != 0 || depth[i] != far) return false;
        }
        return true;
    }
    std::vector<std::string> coverage(bool byDepth) const {
        std::vector<std::string> rows;
        for (int y = 0; y < h; ++y) {
            std::string r;
            for (int x = 0; x < w; ++x) {
                const size_t p = kGuard + size_t(y) * w + x;
                r += (byDepth ? depth[p] != far : frame[p] != 0) ? '#' : '.';
            }
            rows.push_back(r);
        }
        return rows;
    }
};

uint32_t at(int x, int y) { return packCorner(int16_t(x), int16_t(y)); }

// A right triangle whose long edge runs from (-20000, -1000) to (20000, 1000): 40000 columns apart,
// more than a signed 16-bit difference holds. Through the image it runs at x = 20 y, so the span of
// row y covers x < 20 y. The depth-only triangle (the front-most depths of the glass modes, whose
// own walk takes the difference whole) covers rows 1 on, leaving row 0 alone and stopping a
// left-clipped span at W - 2.
TEST(FloatDepthWalk, DepthOnlyColumnDifferencesBeyond16BitsKeepTheirSlope) {
    const uint32_t a = at(-20000, -1000), b = at(-20000, 1000), c = at(20000, 1000);
    Surface depthOnly(16, 8, kFloatFar);
    drawDepthOnlyTriangle(depthOnly.target(), {a, 1.0f}, {b, 1.0f}, {c, 1.0f});
    std::vector<std::string> depthRows(8, std::string(15, '#') + ".");
    depthRows[0] = std::string(16, '.');
    EXPECT_EQ(depthOnly.coverage(true), depthRows);
}

// Mode 10's triangle steps its edges on the whole column difference too.
TEST(FloatDepthWalk, FloatFlatColumnDifferencesBeyond16BitsKeepTheirSlope) {
    const uint32_t a = at(-20000, -1000), b = at(-20000, 1000), c = at(20000, 1000);
    Surface floatFlat(16, 8, kFloatFar);
    drawFloatFlatTriangle(floatFlat.target(), {a, 1.0f}, {b, 1.0f}, {c, 1.0f}, 0x00123456);
    std::vector<std::string> rows(8, std::string(16, '#'));
    rows[0] = std::string(16, '.');  // the hypotenuse reaches x = 0 at row 0
    EXPECT_EQ(floatFlat.coverage(true), rows);
}

float randomDepth(std::mt19937& rng) {
    constexpr float kSpecial[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(), 3.0e38f, -3.0e38f, 1.0e9f, -0.0f};
    if (rng() % 4 == 0) return kSpecial[rng() % std::size(kSpecial)];
    return std::uniform_real_distribution<float>(-70000.0f, 70000.0f)(rng);
}

int16_t randomCoordinate(std::mt19937& rng) {
    // Mostly the whole 16-bit range, sometimes its ends and the image's neighbourhood.
    switch (rng() % 4) {
        case 0: return rng() % 2 ? int16_t(32767) : int16_t(-32768);
        case 1: return int16_t(int(rng() % 80) - 20);
        default: return int16_t(uint16_t(rng()));
    }
}

TEST(ExtremeCorners, EveryRasterizerStaysInsideTheImage) {
    constexpr int kW = 24, kH = 20;
    const std::vector<uint32_t> texture(512 * 512, 0x00ABCDEF);
    std::mt19937 rng(77);
    Surface gouraud(kW, kH, kFixedFar), flat(kW, kH, kFixedFar), tex(kW, kH, kFixedFar);
    Surface floatFlat(kW, kH, kFloatFar), depthOnly(kW, kH, kFloatFar);
    for (int n = 0; n < 400; ++n) {
        uint32_t p[3];
        int16_t d[3];
        float fd[3];
        uint16_t uv[3][2];
        for (int k = 0; k < 3; ++k) {
            p[k] = packCorner(randomCoordinate(rng), randomCoordinate(rng));
            d[k] = int16_t(uint16_t(rng()));
            fd[k] = randomDepth(rng);
            uv[k][0] = uint16_t(rng() % 512);
            uv[k][1] = uint16_t(rng() % 512);
        }
        // Bands that reach past the image on either side, as well as real ones.
        const int32_t rowStart = int32_t(rng() % 30) - 5, rowEnd = rowStart + int32_t(rng() % 30);
        drawGouraudTriangle(gouraud.target(), {p[0], 255, 0, 9, d[0]}, {p[1], 0, 255, 9, d[1]}, {p[2], 9, 9, 0, d[2]},
                            rowStart, rowEnd);
        drawFlatTriangle(flat.target(), {p[0], d[0]}, {p[1], d[1]}, {p[2], d[2]}, 0x00FF00FF, rowStart, rowEnd);
        drawTextureTriangle(tex.target(), {p[0], uv[0][0], uv[0][1], d[0]}, {p[1], uv[1][0], uv[1][1], d[1]},
                            {p[2], uv[2][0], uv[2][1], d[2]}, rowStart, rowEnd, texture.data());
        drawFloatFlatTriangle(floatFlat.target(), {p[0], fd[0]}, {p[1], fd[1]}, {p[2], fd[2]}, 0x00FF00FF);
        drawDepthOnlyTriangle(depthOnly.target(), {p[0], fd[0]}, {p[1], fd[1]}, {p[2], fd[2]});
    }
    EXPECT_TRUE(gouraud.guardsUntouched());
    EXPECT_TRUE(flat.guardsUntouched());
    EXPECT_TRUE(tex.guardsUntouched());
    EXPECT_TRUE(floatFlat.guardsUntouched());
    EXPECT_TRUE(depthOnly.guardsUntouched());
}

// A NaN depth never passes a depth test, in the groups of four and in the remainder alike.
TEST(ExtremeCorners, NaNDepthsWriteNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Surface floatFlat(16, 8, kFloatFar), depthOnly(16, 8, kFloatFar);
    drawFloatFlatTriangle(floatFlat.target(), {at(0, 0), nan}, {at(15, 0), nan}, {at(0, 8), nan}, 0x00123456);
    drawDepthOnlyTriangle(depthOnly.target(), {at(0, 0), nan}, {at(15, 0), nan}, {at(0, 8), nan});
    EXPECT_EQ(floatFlat.coverage(false), std::vector<std::string>(8, std::string(16, '.')));
    EXPECT_EQ(depthOnly.coverage(true), std::vector<std::string>(8, std::string(16, '.')));
}

}  // namespace
}  // namespace vx
