#include "meshops/segment_triangle.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vx {
namespace {

// The triangle (0, 0, 0), (1, 0, 0), (0, 1, 0) and a segment up the z axis from (x, y, -depth):
// here u is exactly x, v exactly y and t exactly depth, so the bounds can be tested at their floats.
const Float4 kV0{0, 0, 0, 0}, kV1{1, 0, 0, 0}, kV2{0, 1, 0, 0};
const Float4 kUp{0, 0, 1, 0};

SegmentHit upThrough(float x, float y, float depth, float length) {
    return intersectSegmentTriangle(kUp, {x, y, -depth, 0}, kV0, kV1, kV2, length);
}

TEST(SegmentTriangle, TheTextsCrossingFromEitherWinding) {
    const SegmentHit a = upThrough(0.25f, 0.25f, 1.0f, 2.0f);
    EXPECT_TRUE(a.hit);
    EXPECT_FLOAT_EQ(a.t, 1.0f);
    EXPECT_FLOAT_EQ(a.u, 0.25f);
    EXPECT_FLOAT_EQ(a.v, 0.25f);
    EXPECT_EQ(a.L, 2.0f);
    const SegmentHit b = intersectSegmentTriangle(kUp, {0.25f, 0.25f, -1, 0}, kV0, kV2, kV1, 2.0f);
    EXPECT_TRUE(b.hit);
    EXPECT_FLOAT_EQ(b.t, 1.0f);
}

struct BoundCase {
    const char* name;
    float x, y, depth, length;
    bool hit;
};
void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.name; }

class SegmentBounds : public ::testing::TestWithParam<BoundCase> {};

TEST_P(SegmentBounds, HitsOnlyInsideTheTolerances) {
    const BoundCase& c = GetParam();
    EXPECT_EQ(upThrough(c.x, c.y, c.depth, c.length).hit, c.hit);
}

