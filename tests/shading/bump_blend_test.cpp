#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "shading/bump.h"
#include "shading/texture_blend.h"
#include "support/support.h"

namespace vx {
namespace {

constexpr uint32_t kFar = 0x13880000;

// A small frame and depth buffer, and the three maps.
struct Blend {
    int w, h;
    std::vector<uint32_t> frame, depth;
    std::vector<uint32_t> texture = test::randomMap(11), environment = test::randomMap(12, 0x00FFFFFF);
    std::vector<uint8_t> bump = std::vector<uint8_t>(512 * 512, 128);

    Blend(int width, int height) : w(width), h(height), frame(size_t(w * h), 0), depth(size_t(w * h), kFar) {
        for (uint32_t& e : environment) e |= 0xFF000000u;
    }
    RasterTarget target() { return {frame.data(), depth.data(), w, h}; }
    BumpMaps maps() { return {environment.data(), bump.data(), texture.data()}; }
    void clear() {
        std::fill(frame.begin(), frame.end(), 0u);
        std::fill(depth.begin(), depth.end(), kFar);
    }
    uint32_t px(int x, int y) const { return frame[size_t(y * w + x)]; }
    int32_t dp(int x, int y) const { return int32_t(depth[size_t(y * w + x)]); }
    int drawn() const {
        int n = 0;
        for (uint32_t d : depth) n += d != kFar;
        return n;
    }
};

// The modes of this family on one triangle whose corners all carry the same normal-map (e, f) and
// texture (u, v) coordinates, colour `texel` (mode 6) and depth z.
enum class Mode { Bump4, Bump8, Gouraud6, Double7 };

void drawMode(Blend& b, Mode mode, const uint32_t pos[3], int16_t z, int16_t e, int16_t f, uint16_t u, uint16_t v,
              uint32_t texel = 0x00808080, int32_t rowStart = 0, int32_t rowEnd = 1 << 20) {
    const RasterTarget t = b.target();
    switch (mode) {
        case Mode::Bump4:
            drawBumpTriangle(t, b.maps(), bumpCorner(pos[0], z, e, f, u, v), bumpCorner(pos[1], z, e, f, u, v),
                             bumpCorner(pos[2], z, e, f, u, v), rowStart, rowEnd);
            break;
        case Mode::Bump8:
            drawBumpTexturedTriangle(t, b.maps(), bumpTexturedCorner(pos[0], z, e, f, u, v, u, v),
                                     bumpTexturedCorner(pos[1], z, e, f, u, v, u, v),
                                     bumpTexturedCorner(pos[2], z, e, f, u, v, u, v), rowStart, rowEnd);
            break;
        case Mode::Gouraud6:
            drawGouraudTexturedTriangle(t, b.texture.data(), gouraudTexturedCorner(pos[0], z, texel, u, v),
                                        gouraudTexturedCorner(pos[1], z, texel, u, v),
                                        gouraudTexturedCorner(pos[2], z, texel, u, v), rowStart, rowEnd);
            break;
        case Mode::Double7:
            drawDoubleTextureTriangle(t, b.texture.data(), b.environment.data(), doubleTextureCorner(pos[0], z, u, v, e, f),
                                      doubleTextureCorner(pos[1], z, u, v, e, f),
                                      doubleTextureCorner(pos[2], z, u, v, e, f), rowStart, rowEnd);
            break;
    }
}

const uint32_t kTriangle[3] = {packCorner(1, 1), packCorner(30, 1), packCorner(1, 30)};

uint32_t channelsMinusOne(uint32_t env, int bytes) {
    uint32_t out = 0;
    for (int s = 0; s < 8 * bytes; s += 8) out |= ((((env >> s) & 0xFF) * 255) >> 8) << s;
    return out;
}

TEST(BumpModes, FlatBumpMapGivesThePlainEnvironmentLookup) {
    Blend b(32, 32);
    drawMode(b, Mode::Bump4, kTriangle, 7, 300, 40, 100, 200);
    EXPECT_EQ(b.px(3, 3), b.environment[40 * 512 + 300]);
    EXPECT_EQ(b.dp(3, 3), 7 * 256);
    EXPECT_GT(b.drawn(), 300);
}

TEST(BumpModes, GradientOutsideTheMapGivesBlackAndStillWritesTheDepth) {
    struct Case {
        int16_t e, f;
        uint32_t raised;  // the bump texel made high, relative to (u, v)
        bool black;
    };
    // Neighbours of bump texel (100, 200): left -1, right +1, up -512, down +512.
    for (const Case& c : {Case{5, 40, 1, true},          // gx = -127 pushes column 5 below 0
                          Case{500, 40, uint32_t(-1), true},  // gx = +127 pushes column 500 past 511
                          Case{300, 3, 512, true},       // gy = -127: row below 0
                          Case{300, 3, uint32_t(-512), false}}) {
        Blend b(32, 32);
        const uint32_t i = 200 * 512 + 100;
        b.bump[(i + c.raised) & 0x3FFFF] = 255;
        drawMode(b, Mode::Bump4, kTriangle, 9, c.e, c.f, 100, 200);
        SCOPED_TRACE(std::to_string(c.e) + "," + std::to_string(c.f));
        if (c.black) {
            EXPECT_EQ(b.px(3, 3), 0u);
        } else {
            EXPECT_EQ(b.px(3, 3), b.environment[(3 + 127) * 512 + 300]);
        }
        EXPECT_EQ(b.dp(3, 3), 9 * 256);
    }
}

TEST(BumpModes, NeighboursWrapAroundTheMapAsOneRing) {
    Blend b(4, 4);
    const BumpMaps maps = b.maps();
    // The last texel of row 7: its right neighbour is the first texel of row 8.
    b.bump[8 * 512] = 228;
    EXPECT_EQ(bumpedEnvironment(maps, 200 << 8, 300 << 8, 511 << 8, 7 << 8), b.environment[300 * 512 + 100]);
    b.bump[8 * 512] = 128;
    // The top row takes its upper neighbour from the bottom row.
    b.bump[511 * 512 + 20] = 138;
    EXPECT_EQ(bumpedEnvironment(maps, 200 << 8, 300 << 8, 20 << 8, 0), b.environment[310 * 512 + 200]);
}

TEST(BumpModes, WhiteTextureTakesOneOffEveryByteInModeEight) {
    Blend b(32, 32);
    std::fill(b.texture.begin(), b.texture.end(), 0xFFFFFFFFu);
    drawMode(b, Mode::Bump8, kTriangle, 7, 300, 40, 100, 200);
    const uint32_t env = b.environment[40 * 512 + 300];
    EXPECT_EQ(b.px(3, 3), channelsMinusOne(env, 4));
    EXPECT_EQ(b.px(3, 3) >> 24, 0xFEu);
}

TEST(BlendModes, WhiteTextureResults) {
    Blend b(32, 32);
    std::fill(b.texture.begin(), b.texture.end(), 0xFFFFFFFFu);
    drawMode(b, Mode::Double7, kTriangle, 7, 300, 40, 100, 200);
    EXPECT_EQ(b.px(3, 3), channelsMinusOne(b.environment[40 * 512 + 300], 3) | 0xFF000000u);
    b.clear();
    drawMode(b, Mode::Gouraud6, kTriangle, 7, 0, 0, 100, 200, 0x00C08040);
    EXPECT_EQ(b.px(3, 3), channelsMinusOne(0x00C08040, 3));
    EXPECT_EQ(b.dp(3, 3), 7 * 128);  // 7 fraction bits
}

TEST(BlendModes, GouraudTexturedWithEqualCornerColoursIsThatColourTimesTheTexture) {
    Blend b(32, 32);
    drawMode(b, Mode::Gouraud6, kTriangle, 7, 0, 0, 100, 200, 0x00C08040);
    const uint32_t tex = b.texture[200 * 512 + 100];
    uint32_t expected = 0;
    for (int k = 0; k < 3; ++k) expected |= ((((tex >> (8 * k)) & 0xFF) * ((0x00C08040u >> (8 * k)) & 0xFF)) >> 8) << (8 * k);
    EXPECT_EQ(b.px(5, 5), expected);
}

TEST(BlendModes, DoubleTextureEnvironmentColumn512RunsIntoTheNextRow) {
    Blend b(32, 32);
    std::fill(b.texture.begin(), b.texture.end(), 0xFFFFFFFFu);
    drawMode(b, Mode::Double7, kTriangle, 7, 512, 40, 100, 200);
    EXPECT_EQ(b.px(3, 3), channelsMinusOne(b.environment[41 * 512], 3) | 0xFF000000u);
}

TEST(FixedPointModes, EqualDepthIsNotDrawn) {
    for (Mode mode : {Mode::Bump4, Mode::Bump8, Mode::Gouraud6, Mode::Double7}) {
        SCOPED_TRACE(int(mode));
        Blend b(32, 32);
        const int32_t stored = mode == Mode::Gouraud6 ? 7 * 128 : 7 * 256;
        std::fill(b.depth.begin(), b.depth.end(), uint32_t(stored));
        drawMode(b, mode, kTriangle, 7, 300, 40, 100, 200);
        for (uint32_t p : b.frame) EXPECT_EQ(p, 0u);
        std::fill(b.depth.begin(), b.depth.end(), uint32_t(stored + 1));
        drawMode(b, mode, kTriangle, 7, 300, 40, 100, 200);
        EXPECT_EQ(b.dp(3, 3), stored);
    }
}

// A span from x = -3 to 5 starts at 0 with its attributes advanced by three pixel slopes; one whose
// left end is exactly 0 draws from 0 with nothing skipped.
TEST(FixedPointModes, SpanLeftOfTheImageStartsAtColumnZeroAdvancedByWholeSlopes) {
    Blend b(16, 4);
    std::fill(b.bump.begin(), b.bump.end(), 0);
    const BumpSpanEnd a{{-3 * 256, 100 * 256, 8 * 256, 0, 0, 0}}, z{{5 * 256, 100 * 256, 16 * 256, 0, 0, 0}};
    bumpSpan(b.target(), b.maps(), 1, a, z, 0, 4);
    // e steps (16 - 8) * 256 / 8 = 256 a pixel: column 8 + 3 at x = 0.
    EXPECT_EQ(b.px(0, 1), b.environment[11]);
    EXPECT_EQ(b.px(4, 1), b.environment[15]);
    EXPECT_EQ(b.px(5, 1), 0u);
    const GouraudTexturedSpanEnd g0{{0, 100 * 128, 255 * 256, 255 * 256, 255 * 256, 40 * 256, 0}},
        g1{{4 * 256, 100 * 128, 255 * 256, 255 * 256, 255 * 256, 44 * 256, 0}};
    gouraudTexturedSpan(b.target(), b.texture.data(), 2, g0, g1, 0, 4);
    EXPECT_EQ(b.px(0, 2), channelsMinusOne(b.texture[40], 3));
    EXPECT_EQ(b.px(3, 2), channelsMinusOne(b.texture[43], 3));
}

// Rounded slopes overshoot, and texture coordinates start at 0: a coordinate below zero reads the
// texel its index names modulo the map, inside the map, in every mode of the family.
TEST(FixedPointModes, CoordinatesBelowZeroWrapWithATrueModulo) {
    Blend b(8, 4);
    const int32_t u = -256, v = 3 * 256;  // column -1 of row 3: index 3 * 512 - 1
    const uint32_t index = 3 * 512 - 1;
    std::fill(b.bump.begin(), b.bump.end(), 0);
    b.bump[index - 1] = 10;  // left neighbour: gx = +10
    const int32_t e = 200 * 256, f = 300 * 256;
    bumpSpan(b.target(), b.maps(), 0, BumpSpanEnd{{0, 0, e, f, u, v}}, BumpSpanEnd{{256, 0, e, f, u, v}}, 0, 4);
    EXPECT_EQ(b.px(0, 0), b.environment[300 * 512 + 210]);
    bumpTexturedSpan(b.target(), b.maps(), 1, BumpTexturedSpanEnd{{0, 0, e, f, 0, 0, u, v}},
                     BumpTexturedSpanEnd{{256, 0, e, f, 0, 0, u, v}}, 0, 4);
    EXPECT_EQ(b.px(0, 1), modulateBytes(b.environment[300 * 512 + 200], b.texture[index]));
    doubleTextureSpan(b.target(), b.texture.data(), b.environment.data(), 2,
                      DoubleTextureSpanEnd{{0, 0, u, v, -256, 0}}, DoubleTextureSpanEnd{{256, 0, u, v, -256, 0}}, 0, 4);
    EXPECT_EQ(b.px(0, 2), (modulateBytes(b.texture[index], b.environment[262143]) & 0xFFFFFF) | 0xFF000000u);
    gouraudTexturedSpan(b.target(), b.texture.data(), 3, GouraudTexturedSpanEnd{{0, 0, 255 * 256, 255 * 256, 255 * 256, u, v}},
                        GouraudTexturedSpanEnd{{256, 0, 255 * 256, 255 * 256, 255 * 256, u, v}}, 0, 4);
    EXPECT_EQ(b.px(0, 3), channelsMinusOne(b.texture[index], 3));
}

// Mode 8's edges step at 255/256 of the true rate: over a tall triangle its right edge falls behind
// mode 4's, which steps x exactly.
TEST(BumpModes, ModeEightEdgesStepAt255Of256) {
    Blend b4(300, 260), b8(300, 260);
    const uint32_t tall[3] = {packCorner(0, 0), packCorner(256, 256), packCorner(0, 256)};
    drawMode(b4, Mode::Bump4, tall, 7, 300, 40, 100, 200);
    drawMode(b8, Mode::Bump8, tall, 7, 300, 40, 100, 200);
    auto rightEnd = [](const Blend& b, int y) {
        int x = 0;
        while (x < b.w && b.dp(x, y) != int32_t(kFar)) ++x;
        return x;
    };
    EXPECT_EQ(rightEnd(b4, 200), 200);
    EXPECT_EQ(rightEnd(b8, 200), 199);  // 200 * 255 / 256 = 199.2
    EXPECT_LT(b8.drawn(), b4.drawn());
}

// Band rows: a triangle is drawn in a band that its rows cross, even with every corner outside it,
// and only there.
TEST(FixedPointModes, BandsDrawTheirOwnRowsOfATriangleWithCornersOutside) {
    for (Mode mode : {Mode::Bump4, Mode::Bump8, Mode::Gouraud6, Mode::Double7}) {
        SCOPED_TRACE(int(mode));
        Blend whole(32, 64), bands(32, 64);
        const uint32_t big[3] = {packCorner(2, -10), packCorner(30, -5), packCorner(16, 90)};
        drawMode(whole, mode, big, 7, 300, 40, 100, 200);
        drawMode(bands, mode, big, 7, 300, 40, 100, 200, 0x00808080, 0, 32);
        drawMode(bands, mode, big, 7, 300, 40, 100, 200, 0x00808080, 32, 64);
        EXPECT_EQ(bands.frame, whole.frame);
        EXPECT_EQ(bands.depth, whole.depth);
        EXPECT_GT(whole.drawn(), 500);
    }
}

}  // namespace
}  // namespace vx
