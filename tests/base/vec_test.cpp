/*
 * Checks the vector and matrix helpers against hand-worked values, plain formulas and random
 * inputs. Matrices hold nine floats row by row and points are row vectors on the left, so m.m[3]
 * carries y into x. Results that can be exact are compared with same3 or EXPECT_EQ, the others
 * within a tolerance. Random tests seed their own generators, so no state passes from one test to
 * another.
 */
#include "base/vec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace vx {
namespace {

Float3 rowTimes(const Mat3& m, Float3 p) { return transformPoint(m, p); }

void expectNear3(Float3 got, Float3 want, float tol) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

// Compares with ==, so -0 equals 0 and a NaN in either argument makes the result false.
bool same3(Float3 a, Float3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// One row fixes the direction of a positive quarter turn: point must land on image when only the
// given axis turns.
struct QuarterTurn {
    const char* name;
    int axis;  // 0 x, 1 y, 2 z
    Float3 point, image;
};

const QuarterTurn kQuarterTurns[] = {
    {"y maps x to -z", 1, {1, 0, 0}, {0, 0, -1}},
    {"y maps z to x", 1, {0, 0, 1}, {1, 0, 0}},
    {"x maps y to z", 0, {0, 1, 0}, {0, 0, 1}},
    {"z maps x to y", 2, {1, 0, 0}, {0, 1, 0}},
};

TEST(RotationMatrix, QuarterTurnsWithExactSinesAreExact) {
    for (const QuarterTurn& c : kQuarterTurns) {
        SCOPED_TRACE(c.name);
        // Sine 0 and cosine 1 mean no turn, so only the chosen axis, set to sine 1 and cosine 0
        // below, has an effect.
        float s[3] = {0, 0, 0}, co[3] = {1, 1, 1};
        s[c.axis] = 1;
        co[c.axis] = 0;
        Mat3 m = rotationMatrix(s[0], co[0], s[1], co[1], s[2], co[2]);
        EXPECT_TRUE(same3(rowTimes(m, c.point), c.image));
    }
}

TEST(RotationMatrix, QuarterTurnsFromIntegerAngles) {
    for (const QuarterTurn& c : kQuarterTurns) {
        SCOPED_TRACE(c.name);
        int32_t a[3] = {0, 0, 0};
        // 64 steps make a quarter turn, so a full turn is 256. The sines and cosines are computed
        // here rather than given, hence the tolerance.
        a[c.axis] = 64;
        expectNear3(rowTimes(rotationFromAngles(a[0], a[1], a[2]), c.point), c.image, 1e-6f);
    }
}

TEST(RotationMatrix, ZeroAnglesGiveTheIdentityExactly) {
    Mat3 m = rotationFromAngles(0, 0, 0);
    const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(m.m[i], id[i]) << i;
}

TEST(RotationMatrix, ProductsAreRoundedOnceFromExtendedPrecision) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    int differsFromFloatMath = 0;
    for (int t = 0; t < 2000; ++t) {
        // The sines and cosines are drawn independently and form no real rotation, since only the
        // arithmetic of the products is under test.
        float sx = u(gen), cx = u(gen), sy = u(gen), cy = u(gen), sz = u(gen), cz = u(gen);
        Mat3 m = rotationMatrix(sx, cx, sy, cy, sz, cz);
        // Widened operands keep the products and the difference in long double, which leaves the
        // cast to float as the last rounding. cy needs no wide copy because it is used only in the
        // single product for m.m[0].
        long double lsx = sx, lcx = cx, lsy = sy, lsz = sz, lcz = cz;
        ASSERT_EQ(m.m[3], static_cast<float>(lsx * lsy * lcz - lcx * lsz));
        ASSERT_EQ(m.m[7], static_cast<float>(lcx * lsy * lsz - lsx * lcz));
        ASSERT_EQ(m.m[2], -sy);
        ASSERT_EQ(m.m[0], cy * cz);  // a single product rounds the same either way
        if (m.m[3] != sx * sy * cz - cx * sz) ++differsFromFloatMath;
    }
    // The inputs are ordinary enough that float arithmetic would have given other bits often.
    EXPECT_GT(differsFromFloatMath, 100);
}

TEST(RotationMatrix, RandomAnglesAreOrthonormal) {
    std::mt19937 gen(3);
    for (int t = 0; t < 200; ++t) {
        Mat3 m = rotationFromAngles(int32_t(gen() % 256), int32_t(gen() % 256), int32_t(gen() % 256));
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                // Dot product of rows i and j: a rotation gives 1 for a row with itself and 0 for
                // two different rows.
                float d = m.m[3 * i] * m.m[3 * j] + m.m[3 * i + 1] * m.m[3 * j + 1] +
                          m.m[3 * i + 2] * m.m[3 * j + 2];
                EXPECT_NEAR(d, i == j ? 1.0f : 0.0f, 1e-6f);
            }
    }
}

