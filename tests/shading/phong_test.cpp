#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "shading/phong.h"

namespace vx {
namespace {

constexpr float kFloatFar = 60000.1015625f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Three lights that add nothing, so that a test switches on exactly the light it works with.
struct Lights {
    PreparedLight l[3] = {};
    Lights() {
        for (PreparedLight& p : l) p.direction = {0, 0, -1, 0};
    }
};

uint32_t bgr(uint32_t blue, uint32_t green, uint32_t red) { return blue | (green << 8) | (red << 16); }

// ---- mode 15 pixel ----

TEST(PhongPixel, HeadOnSecondDefaultLightSaturatesRed) {
    // The second default prepared light, facing the normal head-on (d = 1).
    Lights L;
    L.l[1] = {{0, 0, -1, 0}, {32, 27, 17, 0}, {1, 1, 1, 0}, {255, 255, 255, 0}};
    // blue (32 + 1 + 255) * 51 = 14688 -> 57; green (27 + 1 + 255) * 51 = 14433 -> 56;
    // red (17 + 1 + 255) * 170 = 46410, beyond 32767 -> 127.
    EXPECT_EQ(phongColour(L.l, kPhongSurfaceColour, 0, 0, -1), bgr(57, 56, 127));
    // The normal is renormalised: length 3 gives the same pixel.
    EXPECT_EQ(phongColour(L.l, kPhongSurfaceColour, 0, 0, -3), bgr(57, 56, 127));
}

TEST(PhongPixel, HandWorkedChannels) {
    struct Case {
        const char* name;
        PreparedLight light;
        float nz;  // normal (0, 0, nz); the light looks along -z
        uint32_t surface, expected;
    };
    const Case cases[] = {
        // d = 1 on a unit surface: each channel diffuse + ambient + specular, rounded half to even.
        {"ties to even", {{0, 0, -1, 0}, {255.5f, 100, 0.25f, 0}, {0, 0, 0.25f, 0}, {256, 0.5f, 0, 0}}, -1.0f,
         0x00010101, bgr(512 >> 8, 100 >> 8, 0)},
        // d = -1: the diffuse term darkens, d^8 = 1 keeps the full specular.
        {"negative d", {{0, 0, -1, 0}, {10, 20, 30, 0}, {1, 2, 3, 0}, {600, 700, 800, 0}}, 1.0f, 0x00010101,
         bgr((600 - 10 + 1) >> 8, (700 - 20 + 2) >> 8, (800 - 30 + 3) >> 8)},
        // A channel below zero ends at 0, never negative.
        {"below zero", {{0, 0, -1, 0}, {4000, 100, 4000, 0}, {1, 1, 1, 0}, {0, 0, 0, 0}}, 1.0f, kPhongSurfaceColour,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lights L;
        L.l[0] = c.light;
        EXPECT_EQ(phongColour(L.l, c.surface, 0, 0, c.nz), c.expected);
    }
}

TEST(PhongPixel, SpecularUsesDToTheEighth) {
    // A half-length direction gives d = 0.5 exactly: d^8 = 1/256, so specular 25600 adds 100, times
    // the surface's 51 in blue: 5100 -> 19 (d^4 would saturate, d^16 round to 0).
    Lights L;
    L.l[0] = {{0, 0, -0.5f, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {25600, 0, 0, 0}};
    EXPECT_EQ(phongColour(L.l, kPhongSurfaceColour, 0, 0, -1), bgr(5100 >> 8, 0, 0));
}

TEST(PhongPixel, ChannelsTakeTheMaximumOverTheLights) {
    Lights L;
    L.l[0] = {{0, 0, -1, 0}, {0, 0, 0, 0}, {2560, 0, 0, 0}, {0, 0, 0, 0}};
    L.l[1] = {{0, 0, -1, 0}, {0, 0, 0, 0}, {0, 5120, 0, 0}, {0, 0, 0, 0}};
    L.l[2] = {{0, 0, -1, 0}, {0, 0, 0, 0}, {1280, 1280, 7680, 0}, {0, 0, 0, 0}};
    EXPECT_EQ(phongColour(L.l, 0x00010101, 0, 0, -1), bgr(10, 20, 30));
}

TEST(PhongPixel, ZeroNormalGivesNoLight) {
    Lights L;
    L.l[0] = {{0, 0, -1, 0}, {100, 100, 100, 0}, {50, 50, 50, 0}, {255, 255, 255, 0}};
    EXPECT_EQ(phongColour(L.l, kPhongSurfaceColour, 0, 0, 0), 0u);
    EXPECT_EQ(phongTexturedColour(L.l, std::vector<uint32_t>(512 * 512, ~0u).data(), 0, 0, 0, 3, 3), 0u);
}

// ---- mode 16 pixel and the bilinear sample ----

TEST(PhongTexturedPixel, WhiteTextureGivesRoundedLightTimes255) {
    const std::vector<uint32_t> white(512 * 512, 0xFFFFFFFF);
    Lights L;
    // d = 1: light = diffuse + specular, at most 255 per channel: blue 100, green 200, red 300 -> 255.
    L.l[0] = {{0, 0, -1, 0}, {90, 200, 300, 0}, {77, 77, 77, 0}, {10, 0, 0, 0}};
    EXPECT_EQ(phongTexturedColour(L.l, white.data(), 0, 0, -1, 7, 9), bgr(25500 >> 8, 51000 >> 8, 65025 >> 8));
    // Facing away: d is clamped to 0 and there is no ambient term.
    EXPECT_EQ(phongTexturedColour(L.l, white.data(), 0, 0, 1, 7, 9), 0u);
}

TEST(PhongTexturedPixel, SpecularUsesDToTheSixteenth) {
    // d = 0.5 exactly: d^16 = 2^-16, so a specular of 200 * 2^16 gives light 200; on white,
    // round(200 * 255) >> 8 = 199 (d^8 would saturate the light at 255 and give 254).
    const std::vector<uint32_t> white(512 * 512, 0xFFFFFFFF);
    Lights L;
    L.l[0] = {{0, 0, -0.5f, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {200.0f * 65536.0f, 0, 0, 0}};
    EXPECT_EQ(phongTexturedColour(L.l, white.data(), 0, 0, -1, 0, 0), bgr(51000 >> 8, 0, 0));
}

TEST(BilinearSample, WeightsAndTheLimitAt510) {
    std::vector<uint32_t> tex(512 * 512, 0);
    tex[20 * 512 + 11] = 0x000000FF;   // T10 of (10.25, 20.5): blue 255
    tex[21 * 512 + 10] = 0x0000FF00;   // T01: green 255
    tex[21 * 512 + 11] = 0x00FF0000;   // T11: red 255
    const Channels t = bilinearSample(tex.data(), 10.25f, 20.5f);
    EXPECT_EQ(t.c[0], 255.0f * (0.25f * 0.5f));
    EXPECT_EQ(t.c[1], 255.0f * (0.75f * 0.5f));
    EXPECT_EQ(t.c[2], 255.0f * (0.25f * 0.5f));
    EXPECT_EQ(t.c[3], t.c[2]);  // the fourth channel is the red one

    // u = 511.7 reads column 510 alone; column 511 never enters.
    for (int v = 0; v < 512; ++v) {
        tex[v * 512 + 510] = 0x00102030;
        tex[v * 512 + 511] = 0x00FFFFFF;
    }
    const Channels edge = bilinearSample(tex.data(), 511.7f, 511.0f);
    EXPECT_EQ(edge.c[0], 0x30);
    EXPECT_EQ(edge.c[1], 0x20);
    EXPECT_EQ(edge.c[2], 0x10);
    // Coordinates that could index outside the image are held inside it.
    for (float u : {-3.0f, -0.5f, 600.0f, kNaN}) {
        const Channels s = bilinearSample(tex.data(), u, kNaN);
        EXPECT_TRUE(std::isfinite(s.c[0])) << u;
    }
}

// ---- spans and triangles: the depth test ----

struct Surface {
    int w, h;
    std::vector<uint32_t> frame, depth;
    Surface(int width, int height)
        : w(width), h(height), frame(size_t(width) * height + 64, 0),
          depth(size_t(width) * height + 64, std::bit_cast<uint32_t>(kFloatFar)) {}
    RasterTarget target() { return {frame.data(), depth.data(), w, h}; }
    uint32_t px(int x, int y) const { return frame[size_t(y) * w + x]; }
    float dp(int x, int y) const { return std::bit_cast<float>(depth[size_t(y) * w + x]); }
    int lit() const {
        int n = 0;
        for (int i = 0; i < w * h; ++i) n += frame[i] != 0;
        return n;
    }
};

PhongCorner at(int x, int y, float depth) {
    return phongCorner(packCorner(int16_t(x), int16_t(y)), depth, 0, 0, -1);
}

TEST(PhongTriangle, StrictlyNearerWinsAndDepthIsWritten) {
    Lights L;
    L.l[0] = {{0, 0, -1, 0}, {100, 100, 100, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    Surface s(8, 8);
    const FloatClip clip{0, 8, 0, 8};
    drawPhongTriangle(s.target(), L.l, kPhongSurfaceColour, at(0, 0, 5), at(8, 0, 5), at(0, 8, 5), clip);
    const uint32_t first = s.px(1, 1);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(s.dp(1, 1), 5.0f);
    // The same depth again, in another colour: a tie is not drawn.
    L.l[0].diffuse = {200, 0, 0, 0};
    drawPhongTriangle(s.target(), L.l, kPhongSurfaceColour, at(0, 0, 5), at(8, 0, 5), at(0, 8, 5), clip);
    EXPECT_EQ(s.px(1, 1), first);
    // Nearer: drawn, and the depth follows.
    drawPhongTriangle(s.target(), L.l, kPhongSurfaceColour, at(0, 0, 4), at(8, 0, 4), at(0, 8, 4), clip);
    EXPECT_NE(s.px(1, 1), first);
    EXPECT_EQ(s.dp(1, 1), 4.0f);
    // NaN depth never passes.
    Surface t(8, 8);
    drawPhongTriangle(t.target(), L.l, kPhongSurfaceColour, at(0, 0, kNaN), at(8, 0, kNaN), at(0, 8, kNaN), clip);
    EXPECT_EQ(t.lit(), 0);
}

TEST(PhongTriangle, DrawsOnlyInsideItsClip) {
    Lights L;
    L.l[0] = {{0, 0, -1, 0}, {100, 100, 100, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    Surface s(16, 12);
    const std::vector<uint32_t> white(512 * 512, ~0u);
    // A triangle over the whole image, drawn in the bottom-right quadrant only.
    const FloatClip clip{6, 12, 8, 16};
    drawPhongTexturedTriangle(s.target(), L.l, white.data(), phongTexturedCorner(packCorner(-20, -20), 1, 0, 0, -1, 0, 0),
                              phongTexturedCorner(packCorner(60, -20), 1, 0, 0, -1, 0, 0),
                              phongTexturedCorner(packCorner(-20, 60), 1, 0, 0, -1, 0, 0), clip);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) EXPECT_EQ(s.px(x, y) != 0, y >= 6 && x >= 8) << x << "," << y;
    for (size_t i = size_t(s.w) * s.h; i < s.frame.size(); ++i) EXPECT_EQ(s.frame[i], 0u);
}

}  // namespace
}  // namespace vx
