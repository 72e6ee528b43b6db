#include <gtest/gtest.h>

#include <bit>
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
constexpr float kFloatFar = 60000.1015625f;
constexpr size_t kGuard = 64;  // words past the image that no rasterizer may touch

// A FrameBuffer and DepthBuffer of w x h with a guard zone after them.
struct Surface {
    int w, h;
    std::vector<uint32_t> frame, depth;
    Surface(int width, int height, uint32_t far)
        : w(width), h(height), frame(size_t(width) * height + kGuard, 0), depth(size_t(width) * height + kGuard, far) {}
    RasterTarget target() { return {frame.data(), depth.data(), w, h}; }
    uint32_t& px(int x, int y) { return frame[size_t(y) * w + x]; }
    uint32_t& dp(int x, int y) { return depth[size_t(y) * w + x]; }
    float depthF(int x, int y) { return std::bit_cast<float>(dp(x, y)); }
    int32_t depthI(int x, int y) { return int32_t(dp(x, y)); }
    // '#' where the frame (or, for the depth-only triangle, the depth) was written.
    std::vector<std::string> coverage(bool byDepth, uint32_t far) const {
        std::vector<std::string> rows;
        for (int y = 0; y < h; ++y) {
            std::string r;
            for (int x = 0; x < w; ++x) {
                const size_t p = size_t(y) * w + x;
                r += (byDepth ? depth[p] != far : frame[p] != 0) ? '#' : '.';
            }
            rows.push_back(r);
        }
        return rows;
    }
    bool guardUntouched(uint32_t far) const {
        for (size_t i = size_t(w) * h; i < frame.size(); ++i)
            if (frame[i] != 0 || depth[i] != far) return false;
        return true;
    }
};

uint32_t at(int x, int y) { return packCorner(int16_t(x), int16_t(y)); }

enum class Kind { Gouraud, Flat, Texture, FloatFlat, DepthOnly };
const char* kindName(Kind k) {
    switch (k) {
        case Kind::Gouraud: return "Gouraud";
        case Kind::Flat: return "flat";
        case Kind::Texture: return "texture";
        case Kind::FloatFlat: return "float flat";
        case Kind::DepthOnly: return "depth only";
    }
    return "";
}
bool floatDepth(Kind k) { return k == Kind::FloatFlat || k == Kind::DepthOnly; }
uint32_t farOf(Kind k) { return floatDepth(k) ? std::bit_cast<uint32_t>(kFloatFar) : kFixedFar; }

const std::vector<uint32_t>& plainTexture() {
    static const std::vector<uint32_t> t(512 * 512, 0x00ABCDEF);
    return t;
}

// The triangle with one colour and depth everywhere, through the rasterizer of `kind`.
void drawUniform(Kind kind, Surface& s, uint32_t p0, uint32_t p1, uint32_t p2) {
    const RasterTarget t = s.target();
    switch (kind) {
        case Kind::Gouraud:
            drawGouraudTriangle(t, {p0, 10, 20, 30, 0}, {p1, 10, 20, 30, 0}, {p2, 10, 20, 30, 0}, 0, s.h);
            break;
        case Kind::Flat: drawFlatTriangle(t, {p0, 0}, {p1, 0}, {p2, 0}, 0x123456, 0, s.h); break;
        case Kind::Texture:
            drawTextureTriangle(t, {p0, 0, 0, 0}, {p1, 0, 0, 0}, {p2, 0, 0, 0}, 0, s.h, plainTexture().data());
            break;
        case Kind::FloatFlat: drawFloatFlatTriangle(t, {p0, 1.0f}, {p1, 1.0f}, {p2, 1.0f}, 0x123456); break;
        case Kind::DepthOnly: drawDepthOnlyTriangle(t, {p0, 1.0f}, {p1, 1.0f}, {p2, 1.0f}); break;
    }
}

// ---- coverage: the shared walk, its spans and its clipping ----

