#include "base/vec.h"

#include <cmath>

#include "base/approx.h"

namespace vx {

namespace {

// Four lanes of floats; the fourth lane of a row is zero so it never carries anything into a result.
typedef float Lanes4 __attribute__((vector_size(16)));

Lanes4 rowLanes(const float* r) { return Lanes4{r[0], r[1], r[2], 0.0f}; }

}  // namespace

Float3 subtract3(Float3 a, Float3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

Float3 cross3(Float3 a, Float3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Float4 cross4(const Float4& a, const Float4& b) {
    // The fourth lanes of the inputs are ignored: w is a plain zero, never NaN or a leftover.
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

void normalize3(Float3& v) {
    float s = v.x * v.x + v.y * v.y + v.z * v.z;
    float r = approxRsqrt(s);
    v.x *= r;
    v.y *= r;
    v.z *= r;
}

float dot3(Float3 a, Float3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Mat3 rotationMatrix(float sinX, float cosX, float sinY, float cosY, float sinZ, float cosZ) {
    // Every element is formed in extended precision and rounded once.
    const long double sx = sinX, cx = cosX, sy = sinY, cy = cosY, sz = sinZ, cz = cosZ;
    Mat3 r;
    r.m[0] = static_cast<float>(cy * cz);
    r.m[1] = static_cast<float>(cy * sz);
    r.m[2] = static_cast<float>(-sy);
    r.m[3] = static_cast<float>(sx * sy * cz - cx * sz);
    r.m[4] = static_cast<float>(sx * sy * sz + cx * cz);
    r.m[5] = static_cast<float>(sx * cy);
    r.m[6] = static_cast<float>(cx * sy * cz + sx * sz);
    r.m[7] = static_cast<float>(cx * sy * sz - sx * cz);
    r.m[8] = static_cast<float>(cx * cy);
    return r;
}

Mat3 rotationFromAngles(int32_t angleX, int32_t angleY, int32_t angleZ) {
    const long double unit = static_cast<long double>(kAngleUnit);
    const long double ax = unit * angleX, ay = unit * angleY, az = unit * angleZ;
    return rotationMatrix(static_cast<float>(std::sin(ax)), static_cast<float>(std::cos(ax)),
                          static_cast<float>(std::sin(ay)), static_cast<float>(std::cos(ay)),
                          static_cast<float>(std::sin(az)), static_cast<float>(std::cos(az)));
}

Mat3 inverse3(const Mat3& mat) {
    const float* m = mat.m;
    const long double m0 = m[0], m1 = m[1], m2 = m[2], m3 = m[3], m4 = m[4], m5 = m[5], m6 = m[6],
                      m7 = m[7], m8 = m[8];
    const float det = static_cast<float>(m0 * m4 * m8 + m3 * m7 * m2 + m6 * m1 * m5 - m0 * m7 * m5 -
                                         m6 * m4 * m2 - m3 * m1 * m8);
    const long double cof[9] = {m4 * m8 - m5 * m7, m2 * m7 - m1 * m8, m1 * m5 - m2 * m4,
                                m5 * m6 - m3 * m8, m0 * m8 - m2 * m6, m2 * m3 - m0 * m5,
                                m3 * m7 - m4 * m6, m1 * m6 - m0 * m7, m0 * m4 - m1 * m3};
    // A determinant that rounds to zero (say, after the zoom has underflowed) has no usable inverse.
    // The callers map a screen drag back into model space with it, so the zero matrix is returned:
    // the drag then moves nothing. The same holds when any element would come out infinite or NaN.
    Mat3 zero{};
    if (det == 0.0f) return zero;
    Mat3 out;
    for (int i = 0; i < 9; ++i) {
        out.m[i] = static_cast<float>(cof[i] / det);
        if (!std::isfinite(out.m[i])) return zero;
    }
    return out;
}

void scaleMatrix(Mat3& m, float s) {
    for (float& e : m.m) e *= s;
}

Float3 transformPoint(const Mat3& m, Float3 p) {
    return {p.x * m.m[0] + p.y * m.m[3] + p.z * m.m[6], p.x * m.m[1] + p.y * m.m[4] + p.z * m.m[7],
            p.x * m.m[2] + p.y * m.m[5] + p.z * m.m[8]};
}

void transformPoints(const Mat3& m, const Float3* src, Float3* dst, size_t count) {
    const Lanes4 r0 = rowLanes(m.m), r1 = rowLanes(m.m + 3), r2 = rowLanes(m.m + 6);
    for (size_t i = 0; i < count; ++i) {
        // The whole source point is read before anything is stored, so src may equal dst.
        const Float3 p = src[i];
        const Lanes4 v = p.x * r0 + p.y * r1 + p.z * r2;
        dst[i] = {v[0], v[1], v[2]};
    }
}

void transformPointsAffine(const AffineMatrix& m, const Float3* src, Float3* dst, size_t count) {
    const Lanes4 r0 = rowLanes(m.m), r1 = rowLanes(m.m + 4), r2 = rowLanes(m.m + 8),
                 t = rowLanes(m.m + 12);
    for (size_t i = 0; i < count; ++i) {
        const Float3 p = src[i];
        const Lanes4 v = p.x * r0 + p.y * r1 + p.z * r2 + t;
        dst[i] = {v[0], v[1], v[2]};
    }
}

bool pointInRect(Point16 p, Point16 c1, Point16 c2) {
    const bool inX = (c1.x > p.x) != (c2.x > p.x);
    const bool inY = (c1.y > p.y) != (c2.y > p.y);
    return inX && inY;
}

}  // namespace vx