const float kHalfRest = 1.0001f - 0.5f;  // exact: 0.5 + kHalfRest is 1.0001f
INSTANTIATE_TEST_SUITE_P(
    Cases, SegmentBounds,
    ::testing::Values(
        BoundCase{"short_of_the_plane", 0.25f, 0.25f, 1.0f, 0.9f, false},
        BoundCase{"just_long_enough", 0.25f, 0.25f, 1.0f, 1.001f, true},
        BoundCase{"just_too_short", 0.25f, 0.25f, 1.0f, 0.999f, false},
        BoundCase{"length_equal_to_t", 0.25f, 0.25f, 1.0f, 1.0f, true},
        BoundCase{"length_a_float_below_t", 0.25f, 0.25f, 1.0f, std::nextafter(1.0f, 0.0f), false},
        BoundCase{"starting_on_the_plane", 0.25f, 0.25f, 0.0f, 2.0f, false},
        BoundCase{"t_at_the_nearest_bound", 0.25f, 0.25f, 0.000001f, 2.0f, false},
        BoundCase{"t_a_float_beyond_it", 0.25f, 0.25f, std::nextafter(0.000001f, 1.0f), 2.0f, true},
        BoundCase{"u_just_outside_the_edge_v0_v2", -0.00005f, 0.25f, 1.0f, 2.0f, true},
        BoundCase{"u_at_the_lower_bound", -0.0001f, 0.25f, 1.0f, 2.0f, false},
        BoundCase{"u_a_float_inside_it", std::nextafter(-0.0001f, 0.0f), 0.25f, 1.0f, 2.0f, true},
        BoundCase{"u_at_the_upper_bound", 1.0001f, -0.00005f, 1.0f, 2.0f, true},
        BoundCase{"u_a_float_beyond_it", std::nextafter(1.0001f, 2.0f), -0.00005f, 1.0f, 2.0f, false},
        BoundCase{"v_just_outside_the_edge_v0_v1", 0.25f, -0.00005f, 1.0f, 2.0f, true},
        BoundCase{"v_at_the_lower_bound", 0.25f, -0.0001f, 1.0f, 2.0f, false},
        BoundCase{"v_a_float_inside_it", 0.25f, std::nextafter(-0.0001f, 0.0f), 1.0f, 2.0f, true},
        BoundCase{"u_plus_v_at_the_bound", 0.5f, kHalfRest, 1.0f, 2.0f, true},
        BoundCase{"u_plus_v_a_float_beyond", 0.5f, kHalfRest + 0x1p-23f, 1.0f, 2.0f, false},
        BoundCase{"far_outside", 2.0f, 2.0f, 1.0f, 2.0f, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A segment in the triangle's plane, or tilted out of it by less than 2^-20 of |E1| |E2|, is
// parallel: rounding alone would decide such a crossing.
TEST(SegmentTriangle, ParallelAndNearlyParallelSegmentsNeverHit) {
    const SegmentHit inPlane = intersectSegmentTriangle({1, 0, 0, 0}, {-1, 0.25f, 0, 0}, kV0, kV1, kV2, 3.0f);
    EXPECT_FALSE(inPlane.hit);
    for (float tilt : {1e-7f, 5e-7f, 9e-7f}) {
        // Through the plane at x = 0.25 inside the triangle: without the bound this is a hit.
        const float r = 1.0f / std::sqrt(1.0f + tilt * tilt);
        const Float4 d{r, 0, tilt * r, 0};
        const SegmentHit h = intersectSegmentTriangle(d, {-1.0f, 0.25f, -1.25f * tilt, 0}, kV0, kV1, kV2, 3.0f);
        EXPECT_FALSE(h.hit) << tilt;
        EXPECT_GT(h.t, 1.0f) << tilt;  // every other bound passes
        EXPECT_LE(h.t, 3.0f) << tilt;
    }
    for (float tilt : {2e-6f, 1e-5f}) {
        const float r = 1.0f / std::sqrt(1.0f + tilt * tilt);
        const Float4 d{r, 0, tilt * r, 0};
        EXPECT_TRUE(intersectSegmentTriangle(d, {-1.0f, 0.25f, -1.25f * tilt, 0}, kV0, kV1, kV2, 3.0f).hit) << tilt;
    }
}

// The bound scales with the triangle: a small triangle crossed steeply is a hit, one far larger
// crossed at the same angle as well.
TEST(SegmentTriangle, TheParallelBoundIsRelativeToTheEdges) {
    for (float scale : {1e-4f, 1.0f, 1e4f}) {
        const Float4 v1{scale, 0, 0, 0}, v2{0, scale, 0, 0};
        const float tilt = 1e-5f, r = 1.0f / std::sqrt(1.0f + tilt * tilt);
        const Float4 d{r, 0, tilt * r, 0};
        const Float4 o{-scale, 0.25f * scale, -1.25f * tilt * scale, 0};
        EXPECT_TRUE(intersectSegmentTriangle(d, o, kV0, v1, v2, 3.0f * scale).hit) << scale;
    }
}

TEST(SegmentTriangle, DegenerateInputsNeverHit) {
    const float nan = std::nanf("");
    const float inf = INFINITY;
    // A zero-length edge's direction is 0 * rcp(0): NaN.
    EXPECT_FALSE(intersectSegmentTriangle({nan, nan, nan, 0}, {0.25f, 0.25f, -1, 0}, kV0, kV1, kV2, 0.0f).hit);
    EXPECT_FALSE(intersectSegmentTriangle(kUp, {0.25f, 0.25f, -1, 0}, kV0, kV0, kV2, 2.0f).hit);  // no area
    EXPECT_FALSE(intersectSegmentTriangle(kUp, {0.25f, 0.25f, -1, 0}, kV0, {inf, 0, 0, 0}, kV2, 2.0f).hit);
    EXPECT_FALSE(intersectSegmentTriangle(kUp, {0.25f, 0.25f, -1, 0}, kV0, {nan, 0, 0, 0}, kV2, 2.0f).hit);
    EXPECT_FALSE(upThrough(0.25f, 0.25f, 1.0f, nan).hit);
}

TEST(SegmentTriangle, EdgeQueryRunsFromTheHigherEnd) {
    const Float3 p[2] = {{0, 0, 3}, {0, 0, -1}};
    const SegmentQuery q = edgeQuery(p, 0, 1);
    EXPECT_EQ(q.origin.z, -1.0f);
    EXPECT_EQ(q.direction.z, 1.0f);
    EXPECT_EQ(q.length, 4.0f);
    EXPECT_EQ(q.skipVertexA, 0u);
    EXPECT_EQ(q.skipVertexB, 1u);
}

TEST(SegmentTriangle, PlainSearchTakesTheFirstFaceAndSkipsTheQuerysOwn) {
    const Float3 p[9] = {{0.25f, 0.25f, -1}, {0.25f, 0.25f, 2}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1},
                         {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}};
    const Face faces[4] = {{2, 3, 9}, {5, 6, 7}, {2, 3, 4}, {0, 6, 7}};  // face 0 reaches past the vertices
    SegmentQuery q = edgeQuery(p, 1, 0);  // from (0.25, 0.25, -1) up to z = 2
    SegmentHit h;
    EXPECT_EQ(firstHitPlain(p, 9, faces, 4, q, &h), 1u);
    EXPECT_FLOAT_EQ(h.t, 1.0f);
    q.skipFace = 1;
    EXPECT_EQ(firstHitPlain(p, 9, faces, 4, q, &h), 2u);
    EXPECT_FLOAT_EQ(h.t, 2.0f);
    q.skipVertexA = 2;
    EXPECT_EQ(firstHitPlain(p, 9, faces, 4, q), kNoFace);
}

}  // namespace
}  // namespace vx