TEST(Cross, Cross3IsRightHanded) {
    EXPECT_TRUE(same3(cross3({1, 0, 0}, {0, 1, 0}), Float3{0, 0, 1}));
    EXPECT_TRUE(same3(cross3({0, 1, 0}, {1, 0, 0}), Float3{0, 0, -1}));
    // Worked out: x = 2*6 - 3*5 = -3, y = 3*4 - 1*6 = 6, z = 1*5 - 2*4 = -3.
    EXPECT_TRUE(same3(cross3({1, 2, 3}, {4, 5, 6}), Float3{-3, 6, -3}));
}

TEST(Cross, Cross4LeavesExactlyZeroInW) {
    // A w computed as wa*wb - wb*wa would be NaN for the infinities and for NaN, so these inputs
    // show whether the zero depends on the incoming w.
    const float ws[] = {0.0f, -0.0f, 5.0f, INFINITY, -INFINITY, NAN};
    for (float wa : ws)
        for (float wb : ws) {
            Float4 a{1, 2, 3, wa}, b{4, 5, 6, wb};
            Float4 r = cross4(a, b);
            EXPECT_EQ(r.w, 0.0f);
            // -0 compares equal to 0, so the sign bit has to be checked separately.
            EXPECT_FALSE(std::signbit(r.w));
            EXPECT_EQ(r.x, -3.0f);
            EXPECT_EQ(r.y, 6.0f);
            EXPECT_EQ(r.z, -3.0f);
        }
}

TEST(Normalize, ScalesToUnitLength) {
    Float3 v{3, 4, 0};
    normalize3(v);
    expectNear3(v, {0.6f, 0.8f, 0}, 1e-6f);
    // The length is 3e-3, which checks that a short vector is scaled up to unit length as well.
    Float3 w{-1e-3f, 2e-3f, 2e-3f};
    normalize3(w);
    EXPECT_NEAR(dot3(w, w), 1.0f, 1e-6f);
}

TEST(Normalize, ZeroVectorIsNotANumber) {
    // Unguarded on purpose: callers with degenerate faces decide what such a normal becomes.
    Float3 v{0, 0, 0};
    normalize3(v);
    EXPECT_TRUE(std::isnan(v.x) && std::isnan(v.y) && std::isnan(v.z));
}

// 1*4 + 2*(-5) + 3*6 = 12, exact in float.
TEST(Dot, UsesThreeComponents) { EXPECT_EQ(dot3({1, 2, 3}, {4, -5, 6}), 12.0f); }

TEST(ScaleMatrix, ScalesAllNine) {
    Mat3 m{{1, 2, 3, 4, 5, 6, 7, 8, 9}};
    scaleMatrix(m, -0.5f);
    // Halves of small integers are exact in float, so no tolerance is needed.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(m.m[i], -0.5f * float(i + 1));
}

struct RectCase {
    Point16 p;
    bool inside;
};

TEST(PointInRect, HalfOpenOnBothAxesWhicheverCornerIsSmaller) {
    // The low edge belongs to the rectangle and the high edge does not: x = 639 is inside and x =
    // 640 is outside, and likewise y = 479 and y = 480.
    const RectCase cases[] = {
        {{0, 0}, true},   {{639, 479}, true},  {{640, 0}, false}, {{-1, 5}, false},
        {{5, 480}, false}, {{5, -1}, false},   {{320, 240}, true},
    };
    const Point16 lo{0, 0}, hi{640, 480};
    for (const RectCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y);
        EXPECT_EQ(pointInRect(c.p, lo, hi), c.inside);
        EXPECT_EQ(pointInRect(c.p, hi, lo), c.inside);  // the corners' order does not matter
    }
    // An empty rectangle holds nothing.
    EXPECT_FALSE(pointInRect({3, 3}, {3, 3}, {3, 3}));
    // Signed comparisons.
    EXPECT_TRUE(pointInRect({-5, -5}, {-10, -10}, {0, 0}));
}

std::vector<Float3> randomPoints(std::mt19937& gen, size_t n) {
    std::uniform_real_distribution<float> u(-100.0f, 100.0f);
    std::vector<Float3> v(n);
    // A braced list is evaluated left to right, so x, y and z are drawn in that order.
    for (Float3& p : v) p = {u(gen), u(gen), u(gen)};
    return v;
}

