/*
 * Pins down the light table in its two forms: the packed lights with integer colours, and the
 * prepared float copy with positions beside it. One group of tests checks the starting values and
 * what normalizing changes. The other runs randomizeLights from known seeds, first against exact
 * numbers, then against ranges over many seeds, and last for repeatability. Each test builds its
 * own LightState, because both functions change the state in place, and randomizeLights also
 * advances the generator it is given.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "render/lights.h"

namespace vx {
namespace {

float length3(float x, float y, float z) { return std::sqrt(x * x + y * y + z * z); }

// Light is packed: its fields are read by value (unary plus) before gtest binds a reference to them.
TEST(LightsTest, DefaultsAreTheStartUpTable) {
    const LightState s;
    EXPECT_EQ(+s.lights[1].direction.x, -0.5f);
    EXPECT_EQ(+s.lights[0].diffuse[1], 71);
    EXPECT_EQ(+s.lights[2].ambient[0], 70);
    EXPECT_EQ(+s.lights[0].specular[2], 5);
    EXPECT_EQ(+s.lights[2].shininess, 5);
    EXPECT_EQ(s.prepared[0].specular.w, 1.0f);
    EXPECT_EQ(s.prepared[1].diffuse.x, 32.0f);
    EXPECT_EQ(s.prepared[2].ambient.y, 3.0f);
    EXPECT_EQ(s.positions[2].x, 1500.0f);
    EXPECT_EQ(s.positions[0].z, -215.0f);
    // Three 4-byte floats put the colours at byte 12. The 24 bytes up to 36 hold the 16-bit colour
    // words, so padding or a reordered field shows here.
    EXPECT_EQ(offsetof(Light, diffuse), 12u);
    EXPECT_EQ(offsetof(Light, shininess), 36u);
}

TEST(LightsTest, NormalizeLightsMakesTheDirectionsUnitAndLeavesColours) {
    LightState s;
    normalizeLights(s);
    // Lights 1 and 2 start with components 0.5, 0.5 and 1 in size: 0.25 + 0.25 + 1 = 1.5, so
    // scaling by 1 / sqrt(1.5) makes them unit length.
    const float k = 1.0f / std::sqrt(1.5f);
    EXPECT_EQ(+s.lights[0].direction.z, -1.0f);
    EXPECT_NEAR(+s.lights[1].direction.x, -0.5f * k, 1e-6);
    EXPECT_NEAR(+s.lights[2].direction.z, -k, 1e-6);
    EXPECT_NEAR(s.prepared[1].direction.y, -0.5f * k, 1e-6);
    EXPECT_NEAR(s.prepared[2].direction.x, 0.5f * k, 1e-6);
    for (const PreparedLight& p : s.prepared) EXPECT_EQ(p.direction.w, 0.0f);
    // The prepared 50 is not half of the packed 51 (51 >> 1 = 25), so recomputing the prepared
    // colours while normalizing would fail here.
    EXPECT_EQ(s.prepared[0].diffuse.x, 50.0f);
    EXPECT_EQ(+s.lights[0].diffuse[0], 51);
    EXPECT_EQ(s.positions[1].x, 815.0f);
}

TEST(LightsTest, RandomizeFromTheInitialSeed) {
    LightState s;
    RandomState rng;  // 0xF2A6
    randomizeLights(s, rng);
    // Light 0 draws x, y, z, then specular 0..3, diffuse 0..2, ambient 0..2.
    const Light& l = s.lights[0];
    const uint16_t specular[4] = {237, 233, 228, 254}, diffuse[3] = {177, 168, 133}, ambient[3] = {19, 98, 86};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(+l.specular[k], specular[k]) << k;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(+l.diffuse[k], diffuse[k]) << k;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(+l.ambient[k], ambient[k]) << k;
    // The raw draw has length about 1.279, so the stored x is about 0.6275 / 1.279 = 0.49.
    const float len = length3(0.6275f, 0.345f, -1.06f);
    EXPECT_NEAR(+l.direction.x, 0.6275f / len, 1e-6);
    EXPECT_NEAR(+l.direction.y, 0.345f / len, 1e-6);
    EXPECT_NEAR(+l.direction.z, -1.06f / len, 1e-6);
    EXPECT_EQ(+s.lights[1].specular[0], 243);
    EXPECT_EQ(+s.lights[2].ambient[2], 68);
    // Prepared colours: diffuse and ambient halved, specular as is, fourth lane 0.
    EXPECT_EQ(s.prepared[0].diffuse.x, 88.0f);
    // Halving is an integer shift: ambient 98 gives 49 exactly, while diffuse 177 above drops its
    // odd bit and gives 88.
    EXPECT_EQ(s.prepared[0].ambient.y, 49.0f);
    EXPECT_EQ(s.prepared[0].specular.z, 228.0f);
    EXPECT_EQ(s.prepared[0].specular.w, 0.0f);
}

TEST(LightsTest, RandomizeKeepsItsRangesForManySeeds) {
    // The counter is wider than the 16-bit seed, since a uint16_t could not reach 65536 and the
    // loop would not end. The step of 97 samples 676 seeds.
    for (uint32_t seed = 0; seed < 65536; seed += 97) {
        LightState s;
        // Marker values, read back after the call to show that randomizing leaves these fields
        // alone.
        s.lights[1].diffuse[3] = 1234;
        s.lights[1].shininess = 9;
        RandomState rng{static_cast<uint16_t>(seed)};
        randomizeLights(s, rng);
        for (int i = 0; i < 3; ++i) {
            const Light& l = s.lights[i];
            const PreparedLight& p = s.prepared[i];
            for (int k = 0; k < 4; ++k) {
                EXPECT_GE(+l.specular[k], 220);
                EXPECT_LT(+l.specular[k], 255);
            }
            for (int k = 0; k < 3; ++k) {
                EXPECT_GE(+l.diffuse[k], 100);
                // Each channel is bounded by the one before it: ambient < diffuse < specular, as
                // in 19 < 177 < 237 for light 0 from the initial seed.
                EXPECT_LT(+l.diffuse[k], +l.specular[k]);
                EXPECT_GE(+l.ambient[k], 1);
                EXPECT_LT(+l.ambient[k], +l.diffuse[k]);
            }
            EXPECT_NEAR(length3(l.direction.x, l.direction.y, l.direction.z), 1.0f, 1e-5);
            EXPECT_NEAR(length3(p.direction.x, p.direction.y, p.direction.z), 1.0f, 1e-5);
            // signbit also accepts -0.0, which a drawn z of zero becomes when its sign is forced;
            // a test for z < 0 would reject it.
            EXPECT_TRUE(std::signbit(p.direction.z));  // always turned towards the viewer
            EXPECT_EQ(p.direction.w, 0.0f);
            // Same direction up to the forced sign of z.
            EXPECT_NEAR(p.direction.x, +l.direction.x, 1e-6);
            EXPECT_NEAR(p.direction.z, -std::fabs(l.direction.z), 1e-6);
            EXPECT_EQ(p.diffuse.y, float(l.diffuse[1] >> 1));
            EXPECT_EQ(p.ambient.z, float(l.ambient[2] >> 1));
            EXPECT_EQ(p.specular.x, float(l.specular[0]));
            // The height follows the prepared direction: y = 0 gives -1500 and y = 0.5 gives
            // -2000.
            EXPECT_EQ(s.positions[i].y, -1000.0f * (p.direction.y + 0.5f) - 1000.0f);
            EXPECT_GE(s.positions[i].z, -1500.0f);  // z <= 0 puts the lights on the viewer's side
            EXPECT_LE(s.positions[i].z, -500.0f);
            EXPECT_EQ(s.positions[i].w, 0.0f);
        }
        EXPECT_EQ(+s.lights[1].diffuse[3], 1234);  // spare words and shininess stay
        EXPECT_EQ(+s.lights[1].shininess, 9);
    }
}

// The state holds padding between its arrays, so compare the arrays.
bool sameLights(const LightState& a, const LightState& b) {
    return std::memcmp(a.lights, b.lights, sizeof a.lights) == 0 &&
           std::memcmp(a.prepared, b.prepared, sizeof a.prepared) == 0 &&
           std::memcmp(a.positions, b.positions, sizeof a.positions) == 0;
}

TEST(LightsTest, RandomizeIsDeterministicFromTheSeed) {
    LightState a, b, c;
    RandomState ra{0x1234}, rb{0x1234}, rc{0x4321};
    randomizeLights(a, ra);
    randomizeLights(b, rb);
    randomizeLights(c, rc);
    EXPECT_TRUE(sameLights(a, b));
    // Equal end states show that both runs also advanced the generator alike, so whatever draws
    // next stays in step.
    EXPECT_EQ(ra.state, rb.state);
    EXPECT_FALSE(sameLights(a, c));
}

}  // namespace
}  // namespace vx
