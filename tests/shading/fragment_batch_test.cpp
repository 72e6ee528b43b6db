#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <string>
#include <vector>

#include "shading/both_paths.h"
#include "shading/transparency.h"

namespace vx {
namespace {

// Three lights with random directions and colours, fourth components included.
void randomLights(std::mt19937& rng, PreparedLight* lights) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f), colour(0.0f, 300.0f);
    for (int i = 0; i < 3; ++i) {
        PreparedLight& l = lights[i];
        l.direction = {unit(rng), unit(rng), unit(rng), 0};
        l.diffuse = {colour(rng), colour(rng), colour(rng), colour(rng) / 50};
        l.ambient = {colour(rng) / 4, colour(rng) / 4, colour(rng) / 4, colour(rng) / 50};
        l.specular = {colour(rng), colour(rng), colour(rng), colour(rng) / 50};
    }
}

std::vector<uint32_t> randomTexture(std::mt19937& rng) {
    std::vector<uint32_t> texture(512 * 512);
    for (uint32_t& t : texture) t = rng();
    return texture;
}

// The batched, four-lane path must leave every pixel and depth exactly as the plain per-pixel path,
// on random overlapping triangles in random clips, with random lights (fourth components included),
// random textures and now and then a zero normal.
TEST(FragmentBatch, SameImageAsThePlainPath) {
    const int w = 64, h = 48;
    for (PerPixelMode mode :
         {PerPixelMode::Phong, PerPixelMode::PhongTextured, PerPixelMode::Glass, PerPixelMode::GlassTextured}) {
        SCOPED_TRACE(int(mode));
        std::mt19937 rng(100 + int(mode));
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f), colour(0.0f, 300.0f), depth(0.0f, 40.0f);
        std::uniform_int_distribution<int> xs(-30, w + 30), ys(-30, h + 30), tc(0, 512);
        PreparedLight lights[3];
        randomLights(rng, lights);
        const std::vector<uint32_t> texture = randomTexture(rng);
        std::vector<uint32_t> frameA(size_t(w) * h), depthA(size_t(w) * h);
        const bool glass = mode == PerPixelMode::Glass || mode == PerPixelMode::GlassTextured;
        for (size_t i = 0; i < frameA.size(); ++i) {
            frameA[i] = glass ? rng() & 0x3F3F3F3F : 0;
            depthA[i] = std::bit_cast<uint32_t>(glass ? depth(rng) : 60000.1015625f);
        }
        std::vector<uint32_t> frameB = frameA, depthB = depthA;
        const RasterTarget plain{frameA.data(), depthA.data(), w, h}, fast{frameB.data(), depthB.data(), w, h};
        FragmentBatch batch{};
        batch.to = {fast, lights, texture.data(), kPhongSurfaceColour, mode};
        for (int t = 0; t < 400; ++t) {
            const int qx = int(rng() % 3), qy = int(rng() % 3);  // whole image, or a half in x and y
            const FloatClip clip{qy == 2 ? h / 2 : 0, qy == 1 ? h / 2 : h, qx == 2 ? w / 2 : 0, qx == 1 ? w / 2 : w};
            PhongTexturedCorner c[3];
            for (PhongTexturedCorner& k : c) {
                const bool zero = rng() % 50 == 0;
                k = phongTexturedCorner(packCorner(int16_t(xs(rng)), int16_t(ys(rng))), depth(rng), zero ? 0 : unit(rng),
                                        zero ? 0 : unit(rng), zero ? 0 : unit(rng), uint16_t(tc(rng)), uint16_t(tc(rng)));
            }
            test::drawOnBothPaths(mode, plain, batch, lights, texture.data(), c, clip);
        }
        flushFragments(batch);
        EXPECT_EQ(frameB, frameA);
        EXPECT_EQ(depthB, depthA);
        int lit = 0;
        for (uint32_t p : frameA) lit += (p & 0x00FFFFFF) != 0;
        EXPECT_GT(lit, w * h / 2);
    }
}

// The transparency layers through the batch against transparentLayer added pixel by pixel: random
// lights, texels and normals (some zero), coordinates past the map's edges, the ranks' weights and
// weights past 1 that reach the 65535 limit, nearest or not, and pixels found several times.
TEST(FragmentBatch, TransparentLayersAsThePlainLayer) {
    const int w = 16, h = 8;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f), colour(0.0f, 300.0f), coord(-4.0f, 516.0f),
        heavy(0.0f, 1.6f);
    const float rankWeights[] = {0.8f, 0.5f, 0.3f, 0.2f, 0.1f, 1.0f, 0.9f, 0.7f, 0.6f, 0.4f};
    PreparedLight lights[3];
    randomLights(rng, lights);
    const std::vector<uint32_t> texture = randomTexture(rng);
    std::vector<uint32_t> plain(size_t(w) * h);
    for (uint32_t& p : plain) p = rng() & 0x1F1F1F1F;
    std::vector<uint32_t> fast = plain;
    FragmentBatch batch{};
    batch.to = {RasterTarget{fast.data(), nullptr, w, h}, lights, texture.data(), 0, PerPixelMode::Transparent};
    for (int i = 0; i < 1000; ++i) {  // past the batch's capacity, and a last group of fewer than four
        const uint32_t offset = uint32_t(rng() % plain.size());
        const bool zero = rng() % 20 == 0, nearest = rng() % 3 == 0;
        const float v[6] = {0.0f, zero ? 0.0f : unit(rng), zero ? 0.0f : unit(rng), zero ? 0.0f : unit(rng), coord(rng),
                            coord(rng)};
        const float weight = rng() % 4 == 0 ? heavy(rng) : rankWeights[rng() % 10];
        plain[offset] = addSaturatedBytes(plain[offset],
                                          transparentLayer(lights, texture.data(), v[1], v[2], v[3], v[4], v[5], nearest, weight));
        pushTransparentFragment(batch, offset, v, weight, nearest);
    }
    flushFragments(batch);
    EXPECT_EQ(fast, plain);
}

}  // namespace
}  // namespace vx
