#include "model/child_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace vx {
namespace {

TEST(ChildProcess, BringsBackTheBytesOfWorkThatEnds) {
    std::optional<ChildOutput> out = runInChild(
        [](std::vector<uint8_t>& bytes) {
            bytes.resize(300000);  // more than a pipe holds at once
            for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
            return true;
        },
        10);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->size(), 300000u);
    for (size_t i = 0; i < out->size(); i += 997) EXPECT_EQ(out->data()[i], uint8_t(i * 7));
    out = runInChild([](std::vector<uint8_t>&) { return true; }, 10);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->size(), 0u);
}

// A failure, a throw, a killed child and a child that never ends all give nothing, and the caller
// goes on.
TEST(ChildProcess, FailuresCrashesAndHangsGiveNothing) {
    const std::function<bool(std::vector<uint8_t>&)> works[] = {
        [](std::vector<uint8_t>& b) { b.assign(10, 1); return false; },
        [](std::vector<uint8_t>&) -> bool { throw 1; },
        [](std::vector<uint8_t>& b) { b.assign(10, 1); std::raise(SIGKILL); return true; },
        [](std::vector<uint8_t>&) {
            volatile bool spin = true;
            while (spin) {
            }
            return true;
        },
    };
    for (const auto& work : works) EXPECT_FALSE(runInChild(work, 1));
}

}  // namespace
}  // namespace vx
