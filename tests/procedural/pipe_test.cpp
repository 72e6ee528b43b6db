// The long pipe: the circle of control points, curve sampling, the rotation about an axis and the tube.
#include "procedural/pipe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vx {
namespace {

TEST(PipeCircle, PointsGoRoundFromPointOneAndLeavePointZero) {
    PipeState pipe;
    pipe.controlPoints[0] = {0.25f, -0.5f, 2.0f};
    // A circle of n segments has 3n + 1 points, stored from index 1. With n = 2 the 6 steps of pi
    // / 3 make a full turn, so the seventh point lies on the first.
    initPipeCircle(pipe, 0);  // n = 2: 7 points, step pi / 3
    EXPECT_EQ(pipe.segmentCount, 2u);
    EXPECT_EQ(pipeControlPointCount(pipe), 7u);
    EXPECT_EQ(pipe.controlPoints[0].x, 0.25f);
    EXPECT_EQ(pipe.controlPoints[0].z, 2.0f);
    for (int i = 0; i < 7; ++i) {
        const double a = i * M_PI / 3;
        EXPECT_NEAR(pipe.controlPoints[i + 1].x, std::cos(a), 1e-6) << i;
        EXPECT_NEAR(pipe.controlPoints[i + 1].y, std::sin(a), 1e-6) << i;
        EXPECT_EQ(pipe.controlPoints[i + 1].z, 0.0f);
    }
    initPipeCircle(pipe, 3);  // n = 11: 34 points, step pi / 17, stopping short of a full turn
    EXPECT_EQ(pipe.segmentCount, 11u);
    // Index 34 is the last of the 3 * 11 + 1 points. It stands at 33 steps of pi / 17, one step
    // before the circle closes.
    EXPECT_NEAR(pipe.controlPoints[34].x, std::cos(33 * M_PI / 17), 1e-6);
    EXPECT_NEAR(pipe.controlPoints[34].y, std::sin(33 * M_PI / 17), 1e-6);
    const uint32_t n[4] = {2, 4, 8, 11};
    for (uint8_t s = 0; s < 4; ++s) {
        initPipeCircle(pipe, s);
        EXPECT_EQ(pipe.segmentCount, n[s]);
    }
}

TEST(PipeCurve, SampleCountsForBothKindsAndEveryQuality) {
    std::vector<Float3> points(kPipeControlPointRoom);
    for (size_t i = 0; i < points.size(); ++i) points[i] = {float(i), float(i % 3), 0.0f};
    std::vector<Float3> out(kPipeSampleRoom);
    // n segments have 3n + 1 control points. Bezier segments share their end points, giving n
    // curves, while the B-spline moves on one point at a time, giving 3n - 2. With n = 2 and s = 4
    // that is 8 and 16 samples. The Bezier tube uses one segment fewer than was sampled, here 4
    // rings.
    for (uint32_t n : {2u, 4u, 8u, 11u})
        for (uint32_t s : {4u, 8u, 12u, 16u}) {
            EXPECT_EQ(sampleCurve(points.data(), n, s, CurveKind::Bezier, out.data()), n * s);
            EXPECT_EQ(sampleCurve(points.data(), n, s, CurveKind::BSpline, out.data()), (3 * n - 2) * s);
            EXPECT_EQ(pipeTubeSamples(n, s, CurveKind::Bezier), (n - 1) * s);
            EXPECT_EQ(pipeTubeSamples(n, s, CurveKind::BSpline), (3 * n - 2) * s);
        }
}

TEST(PipeCurve, TheFirstSampleOfFourPerSegmentLiesAtAQuarter) {
    // Dyadic points keep the weights at u = 1/4 (27, 27, 9, 1) / 64 exact.
    const Float3 p[7] = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {8, 4, 2}, {8, 8, 2}, {12, 8, 2}, {12, 12, 4}};
    std::vector<Float3> out(16);
    ASSERT_EQ(sampleCurve(p, 2, 4, CurveKind::Bezier, out.data()), 8u);
    // Samples lie at u = 1/4, 2/4, 3/4 and 1, so a segment's start is left out and a shared point
    // isn't sampled twice. Here x is (108 + 36 + 8) / 64 = 2.375.
    EXPECT_EQ(out[0].x, (27 * 0 + 27 * 4 + 9 * 4 + 1 * 8) / 64.0f);
    EXPECT_EQ(out[0].y, (27 * 0 + 27 * 0 + 9 * 4 + 1 * 4) / 64.0f);
    EXPECT_EQ(out[0].z, 2 / 64.0f);
    EXPECT_FALSE(out[0].x == p[0].x && out[0].y == p[0].y);  // not control point 0
    EXPECT_EQ(out[3].x, 8.0f);  // u = 1 ends the segment at its last point
    EXPECT_EQ(out[3].y, 4.0f);
    EXPECT_EQ(out[7].x, 12.0f);
    // The B-spline's first sample: weights (1 - 3u + 3u^2 - u^3, 4 - 6u^2 + 3u^3, 1 + 3u + 3u^2 - 3u^3, u^3) / 6.
    ASSERT_EQ(sampleCurve(p, 2, 4, CurveKind::BSpline, out.data()), 16u);
    // The sixths have no exact binary form, so these sums are compared with a tolerance, unlike
    // the Bezier ones.
    const double u = 0.25, b[4] = {(1 - 3 * u + 3 * u * u - u * u * u) / 6, (4 - 6 * u * u + 3 * u * u * u) / 6,
                                   (1 + 3 * u + 3 * u * u - 3 * u * u * u) / 6, u * u * u / 6};
    EXPECT_NEAR(out[0].x, b[0] * 0 + b[1] * 4 + b[2] * 4 + b[3] * 8, 1e-5);
    EXPECT_NEAR(out[0].y, b[0] * 0 + b[1] * 0 + b[2] * 4 + b[3] * 4, 1e-5);
}

