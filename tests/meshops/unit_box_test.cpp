/*
 * Checks fitUnitBox, which rewrites points in place so that their bounding box is centred on the
 * origin and its longest side runs from -1 to 1. The table compares fitted points with
 * hand-computed ones, including zero-size, NaN and very large input. A last test fits the same
 * points twice and expects the second pass to change almost nothing.
 */
#include "meshops/unit_box.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vx {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct FitCase {
    const char* name;
    std::vector<Float3> points;
    std::vector<Float3> fitted;
};
void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }


class FitCases : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitCases, CentresAndScales) {
    std::vector<Float3> p = GetParam().points;
    fitUnitBox(p.data(), static_cast<uint32_t>(p.size()));
    const std::vector<Float3>& want = GetParam().fitted;
    // The same i indexes want, so a row needs as many fitted points as input points.
    for (size_t i = 0; i < p.size(); ++i) {
        SCOPED_TRACE(i);
        const float got[3] = {p[i].x, p[i].y, p[i].z}, exp[3] = {want[i].x, want[i].y, want[i].z};
        for (int k = 0; k < 3; ++k) {
            // NaN compares unequal even to itself, so EXPECT_NEAR would fail where NaN is the
            // expected value.
            if (std::isnan(exp[k]))
                EXPECT_TRUE(std::isnan(got[k]));
            else
                EXPECT_NEAR(got[k], exp[k], 1e-3f);
        }
    }
}

// In LongestSideToUnit the centre is (2, 1, 1) and half the longest side is 2, so x = 0 becomes -1
// and y = 0 becomes -0.5. HugeSpanStaysFinite has a span of 6e38, above the largest float.
INSTANTIATE_TEST_SUITE_P(
    Fit, FitCases,
    ::testing::Values(
        FitCase{"LongestSideToUnit", {{0, 0, 0}, {4, 2, 2}}, {{-1, -0.5f, -0.5f}, {1, 0.5f, 0.5f}}},
        FitCase{"AlongZ", {{1, 1, -10}, {1, 2, 10}, {0, 1, 0}}, {{0.05f, -0.05f, -1}, {0.05f, 0.05f, 1}, {-0.05f, -0.05f, 0}}},
        // Zero size: moved to the origin, not scaled.
        FitCase{"AllPointsEqual", {{3, -2, 7}, {3, -2, 7}}, {{0, 0, 0}, {0, 0, 0}}},
        FitCase{"SinglePoint", {{5, 5, 5}}, {{0, 0, 0}}},
        FitCase{"FlatBoxScalesByTheLongSide", {{0, 0, 0}, {2, 0, 0}}, {{-1, 0, 0}, {1, 0, 0}}},
        // NaN coordinates take no part in the box and stay NaN.
        FitCase{"NaNIgnored", {{0, 0, 0}, {kNaN, 1, 1}, {4, 2, 2}}, {{-1, -0.5f, -0.5f}, {kNaN, 0, 0}, {1, 0.5f, 0.5f}}},
        FitCase{"AxisWithoutFiniteValues", {{0, kNaN, 0}, {2, kNaN, 0}}, {{-1, kNaN, 0}, {1, kNaN, 0}}},
        FitCase{"HugeSpanStaysFinite", {{-3e38f, 0, 0}, {3e38f, 0, 0}}, {{-1, 0, 0}, {1, 0, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FitUnitBox, RefittingChangesOnlyByTheReciprocalError) {
    std::vector<Float3> p = {{-3, 1, 2}, {7, 0, -1}, {2, 5, 4}};
    fitUnitBox(p.data(), 3);
    std::vector<Float3> again = p;
    // The first pass left x running from -1 to 1, so this one scales by about 1.
    fitUnitBox(again.data(), 3);
    for (size_t i = 0; i < p.size(); ++i) {
        EXPECT_NEAR(again[i].x, p[i].x, 1e-5f);
        EXPECT_NEAR(again[i].y, p[i].y, 1e-5f);
        EXPECT_NEAR(again[i].z, p[i].z, 1e-5f);
    }
}

}  // namespace
}  // namespace vx
