#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/vec.h"
#include "shading/textures.h"

namespace vx {
namespace {

Light makeLight(Float3 direction, const uint16_t (&diffuse)[3], const uint16_t (&ambient)[3],
                const uint16_t (&specular)[3], uint16_t shininess = 5) {
    Light l{};
    l.direction = direction;
    for (int k = 0; k < 3; ++k) {
        l.diffuse[k] = diffuse[k];
        l.ambient[k] = ambient[k];
        l.specular[k] = specular[k];
    }
    l.shininess = shininess;
    return l;
}

// Light 0 of the start-up table.
Light defaultLight0(Float3 direction) { return makeLight(direction, {51, 71, 11}, {15, 99, 17}, {255, 255, 5}); }

uint32_t at(const Block<uint32_t>& map, int c, int r) { return map[size_t(r) * 512 + c]; }

TEST(LightColour, RuleAndRoundingHalfToEven) {
    const struct {
        long double t;
        Light light;
        uint32_t want[3];
    } cases[] = {
        // Fully lit: (S + D + A) * S / (A + S + D) = S.
        {1.0L, defaultLight0({}), {255, 255, 5}},
        {0.5L, defaultLight0({}), {33, 81, 3}},
        // Unlit: A * S / (A + S + D), here 11.9, 59.4, 2.6.
        {0.0L, defaultLight0({}), {12, 59, 3}},
        // Exact halves 0.5, 1.5 and 2.5 round to the even neighbour.
        {0.0L, makeLight({}, {0, 0, 0}, {1, 3, 5}, {1, 3, 5}), {0, 2, 2}},
        // Power 8 unless shininess is 255 (power 64): 0.9^8 * 255 = 109.8, 0.9^64 * 255 = 0.3.
        {0.9L, makeLight({}, {0, 0, 0}, {0, 0, 0}, {255, 255, 255}, 5), {110, 110, 110}},
        {0.9L, makeLight({}, {0, 0, 0}, {0, 0, 0}, {255, 255, 255}, 255), {0, 0, 0}},
        // A channel with all three words 0 has the range 0..0 instead of 0/0.
        {1.0L, makeLight({}, {0, 9, 0}, {0, 9, 0}, {0, 9, 0}), {0, 9, 0}},
    };
    for (const auto& c : cases) {
        const LightColour got = lightColour(c.t, c.light);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(got.channel[k], c.want[k]) << "t " << double(c.t) << " channel " << k;
    }
}

class LightMaps : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(allocateTextures(textures)); }
    // Lights 1 and 2 black and aimed off the environment map, so that they add nothing.
    void onlyLight0(const Light& light) {
        state.lights[0] = light;
        state.lights[1] = makeLight({4.0f, 4.0f, 1.0f}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0});
        state.lights[2] = makeLight({-4.0f, -4.0f, 1.0f}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0});
    }
    // The start-up normalisation; the packed records need a copy to pass by reference.
    void normalizeDirections() {
        for (Light& l : state.lights) {
            Float3 d = l.direction;
            normalize3(d);
            l.direction = d;
        }
    }
    Textures textures;
    LightState state;
};

TEST_F(LightMaps, EnvironmentMapOfOneCentredLight) {
    onlyLight0(defaultLight0({0.0f, 0.0f, -1.0f}));
    buildEnvironmentMap(textures, state);
    const auto& map = textures.environmentMap;
    EXPECT_EQ(at(map, 256, 256), 0xFF05FFFFu);  // t = 1: the specular words
    EXPECT_EQ(at(map, 268, 256), 0xFF05FFFFu);  // d = 12 is still inside the flat top (t clamped to 1)
    EXPECT_EQ(at(map, 269, 256), 0xFF05FBFAu);  // d = 13: t = 243 * 1.05 / 256
    EXPECT_EQ(at(map, 256, 0), 0xFF033B0Cu);    // d = 256: t = 0
    // Outside the disc but inside the 513 x 513 square the light keeps its t = 0 colour.
    EXPECT_EQ(at(map, 0, 0), 0xFF033B0Cu);
    EXPECT_EQ(at(map, 511, 511), 0xFF033B0Cu);
}

TEST_F(LightMaps, EnvironmentMapSquareEndsAtOffset256) {
    // Centre at column 256 + 64, row 256 - 128; the square spans columns 64..576 and rows 0..384.
    onlyLight0(defaultLight0({0.25f, -0.5f, -1.0f}));
    buildEnvironmentMap(textures, state);
    const auto& map = textures.environmentMap;
    EXPECT_EQ(at(map, 320, 128), 0xFF05FFFFu);
    EXPECT_EQ(at(map, 64, 128), 0xFF033B0Cu);
    EXPECT_EQ(at(map, 63, 128), 0xFF000000u);
    EXPECT_EQ(at(map, 320, 384), 0xFF033B0Cu);
    EXPECT_EQ(at(map, 320, 385), 0xFF000000u);
}

