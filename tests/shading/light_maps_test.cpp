#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "base/vec.h"
#include "shading/textures.h"

namespace vx {
namespace {

// Three threads: an odd count, so the row chunks do not split evenly.
WorkerPool& testPool() {
    static WorkerPool pool(3);
    return pool;
}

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
    buildEnvironmentMap(textures, state, testPool());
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
    buildEnvironmentMap(textures, state, testPool());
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
    buildEnvironmentMap(textures, state, testPool());
    const auto& map = textures.environmentMap;
    EXPECT_EQ(at(map, 256 + 13, 256), 0xFF05FFFFu);
    EXPECT_EQ(at(map, 256 - 12, 256), 0xFF05FFFFu);
    EXPECT_NE(at(map, 256 - 13, 256), 0xFF05FFFFu);
    EXPECT_NE(at(map, 256 + 14, 256), 0xFF05FFFFu);
}

TEST_F(LightMaps, EnvironmentMapOfTheStartUpLights) {
    normalizeDirections();
    buildEnvironmentMap(textures, state, testPool());
    // Channel-wise maximum of (255, 255, 5), (2, 57, 2) and (18, 27, 55).
    EXPECT_EQ(at(textures.environmentMap, 256, 256), 0xFF37FFFFu);
    for (uint32_t i = 0; i < kMapTexels; ++i) ASSERT_EQ(textures.environmentMap[i] >> 24, 0xFFu) << i;
}

TEST_F(LightMaps, LightSphereMapOfOneFrontLight) {
    onlyLight0(defaultLight0({0.0f, 0.0f, -1.0f}));
    buildLightSphereMap(textures, state, testPool());
    const auto& map = textures.lightSphereMap;
    EXPECT_EQ(at(map, 256, 256), 0u);          // N . direction is exactly 1: no contribution
    EXPECT_EQ(at(map, 384, 256), 0x0004916Fu);  // t = sqrt(0.75)
    EXPECT_EQ(at(map, 0, 256), 0u);            // on the rim t = 0
    EXPECT_EQ(at(map, 0, 0), 0u);              // mirrored outside the disc: |2 - 1| gives z = -1 again
}

TEST_F(LightMaps, LightSphereMapOnlyLitWhereTheDotIsPositive) {
    onlyLight0(defaultLight0({1.0f, 0.0f, 0.0f}));
    buildLightSphereMap(textures, state, testPool());
    for (int r : {0, 200, 256, 511}) {
        for (int c = 0; c <= 256; ++c) ASSERT_EQ(at(textures.lightSphereMap, c, r), 0u) << c << "," << r;
        EXPECT_NE(at(textures.lightSphereMap, 300, r), 0u) << r;
    }
}

TEST_F(LightMaps, LightSphereMapOfTheStartUpLightsHasTopByteZero) {
    normalizeDirections();
    buildLightSphereMap(textures, state, testPool());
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
    buildEnvironmentMap(textures, state, testPool());
    buildLightSphereMap(textures, state, testPool());
    for (uint32_t i = 0; i < kMapTexels; ++i) {
        ASSERT_EQ(textures.environmentMap[i], 0xFF000000u) << i;
        ASSERT_EQ(textures.lightSphereMap[i], 0u) << i;
    }
}

TEST_F(LightMaps, ChannelsAboveAByteSaturate) {
    // The words are 16 bits; a specular word above 255 must not spill into the next channel.
    onlyLight0(makeLight({0.0f, 0.0f, -1.0f}, {0, 0, 0}, {0, 0, 0}, {1000, 0, 0}));
    buildEnvironmentMap(textures, state, testPool());
    EXPECT_EQ(at(textures.environmentMap, 256, 256), 0xFF0000FFu);
}

// The builds as first written: a library rounding call per channel, every texel on one thread.
LightColour plainLightColour(long double t, const Light& light) {
    long double p = t * t;
    p *= p;
    p *= p;
    if (light.shininess == 255) {
        p *= p;
        p *= p;
        p *= p;
    }
    LightColour out{};
    for (int k = 0; k < 3; ++k) {
        const long double d = light.diffuse[k], a = light.ambient[k], s = light.specular[k];
        const long double weight = a + s + d;
        if (weight == 0) continue;
        out.channel[k] = static_cast<uint32_t>(std::nearbyintl((p * s + t * d + a) * s / weight));
    }
    return out;
}

uint32_t plainPack(const uint32_t sum[3]) {
    const auto byte = [](uint32_t c) { return c > 255 ? 255u : c; };
    return byte(sum[2]) << 16 | byte(sum[1]) << 8 | byte(sum[0]);
}

void plainMaximum(uint32_t sum[3], const LightColour& c) {
    for (int k = 0; k < 3; ++k) sum[k] = c.channel[k] > sum[k] ? c.channel[k] : sum[k];
}

std::vector<uint32_t> plainEnvironmentMap(const LightState& lights) {
    std::vector<uint32_t> out(kMapTexels);
    const long double factor = 1.05f;
    for (int r = 0; r < 512; ++r)
        for (int c = 0; c < 512; ++c) {
            uint32_t sum[3] = {0, 0, 0};
            for (const Light& light : lights.lights) {
                const long double a = std::nearbyintl((long double)(c - 256) - 256.0L * light.direction.x);
                const long double b = std::nearbyintl((long double)(r - 256) - 256.0L * light.direction.y);
                if (!(a >= -256 && a <= 256 && b >= -256 && b <= 256)) continue;
                const long double d = std::sqrt(a * a + b * b);
                long double t = (256.0L - d) * factor / 256.0L;
                t = t < 0 ? 0 : (t > 1 ? 1 : t);
                plainMaximum(sum, plainLightColour(t, light));
            }
            out[size_t(r) * 512 + c] = 0xFF000000u | plainPack(sum);
        }
    return out;
}

std::vector<uint32_t> plainLightSphereMap(const LightState& lights) {
    std::vector<uint32_t> out(kMapTexels);
    for (int r = 0; r < 512; ++r)
        for (int c = 0; c < 512; ++c) {
            const float x = float(c - 256) / 256.0f, y = float(r - 256) / 256.0f;
            const Float3 normal{x, y, -std::sqrt(std::fabs(x * x + y * y - 1.0f))};
            uint32_t sum[3] = {0, 0, 0};
            for (const Light& light : lights.lights) {
                const float t = dot3(normal, light.direction);
                if (t > 0.0f && t < 1.0f) plainMaximum(sum, plainLightColour(t, light));
            }
            out[size_t(r) * 512 + c] = plainPack(sum);
        }
    return out;
}

// Random lights as the "ran. light" button makes them, and wider ones: words up to 16 bits, centres
// off the map, the sharp highlight, directions not normalised.
LightState randomLights(std::mt19937& rng) {
    LightState state;
    std::uniform_real_distribution<float> offset(-1.3f, 1.3f);
    for (Light& l : state.lights) {
        Float3 d{offset(rng), offset(rng), -std::uniform_real_distribution<float>(0.0f, 2.0f)(rng)};
        if (rng() % 2) normalize3(d);
        l.direction = d;
        const uint32_t range = rng() % 3 == 0 ? 65536 : 256;
        for (int k = 0; k < 4; ++k) {
            l.diffuse[k] = uint16_t(rng() % range);
            l.ambient[k] = uint16_t(rng() % range);
            l.specular[k] = uint16_t(rng() % range);
        }
        l.shininess = rng() % 2 ? 255 : 5;
    }
    return state;
}

TEST(LightColourRounding, SameAsTheLibraryRoundingOnRandomInputs) {
    std::mt19937 rng(77);
    for (int i = 0; i < 20000; ++i) {
        const LightState lights = randomLights(rng);
        // Quarters and halves of small sums give exact ties; the rest is spread over [0, 1].
        const long double t = i % 4 == 0 ? (rng() % 1025) / 1024.0L : std::uniform_real_distribution<double>(0, 1)(rng);
        const Light& light = lights.lights[i % 3];
        const LightColour got = lightColour(t, light), want = plainLightColour(t, light);
        for (int k = 0; k < 3; ++k) ASSERT_EQ(got.channel[k], want.channel[k]) << "case " << i << " channel " << k;
    }
}

// Small words and dyadic t land exactly on ties and a hair from them, where the power-of-two
// rounding must give what the library rounding gives: every such case against the rule.
TEST(LightColourRounding, TiesOfSmallWordsAsTheRule) {
    int ties = 0;
    for (int shininess : {5, 255})
        for (int s = 0; s < 6; ++s)
            for (int d = 0; d < 6; ++d)
                for (int a = 0; a < 6; ++a)
                    for (int k = 0; k <= 64; ++k) {
                        Light light{};
                        light.shininess = uint16_t(shininess);
                        light.specular[0] = uint16_t(s);
                        light.diffuse[0] = uint16_t(d);
                        light.ambient[0] = uint16_t(a);
                        for (long double t : {k / 64.0L, k / 64.0L + 0x1p-40L}) {
                            const LightColour got = lightColour(t, light), want = plainLightColour(t, light);
                            ASSERT_EQ(got.channel[0], want.channel[0]) << s << " " << d << " " << a << " " << k;
                            const long double c = (light.shininess == 255 ? std::pow(t, 64.0L) : std::pow(t, 8.0L)) * s;
                            if (s + d + a > 0 && std::fabs(std::fmod((c + t * d + a) * s / (s + d + a), 1.0L) - 0.5L) < 1e-6L)
                                ++ties;
                        }
                    }
    EXPECT_GT(ties, 100);
}

TEST(LightMapsOnThePool, BitIdenticalToThePlainBuildForAnyThreadCount) {
    std::mt19937 rng(2024);
    LightState startUp;
    for (Light& l : startUp.lights) {
        Float3 d = l.direction;
        normalize3(d);
        l.direction = d;
    }
    const LightState cases[] = {startUp, randomLights(rng), randomLights(rng)};
    for (unsigned threads : {1u, 2u, 15u}) {
        WorkerPool pool(threads);
        for (size_t i = 0; i < std::size(cases); ++i) {
            if (threads != 2 && i == 0) continue;  // the start-up lights once suffice
            Textures textures;
            ASSERT_TRUE(allocateTextures(textures));
            buildEnvironmentMap(textures, cases[i], pool);
            buildLightSphereMap(textures, cases[i], pool);
            const std::vector<uint32_t> environment = plainEnvironmentMap(cases[i]);
            const std::vector<uint32_t> sphere = plainLightSphereMap(cases[i]);
            for (uint32_t t = 0; t < kMapTexels; ++t) {
                ASSERT_EQ(textures.environmentMap[t], environment[t]) << "threads " << threads << " case " << i << " texel " << t;
                ASSERT_EQ(textures.lightSphereMap[t], sphere[t]) << "threads " << threads << " case " << i << " texel " << t;
            }
        }
    }
}

}  // namespace
}  // namespace vx