struct CoverageCase {
    const char* name;
    int w, h;
    uint32_t corners[3];
    std::vector<std::string> expected;
    std::vector<std::string> depthOnly;  // empty: the same as expected
};

const std::vector<CoverageCase>& coverageCases() {
    static const std::vector<CoverageCase> cases = {
        // Upper part empty (A and B share row 1), lower part narrowing by one pixel per row; the last
        // row (6) is never drawn.
        {"staircase", 8, 7, {at(0, 1), at(6, 1), at(0, 7)},
         {"........", "######..", "#####...", "####....", "###.....", "##......", "#......."}, {}},
        // Spans reaching past x = W stop at W - 1 and never spill into the next row.
        {"right clip", 8, 6, {at(2, 1), at(14, 1), at(2, 5)},
         {"........", "..######", "..######", "..######", "..###...", "........"}, {}},
        // Spans starting left of x = 0 start at 0; a span ending at 0 draws nothing.
        {"left clip", 8, 6, {at(-6, 1), at(6, 1), at(-6, 5)},
         {"........", "######..", "###.....", "........", "........", "........"}, {}},
        // Both sides clipped: the depth-only triangle then stops at W - 2.
        {"both clipped", 8, 4, {at(-4, 1), at(20, 1), at(-4, 3)},
         {"........", "########", "########", "........"},
         {"........", "#######.", "#######.", "........"}},
        // A flat bottom edge lies on the never-drawn last row.
        {"flat bottom", 9, 6, {at(4, 1), at(0, 5), at(8, 5)},
         {"........."/*0*/, "........."/*1: zero width*/, "...##....", "..####...", ".######..", "........."}, {}},
        // All three corners on one row: both parts are empty.
        {"one row", 8, 4, {at(0, 2), at(7, 2), at(3, 2)},
         {"........", "........", "........", "........"}, {}},
        // Row 0 is never written by the depth-only triangle.
        {"from row 0", 4, 4, {at(0, 0), at(4, 0), at(0, 4)},
         {"####", "###.", "##..", "#..."}, {"....", "###.", "##..", "#..."}},
    };
    return cases;
}

TEST(RasterizerCoverage, EveryRasterizerCoversTheSamePixels) {
    for (Kind kind : {Kind::Gouraud, Kind::Flat, Kind::Texture, Kind::FloatFlat, Kind::DepthOnly}) {
        for (const CoverageCase& c : coverageCases()) {
            SCOPED_TRACE(std::string(kindName(kind)) + ": " + c.name);
            Surface s(c.w, c.h, farOf(kind));
            drawUniform(kind, s, c.corners[0], c.corners[1], c.corners[2]);
            const auto& expected = kind == Kind::DepthOnly && !c.depthOnly.empty() ? c.depthOnly : c.expected;
            EXPECT_EQ(s.coverage(kind == Kind::DepthOnly, farOf(kind)), expected);
            EXPECT_TRUE(s.guardUntouched(farOf(kind)));
        }
    }
}

TEST(RasterizerCoverage, SharedHorizontalEdgeRowBelongsToTheLowerTriangle) {
    for (Kind kind : {Kind::Gouraud, Kind::Flat, Kind::Texture, Kind::FloatFlat}) {
        SCOPED_TRACE(kindName(kind));
        Surface upper(12, 12, farOf(kind)), lower(12, 12, farOf(kind));
        drawUniform(kind, upper, at(6, 2), at(2, 6), at(10, 6));   // bottom edge on row 6
        drawUniform(kind, lower, at(2, 6), at(10, 6), at(6, 10));  // top edge on row 6
        EXPECT_EQ(upper.coverage(false, farOf(kind))[5], "...######...");
        EXPECT_EQ(upper.coverage(false, farOf(kind))[6], "............");
        EXPECT_EQ(lower.coverage(false, farOf(kind))[6], "..########..");
    }
}

