// The per-pixel modes fed what a far zoom or a damaged mesh gives them: corners over the whole 16-bit
// range, depths and normals that are huge, infinite or NaN, texture coordinates up to 65535. Nothing
// may be written outside the image, and the batched path must still match the plain one.
#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <random>
#include <vector>

#include "shading/both_paths.h"

namespace vx {
namespace {

constexpr size_t kGuard = 64;
constexpr uint32_t kGuardValue = 0xDEADBEEF;

float oddValue(std::mt19937& rng, float range) {
    constexpr float kSpecial[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(), 3.0e38f, -3.0e38f, 0.0f, -0.0f};
    if (rng() % 5 == 0) return kSpecial[rng() % std::size(kSpecial)];
    return std::uniform_real_distribution<float>(-range, range)(rng);
}

int16_t oddCoordinate(std::mt19937& rng) {
    switch (rng() % 4) {
        case 0: return rng() % 2 ? int16_t(32767) : int16_t(-32768);
        case 1: return int16_t(int(rng() % 100) - 30);
        default: return int16_t(uint16_t(rng()));
    }
}

bool guardsHold(const std::vector<uint32_t>& v, size_t pixels) {
    for (size_t i = 0; i < kGuard; ++i)
        if (v[i] != kGuardValue || v[kGuard + pixels + i] != kGuardValue) return false;
    return true;
}

TEST(ExtremeInputs, PerPixelModesStayInsideAndTheBatchMatches) {
    const int w = 40, h = 30;
    const size_t pixels = size_t(w) * h;
    for (PerPixelMode mode :
         {PerPixelMode::Phong, PerPixelMode::PhongTextured, PerPixelMode::Glass, PerPixelMode::GlassTextured}) {
        SCOPED_TRACE(int(mode));
        std::mt19937 rng(900 + int(mode));
        PreparedLight lights[3];
        for (PreparedLight& l : lights) {
            l.direction = {0.3f, -0.4f, -0.8f, 0};
            l.diffuse = {40, 80, 120, 3};
            l.ambient = {5, 6, 7, 1};
            l.specular = {200, 100, 50, 2};
        }
        std::vector<uint32_t> texture(512 * 512);
        for (uint32_t& t : texture) t = rng();
        std::vector<uint32_t> frameA(pixels + 2 * kGuard, kGuardValue), depthA(pixels + 2 * kGuard, kGuardValue);
        for (size_t i = 0; i < pixels; ++i) {
            frameA[kGuard + i] = 0;
            depthA[kGuard + i] = std::bit_cast<uint32_t>(60000.1015625f);
        }
        std::vector<uint32_t> frameB = frameA, depthB = depthA;
        const RasterTarget plain{frameA.data() + kGuard, depthA.data() + kGuard, w, h};
        const RasterTarget fast{frameB.data() + kGuard, depthB.data() + kGuard, w, h};
        FragmentBatch batch{};
        batch.to = {fast, lights, texture.data(), kPhongSurfaceColour, mode};
        for (int t = 0; t < 150; ++t) {
            // Clips that reach past the image too: the rasterizers limit them to it.
            const FloatClip clip{int32_t(rng() % 20) - 5, int32_t(rng() % 40), int32_t(rng() % 30) - 5,
                                 int32_t(rng() % 60)};
            PhongTexturedCorner c[3];
            for (PhongTexturedCorner& k : c)
                k = phongTexturedCorner(packCorner(oddCoordinate(rng), oddCoordinate(rng)), oddValue(rng, 70000.0f),
                                        oddValue(rng, 2.0f), oddValue(rng, 2.0f), oddValue(rng, 2.0f),
                                        uint16_t(rng()), uint16_t(rng()));
            test::drawOnBothPaths(mode, plain, batch, lights, texture.data(), c, clip);
        }
        flushFragments(batch);
        EXPECT_TRUE(guardsHold(frameA, pixels));
        EXPECT_TRUE(guardsHold(depthA, pixels));
        EXPECT_EQ(frameB, frameA);
        EXPECT_EQ(depthB, depthA);
    }
}

}  // namespace
}  // namespace vx
