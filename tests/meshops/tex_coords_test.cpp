/*
 * Checks generateTexCoords, which turns positions into pairs of 16-bit texel coordinates, in two
 * ways. A table of single points holds hand-computed results for the mappings, halfway values,
 * saturation and NaN. A second test sends 4000 seeded random positions through mappings 0 to 3 and
 * compares each result with the same formula worked out again in long double. The planar mappings
 * scale two of the axes by 256 and add 256.
 */
#include "meshops/tex_coords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace vx {
namespace {

struct TexCase {
    const char* name;
    int mapping;
    Float3 position;
    int16_t u, v;
};
void PrintTo(const TexCase& c, std::ostream* os) { *os << c.name; }


class TexCases : public ::testing::TestWithParam<TexCase> {};

TEST_P(TexCases, MapsPositionToTexel) {
    const TexCase& c = GetParam();
    // No row expects -1, so a call that leaves this unwritten fails the comparison.
    TexCoord out{-1, -1};
    generateTexCoords(&c.position, 1, c.mapping, &out);
    EXPECT_EQ(out.u, c.u);
    EXPECT_EQ(out.v, c.v);
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// In sphere mode u follows the turn around the y axis: x = 1, z = 0 gives atan2 = pi/2, a quarter
// turn, so 256 + 64 = 320. In SaturatesHigh, 1000 * 256 + 256 = 256256 does not fit int16_t and
// clamps to 32767.
INSTANTIATE_TEST_SUITE_P(
    Mappings, TexCases,
    ::testing::Values(TexCase{"XYCorner", kMapXY, {-1, 1, 0}, 0, 512}, TexCase{"XYCentre", kMapXY, {0, 0, 0}, 256, 256},
                      TexCase{"XZUsesYAndZ", kMapXZ, {0.9f, 0.5f, -0.25f}, 384, 192},
                      TexCase{"YZUsesZAndY", kMapYZ, {0.9f, 0.5f, -0.25f}, 192, 384},
                      // x * 256 = 0.5 and 1.5: ties go to the even neighbour.
                      TexCase{"TieToEvenDown", kMapXY, {0.5f / 256, 1.5f / 256, 0}, 256, 258},
                      TexCase{"SphereFront", kMapSphere, {0, 0, 1}, 256, 256},
                      TexCase{"SphereRight", kMapSphere, {1, 0, 0}, 320, 256},
                      TexCase{"SphereUp", kMapSphere, {0, 1, 0}, 256, 320},
                      TexCase{"SphereBack", kMapSphere, {0, 0, -1}, 384, 256},
                      TexCase{"SphereOrigin", kMapSphere, {0, 0, 0}, 256, 256},
                      TexCase{"SaturatesHigh", kMapXY, {1000, -1000, 0}, 32767, -32768},
                      TexCase{"NaNGivesZero", kMapXY, {kNaN, 0, 0}, 0, 256},
                      TexCase{"UnknownMappingIsXY", 7, {-1, 1, 0}, 0, 512}),
    [](const auto& info) { return std::string(info.param.name); });

// The stored value is the nearest integer, ties to even, of the extended-precision formula.
TEST(TexCoords, RoundingMatchesNearbyintOnRandomPositions) {
    constexpr long double kPi = 3.141592653589793238462643383279502884L;
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> coord(-1.5f, 1.5f);
    std::vector<Float3> points(4000);
    for (size_t i = 0; i < points.size(); ++i) {
        points[i] = {coord(rng), coord(rng), coord(rng)};
        // k / 512 times 256 is k / 2, so an odd k lands on a tie: k = 1 gives 256.5, stored as
        // 256.
        if (i % 7 == 0) points[i].x = std::ldexp(float(int(rng() % 1024) - 512), -9);  // exact halves
    }
    std::vector<TexCoord> out(points.size());
    for (int mapping = 0; mapping < 4; ++mapping) {
        generateTexCoords(points.data(), uint32_t(points.size()), mapping, out.data());
        for (size_t i = 0; i < points.size(); ++i) {
            const long double x = points[i].x, y = points[i].y, z = points[i].z;
            long double u = x * 256 + 256, v = y * 256 + 256;
            if (mapping == 1) u = y * 256 + 256, v = z * 256 + 256;
            if (mapping == 2) u = z * 256 + 256, v = y * 256 + 256;
            if (mapping == 3) {
                u = std::atan2(x, z) / (2.0L * kPi) * 256.0L + 256.0L;
                v = std::atan2(y, std::sqrt(x * x + y * y + z * z)) / kPi * 256.0L + 256.0L;
            }
            // Coordinates within 1.5 of zero keep u and v between -128 and 640, so the cast to
            // int16_t cannot overflow.
            ASSERT_EQ(out[i].u, static_cast<int16_t>(std::nearbyint(u))) << mapping << " " << i;
            ASSERT_EQ(out[i].v, static_cast<int16_t>(std::nearbyint(v))) << mapping << " " << i;
        }
    }
}

}  // namespace
}  // namespace vx
