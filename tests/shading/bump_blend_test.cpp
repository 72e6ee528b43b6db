/*
 * Checks the fixed-point triangle modes that combine a normal-map lookup, a texture and corner
 * colours: two bump modes, a Gouraud textured mode and a double-texture mode. Most tests draw one
 * triangle with equal attributes at its corners into a small Blend image, so that each pixel has a
 * result that can be worked out by hand, and then read single pixels and depths. Others call the
 * span functions directly to reach clipping and negative coordinates. The last test draws
 * thousands of random triangles and compares the image with referenceWalk, a slow and literal
 * version of the same walk.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "shading/bump.h"
#include "shading/texture_blend.h"
#include "support/support.h"

namespace vx {
namespace {

// Larger than any depth drawn here (at most 300 * 256 = 76800), so the first triangle passes the
// depth test everywhere, and a pixel still holding this value was not drawn.
constexpr uint32_t kFar = 0x13880000;

// A small frame and depth buffer, and the three maps.
struct Blend {
    // Must stay declared before the buffers: members are initialized in declaration order, and the
    // constructor sizes frame and depth from w and h.
    int w, h;
    std::vector<uint32_t> frame, depth;
    std::vector<uint32_t> texture = test::randomMap(11), environment = test::randomMap(12, 0x00FFFFFF);
    // A constant bump map has equal neighbours everywhere, so its gradients are zero until a test
    // raises a texel.
    std::vector<uint8_t> bump = std::vector<uint8_t>(512 * 512, 128);

    Blend(int width, int height) : w(width), h(height), frame(size_t(w * h), 0), depth(size_t(w * h), kFar) {
        // With the top byte set, no environment texel is 0, so a pixel of 0 can only be black or
        // undrawn, not a lookup result.
        for (uint32_t& e : environment) e |= 0xFF000000u;
    }
    RasterTarget target() { return {frame.data(), depth.data(), w, h}; }
    BumpMaps maps() { return {environment.data(), bump.data(), texture.data()}; }
    void clear() {
        std::fill(frame.begin(), frame.end(), 0u);
        std::fill(depth.begin(), depth.end(), kFar);
    }
    uint32_t px(int x, int y) const { return frame[size_t(y * w + x)]; }
    // Depths are compared as signed numbers although the buffer holds uint32_t; a negative corner
    // depth is nearer than a positive one.
    int32_t dp(int x, int y) const { return int32_t(depth[size_t(y * w + x)]); }
    // Counts changed depths rather than colours, because a drawn pixel may be black.
    int drawn() const {
        int n = 0;
        for (uint32_t d : depth) n += d != kFar;
        return n;
    }
};

// The modes of this family on one triangle whose corners all carry the same normal-map (e, f) and
// texture (u, v) coordinates, colour `texel` (mode 6) and depth z.
enum class Mode { Bump4, Bump8, Gouraud6, Double7 };

// Equal attributes at all corners make every slope except x zero, so all covered pixels share one
// lookup. Mode 6 ignores e and f, and the other modes ignore texel. The default row range is wide
// enough to take in every row of these images.
void drawMode(Blend& b, Mode mode, const uint32_t pos[3], int16_t z, int16_t e, int16_t f, uint16_t u, uint16_t v,
              uint32_t texel = 0x00808080, int32_t rowStart = 0, int32_t rowEnd = 1 << 20) {
    const RasterTarget t = b.target();
    switch (mode) {
        case Mode::Bump4:
            drawBumpTriangle(t, b.maps(), bumpCorner(pos[0], z, e, f, u, v), bumpCorner(pos[1], z, e, f, u, v),
                             bumpCorner(pos[2], z, e, f, u, v), rowStart, rowEnd);
            break;
        case Mode::Bump8:
            // The first (u, v) pair addresses the bump map and the second the texture; both get
            // the same coordinates here.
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
            // This mode takes its texture coordinates before the environment coordinates, the
            // reverse of the bump modes.
            drawDoubleTextureTriangle(t, b.texture.data(), b.environment.data(), doubleTextureCorner(pos[0], z, u, v, e, f),
                                      doubleTextureCorner(pos[1], z, u, v, e, f),
                                      doubleTextureCorner(pos[2], z, u, v, e, f), rowStart, rowEnd);
            break;
    }
}

// Covers a bit over 400 pixels of a 32 x 32 image and includes the probe points (3, 3) and (5, 5).
const uint32_t kTriangle[3] = {packCorner(1, 1), packCorner(30, 1), packCorner(1, 30)};

// Multiplying by a white texel is c * 255 >> 8, which gives c - 1 for every c from 1 to 255 and
// leaves 0 at 0: 255 becomes 254, 128 becomes 127. Bytes beyond the given count come out as zero.
uint32_t channelsMinusOne(uint32_t env, int bytes) {
    uint32_t out = 0;
    for (int s = 0; s < 8 * bytes; s += 8) out |= ((((env >> s) & 0xFF) * 255) >> 8) << s;
    return out;
}

TEST(BumpModes, FlatBumpMapGivesThePlainEnvironmentLookup) {
    Blend b(32, 32);
    // With no gradient the lookup lands on column 300, row 40 exactly, and the depth 7 is stored
    // with 8 fraction bits as 1792.
    drawMode(b, Mode::Bump4, kTriangle, 7, 300, 40, 100, 200);
    EXPECT_EQ(b.px(3, 3), b.environment[40 * 512 + 300]);
    EXPECT_EQ(b.dp(3, 3), 7 * 256);
    EXPECT_GT(b.drawn(), 300);
}

// The gradient is left minus right and upper minus lower neighbour, added to (e, f). Raising one
// neighbour from 128 to 255 therefore moves the lookup by 127: 5 - 127 = -122 and 500 + 127 = 627
// both leave the map, while row 3 + 127 = 130 stays inside it.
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
        // The offsets -1 and -512 are stored as large unsigned values; the sum wraps and the mask
        // brings it back to the intended index below 512 * 512.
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
    // Texel 7 * 512 + 511 is followed by 8 * 512 in memory. Its value 228 against 128 on the left
    // gives -100, so column 200 becomes 100.
    EXPECT_EQ(bumpedEnvironment(maps, 200 << 8, 300 << 8, 511 << 8, 7 << 8), b.environment[300 * 512 + 100]);
    b.bump[8 * 512] = 128;
    // The top row takes its upper neighbour from the bottom row.
    b.bump[511 * 512 + 20] = 138;
    // Index 20 - 512 masked to the map is 511 * 512 + 20. The upper neighbour 138 against 128
    // below gives +10, so row 300 becomes 310.
    EXPECT_EQ(bumpedEnvironment(maps, 200 << 8, 300 << 8, 20 << 8, 0), b.environment[310 * 512 + 200]);
}

TEST(BumpModes, WhiteTextureTakesOneOffEveryByteInModeEight) {
    Blend b(32, 32);
    std::fill(b.texture.begin(), b.texture.end(), 0xFFFFFFFFu);
    drawMode(b, Mode::Bump8, kTriangle, 7, 300, 40, 100, 200);
    const uint32_t env = b.environment[40 * 512 + 300];
    // All four bytes are multiplied in this mode, the top one included, so the environment's 0xFF
    // drops to 0xFE.
    EXPECT_EQ(b.px(3, 3), channelsMinusOne(env, 4));
    EXPECT_EQ(b.px(3, 3) >> 24, 0xFEu);
}

TEST(BlendModes, WhiteTextureResults) {
    Blend b(32, 32);
    std::fill(b.texture.begin(), b.texture.end(), 0xFFFFFFFFu);
    drawMode(b, Mode::Double7, kTriangle, 7, 300, 40, 100, 200);
    // Mode 7 multiplies the colour bytes but sets the top byte to 0xFF, whereas mode 6 below
    // leaves it at zero: 0x00C08040 becomes 0x00BF7F3F.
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
    // Each colour byte is multiplied separately and shifted down by 8, so no carry passes from one
    // channel into the next.
    for (int k = 0; k < 3; ++k) expected |= ((((tex >> (8 * k)) & 0xFF) * ((0x00C08040u >> (8 * k)) & 0xFF)) >> 8) << (8 * k);
    EXPECT_EQ(b.px(5, 5), expected);
}

TEST(BlendModes, DoubleTextureEnvironmentColumn512RunsIntoTheNextRow) {
    Blend b(32, 32);
    std::fill(b.texture.begin(), b.texture.end(), 0xFFFFFFFFu);
    drawMode(b, Mode::Double7, kTriangle, 7, 512, 40, 100, 200);
    // The index is row * 512 + column, so 40 * 512 + 512 names the first texel of row 41. Unlike a
    // bumped lookup, one past the last column is not black here.
    EXPECT_EQ(b.px(3, 3), channelsMinusOne(b.environment[41 * 512], 3) | 0xFF000000u);
}

TEST(FixedPointModes, EqualDepthIsNotDrawn) {
    for (Mode mode : {Mode::Bump4, Mode::Bump8, Mode::Gouraud6, Mode::Double7}) {
        SCOPED_TRACE(int(mode));
        Blend b(32, 32);
        // The stored value depends on the mode's fraction bits: 896 for mode 6, 1792 for the
        // others. The depth test is a strict less-than, so a buffer one unit farther lets the same
        // triangle through.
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
    // The span-end values are x, depth, e, f, u and v in fixed point. The zero bump map is as flat
    // as one of 128, so only e decides the colour.
    const BumpSpanEnd a{{-3 * 256, 100 * 256, 8 * 256, 0, 0, 0}}, z{{5 * 256, 100 * 256, 16 * 256, 0, 0, 0}};
    bumpSpan(b.target(), b.maps(), 1, a, z, 0, 4);
    // e steps (16 - 8) * 256 / 8 = 256 a pixel: column 8 + 3 at x = 0.
    EXPECT_EQ(b.px(0, 1), b.environment[11]);
    // The fifth visible pixel is seven steps after the true left end, column 8 + 7 = 15. Column 5
    // stays empty because the right end is exclusive.
    EXPECT_EQ(b.px(4, 1), b.environment[15]);
    EXPECT_EQ(b.px(5, 1), 0u);
    const GouraudTexturedSpanEnd g0{{0, 100 * 128, 255 * 256, 255 * 256, 255 * 256, 40 * 256, 0}},
        g1{{4 * 256, 100 * 128, 255 * 256, 255 * 256, 255 * 256, 44 * 256, 0}};
    gouraudTexturedSpan(b.target(), b.texture.data(), 2, g0, g1, 0, 4);
    // u runs from 40 to 44 over four pixels, one texel a step, so x = 0 reads texel 40 and x = 3
    // reads texel 43.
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
    // A span from 0 to 256 is one pixel wide. Each mode draws on a row of its own, so the four
    // results do not meet in the depth test.
    bumpSpan(b.target(), b.maps(), 0, BumpSpanEnd{{0, 0, e, f, u, v}}, BumpSpanEnd{{256, 0, e, f, u, v}}, 0, 4);
    EXPECT_EQ(b.px(0, 0), b.environment[300 * 512 + 210]);
    // The bump coordinates are 0 here, away from the raised texel, so the environment lookup stays
    // at column 200 and only the texture is read at the negative coordinate.
    bumpTexturedSpan(b.target(), b.maps(), 1, BumpTexturedSpanEnd{{0, 0, e, f, 0, 0, u, v}},
                     BumpTexturedSpanEnd{{256, 0, e, f, 0, 0, u, v}}, 0, 4);
    EXPECT_EQ(b.px(0, 1), modulateBytes(b.environment[300 * 512 + 200], b.texture[index]));
    doubleTextureSpan(b.target(), b.texture.data(), b.environment.data(), 2,
                      DoubleTextureSpanEnd{{0, 0, u, v, -256, 0}}, DoubleTextureSpanEnd{{256, 0, u, v, -256, 0}}, 0, 4);
    // The environment coordinates are column -1 of row 0; index -1 wraps to 262143, the last texel
    // of the map.
    EXPECT_EQ(b.px(0, 2), (modulateBytes(b.texture[index], b.environment[262143]) & 0xFFFFFF) | 0xFF000000u);
    gouraudTexturedSpan(b.target(), b.texture.data(), 3, GouraudTexturedSpanEnd{{0, 0, 255 * 256, 255 * 256, 255 * 256, u, v}},
                        GouraudTexturedSpanEnd{{256, 0, 255 * 256, 255 * 256, 255 * 256, u, v}}, 0, 4);
    EXPECT_EQ(b.px(0, 3), channelsMinusOne(b.texture[index], 3));
}

// Mode 8's edges step at 255/256 of the true rate: over a tall triangle its right edge falls behind
// mode 4's, which steps x exactly.
TEST(BumpModes, ModeEightEdgesStepAt255Of256) {
    Blend b4(300, 260), b8(300, 260);
    // The left edge is the column x = 0 and the right edge runs along x = y, so the true span of
    // row y ends at x = y.
    const uint32_t tall[3] = {packCorner(0, 0), packCorner(256, 256), packCorner(0, 256)};
    drawMode(b4, Mode::Bump4, tall, 7, 300, 40, 100, 200);
    drawMode(b8, Mode::Bump8, tall, 7, 300, 40, 100, 200);
    // Counts the drawn run from column 0, which gives the span's right end only because the left
    // edge lies there.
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
        // The second band begins in the middle of the triangle, so its edges must arrive at row 32
        // with the same accumulated values as the undivided walk, or the images differ at the
        // seam.
        drawMode(whole, mode, big, 7, 300, 40, 100, 200);
        drawMode(bands, mode, big, 7, 300, 40, 100, 200, 0x00808080, 0, 32);
        drawMode(bands, mode, big, 7, 300, 40, 100, 200, 0x00808080, 32, 64);
        EXPECT_EQ(bands.frame, whole.frame);
        EXPECT_EQ(bands.depth, whole.depth);
        // Keeps the comparison from passing on two empty images.
        EXPECT_GT(whole.drawn(), 500);
    }
}

// The walks divide by a double division; it must truncate exactly as the integer division does.
TEST(FixedPointModes, DoubleDivisionTruncatesAsIntegerDivision) {
    // A 32-bit numerator is exact in a double, and a quotient that is not whole lies at least
    // 1/65535 from the nearest integer, far more than the rounding error. The cases below aim at
    // whole quotients and their close neighbours, where a wrong truncation would show.
    std::mt19937 rng(9);
    for (int i = 0; i < 2000000; ++i) {
        const int32_t d0 = int32_t(rng() % 65535) + 1;
        const int32_t d = (rng() & 1) ? d0 : -d0;
        int32_t n = int32_t(rng());
        // The random factor is kept below INT32_MAX / d0 in magnitude, so its product with d
        // cannot overflow.
        if (i % 3 == 0) n = d * int32_t(int32_t(rng()) % (int32_t(2147483647) / d0));  // exact quotients
        if (i % 7 == 0) n = n % (d0 * 4) + ((rng() & 1) ? 1 : -1);                   // near them
        ASSERT_EQ(truncatedDivide(n, d), n / d) << n << " / " << d;
    }
    // Starts at INT32_MIN + 1 because INT32_MIN / -1 does not fit in an int32_t.
    for (int32_t n : {INT32_MAX, INT32_MIN + 1, 0, 1, -1})
        for (int32_t d : {1, -1, 3, 65535, -65535}) EXPECT_EQ(truncatedDivide(n, d), n / d);
}

// The plain walk, without any of the fast walk's shortcuts: every edge's slopes
// computed, every row stepped from the top corner, every span's slopes computed, divisions in
// integers and roundings by the library. pixel(p, values) as in the fast walk.
template <int N, class Pixel>
void referenceWalk(const RasterTarget& t, FixedCorner<N> a, FixedCorner<N> b, FixedCorner<N> c, int32_t rowStart,
                   int32_t rowEnd, FixedSlopes rule, int32_t depthScale, Pixel pixel) {
    using Edge = std::array<int64_t, N + 1>;
    auto y = [](const FixedCorner<N>& k) { return cornerY(k.position); };
    // Sorts the corners by y, repeating until both neighbouring pairs are in order; heights 9, 5,
    // 1 become 5, 1, 9 after the first round and 1, 5, 9 in the second. Corners of equal height
    // are not swapped.
    for (;;) {
        if (y(a) > y(b)) std::swap(a, b);
        if (y(b) <= y(c)) break;
        std::swap(b, c);
    }
    // The triangle's rows are y(a) up to but not including y(c), so one ending at rowStart has no
    // row in the band.
    if (y(c) <= rowStart || y(a) >= rowEnd) return;
    // Goes through float before rounding, and in the default rounding mode takes halves to the
    // even integer.
    auto rounded = [](double v) { return int64_t(std::nearbyint(float(v))); };
    // An edge holds x in element 0, depth in element 1 and the other values after them, so
    // value[i] lands in element i + 1. All carry 8 fraction bits except depth, which is scaled by
    // depthScale.
    auto start = [&](const FixedCorner<N>& k) {
        Edge e;
        e[0] = int64_t(cornerX(k.position)) * 256;
        e[1] = int64_t(k.value[0]) * depthScale;
        for (int i = 1; i < N; ++i) e[i + 1] = int64_t(k.value[i]) * 256;
        return e;
    };
    auto inc = [&](const FixedCorner<N>& p, const FixedCorner<N>& q) {
        Edge e{};
        const int32_t dy = y(q) - y(p);
        // A flat edge has no rows to step over; zero slopes avoid the division by zero.
        if (dy == 0) return e;
        for (int i = 0; i <= N; ++i) {
            const int64_t d = i == 0 ? cornerX(q.position) - cornerX(p.position) : q.value[i - 1] - p.value[i - 1];
            const int64_t scale = i == 1 ? depthScale : 256;
            // The rule selects how each value steps per row: Truncated divides everything in
            // integers, MapsRounded does so only for x and depth, and AllRounded rounds all of
            // them. The rounded forms scale by 255 rather than 256. For d = 10 over 4 rows,
            // truncation gives 640, while MapsRounded gives 637.5, rounded to 638. The two float
            // expressions are kept apart because their last bits can differ.
            if (rule == FixedSlopes::Truncated || (rule == FixedSlopes::MapsRounded && i < 2))
                e[i] = d * scale / dy;
            else if (rule == FixedSlopes::MapsRounded)
                e[i] = rounded(float(d) * (255.0f * (1.0f / float(dy))));
            else
                e[i] = rounded(float(d) / (float(dy) / 255.0f));
        }
        return e;
    };
    // Skips rows outside the band while the loops below still step the edges past them. The row is
    // not checked against the image height, so the band must lie inside the image.
    auto span = [&](int32_t row, Edge l, Edge r) {
        if (row < rowStart || row >= rowEnd) return;
        // The shift rounds down below zero as well, so -300 becomes column -2 and not -1.
        int64_t xa = l[0] >> 8, xb = r[0] >> 8;
        if (xa == xb) return;
        // Either edge may be the left one, depending on which side of the long edge the middle
        // corner lies.
        if (xa > xb) {
            std::swap(l, r);
            std::swap(xa, xb);
        }
        if (xa >= t.width || xb <= 0) return;
        const int64_t n = xb - xa;
        int32_t v[N], slope[N];
        for (int i = 0; i < N; ++i) {
            // Slopes are per whole pixel column, and n is at least 1 after the checks above. Depth
            // is truncated except under AllRounded.
            const int64_t d = r[i + 1] - l[i + 1];
            const bool truncate = rule == FixedSlopes::Truncated || (i == 0 && rule == FixedSlopes::MapsRounded);
            slope[i] = int32_t(truncate ? d / n : rounded(float(d) / float(n)));
            v[i] = int32_t(l[i + 1]);
        }
        // Advances the values past the hidden columns before starting at 0, so the visible pixels
        // match those of an unclipped span.
        if (xa < 0) {
            for (int i = 0; i < N; ++i) v[i] += int32_t(slope[i] * -xa);
            xa = 0;
        }
        for (int64_t x = xa; x < std::min<int64_t>(xb, t.width); ++x) {
            pixel(size_t(row) * size_t(t.width) + size_t(x), v);
            for (int i = 0; i < N; ++i) v[i] += slope[i];
        }
    };
    Edge e1 = start(a), e2 = start(a);
    const Edge ac = inc(a, c), ab = inc(a, b), bc = inc(b, c);
    // e1 follows the long edge a to c through both loops, while e2 follows a to b and then b to c.
    // Each row is drawn before the step, so the top row uses the corner's own values; with y(a)
    // equal to y(b) this loop has no rows.
    for (int32_t row = y(a); row < y(b); ++row) {
        span(row, e1, e2);
        for (int i = 0; i <= N; ++i) e1[i] += ac[i], e2[i] += ab[i];
    }
    // Restarts exactly at corner b, dropping the rounding error that e2 gathered on its way down;
    // e1 keeps its own.
    e2 = start(b);
    for (int32_t row = y(b); row < y(c); ++row) {
        span(row, e1, e2);
        for (int i = 0; i <= N; ++i) e1[i] += ac[i], e2[i] += bc[i];
    }
}

// The four modes' triangles against the plain walk, on random triangles large and small, in two
// bands and in one.
TEST(FixedPointModes, FastWalkEqualsTheWalkAsWrittenOnRandomTriangles) {
    std::mt19937 rng(23);
    // The ranges reach beyond the 96 x 64 image and the 512-texel maps on purpose, so clipping,
    // black bumped lookups and index wrapping all occur.
    std::uniform_int_distribution<int> pos(-60, 160), tiny(-3, 3), depth(-300, 300), map(-20, 530), tex(0, 700);
    for (Mode mode : {Mode::Bump4, Mode::Bump8, Mode::Gouraud6, Mode::Double7}) {
        SCOPED_TRACE(int(mode));
        Blend fast(96, 64), plain(96, 64);
        plain.texture = fast.texture;
        for (size_t i = 0; i < fast.bump.size(); ++i) fast.bump[i] = plain.bump[i] = uint8_t(rng());
        const RasterTarget pt = plain.target();
        // The depth test must be signed: corner depths go down to -300 and would be huge as
        // unsigned values.
        int32_t* pd = reinterpret_cast<int32_t*>(pt.depth);
        const BumpMaps pm = plain.maps();
        // Neither image is cleared between triangles, so later ones are also tested against the
        // depths left by earlier ones, and a wrong depth can change later pixels.
        for (int k = 0; k < 3000; ++k) {
            uint32_t p[3];
            FixedCorner<7> c[3];
            const int cx = pos(rng), cy = pos(rng) / 2;
            for (int j = 0; j < 3; ++j) {
                // Two of three triangles have corners within 3 pixels of a common centre, which
                // gives many tiny and degenerate shapes; the rest span the whole range.
                const bool small = k % 3 != 0;
                p[j] = packCorner(int16_t(small ? cx + tiny(rng) : pos(rng)), int16_t(small ? cy + tiny(rng) : pos(rng) / 2));
                c[j] = {p[j], {depth(rng), map(rng), map(rng), tex(rng), tex(rng), tex(rng), tex(rng)}};
            }
            // The fast walk draws rows 0 to split and split to 64, the reference all 64 at once. A
            // split of 0 makes the first band empty.
            const int32_t split = int32_t(rng() % 64);
            switch (mode) {
                case Mode::Bump4: {
                    BumpCorner b[3];
                    for (int j = 0; j < 3; ++j) b[j] = {p[j], {c[j].value[0], c[j].value[1], c[j].value[2], c[j].value[3], c[j].value[4]}};
                    drawBumpTriangle(fast.target(), fast.maps(), b[0], b[1], b[2], 0, split);
                    drawBumpTriangle(fast.target(), fast.maps(), b[0], b[1], b[2], split, 64);
                    referenceWalk<5>(pt, b[0], b[1], b[2], 0, 64, FixedSlopes::MapsRounded, 256, [&](size_t q, const int32_t* a) {
                        // The reference repeats the strict test: equal depth keeps the old pixel.
                        if (a[0] >= pd[q]) return;
                        plain.frame[q] = bumpedEnvironment(pm, a[1], a[2], a[3], a[4]);
                        pd[q] = a[0];
                    });
                    break;
                }
                case Mode::Bump8:
                    // Mode 8 uses all seven generated values, so it takes the corners as they are;
                    // the other modes pick a subset.
                    drawBumpTexturedTriangle(fast.target(), fast.maps(), c[0], c[1], c[2], 0, split);
                    drawBumpTexturedTriangle(fast.target(), fast.maps(), c[0], c[1], c[2], split, 64);
                    referenceWalk<7>(pt, c[0], c[1], c[2], 0, 64, FixedSlopes::AllRounded, 256, [&](size_t q, const int32_t* a) {
                        if (a[0] >= pd[q]) return;
                        plain.frame[q] = modulateBytes(bumpedEnvironment(pm, a[1], a[2], a[3], a[4]),
                                                       plain.texture[size_t(((a[6] >> 8) * 512 + (a[5] >> 8)) & 0x3FFFF)]);
                        pd[q] = a[0];
                    });
                    break;
                case Mode::Gouraud6: {
                    GouraudTexturedCorner g[3];
                    for (int j = 0; j < 3; ++j)
                        g[j] = {p[j], {c[j].value[0], c[j].value[3] & 255, c[j].value[4] & 255, c[j].value[5] & 255, c[j].value[3], c[j].value[4]}};
                    drawGouraudTexturedTriangle(fast.target(), fast.texture.data(), g[0], g[1], g[2], 0, split);
                    drawGouraudTexturedTriangle(fast.target(), fast.texture.data(), g[0], g[1], g[2], split, 64);
                    referenceWalk<6>(pt, g[0], g[1], g[2], 0, 64, FixedSlopes::Truncated, 128, [&](size_t q, const int32_t* a) {
                        if (a[0] >= pd[q]) return;
                        pd[q] = a[0];
                        const uint32_t texel = plain.texture[size_t(((a[5] >> 8) * 512 + (a[4] >> 8)) & 0x3FFFF)];
                        uint32_t out = 0;
                        // Drops the colour's 8 fraction bits before multiplying, then shifts the
                        // product down; the first colour value goes with the lowest byte.
                        for (int ch = 0; ch < 3; ++ch) out |= ((((texel >> (8 * ch)) & 0xFF) * uint32_t(a[1 + ch] >> 8)) >> 8) << (8 * ch);
                        plain.frame[q] = out;
                    });
                    break;
                }
                case Mode::Double7: {
                    DoubleTextureCorner d[3];
                    // The environment coordinates come from values 1 and 2, which can be negative
                    // or above 511, so this mode's wrapping is exercised too.
                    for (int j = 0; j < 3; ++j) d[j] = {p[j], {c[j].value[0], c[j].value[3], c[j].value[4], c[j].value[1], c[j].value[2]}};
                    drawDoubleTextureTriangle(fast.target(), fast.texture.data(), fast.environment.data(), d[0], d[1], d[2], 0, split);
                    drawDoubleTextureTriangle(fast.target(), fast.texture.data(), fast.environment.data(), d[0], d[1], d[2], split, 64);
                    referenceWalk<5>(pt, d[0], d[1], d[2], 0, 64, FixedSlopes::MapsRounded, 256, [&](size_t q, const int32_t* a) {
                        if (a[0] >= pd[q]) return;
                        const uint32_t tx = plain.texture[size_t(((a[2] >> 8) * 512 + (a[1] >> 8)) & 0x3FFFF)];
                        const uint32_t en = plain.environment[size_t(((a[4] >> 8) * 512 + (a[3] >> 8)) & 0x3FFFF)];
                        plain.frame[q] = (modulateBytes(tx, en) & 0xFFFFFF) | 0xFF000000u;
                        pd[q] = a[0];
                    });
                    break;
                }
            }
        }
        // Compared once per mode, after all 3000 triangles; the count below makes sure that a good
        // part of the 6144 pixels was drawn.
        EXPECT_EQ(fast.frame, plain.frame);
        EXPECT_EQ(fast.depth, plain.depth);
        EXPECT_GT(fast.drawn(), 2000);
    }
}

}  // namespace
}  // namespace vx
