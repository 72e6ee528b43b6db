/*
 * Checks how window and render sizes are derived from a screen or client area, and the zoom that
 * starts from the render height. One parameterized test runs every size case through either
 * geometryForScreen or geometryForClient and compares all derived fields; the two plain tests call
 * deriveRenderSize and initialZoom on a Geometry filled in by hand.
 */
#include <gtest/gtest.h>

#include "render/view.h"

namespace vx {
namespace {

// The expected sizes are uint16_t, so the largest even side is 65534; the inputs are int because a
// client size may be negative or far above that.
struct GeometryCase {
    bool screen;  // geometryForScreen, else geometryForClient
    int width, height;
    uint16_t windowWidth, windowHeight, renderWidth, renderHeight;
};

class GeometryTest : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(GeometryTest, SizesFollowTheWindow) {
    const GeometryCase& c = GetParam();
    const Geometry g = c.screen ? geometryForScreen(c.width, c.height) : geometryForClient(c.width, c.height);
    EXPECT_EQ(g.windowWidth, c.windowWidth);
    EXPECT_EQ(g.windowHeight, c.windowHeight);
    EXPECT_EQ(g.renderWidth, c.renderWidth);
    EXPECT_EQ(g.renderHeight, c.renderHeight);
    // The width left beside the window's 432 fixed columns is brought to a multiple of 4: 1366 -
    // 432 = 934 becomes 936. The height just loses 100.
    EXPECT_EQ(g.renderWidth % 4, 0);
    EXPECT_EQ(g.screenCentre[0], c.renderWidth / 2);
    EXPECT_EQ(g.screenCentre[1], c.renderHeight / 2);
    EXPECT_EQ(g.screenCentre[2], 0);
    EXPECT_EQ(g.screenCentre[3], 0);
    // At the smallest render width, 8, this limit is 2, so it stays positive.
    EXPECT_EQ(g.mouseClampMax[0], c.renderWidth - 6);
    EXPECT_EQ(g.mouseClampMax[1], c.renderHeight - 6);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, GeometryTest,
    ::testing::Values(GeometryCase{true, 1920, 1080, 1920, 1080, 1488, 980},
                      GeometryCase{true, 1366, 768, 1366, 768, 936, 668},
                      GeometryCase{true, 1000, 800, 1000, 800, 568, 700},
                      GeometryCase{true, 1921, 1081, 1920, 1080, 1488, 980},  // odd sides round down
                      GeometryCase{true, 200, 100, 440, 440, 8, 340},        // tiny screens take the minimum
                      GeometryCase{false, 1000, 700, 1000, 730, 568, 630},   // the caption strip is added
                      GeometryCase{false, 1001, 411, 1000, 440, 568, 340},
                      GeometryCase{false, 999, 409, 998, 440, 568, 340},      // 439 is raised to 440
                      GeometryCase{false, 439, 300, 440, 440, 8, 340},
                      GeometryCase{false, 0, 0, 440, 440, 8, 340},
                      GeometryCase{false, -5, -100, 440, 440, 8, 340},
                      GeometryCase{false, 100000, 100000, 65534, 65534, 65104, 65434}));

// Here the size is set directly, skipping the clamping of the two geometry functions, so
// deriveRenderSize must apply the 440 minimum itself: 440 - 432 = 8 and 440 - 100 = 340.
TEST(GeometryTest, DeriveRaisesAWindowBelowTheMinimum) {
    Geometry g;
    g.windowWidth = 100;
    g.windowHeight = 50;
    deriveRenderSize(g);
    EXPECT_EQ(g.renderWidth, 8);
    EXPECT_EQ(g.renderHeight, 340);
}

TEST(ZoomTest, StartsAtHalfTheRenderHeightAndStepsExactly) {
    EXPECT_EQ(initialZoom(geometryForScreen(1920, 1080)), 490.0f);
    Geometry g;
    g.renderHeight = 601;  // integer half
    EXPECT_EQ(initialZoom(g), 300.0f);
    EXPECT_EQ(initialZoom(g) * kZoomInFactor, 360.0f);
    EXPECT_EQ(initialZoom(g) * kZoomOutFactor, 240.0f);
}

}  // namespace
}  // namespace vx
