/*
 * Checks glass shading from the bottom up: first the front-most depth test and the saturating byte
 * add, then the colour of a single plain or textured layer, then whole triangles drawn into a
 * small image. A layer's colour is computed from three lights and a front-most flag, and the
 * triangle tests show that flag coming from the stored depth, which the drawing reads but leaves
 * alone. Layers add onto the frame, so expected pixels are sums over the draw calls made so far.
 */
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "shading/glass.h"

namespace vx {
namespace {

constexpr float kFloatFar = 60000.1015625f;

// Black lights aimed along -z. A test fills in l[0] and the untouched ones add nothing to the
// per-channel maximum.
struct Lights {
    PreparedLight l[3] = {};
    Lights() {
        for (PreparedLight& p : l) p.direction = {0, 0, -1, 0};
    }
};

// Nothing is masked, so an argument above 255 would spill into the next byte; expected values must
// be limited first.
uint32_t bytes(uint32_t b0, uint32_t b1, uint32_t b2, uint32_t b3 = 0) { return b0 | (b1 << 8) | (b2 << 16) | (b3 << 24); }

TEST(GlassFrontMost, ToleranceIsHalfOpen) {
    struct Case {
        float z, front;
        bool frontMost;
    };
    // The difference z - front must lie in [-1.1, 1.1): -1.1 passes and 1.1 does not. A pixel
    // still at the far depth therefore counts as not front-most.
    for (const Case& c : {Case{0.0f, 0.0f, true}, Case{1.1f, 0.0f, false}, Case{-1.1f, 0.0f, true},
                          Case{1.0f, 0.0f, true}, Case{-1.2f, 0.0f, false}, Case{100.0f, 100.5f, true},
                          Case{100.0f, 60000.1015625f, false}}) {
        EXPECT_EQ(isFrontMost(c.z, c.front), c.frontMost) << c.z << " against " << c.front;
    }
}

TEST(GlassAdd, BytesSaturateOneByOne) {
    // Three bytes overflow at once (FF + 01, F0 + 20, 10 + F0) and each stops at FF, while the
    // lowest gives 00 + 01 = 01 with no carry passed on.
    EXPECT_EQ(addSaturatedBytes(0xFFF01000u, 0x0120F001u), 0xFFFFFF01u);
    EXPECT_EQ(addSaturatedBytes(0x00FFFFFFu, 0x00010203u), 0x00FFFFFFu);
    EXPECT_EQ(addSaturatedBytes(0x01020304u, 0x10203040u), 0x11223344u);
}

TEST(GlassPixel, NegativeDSubtractsDiffuseAndKeepsTheFullHighlightUpFront) {
    Lights L;
    // Red is -10 + 50 + 5 = 45 up front; without the highlight it is -10 + 50 = 40. The fourth
    // channel holds only specular, so it drops from 1 to 0.
    L.l[0] = {{0, 0, -1, 0}, {10, 20, 30, 0}, {50, 60, 70, 0}, {5, 6, 7, 1}};
    // The normal (0, 0, 1) is turned to (0, 0, 1) anyway: N.z is made non-negative, so d = -1.
    EXPECT_EQ(glassLayer(L.l, 0, 0, 1, true), bytes(45, 46, 47, 1));
    EXPECT_EQ(glassLayer(L.l, 0, 0, 1, false), bytes(40, 40, 40, 0));
    // (x, y, z) and (x, y, -z) light alike.
    EXPECT_EQ(glassLayer(L.l, 0.3f, -0.2f, 0.7f, true), glassLayer(L.l, 0.3f, -0.2f, -0.7f, true));
}

TEST(GlassPixel, EachLightIsLimitedTo255AndTheLayerIsTheirMaximum) {
    Lights L;
    L.l[0] = {{0, 0, -1, 0}, {0, 0, 0, 0}, {300, 10, 0, 0}, {0, 0, 0, 0}};
    // Green tells a maximum from a sum: 10 and 90 must give 90, not 100.
    L.l[1] = {{0, 0, -1, 0}, {0, 0, 0, 0}, {20, 90, 0.5f, 0}, {0, 0, 0, 0}};
    L.l[2] = {{0, 0, -1, 0}, {0, 0, 0, 0}, {0, 0, 1.5f, 0}, {0, 0, 0, 0}};
    EXPECT_EQ(glassLayer(L.l, 0, 0, -1, false), bytes(255, 90, 2));  // 1.5 rounds to 2
}

TEST(GlassTexturedPixel, ClampedDiffuseButHighlightFromTheUnclampedD) {
    const std::vector<uint32_t> white(512 * 512, 0xFFFFFFFF);
    Lights L;
    L.l[0] = {{0, 0, -1, 0}, {100, 100, 100, 0}, {10, 20, 30, 0}, {40, 40, 40, 0}};
    // Normal (0, 0, 1): d = -1 (no sign change in mode 18), so the diffuse term is 0, d^16 = 1.
    // Front-most: light = 40 + 10, 40 + 20, 40 + 30; times 255 and shifted: 49, 59, 69.
    EXPECT_EQ(glassTexturedLayer(L.l, white.data(), 0, 0, 1, 5, 5, true),
              bytes(50 * 255 >> 8, 60 * 255 >> 8, 70 * 255 >> 8));
    EXPECT_EQ(glassTexturedLayer(L.l, white.data(), 0, 0, 1, 5, 5, false),
              bytes(10 * 255 >> 8, 20 * 255 >> 8, 30 * 255 >> 8));
    // Facing the light: diffuse 100 plus the rest, limited to 255.
    L.l[0].specular = {200, 0, 0, 0};
    // Red reaches 100 + 10 + 200 = 310 and is cut to 255 before the texel multiply, giving 254;
    // cutting afterwards would give 255.
    EXPECT_EQ(glassTexturedLayer(L.l, white.data(), 0, 0, -1, 5, 5, true),
              bytes(255 * 255 >> 8, 120 * 255 >> 8, 130 * 255 >> 8));
}

TEST(GlassTexturedPixel, FourthByteIsTheRedTexelTimesTheFourthLight) {
    // The texel's own top byte is 0, so a result of 200 * 128 >> 8 = 100 can't come from it.
    std::vector<uint32_t> tex(512 * 512, 0x00800000);  // red 128 only
    Lights L;
    L.l[0] = {{0, 0, -1, 0}, {0, 0, 0, 0}, {0, 0, 0, 200}, {0, 0, 0, 0}};
    EXPECT_EQ(glassTexturedLayer(L.l, tex.data(), 0, 0, -1, 3, 3, false), bytes(0, 0, 0, 200 * 128 >> 8));
}

// ---- triangles: layers add, only the front-most one carries the highlight ----

struct Surface {
    int w, h;
    std::vector<uint32_t> frame, depth;
    Surface(int width, int height)
        : w(width), h(height), frame(size_t(width) * height, 0), depth(size_t(width) * height, std::bit_cast<uint32_t>(kFloatFar)) {}
    // The target only points into these vectors, so the Surface must outlive it and the vectors
    // must not be resized meanwhile.
    RasterTarget target() { return {frame.data(), depth.data(), w, h}; }
    uint32_t px(int x, int y) const { return frame[size_t(y) * w + x]; }
};

// The normal faces the light, so d = 1 and the highlight has full strength wherever the depth test
// grants it.
GlassCorner at(int x, int y, float depth) { return phongCorner(packCorner(int16_t(x), int16_t(y)), depth, 0, 0, -1); }

TEST(GlassTriangle, LayersAddUpAndOnlyTheFrontOneShines) {
    Lights L;
    L.l[0] = {{0, 0, -1, 0}, {0, 0, 0, 0}, {10, 20, 30, 0}, {100, 0, 0, 0}};
    Surface s(8, 8);
    // The pre-pass left depth 5 everywhere.
    std::fill(s.depth.begin(), s.depth.end(), std::bit_cast<uint32_t>(5.0f));
    const std::vector<uint32_t> depthBefore = s.depth;
    const FloatClip clip{0, 8, 0, 8};
    drawGlassTriangle(s.target(), L.l, at(0, 0, 5), at(8, 0, 5), at(0, 8, 5), clip);     // front: 110, 20, 30
    // At 50 - 5 = 45 this layer is well outside the tolerance, yet it is still added; depth
    // decides only the highlight, not whether the layer is drawn.
    drawGlassTriangle(s.target(), L.l, at(0, 0, 50), at(8, 0, 50), at(0, 8, 50), clip);  // behind: 10, 20, 30
    EXPECT_EQ(s.px(1, 1), bytes(120, 40, 60));
    EXPECT_EQ(s.depth, depthBefore);  // read, never written
    // Further layers saturate at 255 per byte.
    for (int i = 0; i < 10; ++i) drawGlassTriangle(s.target(), L.l, at(0, 0, 5), at(8, 0, 5), at(0, 8, 5), clip);
    // Ten more front layers add 1100, 200 and 300 to 120, 40 and 60: green ends at 240, the other
    // two hit the limit.
    EXPECT_EQ(s.px(1, 1), bytes(255, 240, 255));
    EXPECT_EQ(s.px(7, 7), 0u);  // outside the triangle
}

TEST(GlassTriangle, TexturedLayersStayInsideTheClip) {
    Lights L;
    L.l[0] = {{0, 0, -1, 0}, {0, 0, 0, 0}, {10, 20, 30, 0}, {0, 0, 0, 0}};
    const std::vector<uint32_t> white(512 * 512, ~0u);
    Surface s(8, 8);
    auto c = [](int x, int y) { return phongTexturedCorner(packCorner(int16_t(x), int16_t(y)), 1, 0, 0, -1, 0, 0); };
    // The triangle covers the whole image, so the clip alone decides what is drawn. Its order is
    // row start, row end, column start, column end, with the ends excluded: rows 0..3, columns
    // 4..7.
    drawGlassTexturedTriangle(s.target(), L.l, white.data(), c(-10, -10), c(30, -10), c(-10, 30), FloatClip{0, 4, 4, 8});
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(s.px(x, y) != 0, y < 4 && x >= 4) << x << "," << y;
}

}  // namespace
}  // namespace vx