TEST_F(LightMaps, EnvironmentOffsetsRoundHalfToEven) {
    // A centre half a texel right of 256: a = round(X - 0.5). With ties to even, X = 13 gives 12
    // (inside the flat top) and X = -12 gives -12, while X = -13 gives -14 and X = 14 gives 14.
    onlyLight0(defaultLight0({1.0f / 512.0f, 0.0f, -1.0f}));
    buildEnvironmentMap(textures, state);
    const auto& map = textures.environmentMap;
    EXPECT_EQ(at(map, 256 + 13, 256), 0xFF05FFFFu);
    EXPECT_EQ(at(map, 256 - 12, 256), 0xFF05FFFFu);
    EXPECT_NE(at(map, 256 - 13, 256), 0xFF05FFFFu);
    EXPECT_NE(at(map, 256 + 14, 256), 0xFF05FFFFu);
}

TEST_F(LightMaps, EnvironmentMapOfTheStartUpLights) {
    normalizeDirections();
    buildEnvironmentMap(textures, state);
    // Channel-wise maximum of (255, 255, 5), (2, 57, 2) and (18, 27, 55).
    EXPECT_EQ(at(textures.environmentMap, 256, 256), 0xFF37FFFFu);
    for (uint32_t i = 0; i < kMapTexels; ++i) ASSERT_EQ(textures.environmentMap[i] >> 24, 0xFFu) << i;
}

TEST_F(LightMaps, LightSphereMapOfOneFrontLight) {
    onlyLight0(defaultLight0({0.0f, 0.0f, -1.0f}));
    buildLightSphereMap(textures, state);
    const auto& map = textures.lightSphereMap;
    EXPECT_EQ(at(map, 256, 256), 0u);          // N . direction is exactly 1: no contribution
    EXPECT_EQ(at(map, 384, 256), 0x0004916Fu);  // t = sqrt(0.75)
    EXPECT_EQ(at(map, 0, 256), 0u);            // on the rim t = 0
    EXPECT_EQ(at(map, 0, 0), 0u);              // mirrored outside the disc: |2 - 1| gives z = -1 again
}

TEST_F(LightMaps, LightSphereMapOnlyLitWhereTheDotIsPositive) {
    onlyLight0(defaultLight0({1.0f, 0.0f, 0.0f}));
    buildLightSphereMap(textures, state);
    for (int r : {0, 200, 256, 511}) {
        for (int c = 0; c <= 256; ++c) ASSERT_EQ(at(textures.lightSphereMap, c, r), 0u) << c << "," << r;
        EXPECT_NE(at(textures.lightSphereMap, 300, r), 0u) << r;
    }
}

TEST_F(LightMaps, LightSphereMapOfTheStartUpLightsHasTopByteZero) {
    normalizeDirections();
    buildLightSphereMap(textures, state);
    bool lit = false;
    for (uint32_t i = 0; i < kMapTexels; ++i) {
        ASSERT_EQ(textures.lightSphereMap[i] >> 24, 0u) << i;
        lit = lit || textures.lightSphereMap[i] != 0;
    }
    EXPECT_TRUE(lit);
}

TEST_F(LightMaps, LightWithoutDirectionAddsNothing) {
    // A random light can come out as (0, 0, 0), which normalises to NaN in every component.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    onlyLight0(defaultLight0({nan, nan, nan}));
    buildEnvironmentMap(textures, state);
    buildLightSphereMap(textures, state);
    for (uint32_t i = 0; i < kMapTexels; ++i) {
        ASSERT_EQ(textures.environmentMap[i], 0xFF000000u) << i;
        ASSERT_EQ(textures.lightSphereMap[i], 0u) << i;
    }
}

TEST_F(LightMaps, ChannelsAboveAByteSaturate) {
    // The words are 16 bits; a specular word above 255 must not spill into the next channel.
    onlyLight0(makeLight({0.0f, 0.0f, -1.0f}, {0, 0, 0}, {0, 0, 0}, {1000, 0, 0}));
    buildEnvironmentMap(textures, state);
    EXPECT_EQ(at(textures.environmentMap, 256, 256), 0xFF0000FFu);
}

}  // namespace
}  // namespace vx