TEST(TransformPoints, MatchesThePointFormulaAndWorksInPlace) {
    std::mt19937 gen(11);
    // With 0 points, data() may return null, and the transform must still accept the call.
    for (size_t n : {size_t(0), size_t(1), size_t(3), size_t(17), size_t(1000)}) {
        Mat3 m = rotationFromAngles(int32_t(gen() % 256), int32_t(gen() % 256), int32_t(gen() % 256));
        scaleMatrix(m, 270.0f);
        std::vector<Float3> src = randomPoints(gen, n), out(n), inPlace = src;
        transformPoints(m, src.data(), out.data(), n);
        // Each output component depends on all three inputs of its point, so an in-place transform
        // has to read x, y and z before it writes any of them.
        transformPoints(m, inPlace.data(), inPlace.data(), n);
        for (size_t i = 0; i < n; ++i) {
            const Float3 p = src[i];
            // Plain row-vector formula, summed in row order.
            Float3 want{p.x * m.m[0] + p.y * m.m[3] + p.z * m.m[6],
                        p.x * m.m[1] + p.y * m.m[4] + p.z * m.m[7],
                        p.x * m.m[2] + p.y * m.m[5] + p.z * m.m[8]};
            // Float sums change with the order of addition, so this exact comparison also ties the
            // batch and single-point versions to the order used in want.
            ASSERT_TRUE(same3(out[i], want)) << i;
            ASSERT_TRUE(same3(inPlace[i], want)) << i;
            ASSERT_TRUE(same3(transformPoint(m, p), want)) << i;
        }
    }
}

TEST(TransformPoints, AffineAddsTheTranslationRowAndIgnoresFourthLanes) {
    std::mt19937 gen(5);
    // The last row, 10, 20, 30, is the translation. NaN spreads through arithmetic, so a fourth
    // lane that entered any sum would make same3 fail.
    AffineMatrix a{{2, 0, 0, NAN, 0, 3, 0, NAN, 0, 0, 4, NAN, 10, 20, 30, NAN}};
    std::vector<Float3> src = randomPoints(gen, 50), inPlace = src, out(50);
    transformPointsAffine(a, src.data(), out.data(), src.size());
    transformPointsAffine(a, inPlace.data(), inPlace.data(), inPlace.size());
    for (size_t i = 0; i < src.size(); ++i) {
        Float3 want{2 * src[i].x + 10, 3 * src[i].y + 20, 4 * src[i].z + 30};
        ASSERT_TRUE(same3(out[i], want)) << i;
        ASSERT_TRUE(same3(inPlace[i], want)) << i;
    }
}

TEST(Inverse, KnownMatrices) {
    Mat3 d{{2, 0, 0, 0, 4, 0, 0, 0, 8}};
    Mat3 di = inverse3(d);
    // The diagonal holds powers of two, whose reciprocals are exact in float.
    const float want[9] = {0.5f, 0, 0, 0, 0.25f, 0, 0, 0, 0.125f};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(di.m[i], want[i]) << i;

    // det = 1: the inverse is exact integers.
    Mat3 g{{1, 2, 3, 0, 1, 4, 5, 6, 0}};
    // The determinant is 1*(0 - 24) - 2*(0 - 20) + 3*(0 - 5) = 1, so no division rounds the
    // entries.
    Mat3 gi = inverse3(g);
    const float gw[9] = {-24, 18, 5, 20, -15, -4, -5, 4, 1};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(gi.m[i], gw[i]) << i;
}

TEST(Inverse, UndoesAZoomedRotation) {
    Mat3 m = rotationFromAngles(17, 200, 99);
    scaleMatrix(m, 540.0f);
    Mat3 inv = inverse3(m);
    Float3 p{0.25f, -0.5f, 0.75f};
    // The inverse has to undo both the turn and the factor 540 to bring p back to its own size.
    expectNear3(transformPoint(inv, transformPoint(m, p)), p, 1e-5f);
}

TEST(Inverse, SingularOrUnrepresentableGivesTheZeroMatrix) {
    Mat3 zoomedOut = rotationFromAngles(10, 20, 30);
    scaleMatrix(zoomedOut, 1e-20f);  // determinant 1e-60 rounds to zero
    // In the last case the determinant is 1e-39 * 1e-39 * 1e38 = 1e-40, still a nonzero subnormal
    // float, but the inverse would need 1e39, above the float maximum of about 3.4e38. A zero
    // determinant alone is therefore not a sufficient test.
    const Mat3 cases[] = {
        Mat3{{0, 0, 0, 0, 0, 0, 0, 0, 0}},
        Mat3{{1, 2, 3, 2, 4, 6, 1, 1, 1}},          // dependent rows
        zoomedOut,
        Mat3{{1e-39f, 0, 0, 0, 1e-39f, 0, 0, 0, 1e38f}},  // det nonzero, 1/1e-39 overflows
    };
    for (const Mat3& m : cases) {
        Mat3 inv = inverse3(m);
        for (int i = 0; i < 9; ++i) EXPECT_EQ(inv.m[i], 0.0f) << i;
    }
}

}  // namespace
}  // namespace vx
