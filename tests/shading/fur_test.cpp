// The fur mode's pixel and strand: colours from the layers, the quadrant margins, the depth test,
// and a normal that cannot be normalised.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "shading/fur.h"

namespace vx {
namespace {

constexpr float kFar = 60000.1015625f;
constexpr size_t kLayer = 512 * 512;

struct FurImage {
    int w, h;
    std::vector<uint32_t> frame, depth;
    std::vector<uint8_t> layers = std::vector<uint8_t>(9 * kLayer, 0);
    FurImage(int width, int height)
        : w(width), h(height), frame(size_t(width) * height, 0xFFFFFFFFu),
          depth(size_t(width) * height, std::bit_cast<uint32_t>(kFar)) {}
    RasterTarget target() { return {frame.data(), depth.data(), w, h}; }
    FurLayerBlock block() const { return {layers.data(), layers.size()}; }
    uint32_t at(int x, int y) const { return frame[size_t(y) * w + x]; }
    float depthAt(int x, int y) const { return std::bit_cast<float>(depth[size_t(y) * w + x]); }
    // Byte of layer k - 1 (the strand's point k) at texel (u, v): index u * 512 + v.
    void setPoint(int k, int u, int v, uint8_t b) { layers[size_t(k - 1) * kLayer + size_t(u) * 512 + v] = b; }
    // The one-pixel span at (x, y) with depth z, normal n and texture coordinates (u, v).
    void pixel(const PreparedLight lights[3], int x, int y, float z, Float3 n, float u, float v, FloatClip clip) {
        const FurSpanEnd a{x, {z, n.x, n.y, n.z, u, v}}, b{x + 1, {z, n.x, n.y, n.z, u, v}};
        furSpan(target(), lights, block(), y, a, b, clip);
    }
};

// One light straight at the viewer; the others give nothing.
struct Lights {
    PreparedLight l[3]{};
    Lights() {
        l[0].direction = {0, 0, -1, 0};
        l[0].diffuse = {100, 50, 25, 0};
        l[0].specular = {10, 20, 30, 0};
    }
};

TEST(Fur, FacingPixelIsLitAndItsNearestStrandPointWins) {
    FurImage img(32, 32);
    Lights lights;
    const FloatClip clip{0, 32, 0, 32};
    // Points 1..4 present; point 7 (layer 6) too: it lies nearest and decides the colour.
    for (int k = 1; k <= 4; ++k) img.setPoint(k, 3, 5, uint8_t(10 * k));
    img.pixel(lights.l, 16, 16, 100.0f, {0, 0, -1}, 3.0f, 5.0f, clip);
    EXPECT_EQ(img.at(16, 16), 40u * 32) << "point 4, the nearest of 1..4";
    EXPECT_EQ(img.depthAt(16, 16), 100.0f - 16.0f);
    img.setPoint(7, 3, 5, 1);
    img.pixel(lights.l, 20, 16, 100.0f, {0, 0, -1}, 3.0f, 5.0f, clip);
    EXPECT_EQ(img.at(20, 16), 32u);
    EXPECT_EQ(img.depthAt(20, 16), 100.0f - 28.0f);
    // Without any point the pixel keeps its light: d = 1, diffuse + specular per channel, fourth 0.
    img.pixel(lights.l, 8, 8, 100.0f, {0, 0, -1}, 0.0f, 0.0f, clip);
    EXPECT_EQ(img.at(8, 8), 0x0037466Eu);
}

TEST(Fur, StrandPointsStayTwoPixelsInsideTheClip) {
    FurImage img(40, 40);
    Lights lights;
    for (int k = 1; k <= 4; ++k) img.setPoint(k, 0, 0, 1);
    // Normal along +x: points at x + 4, 8, 12, 16. The clip's columns end at 20, so only points
    // with x <= 18 are drawn: 14 and 18, not 22 and 26.
    const FloatClip clip{0, 40, 0, 20};
    img.pixel(lights.l, 10, 10, 100.0f, {1, 0, 0}, 0.0f, 0.0f, clip);
    EXPECT_EQ(img.at(14, 10), 32u);
    EXPECT_EQ(img.at(18, 10), 32u);
    EXPECT_EQ(img.at(22, 10), 0xFFFFFFFFu);
    EXPECT_EQ(img.at(26, 10), 0xFFFFFFFFu);
    // Along -y from row 9 with a clip starting at row 2: rows 5 (drawn, 2 + 2 < 5) and 1 (not).
    img.pixel(lights.l, 30, 9, 100.0f, {0, -1, 0}, 0.0f, 0.0f, {2, 40, 20, 40});
    EXPECT_EQ(img.at(30, 5), 32u);
    EXPECT_EQ(img.at(30, 1), 0xFFFFFFFFu);
    // The left edge: xMin + 2 < x, so x = 22 is out for a clip from 20, x = 23 in.
    img.pixel(lights.l, 27, 20, 100.0f, {-1, 0, 0}, 0.0f, 0.0f, {0, 40, 20, 40});
    EXPECT_EQ(img.at(23, 20), 32u);
    EXPECT_EQ(img.at(19, 20), 0xFFFFFFFFu);
}

TEST(Fur, EqualDepthIsNotDrawnAndStrandsAreDepthTested) {
    FurImage img(32, 32);
    Lights lights;
    img.setPoint(1, 0, 0, 3);
    const FloatClip clip{0, 32, 0, 32};
    img.depth[size_t(10) * 32 + 10] = std::bit_cast<uint32_t>(50.0f);
    img.pixel(lights.l, 10, 10, 50.0f, {0, 0, -1}, 0.0f, 0.0f, clip);
    EXPECT_EQ(img.at(10, 10), 0xFFFFFFFFu) << "equal depth: neither the pixel nor its strand";
    // A strand point behind what is there is not drawn.
    img.depth[size_t(10) * 32 + 24] = std::bit_cast<uint32_t>(10.0f);
    img.pixel(lights.l, 20, 10, 50.0f, {1, 0, 0}, 0.0f, 0.0f, clip);
    EXPECT_EQ(img.at(24, 10), 0xFFFFFFFFu);
    EXPECT_NE(img.at(20, 10), 0xFFFFFFFFu);
}

TEST(Fur, ZeroNormalGivesNoLightAndNoStrand) {
    FurImage img(32, 32);
    Lights lights;
    for (int k = 1; k <= 7; ++k) img.setPoint(k, 0, 0, 5);
    img.pixel(lights.l, 16, 16, 50.0f, {0, 0, 0}, 0.0f, 0.0f, {0, 32, 0, 32});
    EXPECT_EQ(img.at(16, 16), 0u);
    EXPECT_EQ(img.depthAt(16, 16), 50.0f);
    int changed = 0;
    for (uint32_t p : img.frame) changed += p != 0xFFFFFFFFu;
    EXPECT_EQ(changed, 1);
}

TEST(Fur, CoordinatesPastTheLayersReadNothing) {
    FurImage img(32, 32);
    Lights lights;
    std::fill(img.layers.begin(), img.layers.end(), uint8_t(2));
    // u = 512 reads the next layer's first row; a far larger one reads past the block: no point.
    img.pixel(lights.l, 16, 16, 50.0f, {0, 0, -1}, 512.0f, 0.0f, {0, 32, 0, 32});
    EXPECT_EQ(img.at(16, 16), 64u);
    img.pixel(lights.l, 20, 16, 50.0f, {0, 0, -1}, 30000.0f, 30000.0f, {0, 32, 0, 32});
    EXPECT_EQ(img.at(20, 16), 0x0037466Eu);
}

}  // namespace
}  // namespace vx
