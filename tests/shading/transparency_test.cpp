// Weighted transparency and depth peeling: the depth cells and runs, the rank weights for two and
// eleven layers, the bounded runs against runs of every depth, and the colour a surface adds.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>
#include <vector>

#include "shading/transparency.h"

namespace vx {
namespace {

constexpr float kFar = kFarLayerDepth;

TEST(WeightedTransparency, CellsKeepTheFourNearestInOrder) {
    float cell[4] = {kFar, kFar, kFar, kFar};
    for (float z : {50.0f, 10.0f, 30.0f, 70.0f, 20.0f, 90.0f}) insertLayerDepth(cell, z);
    EXPECT_EQ(cell[0], 10.0f);
    EXPECT_EQ(cell[1], 20.0f);
    EXPECT_EQ(cell[2], 30.0f);
    EXPECT_EQ(cell[3], 50.0f);
    // An equal depth goes after the ones it equals: -0 after +0 keeps +0 in front.
    float ties[4] = {kFar, kFar, kFar, kFar};
    insertLayerDepth(ties, 0.0f);
    insertLayerDepth(ties, -0.0f);
    EXPECT_FALSE(std::signbit(ties[0]));
    EXPECT_TRUE(std::signbit(ties[1]));
}

TEST(WeightedTransparency, WeightsForTwoAndElevenLayers) {
    bool nearest = false;
    float two[4] = {kFar, kFar, kFar, kFar};
    insertLayerDepth(two, 50.0f);
    insertLayerDepth(two, 10.0f);
    EXPECT_EQ(layerWeight(two, 10.0f, nearest), 0.8f);
    EXPECT_TRUE(nearest);
    EXPECT_EQ(layerWeight(two, 50.0f, nearest), 0.5f);
    EXPECT_FALSE(nearest);
    // Eleven surfaces 10 apart: the first four ranks, then 0.1 for all beyond the fourth layer.
    float eleven[4] = {kFar, kFar, kFar, kFar};
    for (int i = 10; i >= 0; --i) insertLayerDepth(eleven, 10.0f * float(i));
    const float want[11] = {0.8f, 0.5f, 0.3f, 0.2f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f};
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(layerWeight(eleven, 10.0f * float(i), nearest), want[i]) << i;
        EXPECT_EQ(nearest, i == 0) << i;
    }
    // Depths closer than 1.1 match both entries: the last row of the table, no highlight.
    float close[4] = {kFar, kFar, kFar, kFar};
    insertLayerDepth(close, 10.0f);
    insertLayerDepth(close, 10.5f);
    EXPECT_EQ(layerWeight(close, 10.0f, nearest), 0.1f);
    EXPECT_FALSE(nearest);
}

// The plain run of every depth over a pixel, sized by its count.
struct FullRun {
    std::vector<float> d;
    explicit FullRun(uint32_t count) : d(count, kFar) {}
    void insert(float z) {
        for (size_t k = 0; k < d.size(); ++k)
            if (z < d[k]) {
                for (size_t i = d.size() - 1; i > k; --i) d[i] = d[i - 1];
                d[k] = z;
                return;
            }
    }
    bool weight(float z, float& w, bool& nearest) const {
        uint32_t k = 0;
        const uint32_t c = uint32_t(d.size());
        for (;;) {
            if (d[k] <= z + 1.1f && d[k] > z - 1.1f) break;
            if (++k == 10) return false;
            if (k == c) break;
        }
        nearest = k == 0;
        w = float(int32_t(10 - k)) * 0.1f;
        return true;
    }
};

// One pixel's run in a one-pixel image, filled through the triangle walk as the frame fills it.
struct OnePixelRun {
    std::vector<float> store;
    uint64_t rowStart[2] = {0, 0};
    uint32_t offset[4] = {0, 0, 0, 0};
    uint8_t counts[4] = {0, 0, 0, 0};
    FragmentRuns runs;
    explicit OnePixelRun(uint32_t count) : store(std::min(count, kPeeledLayers), kFar) {
        counts[3] = uint8_t(count);  // pixel (1, 1) of a 2 x 2 image
        runs = {store.data(), rowStart, offset, counts, 2, 2};
    }
    // A triangle covering pixel (1, 1) only, at depth z.
    void insert(float z) {
        const FloatCorner a{packCorner(1, 1), z}, b{packCorner(2, 1), z}, c{packCorner(1, 2), z};
        insertFragmentsTriangle(runs, a, b, c, {0, 2, 0, 2});
    }
};

TEST(DepthPeeling, WeightsForTwoAndElevenLayers) {
    float w = 0;
    bool nearest = false;
    OnePixelRun two(2);
    two.insert(50.0f);
    two.insert(10.0f);
    ASSERT_TRUE(peeledWeight(two.store.data(), 2, 10.0f, w, nearest));
    EXPECT_EQ(w, 1.0f);
    EXPECT_TRUE(nearest);
    ASSERT_TRUE(peeledWeight(two.store.data(), 2, 50.0f, w, nearest));
    EXPECT_EQ(w, 9.0f * 0.1f) << "(10 - 1) times the float 0.1";
    EXPECT_FALSE(nearest);
    // Eleven surfaces: the ten nearest drawn 1.0 .. 0.1, the eleventh dropped; ten floats kept.
    OnePixelRun eleven(11);
    EXPECT_EQ(eleven.store.size(), 10u);
    for (int i : {5, 0, 10, 3, 7, 1, 9, 2, 8, 4, 6}) eleven.insert(10.0f * float(i));
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(peeledWeight(eleven.store.data(), 11, 10.0f * float(i), w, nearest)) << i;
        EXPECT_EQ(w, float(10 - i) * 0.1f) << i;
        EXPECT_EQ(nearest, i == 0);
    }
    EXPECT_FALSE(peeledWeight(eleven.store.data(), 11, 100.0f, w, nearest));
    EXPECT_FALSE(peeledWeight(eleven.store.data(), 0, 10.0f, w, nearest)) << "no count: dropped";
}

