// Depth peeling's fragment store through the shading pass: a store that cannot be obtained is
// reported once while it keeps failing, and the frame stays cleared; a frame that covers no pixel
// obtains nothing and reports nothing. Under the sanitizers this also shows the store released once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/fill.h"
#include "render/shading_pass.h"
#include "render/strip_pass.h"
#include "render/transparency_pass.h"
#include "support/memory_limit.h"
#include "support/support.h"

namespace vx {
namespace {

struct CountingReporter final : Reporter {
    std::vector<std::string> failures;
    void showProgress(const char*) override {}
    void clearProgress() override {}
    void reportFailure(const char* text) override { failures.push_back(text); }
};

// Ten screen-filling layers of two faces each over a W x H render area.
struct PeelScene {
    int w, h;
    Mesh mesh;
    WorkBuffers buffers;
    std::vector<uint32_t> texture = std::vector<uint32_t>(512 * 512, 0xFFFFFFFFu);
    LightState lights;
    WorkerPool pool{2};
    ShadingScratch scratch;
    CountingReporter reporter;

    PeelScene(int width, int height, float offset = 0.0f) : w(width), h(height) {
        std::vector<Float3> corners;
        std::vector<Face> faces;
        for (uint32_t layer = 0; layer < 10; ++layer) {
            const float z = 10.0f * float(layer), x0 = -4 + offset, x1 = float(w) + 4 + offset;
            const uint32_t b = uint32_t(corners.size());
            for (Float3 p : {Float3{x0, -4, z}, Float3{x1, -4, z}, Float3{x0, float(h) + 4, z}, Float3{x1, float(h) + 4, z}})
                corners.push_back(p);
            faces.push_back({b, b + 1, b + 2});
            faces.push_back({b + 1, b + 3, b + 2});
        }
        mesh = test::makeMesh(std::vector<Float3>(corners.size(), Float3{0, 0, 0}), faces);
        SilentReporter silent;
        EXPECT_TRUE(allocateMeshArrays(mesh, AllocMode::SideOnly, silent));
        for (size_t i = 0; i < corners.size(); ++i) {
            mesh.viewVertices[i] = corners[i];
            mesh.viewVertexNormals[i] = {0, 0, -1};
        }
        EXPECT_TRUE(allocateWorkBuffers(buffers, w, h));
    }
    // One frame: cleared, then the pass. True when anything was drawn.
    bool frame() {
        fillBuffer(buffers.frame.data(), uint32_t(w * h), 0);
        ShadingInputs in;
        in.mesh = &mesh;
        in.buffers = &buffers;
        in.width = w;
        in.height = h;
        in.drawMode = 20;
        in.maps.texture = texture.data();
        in.lights = &lights;
        in.pool = &pool;
        in.scratch = &scratch;
        in.reporter = &reporter;
        runShadingPass(in);
        for (int i = 0; i < w * h; ++i)
            if (buffers.frame[size_t(i)] != 0) return true;
        return false;
    }
};

TEST(DepthPeelingStore, FailureIsReportedOnceAndTheFrameStaysCleared) {
    // Ten layers over 2048 x 1024 pixels: a store of 80 MB, against 32 MB of room.
    PeelScene scene(2048, 1024);
    EXPECT_TRUE(scene.frame());
    EXPECT_TRUE(scene.reporter.failures.empty());
    for (int round = 1; round <= 2; ++round) {
        {
            test::AddressSpaceLimit limit(rlim_t(32) << 20);
            ASSERT_TRUE(limit.active());
            EXPECT_FALSE(scene.frame());
            EXPECT_FALSE(scene.frame());
        }
        EXPECT_EQ(scene.reporter.failures.size(), size_t(round)) << "once per failure, not every frame";
        EXPECT_EQ(scene.reporter.failures.back(), "Memory fail.");
        EXPECT_TRUE(scene.frame()) << "a store is obtained again once there is room";
    }
}

TEST(DepthPeelingStore, NothingCoveredObtainsNothingAndShowsNothing) {
    PeelScene scene(64, 48, 5000.0f);  // every face right of the screen
    EXPECT_FALSE(scene.frame());
    EXPECT_FALSE(scene.frame());
    EXPECT_TRUE(scene.reporter.failures.empty());
}

}  // namespace
}  // namespace vx