// The depth formats: on the staircase with corner depths 0, 8, 0 the depth grows by one unit per
// column, in 24.8 (Gouraud, texture), 22.10 (flat) or float.
TEST(RasterizerDepth, FixedPointFormats) {
    struct Case {
        Kind kind;
        uint32_t perColumn;  // the stored depth of column 1
    };
    for (const Case& c : {Case{Kind::Gouraud, 256}, Case{Kind::Texture, 256}, Case{Kind::Flat, 1024},
                          Case{Kind::FloatFlat, std::bit_cast<uint32_t>(1.0f)},
                          Case{Kind::DepthOnly, std::bit_cast<uint32_t>(1.0f)}}) {
        SCOPED_TRACE(kindName(c.kind));
        Surface s(10, 10, farOf(c.kind));
        const RasterTarget t = s.target();
        const uint32_t a = at(0, 1), b = at(8, 1), cc = at(0, 9);
        switch (c.kind) {
            case Kind::Gouraud: drawGouraudTriangle(t, {a, 1, 1, 1, 0}, {b, 1, 1, 1, 8}, {cc, 1, 1, 1, 0}, 0, 10); break;
            case Kind::Flat: drawFlatTriangle(t, {a, 0}, {b, 8}, {cc, 0}, 1, 0, 10); break;
            case Kind::Texture:
                drawTextureTriangle(t, {a, 0, 0, 0}, {b, 0, 0, 8}, {cc, 0, 0, 0}, 0, 10, plainTexture().data());
                break;
            case Kind::FloatFlat: drawFloatFlatTriangle(t, {a, 0.0f}, {b, 8.0f}, {cc, 0.0f}, 1); break;
            case Kind::DepthOnly: drawDepthOnlyTriangle(t, {a, 0.0f}, {b, 8.0f}, {cc, 0.0f}); break;
        }
        // Row 5 runs from x = 0 to x = 4, so its span steps are exact.
        EXPECT_EQ(s.dp(0, 5), floatDepth(c.kind) ? std::bit_cast<uint32_t>(0.0f) : 0u);
        EXPECT_EQ(s.dp(1, 5), c.perColumn);
        if (floatDepth(c.kind))
            EXPECT_EQ(s.depthF(3, 5), 3.0f);
        else
            EXPECT_EQ(s.depthI(3, 5), int32_t(3 * c.perColumn));
    }
}

// Equal depths never overwrite in the fixed-point rasterizers and the four-pixel groups of the float
// flat one; the remainder of a float flat span does overwrite, and tags what it writes.
TEST(RasterizerDepth, TiesKeepTheFirstFaceExceptInFloatSpanRemainders) {
    for (Kind kind : {Kind::Gouraud, Kind::Flat, Kind::Texture}) {
        SCOPED_TRACE(kindName(kind));
        Surface s(8, 4, kFixedFar);
        drawUniform(kind, s, at(0, 0), at(8, 0), at(0, 4));
        s.frame.assign(s.frame.size(), 0);
        drawUniform(kind, s, at(0, 0), at(8, 0), at(0, 4));
        EXPECT_EQ(s.coverage(false, kFixedFar), std::vector<std::string>(4, "........"));
    }
    Surface s(8, 1, std::bit_cast<uint32_t>(5.0f));
    drawFloatFlatSpan(s.target(), 0, {0, 5.0f}, {6, 5.0f}, 0x00123456);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(s.px(x, 0), 0u) << x;
    EXPECT_EQ(s.px(4, 0), 0xFF123456u);
    EXPECT_EQ(s.px(5, 0), 0xFF123456u);
    EXPECT_EQ(s.px(6, 0), 0u);
}