TEST(DepthPeeling, TenNearestGiveTheRanksOfEveryDepth) {
    std::mt19937 rng(9);
    for (int trial = 0; trial < 2000; ++trial) {
        const uint32_t count = 1 + rng() % 40;
        // Depths on a coarse grid tie and lie within 1.1 of each other now and then; some surfaces
        // of the count never arrive, as when the walks disagree at an edge.
        std::vector<float> depths;
        for (uint32_t i = 0; i < count; ++i)
            if (rng() % 8 != 0) {
                const float z = float(int(rng() % 60)) * 0.7f;
                depths.push_back(z == 0.0f && rng() % 2 ? -0.0f : z);
            }
        FullRun full(count);
        OnePixelRun bounded(count);
        for (float z : depths) {
            full.insert(z);
            bounded.insert(z);
        }
        for (float z : depths) {
            float wf = -1, wb = -1;
            bool nf = false, nb = false;
            const bool df = full.weight(z, wf, nf), db = peeledWeight(bounded.store.data(), count, z, wb, nb);
            ASSERT_EQ(df, db) << trial;
            if (df) {
                ASSERT_EQ(wf, wb) << trial;
                ASSERT_EQ(nf, nb) << trial;
            }
        }
    }
}

TEST(DepthPeeling, CountsSaturateAndSpansReachTheWidth) {
    std::vector<uint8_t> counts(8 * 4, 0);
    counts[size_t(2) * 8 + 3] = 254;
    // A triangle starting left of the image: its spans start at column 0 and still reach column 7.
    const FloatCorner a{packCorner(-4, 1), 0}, b{packCorner(20, 1), 0}, c{packCorner(-4, 4), 0};
    for (int i = 0; i < 2; ++i) countFragmentsTriangleRows(counts.data(), 8, 4, a, b, c, 0, 4);
    EXPECT_EQ(counts[size_t(2) * 8 + 3], 255);
    EXPECT_EQ(counts[size_t(1) * 8 + 7], 2);
    EXPECT_EQ(counts[size_t(1) * 8 + 0], 2);
    EXPECT_EQ(counts[3], 0) << "row 0 is never counted";
}

