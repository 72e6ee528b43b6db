// "Ray shdows" as the panel drives it: one ray-cast frame under its banner, the draw mode kept,
// no new frames while it is on, the motion-blur fade instead of the clear.
#include <gtest/gtest.h>

#include <vector>

#include "app/app.h"
#include "app/commands.h"
#include "app/window_proc.h"
#include "app/workbench.h"
#include "panel/banner.h"
#include "panel/text_reader.h"
#include "platform/headless/headless_platform.h"
#include "render/frame.h"

namespace vx {
namespace {

// A platform that keeps the last progress banner presented (a banner-sized image at (5, 5)).
class BannerPlatform : public HeadlessPlatform {
public:
    using HeadlessPlatform::HeadlessPlatform;
    // Passes every image on to the base class, so clientImage() still shows what was presented.
    // Banner-sized images at (5, 5) are also copied, which lets a test read the text after later
    // presents have covered it.
    void present(const uint32_t* pixels, int width, int height, int x, int y) override {
        if (x == 5 && y == 5 && width == kBannerWidth && height == kBannerHeight)
            banner.assign(pixels, pixels + size_t(width) * size_t(height));
        HeadlessPlatform::present(pixels, width, height, x, y);
    }
    std::vector<uint32_t> banner;
};

class RayShadowFrameTest : public ::testing::Test {
protected:
    WorkbenchPtr startHeart() {
        AppOptions o;
        o.builtin = BuiltinObject::Heart;
        o.renderWidth = 320;
        o.renderHeight = 240;
        o.threads = 3;
        int code = -1;
        return startWorkbench(platform, o, &code);
    }
    // Advances the button to its next state and runs its command before returning, so a test can
    // check the frame buffer right after the call. The id must belong to an existing button,
    // because the result of findButton is dereferenced unchecked.
    static void press(Workbench& bench, uint16_t id) {
        advanceButton(bench.buttons, *findButton(bench.buttons, id));
        runPendingCommand(bench);
    }
    // Returns a copy, so a frame taken earlier can be compared with the buffer after more passes.
    static std::vector<uint32_t> frame(const Workbench& b) {
        return {b.buffers.frame.data(), b.buffers.frame.data() + size_t(b.geometry.renderWidth) * b.geometry.renderHeight};
    }
    BannerPlatform platform{ScreenSize{1366, 768}};
};

TEST_F(RayShadowFrameTest, OneFrameTheModeKeptAndNoNewFramesWhileOn) {
    WorkbenchPtr bench = startHeart();
    ASSERT_TRUE(bench);
    Workbench& b = *bench;
    const int mode = drawMode(b.buttons);
    press(b, kRayShadows);
    EXPECT_EQ(buttonState(b.buttons, kRayShadows), 1);
    EXPECT_EQ(drawMode(b.buttons), mode);
    const std::vector<uint32_t> shadows = frame(b);
    // Counts non-black pixels out of 320 x 240 = 76800. Without this check, two empty frames would
    // also pass the equality test below.
    size_t lit = 0;
    for (uint32_t p : shadows) lit += p != 0;
    EXPECT_GT(lit, 1000u);
    int code = 0;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(runFramePass(b, platform, &code));  // the object keeps turning
    EXPECT_EQ(frame(b), shadows);
    EXPECT_EQ(test::readText(platform.clientImage().data(), platform.clientWidth(), 10, 10, 18), "Ray casted shadows");

    press(b, kRayShadows);  // off: frames again
    ASSERT_TRUE(runFramePass(b, platform, &code));
    EXPECT_NE(frame(b), shadows);
}

TEST_F(RayShadowFrameTest, TheFrameIsDrawnUnderItsProgressBanner) {
    WorkbenchPtr bench = startHeart();
    ASSERT_TRUE(bench);
    // Drops any banner kept from startup, so the size check below passes only if the press
    // presented one.
    platform.banner.clear();
    press(*bench, kRayShadows);
    ASSERT_EQ(platform.banner.size(), size_t(kBannerWidth) * kBannerHeight);
    EXPECT_EQ(test::readText(platform.banner.data(), kBannerWidth, 5, 5, 33), "Calculating ray casted shadows ..");
}

TEST_F(RayShadowFrameTest, WithMotionBlurTheFrameFadesInsteadOfClearing) {
    WorkbenchPtr bench = startHeart();
    Workbench& b = *bench;
    const int w = b.geometry.renderWidth, h = b.geometry.renderHeight;
    setButtonState(b.buttons, kMotionBlur, 0);
    for (int i = 0; i < w * h; ++i) b.buffers.frame[size_t(i)] = 0x00604020;
    // The reference is the same uniform colour faded once by fadeFrame, so the expected value
    // follows the fade's own arithmetic.
    std::vector<uint32_t> faded(size_t(w * h), 0x00604020);
    fadeFrame(faded.data(), w, h);
    press(b, kRayShadows);
    // The corner is far from the heart: only the fade reaches it.
    EXPECT_EQ(b.buffers.frame[size_t(20 * w + 8)], faded[size_t(20 * w + 8)]);
    // A faded pixel of 0 would look the same as a cleared one, and the comparison above would
    // prove nothing.
    EXPECT_NE(faded[size_t(20 * w + 8)], 0u);

    setButtonState(b.buttons, kMotionBlur, 1);
    // Shadows are still on from the earlier press, so this one turns them off and the next draws a
    // new shadow frame, now with button state 1, which clears the corner to 0.
    press(b, kRayShadows);
    press(b, kRayShadows);
    EXPECT_EQ(b.buffers.frame[size_t(20 * w + 8)], 0u);
}

}  // namespace
}  // namespace vx