TEST(RasterizerDepth, NearerDepthWins) {
    Surface s(8, 4, kFixedFar);
    const RasterTarget t = s.target();
    drawFlatTriangle(t, {at(0, 0), 5}, {at(8, 0), 5}, {at(0, 4), 5}, 0x111111, 0, 4);
    drawFlatTriangle(t, {at(0, 0), 7}, {at(8, 0), 7}, {at(0, 4), 7}, 0x222222, 0, 4);
    EXPECT_EQ(s.px(1, 1), 0x111111u);
    drawFlatTriangle(t, {at(0, 0), -3}, {at(8, 0), -3}, {at(0, 4), -3}, 0x333333, 0, 4);
    EXPECT_EQ(s.px(1, 1), 0x333333u);
    EXPECT_EQ(s.depthI(1, 1), -3 * 1024);

    Surface d(8, 4, std::bit_cast<uint32_t>(kFloatFar));
    drawDepthOnlyTriangle(d.target(), {at(0, 0), 5.0f}, {at(8, 0), 5.0f}, {at(0, 4), 5.0f});
    drawDepthOnlyTriangle(d.target(), {at(0, 0), 7.0f}, {at(8, 0), 7.0f}, {at(0, 4), 7.0f});
    EXPECT_EQ(d.depthF(1, 1), 5.0f);
    drawDepthOnlyTriangle(d.target(), {at(0, 0), -2.5f}, {at(8, 0), -2.5f}, {at(0, 4), -2.5f});
    EXPECT_EQ(d.depthF(1, 1), -2.5f);
}

// ---- the Gouraud span ----

TEST(GouraudSpan, LeftClipAdvancesTheAttributesToPixelZero) {
    Surface s(16, 2, kFixedFar);
    drawGouraudSpan(s.target(), 1, {-10, 0, 0, 100, 255}, {10, 5120, 200, 100, 0}, 0, 2);
    // q = 32768 / 20 = 1638: depth +255 per pixel; blue +2559, red -3264 in 24.8. Ten steps at pixel 0,
    // the colours advanced at integer precision: blue 0 + 99, red 255 - 128.
    EXPECT_EQ(s.px(0, 1), 0x007F6463u);
    EXPECT_EQ(s.depthI(0, 1), 2550);
    EXPECT_EQ(s.px(9, 1), 0x000C64BCu);
    EXPECT_EQ(s.depthI(9, 1), 2550 + 9 * 255);
    EXPECT_EQ(s.px(10, 1), 0u);
    EXPECT_EQ(s.px(0, 0), 0u);  // the row above
}

TEST(GouraudSpan, ChannelBelowZeroSaturatesTo255) {
    Surface s(128, 1, kFixedFar);
    // Blue 1 -> 0 over 100 pixels steps by floor(-327 / 128) = -3 from 256, so it falls below zero.
    drawGouraudSpan(s.target(), 0, {0, 0, 1, 0, 0}, {100, 0, 0, 0, 0}, 0, 1);
    EXPECT_EQ(s.px(0, 0), 0x00000001u);
    EXPECT_EQ(s.px(85, 0), 0x00000000u);  // 256 - 255 = 1 in 24.8
    EXPECT_EQ(s.px(86, 0), 0x000000FFu);  // -2 read unsigned
    EXPECT_EQ(s.px(99, 0), 0x000000FFu);
    EXPECT_EQ(s.px(100, 0), 0u);
}

TEST(GouraudSpan, RowsOutsideTheBandDrawNothing) {
    Surface s(8, 4, kFixedFar);
    drawGouraudSpan(s.target(), 1, {0, 0, 9, 9, 9}, {4, 0, 9, 9, 9}, 2, 4);
    drawGouraudSpan(s.target(), 4, {0, 0, 9, 9, 9}, {4, 0, 9, 9, 9}, 2, 5);  // past the image
    EXPECT_EQ(s.coverage(false, kFixedFar), std::vector<std::string>(4, "........"));
    EXPECT_TRUE(s.guardUntouched(kFixedFar));
}

// ---- the flat span ----

