#include "model/child_process.h"

#include <gtest/gtest.h>

#include "base/worker_pool.h"
#include "model/mesh_formats.h"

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

// An import's child is forked from a program whose pool threads exist. Were one still starting at the
// fork, the child could find a lock (the sanitizers' allocator's) held by a thread it does not have,
// and hang until it is killed: a good file would then read as a bad one.
TEST(ChildProcess, AnImportRightAfterAPoolIsMadeReadsTheFile) {
    const std::string ply = "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                            "property float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n"
                            "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
    for (int round = 0; round < 40; ++round) {
        WorkerPool pool(16);
        std::optional<ObjectGeometry> g =
            importMeshFile(reinterpret_cast<const uint8_t*>(ply.data()), ply.size(), ".ply");
        ASSERT_TRUE(g) << round;
        EXPECT_EQ(g->faces.size(), 1u);
    }
}

}  // namespace
}  // namespace vx
