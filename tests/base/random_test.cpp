/*
 * Pins randomRange to known results and states, then checks its bounds and the length of its state
 * cycle, each test starting from a fresh RandomState.
 */
#include "base/random.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

TEST(RandomRange, KnownSequenceFromTheInitialState) {
    RandomState rng;
    ASSERT_EQ(rng.state, 0xF2A6);
    const struct {
        int16_t result;
        uint16_t state;
    } want[] = {{629, 0xD09D}, {346, 0xAC5C}, {61, 0x87D4}};
    // The results fit lo + state * (hi - lo) / 65536 with the new state: 0xD09D is 53405, 53405 *
    // 2000 / 65536 gives 1629, and 1629 - 1000 is 629.
    for (const auto& w : want) {
        EXPECT_EQ(randomRange(rng, -1000, 1000), w.result);
        EXPECT_EQ(rng.state, w.state);
    }
}

TEST(RandomRange, ByteRangeFromTheInitialState) {
    RandomState rng;
    // 208 is 0xD0, the high byte of the first new state, 0xD09D.
    EXPECT_EQ(randomRange(rng, 0, 256), 208);
}

TEST(RandomRange, StaysInsideSmallRanges) {
    RandomState rng;
    const struct {
        int16_t lo, hi;
    } ranges[] = {{0, 1}, {-1000, 1000}, {0, 256}, {-32768, -32000}, {100, 30000}, {5, 6}};
    for (const auto& r : ranges)
        for (int i = 0; i < 5000; ++i) {
            int16_t v = randomRange(rng, r.lo, r.hi);
            ASSERT_GE(v, r.lo);
            ASSERT_LT(v, r.hi);
        }
}

TEST(RandomRange, FullSixteenBitSpanWrapsToNegative) {
    // (0, 0xFFFF) as signed is (0, -1): the unsigned span covers all of 16 bits.
    RandomState rng;
    bool sawNegative = false, sawPositive = false;
    for (int i = 0; i < 1000; ++i) {
        int16_t v = randomRange(rng, 0, -1);
        sawNegative |= v < 0;
        sawPositive |= v > 0;
    }
    EXPECT_TRUE(sawNegative && sawPositive);
}

TEST(RandomRange, StateHasPeriod63331) {
    RandomState rng;
    const uint16_t start = rng.state;
    // The initial state lies on the cycle; step until it comes back.
    uint32_t steps = 0;
    // Sixteen bits hold at most 65536 states, so the limit of 70000 ends the loop only if the
    // start never comes back.
    do {
        randomRange(rng, 0, 1);
        ++steps;
    } while (rng.state != start && steps < 70000);
    EXPECT_EQ(steps, 63331u);
}

}  // namespace
}  // namespace vx