TEST(FlatSpan, DepthStepIsTruncatedAndClippedFromTheLeft) {
    Surface s(8, 1, kFixedFar);
    drawFlatSpan(s.target(), 0, {3, -1000}, {0, 0}, 0x00ABCDEF, 0, 1);  // ends in either order
    EXPECT_EQ(s.depthI(0, 0), 0);
    EXPECT_EQ(s.depthI(1, 0), -333);  // -1000 / 3 truncates toward zero
    EXPECT_EQ(s.depthI(2, 0), -666);
    EXPECT_EQ(s.px(3, 0), 0u);
    Surface c(8, 1, kFixedFar);
    drawFlatSpan(c.target(), 0, {-4, 0}, {4, 8192}, 0x00ABCDEF, 0, 1);
    EXPECT_EQ(c.depthI(0, 0), 4096);
    EXPECT_EQ(c.depthI(3, 0), 4096 + 3 * 1024);
    EXPECT_EQ(c.px(4, 0), 0u);
}

// ---- the texture triangle ----

std::vector<uint32_t> indexTexture() {
    std::vector<uint32_t> t(512 * 512);
    for (uint32_t i = 0; i < t.size(); ++i) t[i] = i | 0x01000000;
    return t;
}

TEST(TextureTriangle, PixelsCopyTheInterpolatedTexel) {
    const std::vector<uint32_t> tex = indexTexture();
    Surface s(10, 10, kFixedFar);
    drawTextureTriangle(s.target(), {at(0, 0), 10, 20, 0}, {at(8, 0), 18, 20, 0}, {at(0, 8), 10, 28, 0}, 0, 10,
                        tex.data());
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8 - y; ++x) EXPECT_EQ(s.px(x, y), tex[(20 + y) * 512 + 10 + x]) << x << "," << y;
    EXPECT_EQ(s.px(8 - 3, 3), 0u);
}

TEST(TextureTriangle, CornerCoordinatesMustLieInsideTheImage) {
    struct Case {
        uint16_t u, v;
        bool drawn;
    };
    const std::vector<uint32_t> tex = indexTexture();
    for (const Case& c : {Case{511, 0, true}, Case{0, 511, true}, Case{512, 0, false}, Case{0, 512, false},
                          Case{0xFFFF, 0, false}, Case{0, 0x8000, false}}) {
        SCOPED_TRACE(std::to_string(c.u) + "," + std::to_string(c.v));
        Surface s(8, 8, kFixedFar);
        drawTextureTriangle(s.target(), {at(0, 0), 0, 0, 0}, {at(8, 0), c.u, c.v, 0}, {at(0, 8), 0, 0, 0}, 0, 8,
                            tex.data());
        EXPECT_EQ(s.px(0, 0) != 0, c.drawn);
    }
}

TEST(TextureSpan, TexelIndexWrapsOnlyAsAWhole) {
    const std::vector<uint32_t> tex = indexTexture();
    Surface s(8, 2, kFixedFar);
    // A column past 511 runs into the next row; past the last texel the index wraps to texel 0.
    drawTextureSpan(s.target(), 0, {0, 510 * 256, 3 * 256, 0}, {4, 514 * 256, 3 * 256, 0}, 0, 2, tex.data());
    EXPECT_EQ(s.px(0, 0), tex[3 * 512 + 510]);
    EXPECT_EQ(s.px(1, 0), tex[3 * 512 + 511]);
    EXPECT_EQ(s.px(2, 0), tex[4 * 512 + 0]);
    EXPECT_EQ(s.px(3, 0), tex[4 * 512 + 1]);
    drawTextureSpan(s.target(), 1, {0, 511 * 256, 511 * 256, 0}, {2, 513 * 256, 511 * 256, 0}, 0, 2, tex.data());
    EXPECT_EQ(s.px(0, 1), tex[511 * 512 + 511]);
    EXPECT_EQ(s.px(1, 1), tex[0]);
}

// ---- the float-depth flat triangle ----

TEST(FloatFlatSpan, GroupsOfFourThenTaggedRemainder) {
    Surface s(8, 1, std::bit_cast<uint32_t>(kFloatFar));
    drawFloatFlatSpan(s.target(), 0, {6, 6.0f}, {0, 0.0f}, 0x00123456);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(s.px(x, 0), 0x00123456u) << x;
    EXPECT_EQ(s.px(4, 0), 0x00123456u | kSpanRemainderTag);
    EXPECT_EQ(s.px(5, 0), 0x00123456u | kSpanRemainderTag);
    for (int x = 0; x < 6; ++x) EXPECT_EQ(s.depthF(x, 0), float(x)) << x;
    EXPECT_EQ(s.px(6, 0), 0u);
}

