#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <string>
#include <vector>

#include "shading/both_paths.h"

namespace vx {
namespace {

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
        for (PreparedLight& l : lights) {
            l.direction = {unit(rng), unit(rng), unit(rng), 0};
            l.diffuse = {colour(rng), colour(rng), colour(rng), colour(rng) / 50};
            l.ambient = {colour(rng) / 4, colour(rng) / 4, colour(rng) / 4, colour(rng) / 50};
            l.specular = {colour(rng), colour(rng), colour(rng), colour(rng) / 50};
        }
        std::vector<uint32_t> texture(512 * 512);
        for (uint32_t& t : texture) t = rng();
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

}  // namespace
}  // namespace vx
