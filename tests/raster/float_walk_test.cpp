#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "raster/float_attribute_walk.h"

namespace vx {
namespace {

constexpr int N = 3;  // depth and two more attributes: enough to see every one of them travel
using Corner = FloatAttributeCorner<N>;

Corner corner(int x, int y, float a = 0, float b = 0, float c = 0) {
    return {packCorner(int16_t(x), int16_t(y)), {a, b, c}};
}

// What a walk left on a w x h grid: which pixels it visited and the attributes each one got.
struct Grid {
    int w, h;
    std::vector<int> visits;
    std::vector<float> values;
    Grid(int width, int height) : w(width), h(height), visits(size_t(width) * height), values(size_t(width) * height * N) {}
    void visit(int32_t x, int32_t y, const float* v) {
        ASSERT_TRUE(x >= 0 && x < w && y >= 0 && y < h) << x << "," << y;
        const size_t p = size_t(y) * w + x;
        ++visits[p];
        for (int i = 0; i < N; ++i) values[p * N + i] = v[i];
    }
    std::vector<std::string> coverage() const {
        std::vector<std::string> rows;
        for (int y = 0; y < h; ++y) {
            std::string r;
            for (int x = 0; x < w; ++x) r += visits[size_t(y) * w + x] ? '#' : '.';
            rows.push_back(r);
        }
        return rows;
    }
    const float* at(int x, int y) const { return &values[(size_t(y) * w + x) * N]; }
};

// The walk, its span setup and its pixel loop, as the rasterizers use them.
void walk(Grid& g, Corner a, Corner b, Corner c, const FloatClip& clip) {
    walkFloatAttributeTriangle(a, b, c, clip,
                               [&](int32_t y, const FloatAttributeSpanEnd<N>& e1, const FloatAttributeSpanEnd<N>& e2) {
                                   FloatSpan<N> span;
                                   if (!setupFloatSpan(y, e1, e2, clip, span)) return;
                                   forEachSpanPixel(span, [&](int32_t x, const float* v) { g.visit(x, y, v); });
                               });
}

FloatClip whole(const Grid& g) { return {0, g.h, 0, g.w}; }

// ---- the plain walk, step by step: every row from y0 on, every span set up ----

struct PlainEdge {
    int32_t x;
    float v[N];
};

void plainSpan(Grid& g, int32_t y, PlainEdge a, PlainEdge b, const FloatClip& clip) {
    int32_t xa = a.x >> 10, xb = b.x >> 10;
    if (y < clip.yMin || y >= clip.yMax || xa == xb) return;
    if (xa > xb) {
        std::swap(xa, xb);
        std::swap(a, b);
    }
    if (xa >= clip.xMax || xb <= clip.xMin) return;
    float v[N], s[N];
    for (int i = 0; i < N; ++i) {
        s[i] = (b.v[i] - a.v[i]) / float(xb - xa);
        v[i] = a.v[i];
    }
    if (xa < clip.xMin) {
        for (int i = 0; i < N; ++i) v[i] = v[i] + s[i] * float(clip.xMin - xa);
        xa = clip.xMin;
    }
    if (xb >= clip.xMax) xb = clip.xMax;
    for (int32_t x = xa; x < xb; ++x) {
        g.visit(x, y, v);
        for (int i = 0; i < N; ++i) v[i] = v[i] + s[i];
    }
}

void plainWalk(Grid& g, Corner c0, Corner c1, Corner c2, const FloatClip& clip) {
    Corner c[3] = {c0, c1, c2};
    auto y = [&](int k) { return int32_t(int16_t(uint16_t(c[k].position))); };
    auto x = [&](int k) { return int32_t(int16_t(uint16_t(c[k].position >> 16))); };
    for (;;) {
        if (y(0) > y(1)) std::swap(c[0], c[1]);
        if (y(1) > y(2)) std::swap(c[1], c[2]);
        else break;
    }
    // Skipped only when the rows y0 .. y2 - 1 or the columns min x .. max x - 1 miss the clip.
    const int32_t xlo = std::min({x(0), x(1), x(2)}), xhi = std::max({x(0), x(1), x(2)});
    if (y(2) <= clip.yMin || y(0) >= clip.yMax || xhi <= clip.xMin || xlo >= clip.xMax) return;
    auto slopes = [&](int p, int q) {
        PlainEdge s{};
        const int32_t dy = y(q) - y(p);
        if (dy == 0) return s;
        s.x = ((x(q) - x(p)) * 1024) / dy;
        for (int i = 0; i < N; ++i) s.v[i] = (c[q].value[i] - c[p].value[i]) / float(dy);
        return s;
    };
    auto start = [&](int k) {
        PlainEdge e{x(k) * 1024, {}};
        for (int i = 0; i < N; ++i) e.v[i] = c[k].value[i];
        return e;
    };
    auto step = [](PlainEdge& e, const PlainEdge& s) {
        e.x += s.x;
        for (int i = 0; i < N; ++i) e.v[i] = e.v[i] + s.v[i];
    };
    const PlainEdge s02 = slopes(0, 2), s01 = slopes(0, 1), s12 = slopes(1, 2);
    PlainEdge a = start(0), b = start(0);
    for (int32_t row = y(0); row < y(1); ++row) {
        plainSpan(g, row, a, b, clip);
        step(a, s02);
        step(b, s01);
    }
    b = start(1);
    for (int32_t row = y(1); row < y(2); ++row) {
        plainSpan(g, row, a, b, clip);
        step(a, s02);
        step(b, s12);
    }
}

// ---- exact pixels of small triangles ----

struct CoverageCase {
    const char* name;
    int w, h;
    Corner a, b, c;
    FloatClip clip;  // yMax 0: the whole grid
    std::vector<std::string> expected;
};

TEST(FloatWalkCoverage, SmallTrianglesAndClips) {
    const std::vector<CoverageCase> cases = {
        // Upper half empty (corners 0 and 1 share row 1); the last row (6) is never drawn.
        {"flat top", 8, 7, corner(0, 1), corner(6, 1), corner(0, 7), {},
         {"........", "######..", "#####...", "####....", "###.....", "##......", "#......."}},
        // Lower half empty: the bottom edge lies on row y2, which is not drawn.
        {"flat bottom", 9, 6, corner(4, 1), corner(0, 5), corner(8, 5), {},
         {".........", ".........", "...##....", "..####...", ".######..", "........."}},
        // Both halves; the edges' 22.10 x positions are floored, so row 0 (both at x 1) is empty and
        // the long edge moves right by 409 / 1024 per row.
        {"both halves", 8, 6, corner(1, 0), corner(7, 2), corner(3, 5), {},
         {"........", ".###....", ".######.", "..###...", "..##....", "........"}},
        // All corners on one row: nothing.
        {"one row", 8, 4, corner(0, 2), corner(7, 2), corner(3, 2), {}, {"........", "........", "........", "........"}},
        // A quadrant's window: columns 4..7, rows 2..5; spans that start left of it start at 4, spans
        // reaching past it stop at 7, rows outside it are not drawn.
        {"quadrant", 10, 7, corner(0, 0), corner(16, 0), corner(0, 7), {2, 6, 4, 8},
         {"..........", "..........", "....####..", "....####..", "....##....", "..........", ".........."}},
        // A span ending exactly at xMax draws up to xMax - 1.
        {"ends on the window", 10, 4, corner(2, 0), corner(8, 0), corner(2, 4), {0, 4, 2, 8},
         {"..######..", "..####....", "..###.....", "..#......."}},
    };
    for (const CoverageCase& c : cases) {
        SCOPED_TRACE(c.name);
        Grid g(c.w, c.h);
        const FloatClip clip = c.clip.yMax == 0 ? whole(g) : c.clip;
        walk(g, c.a, c.b, c.c, clip);
        EXPECT_EQ(g.coverage(), c.expected);
        Grid plain(c.w, c.h);
        plainWalk(plain, c.a, c.b, c.c, clip);
        EXPECT_EQ(plain.coverage(), c.expected);
    }
}

TEST(FloatWalkCoverage, QuadrantsTileALargeTriangleWithItsCornersOutside) {
    // Every corner is off the 64 x 48 image, on different sides, and no corner lies in any quadrant's
    // rows and columns at once; each quadrant still draws its part, and together they draw each pixel
    // of the triangle once.
    const Corner a = corner(-40, -30), b = corner(120, 10), c = corner(20, 90);
    Grid g(64, 48);
    for (int q = 0; q < 4; ++q) {
        const bool right = q & 1, lower = q >= 2;
        const FloatClip clip{lower ? 24 : 0, lower ? 48 : 24, right ? 32 : 0, right ? 64 : 32};
        Grid part(64, 48);
        walk(part, a, b, c, clip);
        int drawn = 0;
        for (int y = clip.yMin; y < clip.yMax; ++y)
            for (int x = clip.xMin; x < clip.xMax; ++x) drawn += part.visits[size_t(y) * 64 + x];
        EXPECT_GT(drawn, 0) << "quadrant " << q;
        walk(g, a, b, c, clip);
    }
    Grid once(64, 48);
    walk(once, a, b, c, whole(once));
    EXPECT_EQ(g.coverage(), once.coverage());
    for (int v : g.visits) EXPECT_LE(v, 1);
    EXPECT_EQ(g.visits[24 * 64 + 32], 1);  // the image centre, where the four quadrants meet
}

TEST(FloatWalkCoverage, TrianglesBesideTheWindowAreSkipped) {
    struct Case {
        const char* name;
        Corner a, b, c;
        bool drawn;
    };
    const FloatClip clip{10, 20, 10, 20};
    for (const Case& c : {Case{"rows end on yMin", corner(10, 0), corner(19, 0), corner(15, 10), false},
                          Case{"rows start on yMax", corner(10, 20), corner(19, 20), corner(15, 30), false},
                          Case{"columns end on xMin", corner(0, 10), corner(10, 15), corner(0, 19), false},
                          Case{"columns start on xMax", corner(20, 10), corner(30, 15), corner(20, 19), false},
                          Case{"one row in", corner(10, 0), corner(19, 0), corner(15, 11), true},
                          Case{"covers it, corners far out", corner(-500, -500), corner(600, 15), corner(-500, 600), true}}) {
        SCOPED_TRACE(c.name);
        Grid g(32, 32);
        walk(g, c.a, c.b, c.c, clip);
        int inside = 0;
        for (int v : g.visits) inside += v;
        EXPECT_EQ(inside > 0, c.drawn);
        EXPECT_EQ(cornersMissClip(c.a.position, c.b.position, c.c.position, clip), !c.drawn);
    }
}

// ---- attributes ----

TEST(FloatWalkAttributes, TravelWithTheirCornerThroughTheSort) {
    // Given bottom-first, the walk still starts at the top corner with its own values.
    Grid g(8, 8);
    walk(g, corner(0, 6, 60, 6, -6), corner(6, 0, 10, 1, -1), corner(0, 0, 0, 0, 0), whole(g));
    EXPECT_EQ(g.at(0, 0)[0], 0.0f);
    // Row 0 runs from corner (0, 0) to corner (6, 0): per-pixel slope 10 / 6 in depth.
    EXPECT_EQ(g.at(1, 0)[0], 10.0f / 6.0f);
    // Down the left edge, from corner (0, 0) to corner (0, 6), depth grows by 60 / 6 per row.
    EXPECT_EQ(g.at(0, 3)[0], ((10.0f + 10.0f) + 10.0f));
    EXPECT_EQ(g.at(0, 3)[2], -3.0f);
}

TEST(FloatWalkAttributes, SpanClippedOnTheLeftAdvancesByOneMultiplication) {
    FloatAttributeSpanEnd<N> left{-5, {1.0f, 0.3f, -7.0f}}, right{10, {4.0f, 2.2f, 5.0f}};
    FloatSpan<N> span;
    ASSERT_TRUE(setupFloatSpan(3, right, left, FloatClip{0, 8, 0, 8}, span));  // ends given right first
    EXPECT_EQ(span.x0, 0);
    EXPECT_EQ(span.x1, 8);
    for (int i = 0; i < N; ++i) {
        const float slope = (right.value[i] - left.value[i]) / 15.0f;
        EXPECT_EQ(span.slope[i], slope);
        EXPECT_EQ(span.value[i], left.value[i] + slope * 5.0f);
    }
    // Returns false for rows outside the clip, equal ends, and spans beside the clip.
    EXPECT_FALSE(setupFloatSpan(8, left, right, FloatClip{0, 8, 0, 8}, span));
    EXPECT_FALSE(setupFloatSpan(-1, left, right, FloatClip{0, 8, 0, 8}, span));
    EXPECT_FALSE(setupFloatSpan(2, left, left, FloatClip{0, 8, 0, 8}, span));
    EXPECT_FALSE(setupFloatSpan(2, left, right, FloatClip{0, 8, 10, 16}, span));
    EXPECT_FALSE(setupFloatSpan(2, left, right, FloatClip{0, 8, -20, -5}, span));
}

TEST(FloatWalkAttributes, PixelsStepByAdditionEvenWhereNothingIsWritten) {
    FloatSpan<1> span{0, 2, 6, {0.1f}, {0.7f}};
    std::vector<float> seen;
    forEachSpanPixel(span, [&](int32_t, const float* v) { seen.push_back(v[0]); });
    float expect = 0.1f;
    ASSERT_EQ(seen.size(), 4u);
    for (float s : seen) {
        EXPECT_EQ(s, expect);
        expect += 0.7f;
    }
}

// The walk skips span calls above the window, stops at its last row, rejects triangles early and
// leaves unread slopes out; on random triangles, many far outside, many tiny, and every quadrant it
// must visit the pixels the plain walk visits, with bit-identical attributes.
TEST(FloatWalkAttributes, SameAsThePlainWalkOnRandomTriangles) {
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int> near(-40, 140), far(-3000, 3000);
    std::uniform_real_distribution<float> value(-500.0f, 500.0f);
    const int w = 96, h = 64;
    int drawnTriangles = 0;
    for (int t = 0; t < 3000; ++t) {
        Corner c[3];
        for (Corner& k : c) {
            const bool wide = rng() % 8 == 0;
            k = corner(wide ? far(rng) : near(rng), wide ? far(rng) : near(rng) * 2 / 3, value(rng), value(rng),
                       value(rng));
        }
        if (t % 3 == 0) {  // a triangle of a pixel or two, as in a dense mesh
            const int x = near(rng), y = near(rng) * 2 / 3;
            for (Corner& k : c) k.position = packCorner(int16_t(x + int(rng() % 3)), int16_t(y + int(rng() % 3)));
        }
        if (t % 10 == 0) c[1].position = packCorner(int16_t(cornerX(c[1].position)), int16_t(cornerY(c[0].position)));
        for (int q = 0; q < 5; ++q) {
            const bool right = q & 1, lower = q >= 2;
            const FloatClip clip = q == 4 ? FloatClip{0, h, 0, w}
                                          : FloatClip{lower ? h / 2 : 0, lower ? h : h / 2, right ? w / 2 : 0, right ? w : w / 2};
            Grid fast(w, h), plain(w, h);
            walk(fast, c[0], c[1], c[2], clip);
            plainWalk(plain, c[0], c[1], c[2], clip);
            ASSERT_EQ(fast.visits, plain.visits) << "triangle " << t << " clip " << q;
            ASSERT_EQ(std::memcmp(fast.values.data(), plain.values.data(), fast.values.size() * sizeof(float)), 0)
                << "triangle " << t << " clip " << q;
            int visited = 0;
            for (int v : fast.visits) visited += v;
            drawnTriangles += visited;
            // The corners-only test says exactly whether the walk draws anything here.
            ASSERT_EQ(triangleHasPixels(c[0].position, c[1].position, c[2].position, clip), visited > 0)
                << "triangle " << t << " clip " << q;
        }
    }
    EXPECT_GT(drawnTriangles, 10000);
}

}  // namespace
}  // namespace vx
