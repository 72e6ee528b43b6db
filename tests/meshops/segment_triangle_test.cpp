#include "meshops/segment_triangle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "meshops/segment_lanes.h"

namespace vx {
namespace {

// The triangle (0, 0, 0), (1, 0, 0), (0, 1, 0) and a segment up the z axis from (x, y, -depth):
// here u is exactly x, v exactly y and t exactly depth, so the bounds can be tested at their floats.
const Float4 kV0{0, 0, 0, 0}, kV1{1, 0, 0, 0}, kV2{0, 1, 0, 0};
const Float4 kUp{0, 0, 1, 0};

SegmentHit upThrough(float x, float y, float depth, float length) {
    return intersectSegmentTriangle(kUp, {x, y, -depth, 0}, kV0, kV1, kV2, length);
}

TEST(SegmentTriangle, ACrossingFromEitherWinding) {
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

// The eight-lane test against the one-face test: a lane must pass exactly when the one-face test
// passes its u, v and t comparisons (it then decides the parallel bound itself). Random faces and
// segments of every kind: ordinary, nearly parallel, grazing an edge, tiny, huge, degenerate, and
// with infinities and NaNs.
Float4 randomPoint(std::mt19937& rng, int kind) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> pick(0, 15);
    const float scale = kind == 1 ? 1e-6f : kind == 2 ? 1e6f : kind == 3 ? 1e-19f : 1.0f;
    Float4 p{unit(rng) * scale, unit(rng) * scale, unit(rng) * scale, 0.0f};
    if (kind == 4) {  // a coarse grid: shared planes and exact zeros
        p = {std::round(p.x * 2), std::round(p.y * 2), std::round(p.z * 2), 0.0f};
    }
    const int odd = pick(rng);
    if (odd == 0) p.x = std::numeric_limits<float>::infinity();
    if (odd == 1) p.y = std::numeric_limits<float>::quiet_NaN();
    return p;
}

// The kernels of eight lanes at a time, and of four; the eight-lane ones are on again when the
// test ends.
struct LaneWidth {
    explicit LaneWidth(bool wide) { useWideLanes(wide); }
    ~LaneWidth() { useWideLanes(true); }
};
std::vector<bool> laneWidths() { return wideLanesAvailable() ? std::vector<bool>{false, true} : std::vector<bool>{false}; }

// The block test's bits, the same at every width.
uint32_t laneCandidates(const SegmentFaceLanes& f, const Float4& d, const Float4& o, float length) {
    uint32_t first = 0;
    for (bool wide : laneWidths()) {
        const LaneWidth width(wide);
        uint8_t bits = 0;
        segmentBlockCandidates(&f, sizeof f, 1, d, o, length, &bits);
        if (!wide) first = bits;
        EXPECT_EQ(bits, first) << "eight lanes at a time";
    }
    return first;
}

bool passesComparisons(const SegmentHit& h) {
    return h.u > kSegmentUvLow && h.u <= kSegmentUvHigh && h.v > kSegmentUvLow && h.u + h.v <= kSegmentUvHigh &&
           h.t > kSegmentNearest && h.t <= h.L;
}

TEST(SegmentLanes, PassExactlyWhereTheOneFaceTestReachesItsParallelBound) {
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> kindOf(0, 4);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    int passed = 0, hits = 0;
    for (int round = 0; round < 40000; ++round) {
        const int kind = kindOf(rng);
        SegmentFaceLanes lanes{};
        Float4 v0[kSegmentLanes], e1[kSegmentLanes], e2[kSegmentLanes];
        const Float4 origin = randomPoint(rng, kind);
        Float4 d = randomPoint(rng, 0);
        const float len = std::sqrt((d.x * d.x + d.y * d.y) + d.z * d.z);
        d = {d.x / len, d.y / len, d.z / len, 0.0f};
        const float length = std::fabs(unit(rng)) * 4.0f * (kind == 1 ? 1e-6f : kind == 2 ? 1e6f : 1.0f);
        for (int k = 0; k < kSegmentLanes; ++k) {
            const Float4 a = randomPoint(rng, kind), b = randomPoint(rng, kind);
            Float4 c = randomPoint(rng, kind);
            if (k % 3 == 0) {
                // Through the segment's middle, nearly parallel to it: the rounding decides.
                const float m = 0.5f * length, w = unit(rng) * 1e-5f;
                c = {origin.x + m * d.x + b.x * w, origin.y + m * d.y + b.y * w, origin.z + m * d.z + b.z * w, 0.0f};
            } else if (k % 3 == 1) {
                // The segment passes near corner a: u and v at their tolerances.
                const float m = std::fabs(unit(rng)) * length, w = unit(rng) * 1e-4f;
                c = {origin.x + m * d.x + w, origin.y + m * d.y - w, origin.z + m * d.z, 0.0f};
            }
            v0[k] = c;
            e1[k] = {a.x - c.x, a.y - c.y, a.z - c.z, 0.0f};
            e2[k] = {b.x - c.x, b.y - c.y, b.z - c.z, 0.0f};
            const float* p[3] = {&v0[k].x, &e1[k].x, &e2[k].x};
            for (int j = 0; j < 3; ++j) {
                lanes.v0[j][k] = p[0][j];
                lanes.e1[j][k] = p[1][j];
                lanes.e2[j][k] = p[2][j];
            }
        }
        const uint32_t bits = laneCandidates(lanes, d, origin, length);
        for (int k = 0; k < kSegmentLanes; ++k) {
            const SegmentHit h = intersectSegmentEdges(d, origin, v0[k], e1[k], e2[k], length);
            ASSERT_EQ((bits >> k) & 1u, passesComparisons(h) ? 1u : 0u) << "round " << round << " lane " << k;
            passed += passesComparisons(h);
            hits += h.hit;
        }
    }
    // Enough of both outcomes, and some lanes that only the parallel bound turns away.
    EXPECT_GT(hits, 10000);
    EXPECT_GT(passed, hits);
}

// The same at the bounds' own floats: the unit triangle moved to (-x, -y, 0) and a segment up the z
// axis from (0, 0, -depth) give u = x, v = y and t = depth exactly.
TEST(SegmentLanes, PassExactlyAtTheBoundsFloats) {
    auto around = [](float b) { return std::vector<float>{std::nextafter(b, -1e9f), b, std::nextafter(b, 1e9f)}; };
    std::vector<float> uv = around(kSegmentUvLow);
    for (float x : around(kSegmentUvHigh)) uv.push_back(x);
    for (float x : around(kSegmentUvHigh - 0.5f)) uv.push_back(x);
    uv.push_back(0.5f);
    uv.push_back(0.25f);
    const float length = 2.0f;
    std::vector<float> depths = around(kSegmentNearest);
    for (float x : around(length)) depths.push_back(x);
    depths.push_back(1.0f);
    const Float4 up{0, 0, 1, 0};
    std::vector<std::pair<float, float>> pairs;
    for (float x : uv)
        for (float y : uv) pairs.push_back({x, y});
    int passed = 0;
    for (float depth : depths)
        for (size_t first = 0; first < pairs.size(); first += kSegmentLanes) {
            SegmentFaceLanes lanes{};
            for (int k = 0; k < kSegmentLanes; ++k) {
                const auto [x, y] = pairs[(first + k) % pairs.size()];
                lanes.v0[0][k] = -x;
                lanes.v0[1][k] = -y;
                lanes.e1[0][k] = 1.0f;
                lanes.e2[1][k] = 1.0f;
            }
            const Float4 origin{0, 0, -depth, 0};
            const uint32_t bits = laneCandidates(lanes, up, origin, length);
            for (int k = 0; k < kSegmentLanes; ++k) {
                const auto [x, y] = pairs[(first + k) % pairs.size()];
                const SegmentHit h =
                    intersectSegmentEdges(up, origin, {-x, -y, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, length);
                ASSERT_EQ(h.u, x);
                ASSERT_EQ(h.hit, passesComparisons(h));
                ASSERT_EQ((bits >> k) & 1u, h.hit ? 1u : 0u) << "u " << x << " v " << y << " t " << depth;
                passed += h.hit;
            }
        }
    EXPECT_GT(passed, 100);
}

// The least |D . ratio| of several blocks, with the lanes past the faces NaN, against a plain loop.
TEST(SegmentLanes, LeastRatioSkipsTheEmptyLanes) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int round = 0; round < 2000; ++round) {
        const uint32_t count = 1 + round % 5, faces = 1 + uint32_t(rng() % (count * kSegmentLanes));
        std::vector<SegmentFaceLanes> blocks(count);
        const Float4 d = {unit(rng), unit(rng), unit(rng), 0.0f};
        float expected = INFINITY;
        for (uint32_t i = 0; i < count * kSegmentLanes; ++i) {
            SegmentFaceLanes& b = blocks[i / kSegmentLanes];
            const uint32_t lane = i % kSegmentLanes;
            float* r[3] = {&b.ratio[0][lane], &b.ratio[1][lane], &b.ratio[2][lane]};
            for (float* x : r) *x = i < faces ? unit(rng) * (round % 3 == 0 ? 1e-6f : 1.0f) : NAN;
            if (i >= faces) continue;
            const float g = (d.x * *r[0] + d.y * *r[1]) + d.z * *r[2];
            expected = std::min(expected, std::fabs(g));
        }
        for (bool wide : laneWidths()) {
            const LaneWidth width(wide);
            ASSERT_EQ(leastRatio(blocks.data(), sizeof(SegmentFaceLanes), count, d), expected) << round << wide;
        }
    }
}

// Segments against rows of boxes at both widths, with each box's answer checked on its own as well:
// a box that holds the origin is touched, one that lies wholly to one side of the segment along an
// axis is not. Boxes of every kind: ordinary, empty (lo above hi), flat, huge, NaN.
TEST(SegmentLanes, BoxesTouchedAlikeAtBothWidths) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    constexpr uint32_t kBoxes = 32;
    constexpr size_t kStride = kBoxes + 8;
    int touched = 0;
    for (int round = 0; round < 4000; ++round) {
        std::vector<float> rows(6 * kStride, 0.0f);
        SegmentBoxView s;
        float d[3];
        for (int i = 0; i < 3; ++i) {
            s.origin[i] = unit(rng);
            d[i] = round % 4 == 0 && i == round / 4 % 3 ? 0.0f : unit(rng);
            s.flat[i] = d[i] == 0.0f;
            s.inv[i] = s.flat[i] ? 0.0f : 1.0f / d[i];
        }
        s.reach = std::fabs(unit(rng)) * 2.0f;
        const float widen = round % 3 == 0 ? 0.0f : std::fabs(unit(rng)) * 0.1f;
        int kinds[kBoxes];
        for (uint32_t k = 0; k < kBoxes; ++k) {
            const int kind = kinds[k] = int(rng() % 8);
            for (int i = 0; i < 3; ++i) {
                float a = unit(rng) * 1.5f, b = a + std::fabs(unit(rng)) * 0.5f;
                if (kind == 1) std::swap(a, b);  // empty
                if (kind == 2) b = a;            // flat
                if (kind == 3) a = -1e30f, b = 1e30f;
                if (kind == 4 && i == 0) a = NAN;
                if (kind == 5) a = s.origin[i] - 0.01f, b = s.origin[i] + 0.01f;  // around the origin
                rows[i * kStride + k] = a;
                rows[(3 + i) * kStride + k] = b;
            }
        }
        const uint32_t count = 1 + uint32_t(round) % kBoxes;
        uint32_t first = 0;
        for (bool wide : laneWidths()) {
            const LaneWidth width(wide);
            const uint32_t bits = boxesTouchedBySegment(rows.data(), kStride, count, s, widen);
            if (!wide) first = bits;
            ASSERT_EQ(bits, first) << "round " << round;
        }
        ASSERT_EQ(first >> (count - 1) >> 1, 0u) << "no bits past the boxes";
        for (uint32_t k = 0; k < count; ++k) {
            float lo[3], hi[3];
            bool holds = true, apart = false;
            for (int i = 0; i < 3; ++i) {
                lo[i] = rows[i * kStride + k] - widen;
                hi[i] = rows[(3 + i) * kStride + k] + widen;
                holds = holds && lo[i] <= s.origin[i] && s.origin[i] <= hi[i];
                const float end = s.origin[i] + s.reach * d[i];
                apart = apart || (std::max(s.origin[i], end) < lo[i] - 1e-3f) ||
                        (std::min(s.origin[i], end) > hi[i] + 1e-3f);
            }
            // An empty box is taken for the box between its sides, and a NaN side may lose its axis's
            // slab: the hierarchy has neither.
            apart = apart && kinds[k] != 1 && kinds[k] != 4;
            const bool bit = (first >> k) & 1u;
            if (holds) {
                ASSERT_TRUE(bit) << "round " << round << " box " << k;
            }
            if (apart) {
                ASSERT_FALSE(bit) << "round " << round << " box " << k;
            }
            touched += bit;
        }
    }
    EXPECT_GT(touched, 1000);
}

}  // namespace
}  // namespace vx