TEST(PipeRotation, AQuarterTurnAboutZTakesXToY) {
    // The arguments after the axis are the cosine and then the sine, not an angle: 0 and 1 make a
    // quarter turn, 1 and 0 the identity.
    const Mat3 m = axisRotationMatrix({0, 0, 1}, 0.0f, 1.0f);
    const Float3 q = transformPoint(m, {1, 0, 0});
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.y, 1.0f);
    EXPECT_EQ(q.z, 0.0f);
    const Mat3 id = axisRotationMatrix({0, 1, 0}, 1.0f, 0.0f);
    const Float3 r = transformPoint(id, {0.5f, 2.0f, -3.0f});
    EXPECT_EQ(r.x, 0.5f);
    EXPECT_EQ(r.y, 2.0f);
    EXPECT_EQ(r.z, -3.0f);
}

bool finite(Float3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
float distance(Float3 a, Float3 b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z)); }

struct Tube {
    std::vector<Float3> vertices;
    std::vector<Face> faces;
    PipeCounts counts;
};
// `samples` followed by poison: a ring that read past them would not be finite.
Tube tube(std::vector<Float3> samples, uint32_t M) {
    // The count is taken before the poison is added, so buildPipe is told the true number of
    // samples.
    const uint32_t available = uint32_t(samples.size());
    samples.resize(samples.size() + 8, Float3{std::numeric_limits<float>::quiet_NaN(), 0, 0});
    Tube t;
    t.vertices.resize(size_t(M) * 4);
    // Faces fill M - 2 of the M - 1 gaps between rings, 8 to a gap. The test on M is needed
    // because M - 2 is unsigned and would wrap to a huge size for a single ring.
    t.faces.resize(M > 2 ? size_t(M - 2) * 8 : 0);
    t.counts = buildPipe(samples.data(), available, M, 4, kPipeRadius, t.faces.data(), t.vertices.data());
    return t;
}

