// The shaded line of mode 9 and the textured line of modes 11 and 12: the cases of the line walk,
// the colour steps, the depth test, and drawing by rows against drawing the whole line.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <vector>

#include "shading/lines.h"

namespace vx {
namespace {

struct Image {
    int w, h;
    std::vector<uint32_t> frame, depth;
    Image(int width, int height, uint32_t far = 0x13880000u)
        : w(width), h(height), frame(size_t(width) * height, 0), depth(size_t(width) * height, far) {}
    RasterTarget target() { return {frame.data(), depth.data(), w, h}; }
    uint32_t at(int x, int y) const { return frame[size_t(y) * w + x]; }
    int drawn() const {
        int n = 0;
        for (uint32_t p : frame) n += p != 0;
        return n;
    }
};

ShadedLineEnd shaded(int x, int y, float b, float g, float r) { return {x, y, {b, g, r, 1.0f}}; }

TEST(ShadedLine, HorizontalLineRunsLeftToRightFromTheFirstEndsColour) {
    // First end at x = 7, second at x = 2 on one row: pixels 2 .. 6, and pixel 2 takes the first
    // end's colour, the colour then stepping by (second - first) / 5 per pixel.
    Image img(16, 8);
    drawShadedLine(img.target(), shaded(7, 3, 100, 0, 0), shaded(2, 3, 0, 0, 200), 0, img.h);
    EXPECT_EQ(img.drawn(), 5);
    EXPECT_EQ(img.at(2, 3), 0x01000064u);  // blue 100, fourth byte 1
    EXPECT_EQ(img.at(3, 3), 0x01280050u);  // blue 80, red 40
    EXPECT_EQ(img.at(6, 3), 0x01A00014u);  // blue 20, red 160
    EXPECT_EQ(img.at(7, 3), 0u);
}

TEST(ShadedLine, CoincidentEndsDrawOnePixelWithoutAStep) {
    // The step's reciprocal would be of 0: the step is 0, and the pixel is the first end's colour.
    Image img(8, 8);
    drawShadedLine(img.target(), shaded(4, 4, 10, 20, 30), shaded(4, 4, 250, 250, 250), 0, img.h);
    EXPECT_EQ(img.drawn(), 1);
    EXPECT_EQ(img.at(4, 4), 0x011E140Au);
}

TEST(ShadedLine, OneRunPerRowAndTheColourCarriesOn) {
    // Vertical: one pixel per row, rows 1 .. 5 inclusive, the upper end first whatever the order.
    Image img(8, 8);
    drawShadedLine(img.target(), shaded(3, 5, 0, 0, 0), shaded(3, 1, 0, 0, 255), 0, img.h);
    // Red 255 down by 63.75 a pixel: 255, 191.25, 127.5 (a tie, to even 128), 63.75, 0.
    const uint32_t want[] = {0x01FF0000u, 0x01BF0000u, 0x01800000u, 0x01400000u, 0x01000000u};
    for (int y = 1; y <= 5; ++y) EXPECT_EQ(img.at(3, y), want[y - 1]) << y;
}

// A map whose texel is its own index, so each pixel shows which (s, t) it sampled.
std::vector<uint32_t> indexMap() {
    std::vector<uint32_t> m(512 * 512);
    for (uint32_t i = 0; i < m.size(); ++i) m[i] = i | 0x80000000u;
    return m;
}

TEST(TexturedLine, CasesNeverDrawTheEndPoint) {
    const std::vector<uint32_t> map = indexMap();
    struct Case {
        TexturedLineEnd a, b;
        std::vector<std::pair<int, int>> pixels;
    } cases[] = {
        // Vertical, either direction: rows of the upper end down, the lower end left out.
        {{3, 6, 0, 0, 0}, {3, 2, 0, 0, 0}, {{3, 2}, {3, 3}, {3, 4}, {3, 5}}},
        // Horizontal.
        {{2, 3, 0, 0, 0}, {6, 3, 0, 0, 0}, {{2, 3}, {3, 3}, {4, 3}, {5, 3}}},
        // Diagonal, upwards to the right.
        {{1, 5, 0, 0, 0}, {4, 2, 0, 0, 0}, {{1, 5}, {2, 4}, {3, 3}}},
        // Steep: x carried in 8 fraction bits, 64 a row.
        {{0, 0, 0, 0, 0}, {2, 8, 0, 0, 0}, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}}},
        // Shallow, ordered by x: the second end comes first.
        {{8, 2, 0, 0, 0}, {0, 0, 0, 0, 0}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}, {5, 1}, {6, 1}, {7, 1}}},
        // Length 0.
        {{4, 4, 0, 0, 0}, {4, 4, 0, 0, 0}, {}},
    };
    for (const Case& c : cases) {
        Image img(12, 12);
        drawTexturedLine(img.target(), map.data(), c.a, c.b, 0, img.h);
        EXPECT_EQ(img.drawn(), int(c.pixels.size())) << c.a.x << "," << c.a.y;
        for (auto [x, y] : c.pixels) EXPECT_NE(img.at(x, y), 0u) << x << "," << y;
    }
}