PreparedLight frontLight() {
    PreparedLight l{};
    l.direction = {0, 0, -1, 0};
    l.diffuse = {100, 100, 100, 0};
    l.ambient = {10, 20, 30, 0};
    l.specular = {50, 50, 50, 0};
    return l;
}

TEST(Transparency, LayerColourHighlightOnlyOnTheNearest) {
    const std::vector<uint32_t> white(512 * 512, 0xFFFFFFFFu);
    const PreparedLight lights[3] = {frontLight(), PreparedLight{}, PreparedLight{}};
    // Facing the light: d = 1. Nearest: 50 + 100 + ambient; behind: 100 + ambient; times 255, w 1.
    const uint32_t front = transparentLayer(lights, white.data(), 0, 0, -1, 3, 3, true, 1.0f);
    const uint32_t back = transparentLayer(lights, white.data(), 0, 0, -1, 3, 3, false, 1.0f);
    EXPECT_EQ(front & 0xFF, uint32_t(std::nearbyint(160.0f * 255.0f)) >> 8);
    EXPECT_EQ(back & 0xFF, uint32_t(std::nearbyint(110.0f * 255.0f)) >> 8);
    EXPECT_EQ((back >> 16) & 0xFF, uint32_t(std::nearbyint(130.0f * 255.0f)) >> 8);
    // Weight 0.5 halves it.
    EXPECT_EQ(transparentLayer(lights, white.data(), 0, 0, -1, 3, 3, false, 0.5f) & 0xFF,
              uint32_t(std::nearbyint(110.0f * 255.0f * 0.5f)) >> 8);
}

TEST(Transparency, ZeroNormalTakesOnlyTheAmbient) {
    // n = 0 normalises to NaN: the light term counts as 0, so only the ambient colour is left,
    // and nothing undefined is converted.
    const std::vector<uint32_t> white(512 * 512, 0xFFFFFFFFu);
    const PreparedLight lights[3] = {frontLight(), PreparedLight{}, PreparedLight{}};
    for (bool nearest : {false, true}) {
        const uint32_t c = transparentLayer(lights, white.data(), 0, 0, 0, 3, 3, nearest, 1.0f);
        EXPECT_EQ(c & 0xFF, uint32_t(std::nearbyint(10.0f * 255.0f)) >> 8);
        EXPECT_EQ((c >> 8) & 0xFF, uint32_t(std::nearbyint(20.0f * 255.0f)) >> 8);
        EXPECT_EQ((c >> 16) & 0xFF, uint32_t(std::nearbyint(30.0f * 255.0f)) >> 8);
    }
}

TEST(Transparency, RowZeroIsNeverShadedAndLayersAddWithSaturation) {
    const std::vector<uint32_t> white(512 * 512, 0xFFFFFFFFu);
    const PreparedLight lights[3] = {frontLight(), PreparedLight{}, PreparedLight{}};
    const int w = 8, h = 4;
    std::vector<uint32_t> frame(size_t(w) * h, 0);
    std::vector<float> cells(size_t(w) * h * 4, kFar);
    auto corner = [](int x, int y) { return phongTexturedCorner(packCorner(int16_t(x), int16_t(y)), 5, 0, 0, -1, 3, 3); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) insertLayerDepth(&cells[(size_t(y) * w + x) * 4], 5.0f);
    for (int i = 0; i < 3; ++i)
        drawWeightedTriangle(frame.data(), cells.data(), w, h, lights, white.data(), corner(0, 0), corner(16, 0),
                             corner(0, 16), {0, h, 0, w});
    for (int x = 0; x < w; ++x) EXPECT_EQ(frame[size_t(x)], 0u) << x;
    // Three times 0.8 of (160, 160, 160) * 255 >> 8 = 127 each: saturated at 255.
    EXPECT_EQ(frame[size_t(1) * w + 1] & 0xFF, 255u);
}

}  // namespace
}  // namespace vx