TEST(PipeTube, CountsAndFacesOfTheRingPairs) {
    std::vector<Float3> circle;
    for (int i = 0; i < 40; ++i) circle.push_back({100 * std::cos(i * 0.1f), 100 * std::sin(i * 0.1f), float(i)});
    // 3 is the smallest number of rings that gets faces, 12 vertices and 8 faces. With 38 rings
    // the last one still has two of the 40 samples ahead of it.
    for (uint32_t M : {3u, 10u, 38u}) {
        Tube t = tube(circle, M);
        EXPECT_EQ(t.counts.vertices, M * 4);
        EXPECT_EQ(t.counts.faces, (M - 2) * 8);
    }
    Tube t = tube(circle, 10);
    // Ring 0 holds vertices 0 to 3 and ring 1 holds 4 to 7. The first quad joins corners 0 and 1
    // to 4 and 5; the fourth, in faces 6 and 7, leads from corner 3 back to corner 0.
    EXPECT_EQ(t.faces[0].a, 0u);
    EXPECT_EQ(t.faces[0].b, 1u);
    EXPECT_EQ(t.faces[0].c, 4u);
    EXPECT_EQ(t.faces[1].a, 5u);
    EXPECT_EQ(t.faces[6].a, 3u);  // the closing quad
    EXPECT_EQ(t.faces[6].b, 4u);
    EXPECT_EQ(t.faces[6].c, 7u);
    EXPECT_EQ(t.faces[7].a, 0u);
    EXPECT_EQ(t.faces[7].c, 3u);
    // Vertex v belongs to ring v / 4, and each corner must lie one radius from that ring's sample.
    for (uint32_t v = 0; v < t.counts.vertices; ++v) EXPECT_NEAR(distance(t.vertices[v], circle[v / 4]), kPipeRadius, 1e-2f);
    // A single ring must give no faces instead of a wrapped count.
    EXPECT_EQ(tube(circle, 1).counts.faces, 0u);
}

TEST(PipeTube, RingsBeyondTheSamplesKeepTheFrameBefore) {
    // As the B-spline tube asks: as many rings as samples, so the last two have no samples ahead.
    std::vector<Float3> arc;
    for (int i = 0; i < 12; ++i) arc.push_back({50 * std::cos(i * 0.2f), 50 * std::sin(i * 0.2f), 0.0f});
    Tube t = tube(arc, 12);
    for (uint32_t v = 0; v < t.counts.vertices; ++v) {
        ASSERT_TRUE(finite(t.vertices[v])) << v;
        EXPECT_NEAR(distance(t.vertices[v], arc[v / 4]), kPipeRadius, 1e-2f) << v;
    }
    // Rings 10 and 11 repeat ring 9's frame around their own samples.
    for (uint32_t j = 0; j < 4; ++j)
        for (uint32_t ring : {10u, 11u}) {
            // Vertex 36 is the first of ring 9, the last ring with two samples ahead. Subtracting
            // each ring's own sample leaves the corner offsets, which must agree if the frame was
            // kept.
            EXPECT_NEAR(t.vertices[ring * 4 + j].x - arc[ring].x, t.vertices[36 + j].x - arc[9].x, 1e-4f);
            EXPECT_NEAR(t.vertices[ring * 4 + j].z - arc[ring].z, t.vertices[36 + j].z - arc[9].z, 1e-4f);
        }
}

TEST(PipeTube, StraightAndRepeatedSamplesGetAFiniteRing) {
    // A straight line has no curvature to choose a sideways direction from, so the frame needs
    // another source or its length would be divided by zero.
    std::vector<Float3> line;
    for (int i = 0; i < 8; ++i) line.push_back({float(10 * i), 5.0f, -3.0f});
    Tube t = tube(line, 8);
    for (uint32_t v = 0; v < t.counts.vertices; ++v) {
        ASSERT_TRUE(finite(t.vertices[v])) << v;
        EXPECT_NEAR(distance(t.vertices[v], line[v / 4]), kPipeRadius, 1e-3f);
        EXPECT_NEAR(t.vertices[v].x, line[v / 4].x, 1e-3f);  // the ring stands across the line
    }
    // Repeated samples don't even give a direction along the pipe, so the ring's shape is left
    // open and just finite coordinates are required.
    std::vector<Float3> still(6, Float3{1.0f, 2.0f, 3.0f});
    Tube s = tube(still, 6);
    for (uint32_t v = 0; v < s.counts.vertices; ++v) EXPECT_TRUE(finite(s.vertices[v])) << v;
}

}  // namespace
}  // namespace vx