TEST(FloatFlatSpan, StartingAtOrPastTheRightEdgeDrawsNothing) {
    Surface s(8, 1, std::bit_cast<uint32_t>(kFloatFar));
    drawFloatFlatSpan(s.target(), 0, {8, 1.0f}, {12, 1.0f}, 0x00123456);
    drawFloatFlatSpan(s.target(), 0, {9, 1.0f}, {12, 1.0f}, 0x00123456);
    drawFloatFlatSpan(s.target(), 0, {-5, 1.0f}, {0, 1.0f}, 0x00123456);
    EXPECT_EQ(s.coverage(false, 0), std::vector<std::string>{"........"});
    EXPECT_TRUE(s.guardUntouched(std::bit_cast<uint32_t>(kFloatFar)));
}

// ---- the band walk: starting a band at its first row gives the plain walk's pixels ----

struct RandomTriangle {
    int16_t x[3], y[3], depth[3];
    uint16_t colour[3][3];
    uint16_t u[3], v[3];
    float fdepth[3];
};

RandomTriangle randomTriangle(std::mt19937& rng) {
    std::uniform_int_distribution<int> xs(-60, 120), ys(-300, 300), ds(-3000, 3000), cs(0, 255), ts(0, 511);
    RandomTriangle t;
    for (int k = 0; k < 3; ++k) {
        t.x[k] = int16_t(xs(rng));
        t.y[k] = int16_t(ys(rng));
        t.depth[k] = int16_t(ds(rng));
        for (int c = 0; c < 3; ++c) t.colour[k][c] = uint16_t(cs(rng));
        t.u[k] = uint16_t(ts(rng));
        t.v[k] = uint16_t(ts(rng));
        t.fdepth[k] = float(ds(rng)) * 0.37f;
    }
    return t;
}

// Draws t moved down by `shift` rows in the band rowStart..rowEnd. A vertical move changes only the
// rows: every increment of the walk depends on row differences alone.
void drawShifted(Kind kind, const RasterTarget& target, const RandomTriangle& t, int shift, int rowStart, int rowEnd,
                 const uint32_t* image) {
    uint32_t p[3];
    for (int k = 0; k < 3; ++k) p[k] = at(t.x[k], t.y[k] + shift);
    switch (kind) {
        case Kind::Gouraud:
            drawGouraudTriangle(target, {p[0], t.colour[0][0], t.colour[0][1], t.colour[0][2], t.depth[0]},
                                {p[1], t.colour[1][0], t.colour[1][1], t.colour[1][2], t.depth[1]},
                                {p[2], t.colour[2][0], t.colour[2][1], t.colour[2][2], t.depth[2]}, rowStart, rowEnd);
            break;
        case Kind::Flat:
            drawFlatTriangle(target, {p[0], t.depth[0]}, {p[1], t.depth[1]}, {p[2], t.depth[2]},
                             0x00010203u * uint32_t(t.colour[0][0]), rowStart, rowEnd);
            break;
        case Kind::Texture:
            drawTextureTriangle(target, {p[0], t.u[0], t.v[0], t.depth[0]}, {p[1], t.u[1], t.v[1], t.depth[1]},
                                {p[2], t.u[2], t.v[2], t.depth[2]}, rowStart, rowEnd, image);
            break;
        default: break;
    }
}