TEST(TexturedLine, CarriesDepthAndMapCoordinatesAndSkipsEqualDepth) {
    const std::vector<uint32_t> map = indexMap();
    Image img(12, 4);
    // s from 10 to 14 and t from 7 to 3 over 4 pixels: one texel column and row a pixel.
    img.depth[size_t(1) * 12 + 3] = uint32_t(7 * 256);  // equal to the line's depth there
    drawTexturedLine(img.target(), map.data(), TexturedLineEnd{1, 1, 5, 10, 7}, {5, 1, 9, 14, 3}, 0, 4);
    EXPECT_EQ(img.at(1, 1), 0x80000000u | (7 * 512 + 10));
    EXPECT_EQ(img.at(2, 1), 0x80000000u | (6 * 512 + 11));
    EXPECT_EQ(img.at(3, 1), 0u) << "a stored depth equal to the line's is not drawn over";
    EXPECT_EQ(img.at(4, 1), 0x80000000u | (4 * 512 + 13));
    EXPECT_EQ(img.depth[size_t(1) * 12 + 4], uint32_t(8 * 256));
}

TEST(TexturedLine, MapIndexWrapsByATrueModulo) {
    const std::vector<uint32_t> map = indexMap();
    Image img(4, 2);
    drawTexturedLine(img.target(), map.data(), {0, 0, 0, -1, -1}, {1, 0, 0, -1, -1}, 0, 2);
    EXPECT_EQ(img.at(0, 0), 0x80000000u | (262144u - 512u - 1u));
}

// Random lines drawn in three row ranges give the image of the whole lines, pixel for pixel.
TEST(Lines, RowRangesTogetherDrawTheWholeLines) {
    const std::vector<uint32_t> map = indexMap();
    std::mt19937 rng(5);
    const int w = 61, h = 47;
    Image whole(w, h), parts(w, h);
    std::vector<std::pair<ShadedLineEnd, ShadedLineEnd>> shadedLines;
    std::vector<std::pair<TexturedLineEnd, TexturedLineEnd>> texturedLines;
    std::uniform_real_distribution<float> colour(0.0f, 255.0f);
    for (int i = 0; i < 400; ++i) {
        auto x = [&] { return int(rng() % w); };
        auto y = [&] { return int(rng() % h); };
        shadedLines.push_back({{x(), y(), {colour(rng), colour(rng), colour(rng), 1.0f}},
                               {x(), y(), {colour(rng), colour(rng), colour(rng), 1.0f}}});
        texturedLines.push_back({{x(), y(), int(rng() % 40), int(rng() % 600) - 40, int(rng() % 600) - 40},
                                 {x(), y(), int(rng() % 40), int(rng() % 600) - 40, int(rng() % 600) - 40}});
    }
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < shadedLines.size(); ++i) {
            const auto& [a, b] = shadedLines[i];
            const auto& [ta, tb] = texturedLines[i];
            if (pass == 0) {
                drawShadedLine(whole.target(), a, b, 0, h);
                drawTexturedLine(whole.target(), map.data(), ta, tb, 0, h);
                continue;
            }
            for (auto [lo, hi] : {std::pair{0, 13}, std::pair{13, 14}, std::pair{14, h}}) {
                drawShadedLine(parts.target(), a, b, lo, hi);
            }
            for (auto [lo, hi] : {std::pair{0, 13}, std::pair{13, 14}, std::pair{14, h}}) {
                drawTexturedLine(parts.target(), map.data(), ta, tb, lo, hi);
            }
        }
    }
    EXPECT_TRUE(whole.frame == parts.frame);
    EXPECT_TRUE(whole.depth == parts.depth);
}

}  // namespace
}  // namespace vx
