// Single-precision vectors and matrices with the exact arithmetic every mode relies on.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vx {

// Packed 12-byte point: the layout of every mesh array.
struct Float3 {
    float x, y, z;
};
static_assert(sizeof(Float3) == 12);

struct alignas(16) Float4 {
    float x, y, z, w;
};

// Row-major; points are row vectors: image of p = p.x*row0 + p.y*row1 + p.z*row2.
struct Mat3 {
    float m[9];
};

// Rows 0..2 linear part, row 3 translation; the fourth float of each row never reaches the result.
struct alignas(16) AffineMatrix {
    float m[16];
};

struct Point16 {
    int16_t x, y;
};

Float3 subtract3(Float3 a, Float3 b);
Float3 cross3(Float3 a, Float3 b);
Float4 cross4(const Float4& a, const Float4& b);
void normalize3(Float3& v);
float dot3(Float3 a, Float3 b);
Mat3 rotationMatrix(float sinX, float cosX, float sinY, float cosY, float sinZ, float cosZ);
// Rotation from integer angles in 1/256 turns, sines and cosines in extended precision.
Mat3 rotationFromAngles(int32_t angleX, int32_t angleY, int32_t angleZ);
Mat3 inverse3(const Mat3& m);
void scaleMatrix(Mat3& m, float s);
Float3 transformPoint(const Mat3& m, Float3 p);
void transformPoints(const Mat3& m, const Float3* src, Float3* dst, size_t count);
void transformPointsAffine(const AffineMatrix& m, const Float3* src, Float3* dst, size_t count);
bool pointInRect(Point16 p, Point16 c1, Point16 c2);

// 2*pi/256 as the float 0x3CC90FDA.
inline constexpr float kAngleUnit = 0.024543691f;

}  // namespace vx
