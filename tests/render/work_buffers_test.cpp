/*
 * Checks the sizes, reuse and growth of the per-pixel work buffers. allocateWorkBuffers sets every
 * block up for a given area, workBuffersFit tells whether an area fits in what is held, and
 * ensureWorkBuffers reallocates only when it does not. Pointers and marker values written before a
 * call show whether a block was kept or replaced.
 */
#include <gtest/gtest.h>

#include "render/work_buffers.h"

namespace vx {
namespace {

TEST(WorkBuffersTest, SizesForTheStartUpScreen) {
    WorkBuffers b;
    ASSERT_TRUE(allocateWorkBuffers(b, 1488, 980));
    // n is the pixel count plus a slack of 65536 elements, here 1523776; the per-pixel blocks
    // scale with it, while the fur layers and pipe samples have fixed sizes.
    const size_t n = 1488 * 980 + 65536;
    EXPECT_EQ(b.frame.bytes(), 4 * n);
    EXPECT_EQ(b.depth.bytes(), 16 * n + 65535);
    EXPECT_EQ(b.pick.bytes(), 16 * n + 65535);
    EXPECT_EQ(b.shadowMask.bytes(), 16 * n + 65535);
    EXPECT_EQ(b.aux.bytes(), 4 * n);
    EXPECT_EQ(b.fragmentCounts.bytes(), n);
    EXPECT_EQ(b.areaHandleMask.bytes(), size_t(1488 * 980 / 4 + 200));
    EXPECT_EQ(b.furLayers.bytes(), 2365849u);
    EXPECT_EQ(b.pipeSamples.bytes(), 393216u);
    EXPECT_EQ(b.pipeSamples.capacity(), 32768u);
    EXPECT_EQ(b.width, 1488);
    EXPECT_EQ(b.height, 980);
    EXPECT_EQ(b.frame[4 * n / 4 - 1], 0u);  // zero-filled to the end of the slack
}

TEST(WorkBuffersTest, ASmallerOrEqualAreaKeepsTheBlocks) {
    WorkBuffers b;
    ASSERT_TRUE(allocateWorkBuffers(b, 100, 100));
    const uint32_t* frame = b.frame.data();
    b.pick[5] = 77;
    // Fit goes by area, not by side: 40 x 200 is taller than the allocated 100 x 100 but needs
    // 8000 pixels of 10000. The recorded width and height stay those of the allocation, since they
    // describe the capacity.
    for (auto [w, h] : {std::pair{100, 100}, std::pair{40, 200}, std::pair{8, 340}}) {
        ASSERT_TRUE(ensureWorkBuffers(b, w, h));
        EXPECT_EQ(b.frame.data(), frame);
        EXPECT_EQ(b.width, 100);
        EXPECT_EQ(b.height, 100);
    }
    EXPECT_EQ(b.pick[5], 77u);
}

TEST(WorkBuffersTest, ALargerAreaGrowsEveryPixelBufferAndKeepsTheFurLayers) {
    WorkBuffers b;
    ASSERT_TRUE(allocateWorkBuffers(b, 100, 100));
    b.furLayers[1000] = 9;
    const uint8_t* fur = b.furLayers.data();
    const Float3* pipe = b.pipeSamples.data();
    // 104 x 100 needs 10400 pixels where 10000 were allocated, so the pixel buffers must grow; the
    // fixed-size blocks keep both address and contents.
    EXPECT_FALSE(workBuffersFit(b, 104, 100));
    ASSERT_TRUE(ensureWorkBuffers(b, 104, 100));
    EXPECT_TRUE(workBuffersFit(b, 104, 100));
    const WorkBufferSizes s = workBufferSizes(104, 100);
    EXPECT_EQ(b.frame.bytes(), s.frame);
    EXPECT_EQ(b.depth.bytes(), s.depth);
    EXPECT_EQ(b.pick.bytes(), s.pick);
    EXPECT_EQ(b.shadowMask.bytes(), s.shadowMask);
    EXPECT_EQ(b.aux.bytes(), s.aux);
    EXPECT_EQ(b.fragmentCounts.bytes(), s.fragmentCounts);
    EXPECT_EQ(b.areaHandleMask.bytes(), s.areaHandleMask);
    EXPECT_EQ(b.width, 104);
    EXPECT_EQ(b.height, 100);
    EXPECT_EQ(b.furLayers.data(), fur);
    EXPECT_EQ(b.furLayers[1000], 9);
    EXPECT_EQ(b.pipeSamples.data(), pipe);
}

TEST(WorkBuffersTest, EnsureOnEmptyBuffersAllocatesAll) {
    WorkBuffers b;
    EXPECT_FALSE(workBuffersFit(b, 8, 340));
    ASSERT_TRUE(ensureWorkBuffers(b, 8, 340));
    EXPECT_FALSE(b.furLayers.empty());
    EXPECT_FALSE(b.pipeSamples.empty());
    EXPECT_TRUE(workBuffersFit(b, 8, 340));
}

}  // namespace
}  // namespace vx
