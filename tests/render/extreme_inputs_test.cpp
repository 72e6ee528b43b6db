// The shading pass on a mesh as a far zoom or a damaged file leaves it: screen positions beyond the
// 16-bit range, infinite and NaN, normals of any length or NaN, texture coordinates of any value.
// Every mode must keep its writes inside the W x H image, and the fast paths must give the plain
// band workers' image.
#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/fill.h"
#include "render/band.h"
#include "render/shading_pass.h"
#include "support/support.h"

namespace vx {
namespace {

constexpr uint32_t kFixedFar = 0x13880000;
const uint32_t kFloatFar = std::bit_cast<uint32_t>(60000.1015625f);

float oddValue(std::mt19937& rng, float range) {
    constexpr float kSpecial[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(), 3.0e38f, -3.0e38f, 40000.0f, -40000.0f};
    if (rng() % 8 == 0) return kSpecial[rng() % std::size(kSpecial)];
    return std::uniform_real_distribution<float>(-range, range)(rng);
}

struct Rig {
    static constexpr int kW = 64, kH = 48;
    std::mt19937 rng{4242};
    Mesh mesh;
    WorkBuffers buffers;
    std::vector<uint32_t> texture = test::randomMap(rng), environment = test::randomMap(rng),
                          lightSphere = test::randomMap(rng);
    LightState lights;
    WorkerPool pool{3};

    Rig() {
        EXPECT_TRUE(allocateWorkBuffers(buffers, kW, kH));
        constexpr int kVertices = 120, kFaces = 300;
        std::vector<Float3> model(kVertices, Float3{0, 0, 0});
        std::vector<Face> faces;
        for (int f = 0; f < kFaces; ++f)
            faces.push_back({uint32_t(rng() % kVertices), uint32_t(rng() % kVertices), uint32_t(rng() % kVertices)});
        mesh = test::makeMesh(model, faces);
        SilentReporter reporter;
        EXPECT_TRUE(allocateMeshArrays(mesh, AllocMode::SideOnly, reporter));
        for (int i = 0; i < kVertices; ++i) {
            // Most corners near the image, the rest anywhere a float can put them.
            const float spread = rng() % 3 == 0 ? 70000.0f : 90.0f;
            mesh.viewVertices[i] = {oddValue(rng, spread) + kW / 2, oddValue(rng, spread) + kH / 2,
                                    oddValue(rng, 70000.0f)};
            mesh.viewVertexNormals[i] = {oddValue(rng, 1.5f), oddValue(rng, 1.5f), oddValue(rng, 1.5f)};
            mesh.texCoords[i] = {int16_t(uint16_t(rng())), int16_t(uint16_t(rng()))};
        }
        for (int f = 0; f < kFaces; ++f) mesh.viewFaceNormals[f] = {0, 0, oddValue(rng, 1.0f)};
        mesh.edgeCount = kVertices;
        for (int e = 0; e < kVertices; ++e) mesh.edges[e] = {uint32_t(e), uint32_t((e * 7 + 3) % kVertices)};
    }
    ShadingInputs inputs(int mode, bool culling) {
        ShadingInputs in;
        in.mesh = &mesh;
        in.buffers = &buffers;
        in.width = kW;
        in.height = kH;
        in.drawMode = mode;
        in.culling = culling;
        in.maps = {texture.data(), nullptr, environment.data(), lightSphere.data()};
        in.lights = &lights;
        in.pool = &pool;
        return in;
    }
    static size_t depthWords(int mode) { return (mode == 19 ? 4 : 1) * size_t(kW) * kH; }
    // The frame and depth after one pass, with the slack past the image included: it must stay as
    // the clear left it (0).
    std::vector<uint32_t> pass(int mode, bool culling, bool plain) {
        fillBuffer(buffers.frame.data(), uint32_t(buffers.frame.capacity()), 0);
        fillBuffer(buffers.depth.data(), uint32_t(buffers.depth.capacity()), 0);
        // Weighted transparency keeps four depths a pixel: its depth image is four times as long.
        fillBuffer(buffers.depth.data(), uint32_t(depthWords(mode)), mode == 10 || mode >= 13 ? kFloatFar : kFixedFar);
        const ShadingInputs in = inputs(mode, culling);
        if (plain)
            runShadingPassPlain(in);
        else
            runShadingPass(in);
        std::vector<uint32_t> out(buffers.frame.data(), buffers.frame.data() + buffers.frame.capacity());
        out.insert(out.end(), buffers.depth.data(), buffers.depth.data() + buffers.depth.capacity());
        return out;
    }
};

TEST(ExtremeInputs, EveryModeStaysInsideTheImageAndTheFastPathsAgree) {
    Rig rig;
    const size_t pixels = size_t(Rig::kW) * Rig::kH;
    for (int mode = 0; mode <= 21; ++mode) {
        for (bool culling : {false, true}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + (culling ? " culling" : ""));
            const std::vector<uint32_t> plain = rig.pass(mode, culling, true);
            const size_t frameWords = rig.buffers.frame.capacity();
            bool slackClear = true;
            for (size_t i = pixels; i < frameWords; ++i) slackClear &= plain[i] == 0;
            for (size_t i = frameWords + Rig::depthWords(mode); i < plain.size(); ++i) slackClear &= plain[i] == 0;
            EXPECT_TRUE(slackClear);
            EXPECT_EQ(rig.pass(mode, culling, false), plain);
        }
    }
}

}  // namespace
}  // namespace vx
