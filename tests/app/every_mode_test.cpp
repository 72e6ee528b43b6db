// Every draw mode through the workbench as vexlor-batch drives it (Space pressed N times, then a
// pass of the frame loop): each mode draws something, no two modes draw the same image, and no
// image depends on the number of threads.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/window_proc.h"
#include "app/workbench.h"
#include "platform/headless/headless_platform.h"
#include "support/workbench_input.h"

namespace vx {
namespace {

constexpr int kModes = 22;
constexpr int kStartMode = 18;  // the "dr. model" button's initial state

// The frame of each mode 0..21 (index = mode), the colour channels only (the top byte carries no
// meaning), for one object, render size and pool size. The rotation is stopped so that every mode
// sees the same view.
std::vector<std::vector<uint32_t>> framesOfEveryMode(BuiltinObject object, int w, int h, unsigned threads) {
    HeadlessPlatform platform{ScreenSize{1366, 768}};
    AppOptions options;
    options.builtin = object;
    options.renderWidth = w;
    options.renderHeight = h;
    options.threads = threads;
    int code = -1;
    WorkbenchPtr bench = startWorkbench(platform, options, &code);
    EXPECT_TRUE(bench);
    std::vector<std::vector<uint32_t>> frames(kModes);
    if (!bench) return frames;
    auto key = [&](uint32_t k) { test::sendKey(*bench, k); };
    key(0x7A);  // F11: rotation "stop"
    for (int n = 0; n < kModes; ++n) {
        if (n > 0) key(0x20);  // Space: the next draw mode
        EXPECT_TRUE(runFramePass(*bench, platform, &code));
        const int mode = (kStartMode + n) % kModes;
        std::vector<uint32_t>& f = frames[size_t(mode)];
        f.assign(bench->buffers.frame.data(), bench->buffers.frame.data() + size_t(w) * size_t(h));
        for (uint32_t& p : f) p &= 0x00FFFFFFu;
    }
    return frames;
}

TEST(EveryMode, SpaceNTimesDrawsEachModeAndNoTwoAlike) {
    const auto frames = framesOfEveryMode(BuiltinObject::Heart, 320, 200, 2);
    std::set<std::vector<uint32_t>> distinct;
    for (int mode = 0; mode < kModes; ++mode) {
        const std::vector<uint32_t>& f = frames[size_t(mode)];
        // The clear is black, white in the fur mode; the object must show on it.
        const uint32_t background = mode == 21 ? 0x00FFFFFFu : 0u;
        bool drawn = false;
        for (uint32_t p : f) drawn |= p != background;
        EXPECT_TRUE(drawn) << "mode " << mode;
        distinct.insert(f);
    }
    EXPECT_EQ(distinct.size(), size_t(kModes));
}

TEST(EveryMode, ImagesAreTheSameForAnyNumberOfThreads) {
    for (BuiltinObject object : {BuiltinObject::Heart, BuiltinObject::Teapot}) {
        const auto reference = framesOfEveryMode(object, 372, 245, 1);
        for (unsigned threads : {2u, 3u, 15u}) {
            const auto frames = framesOfEveryMode(object, 372, 245, threads);
            for (int mode = 0; mode < kModes; ++mode)
                EXPECT_TRUE(frames[size_t(mode)] == reference[size_t(mode)])
                    << "mode " << mode << ", " << threads << " threads, object " << int(object);
        }
    }
}

}  // namespace
}  // namespace vx