TEST(BandWalk, StartingAtTheBandsFirstRowMatchesThePlainWalk) {
    constexpr int kW = 64, kH = 64, kShift = 400;
    const std::vector<uint32_t> tex = indexTexture();
    std::mt19937 rng(1234);
    for (Kind kind : {Kind::Gouraud, Kind::Flat, Kind::Texture}) {
        SCOPED_TRACE(kindName(kind));
        for (int trial = 0; trial < 40; ++trial) {
            // Reference: every triangle moved below row 0 of a tall image, so its walk starts at its
            // own first row and steps every row (the plain walk).
            Surface plain(kW, kH + kShift + 400, kFixedFar);
            Surface whole(kW, kH, kFixedFar), banded(kW, kH, kFixedFar);
            std::vector<int> cuts = {0};
            while (cuts.back() < kH) cuts.push_back(std::min(kH, cuts.back() + 1 + int(rng() % 9)));
            for (int n = 0; n < 12; ++n) {
                const RandomTriangle t = randomTriangle(rng);
                drawShifted(kind, plain.target(), t, kShift, 0, plain.h, tex.data());
                drawShifted(kind, whole.target(), t, 0, 0, kH, tex.data());
                for (size_t b = 0; b + 1 < cuts.size(); ++b)
                    drawShifted(kind, banded.target(), t, 0, cuts[b], cuts[b + 1], tex.data());
            }
            const size_t n = size_t(kW) * kH, off = size_t(kShift) * kW;
            const std::vector<uint32_t> plainFrame(plain.frame.begin() + off, plain.frame.begin() + off + n);
            const std::vector<uint32_t> plainDepth(plain.depth.begin() + off, plain.depth.begin() + off + n);
            ASSERT_EQ(std::vector<uint32_t>(whole.frame.begin(), whole.frame.begin() + n), plainFrame);
            ASSERT_EQ(std::vector<uint32_t>(whole.depth.begin(), whole.depth.begin() + n), plainDepth);
            ASSERT_EQ(banded.frame, whole.frame);
            ASSERT_EQ(banded.depth, whole.depth);
        }
    }
}

// A triangle that crosses a band with all three corners outside it is drawn in that band.
TEST(BandWalk, TriangleCrossingTheBandWithoutACornerInsideIsDrawn) {
    for (Kind kind : {Kind::Gouraud, Kind::Flat, Kind::Texture}) {
        SCOPED_TRACE(kindName(kind));
        RandomTriangle t{};
        const int16_t xs[3] = {0, 30, 15}, ys[3] = {-5, -3, 400};
        for (int k = 0; k < 3; ++k) t.x[k] = xs[k], t.y[k] = ys[k], t.colour[k][0] = 9;
        Surface upper(32, 400, kFixedFar), both(32, 400, kFixedFar), whole(32, 400, kFixedFar);
        drawShifted(kind, upper.target(), t, 0, 0, 300, plainTexture().data());
        const auto rows = upper.coverage(false, kFixedFar);
        for (int y = 0; y < 300; ++y) EXPECT_NE(rows[y].find('#'), std::string::npos) << y;
        for (int y = 300; y < 400; ++y) EXPECT_EQ(rows[y], std::string(32, '.')) << y;
        // The two bands together draw exactly the whole image's pixels.
        drawShifted(kind, both.target(), t, 0, 0, 300, plainTexture().data());
        drawShifted(kind, both.target(), t, 0, 300, 400, plainTexture().data());
        drawShifted(kind, whole.target(), t, 0, 0, 400, plainTexture().data());
        EXPECT_EQ(both.frame, whole.frame);
    }
}

TEST(BandWalk, CornersOnTheBandsFirstRowsAreDrawnFromThere) {
    // Corners at rows 0, 0 and 10 in the band 0..299: rows 0 to 9.
    Surface s(16, 300, kFixedFar);
    drawFlatTriangle(s.target(), {at(0, 0), 0}, {at(12, 0), 0}, {at(0, 10), 0}, 1, 0, 300);
    const auto rows = s.coverage(false, kFixedFar);
    for (int y = 0; y < 10; ++y) EXPECT_NE(rows[y].find('#'), std::string::npos) << y;
    EXPECT_EQ(rows[10], std::string(16, '.'));
}

}  // namespace
}  // namespace vx
