/*
 * Checks the line and rectangle drawing by inking zeroed canvases and reading the nonzero pixels
 * back as a set of coordinates. Fixed examples compare that set exactly and in both directions,
 * while further cases probe the accepted range of ends, a pitch wider than the clip, and very wide
 * images. Seeded random lines are held to general properties instead, row by row from the upper
 * end down. The rectangle tests build on the same pixel sets, since their expected outlines follow
 * the line rules for ends and margins.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "raster/line.h"

namespace vx {
namespace {

using Pixel = std::pair<int, int>;  // (x, y)
using PixelSet = std::set<Pixel>;

// Must be nonzero, because a pixel counts as drawn when it differs from the zero fill.
constexpr uint32_t kInk = 0x00ABCDEF;

struct Canvas {
    int pitch, width, height;
    std::vector<uint32_t> pixels;
    // One spare row below the image catches writes past the last row: they show up as pixels with
    // y == height. The pixel count uses the pitch member, so pitch has to stay declared before
    // pixels.
    Canvas(int w, int h, int p = 0) : pitch(p ? p : w), width(w), height(h), pixels(size_t(pitch) * (h + 1), 0) {}
    void line(int x1, int y1, int x2, int y2) { drawLine(pixels.data(), pitch, width, height, x1, y1, x2, y2, kInk); }
    PixelSet inked() const {
        PixelSet s;
        // Splitting the index by pitch, not width, makes stray ink in the row padding appear as x
        // >= width.
        for (size_t i = 0; i < pixels.size(); ++i)
            if (pixels[i] != 0) s.insert({int(i % pitch), int(i / pitch)});
        return s;
    }
};

// Both ends are included; xb < xa gives an empty set.
PixelSet run(int xa, int xb, int y) {
    PixelSet s;
    for (int x = xa; x <= xb; ++x) s.insert({x, y});
    return s;
}

PixelSet unite(std::initializer_list<PixelSet> parts) {
    PixelSet s;
    for (const PixelSet& p : parts) s.insert(p.begin(), p.end());
    return s;
}

struct LineCase {
    // Becomes part of the GoogleTest test name, so it must be unique and hold only letters, digits
    // or underscores.
    const char* name;
    int x1, y1, x2, y2;
    PixelSet expected;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class LineExamples : public testing::TestWithParam<LineCase> {};

TEST_P(LineExamples, DrawsExactlyThesePixelsInEitherDirection) {
    const LineCase& c = GetParam();
    // Separate canvases, so pixels missing in one direction cannot be filled in by the other.
    Canvas forward(40, 40), backward(40, 40);
    forward.line(c.x1, c.y1, c.x2, c.y2);
    backward.line(c.x2, c.y2, c.x1, c.y1);
    EXPECT_EQ(forward.inked(), c.expected);
    EXPECT_EQ(backward.inked(), c.expected);
}

// Runs leave out their right end, yet each row keeps at least one pixel. In "shallow", 20 columns
// over 3 rows put the run boundaries at 10, 16.67, 23.33 and 30, rounded to 10, 17, 23 and 30,
// hence 10..16, 17..22 and 23..29.
INSTANTIATE_TEST_SUITE_P(
    Examples, LineExamples,
    testing::Values(
        LineCase{"diagonal", 10, 10, 20, 20,
                 {{10, 10}, {11, 11}, {12, 12}, {13, 13}, {14, 14}, {15, 15}, {15, 16}, {16, 17}, {17, 18},
                  {18, 19}, {19, 20}}},
        LineCase{"horizontal", 10, 10, 20, 10, run(10, 19, 10)},
        LineCase{"vertical", 5, 5, 5, 8, {{5, 5}, {5, 6}, {5, 7}, {5, 8}}},
        LineCase{"shallow", 10, 10, 30, 12, unite({run(10, 16, 10), run(17, 22, 11), run(23, 29, 12)})},
        LineCase{"steep", 10, 10, 13, 20,
                 {{10, 10}, {10, 11}, {11, 12}, {11, 13}, {11, 14}, {11, 15}, {12, 16}, {12, 17}, {12, 18},
                  {12, 19}, {13, 20}}},
        LineCase{"point", 7, 7, 7, 7, {{7, 7}}},
        // Half a pixel per row: the bias of one half minus one unit rounds the midpoint down.
        LineCase{"halfStepRight", 10, 10, 11, 11, {{10, 10}, {10, 11}}},
        LineCase{"halfStepLeft", 11, 10, 10, 11, {{10, 10}, {10, 11}}}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

struct AcceptCase {
    int x1, y1, x2, y2;
    bool drawn;
};

TEST(DrawLine, AcceptsEndsOnlyWithinTheMargins) {
    // Clip 30 x 20: x must lie in 2..29 and y in 2..19.
    const AcceptCase cases[] = {
        {2, 2, 29, 19, true},   {1, 5, 10, 5, false},  {5, 5, 30, 5, false},  {5, 1, 5, 10, false},
        {5, 5, 5, 20, false},   {29, 19, 29, 19, true}, {-100000, 5, 5, 5, false},
        {5, 5, 5, 2147483647, false}, {10, 3, 1, 15, false},
    };
    // One bad end refuses the whole line; nothing is clipped to the valid part.
    for (const AcceptCase& c : cases) {
        Canvas canvas(30, 20);
        canvas.line(c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(!canvas.inked().empty(), c.drawn) << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2;
    }
}

TEST(DrawLine, UsesThePitchForRowsAndTheClipForAcceptance) {
    Canvas canvas(20, 20, 32);
    // Using the width as pitch would put (5, 6) at index 125, which reads back as (29, 3).
    canvas.line(5, 5, 5, 8);
    EXPECT_EQ(canvas.inked(), (PixelSet{{5, 5}, {5, 6}, {5, 7}, {5, 8}}));
    Canvas clipped(20, 20, 32);
    clipped.line(5, 5, 25, 5);  // inside the pitch but past the clip width
    EXPECT_TRUE(clipped.inked().empty());
}

// On images wider than 32767 pixels the 16.16 steps wrap; the runs must still stay inside their rows.
TEST(DrawLine, WrappedStepsOnVeryWideImagesStayInsideTheRows) {
    const int w = 70000, h = 6;
    // The last pair steps by just one column, but both of its ends already exceed 32767.
    for (const auto& [xa, xb] : {std::pair{2, w - 1}, std::pair{w - 1, 2}, std::pair{40000, 40001}}) {
        std::vector<uint32_t> pixels(size_t(w) * h, 0);
        drawLine(pixels.data(), w, w, h, xa, 2, xb, 4, kInk);
        for (size_t i = 0; i < pixels.size(); ++i)
            if (pixels[i]) {
                ASSERT_TRUE(i / w >= 2 && i / w <= 4) << "pixel " << i;
            }
    }
}

// Random lines: the first run starts at the upper end, every row between the ends has one gap-free run that meets the
// next, and nothing lies outside the ends' box.
TEST(DrawLine, RandomLinesAreConnectedRunsInsideTheirBox) {
    std::mt19937 rng(12345);
    const int w = 64, h = 48;
    // The ranges equal the accepted margins, so no random line is refused and an empty row is a
    // real gap.
    std::uniform_int_distribution<int> xs(2, w - 1), ys(2, h - 1);
    for (int i = 0; i < 2000; ++i) {
        const int x1 = xs(rng), x2 = xs(rng), y1 = ys(rng), y2 = ys(rng);
        Canvas canvas(w, h, 80);
        canvas.line(x1, y1, x2, y2);
        const PixelSet s = canvas.inked();
        const int top = std::min(y1, y2), bottom = std::max(y1, y2);
        const int topX = y1 <= y2 ? x1 : x2;
        // -1 marks "no row yet"; real columns start at 2.
        int prevLo = -1, prevHi = -1;
        for (int y = top; y <= bottom; ++y) {
            std::vector<int> row;
            for (const Pixel& p : s)
                if (p.second == y) row.push_back(p.first);
            ASSERT_FALSE(row.empty()) << "gap at row " << y << " in line " << i;
            // The set is ordered by x first, so the row's columns arrive ascending and front and
            // back are its extremes.
            const int lo = row.front(), hi = row.back();
            ASSERT_EQ(int(row.size()), hi - lo + 1) << "split run in line " << i;
            ASSERT_GE(lo, std::min(x1, x2));
            ASSERT_LE(hi, std::max(x1, x2));
            if (prevLo < 0) {
                // hi + 1 is allowed because a run omits its right end: the line from (11, 10) to
                // (10, 11) inks only x = 10 on its first row.
                ASSERT_TRUE(lo <= topX && topX <= hi + 1) << "first run misses the upper end, line " << i;
            } else {
                // Diagonal contact is enough: after a run 10..16 the next may start at 17, but not
                // at 18.
                ASSERT_TRUE(lo <= prevHi + 1 && hi >= prevLo - 1) << "runs do not meet, line " << i;
            }
            prevLo = lo;
            prevHi = hi;
        }
        for (const Pixel& p : s) ASSERT_TRUE(p.second >= top && p.second <= bottom);
    }
}

TEST(DrawRectangle, DrawsTheFourEdgesOfTheOutline) {
    Canvas canvas(40, 40);
    drawRectangle(canvas.pixels.data(), 40, 40, kInk, 5, 6, 12, 10);
    // Bottom and top edges stop short of x = 12; the right and left edges cover every row 6..10.
    PixelSet expected = unite({run(5, 11, 10), run(5, 11, 6)});
    for (int y = 6; y <= 10; ++y) expected.insert({12, y}), expected.insert({5, y});
    EXPECT_EQ(canvas.inked(), expected);
}

TEST(DrawRectangle, EdgesOutsideTheMarginAreDroppedOneByOne) {
    Canvas canvas(40, 40);
    // The top and bottom edges also have an end at x = 1, so only the right edge remains.
    drawRectangle(canvas.pixels.data(), 40, 40, kInk, 1, 6, 12, 10);  // left edge at x = 1 is refused
    PixelSet expected;
    for (int y = 6; y <= 10; ++y) expected.insert({12, y});
    EXPECT_EQ(canvas.inked(), expected);
}

}  // namespace
}  // namespace vx
