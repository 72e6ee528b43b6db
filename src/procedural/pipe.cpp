/*
 * Samples a chain of cubic curve segments and sweeps a ring of vertices along the samples to form
 * a tube. Control points go through sampleCurve, whose output buildPipe reads to orient and place
 * one ring per sample before joining neighbouring rings with triangles. The curve kind passed to
 * the counting functions must match the one used for sampling, because it decides how many
 * segments the same points give. Output goes into arrays the caller has sized beforehand.
 */
#include "procedural/pipe.h"

#include <cmath>

#include "base/approx.h"

namespace vx {

namespace {

// With 3n + 1 control points for n segments, these give 7, 13, 25 and 34 points.
constexpr uint32_t kSegmentCounts[4] = {2, 4, 8, 11};
constexpr float kSixth = 0.16666667f;

bool finite3(Float3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

Float3 normalized(Float3 v) {
    normalize3(v);
    return v;
}

// The weighted sum (b0 P0 + b1 P1) + (b2 P2 + b3 P3).
Float3 weightedSum(const float b[4], const Float3 p[4]) {
    // The brackets fix the order of the float additions; regrouping them can change the last bits
    // of a result.
    return {(b[0] * p[0].x + b[1] * p[1].x) + (b[2] * p[2].x + b[3] * p[3].x),
            (b[0] * p[0].y + b[1] * p[1].y) + (b[2] * p[2].y + b[3] * p[3].y),
            (b[0] * p[0].z + b[1] * p[1].z) + (b[2] * p[2].z + b[3] * p[3].z)};
}

// A unit vector perpendicular to t, along the axis t has the smallest part in.
Float3 perpendicular(Float3 t) {
    // The smallest part of a unit vector is at most about 0.577, so the cross product has a length
    // of at least about 0.816 and normalizes well.
    const float ax = std::fabs(t.x), ay = std::fabs(t.y), az = std::fabs(t.z);
    const Float3 axis = (ax <= ay && ax <= az) ? Float3{1, 0, 0} : (ay <= az ? Float3{0, 1, 0} : Float3{0, 0, 1});
    return normalized(cross3(t, axis));
}

}  // namespace

void initPipeCircle(PipeState& pipe, uint8_t segmentState) {
    // The mask keeps the index within the four entries, so a state of 5 selects entry 1.
    pipe.segmentCount = kSegmentCounts[segmentState & 3];
    const uint32_t count = 3 * pipe.segmentCount + 1;
    // The division is integral: 7 points give 7 / 2 = 3 and a step of pi / 3, so the point at i =
    // 6 has gone the full turn back to the first.
    const float step = static_cast<float>(3.14159265358979323846L / static_cast<long double>(count / 2));
    for (uint32_t i = 0; i < count; ++i) {
        const long double theta = static_cast<long double>(step) * i;
        const Mat3 rz = rotationMatrix(0.0f, 1.0f, 0.0f, 1.0f, static_cast<float>(std::sin(theta)),
                                       static_cast<float>(std::cos(theta)));
        // Points are stored from index 1; entry 0 is not written here.
        pipe.controlPoints[i + 1] = transformPoint(rz, Float3{1.0f, 0.0f, 0.0f});
    }
    // Samples taken from the previous control points no longer describe this curve.
    pipe.sampling.valid = false;
}

uint32_t pipeControlPointCount(const PipeState& pipe) { return 3 * pipe.segmentCount + 1; }

// Bezier segments share end points and advance by three, while B-spline segments slide by one
// point. For n = 4, the 13 points give 4 or 10 segments.
uint32_t curveSegmentCount(uint32_t n, CurveKind kind) { return kind == CurveKind::Bezier ? n : 3 * n - 2; }

void curveBasisBezier(const float u[4], const Float3 p[4], Float3 out[4]) {
    for (int l = 0; l < 4; ++l) {
        const float v = 1.0f - u[l];
        const float b[4] = {v * v * v, 3.0f * v * v * u[l], 3.0f * v * u[l] * u[l], u[l] * u[l] * u[l]};
        out[l] = weightedSum(b, p);
    }
}

void curveBasisBSpline(const float u[4], const Float3 p[4], Float3 out[4]) {
    for (int l = 0; l < 4; ++l) {
        const float x = u[l], x2 = x * x, x3 = x2 * x;
        // At x = 0 the weights are 1/6, 4/6, 1/6 and 0, so the curve passes near its control
        // points rather than through them.
        const float b[4] = {(1.0f - 3.0f * x + 3.0f * x2 - x3) * kSixth, (4.0f - 6.0f * x2 + 3.0f * x3) * kSixth,
                            (1.0f + 3.0f * x + 3.0f * x2 - 3.0f * x3) * kSixth, x3 * kSixth};
        out[l] = weightedSum(b, p);
    }
}

// Samples are written in groups of four, so s should be a multiple of 4: s = 10 yields only 8 per
// segment. The output needs room for segments * (s / 4) * 4 points.
uint32_t sampleCurve(const Float3* points, uint32_t n, uint32_t s, CurveKind kind, Float3* out) {
    const uint32_t segments = curveSegmentCount(n, kind);
    const float step = approxRcp(static_cast<float>(s));
    const float groupStep = 4.0f * step;
    uint32_t written = 0;
    for (uint32_t k = 0; k < segments; ++k) {
        const Float3* p = points + (kind == CurveKind::Bezier ? 3 * k : k);
        // Sampling starts one step in, not at 0, so a joint is written once, as the end of the
        // earlier segment. For s = 8 the groups are about 0.125 to 0.5 and 0.625 to 1.
        float u[4] = {step * 1.0f, step * 2.0f, step * 3.0f, step * 4.0f};
        for (uint32_t g = 0; g < s / 4; ++g) {
            if (kind == CurveKind::Bezier)
                curveBasisBezier(u, p, out + written);
            else
                curveBasisBSpline(u, p, out + written);
            written += 4;
            for (float& lane : u) lane += groupStep;
        }
    }
    return written;
}

Mat3 axisRotationMatrix(Float3 k, float c, float s) {
    // The axis must have unit length. The terms are worked out in long double and rounded once on
    // storing; for the z axis they reduce to {C, S, 0, -S, C, 0, 0, 0, 1}.
    const long double x = k.x, y = k.y, z = k.z, C = c, S = s, t = 1.0L - C;
    const long double e[9] = {x * x + (1 - x * x) * C, x * y * t + z * S,       x * z * t - y * S,
                              x * y * t - z * S,       y * y + (1 - y * y) * C, y * z * t + x * S,
                              x * z * t + y * S,       y * z * t - x * S,       z * z + (1 - z * z) * C};
    Mat3 m;
    for (int i = 0; i < 9; ++i) m.m[i] = static_cast<float>(e[i]);
    return m;
}

PipeCounts buildPipe(const Float3* samples, uint32_t available, uint32_t M, uint32_t ringSize, float r, Face* faces,
                     Float3* vertices) {
    PipeCounts counts;
    const float angleStep = 6.2831853071795864769f / static_cast<float>(ringSize);
    Float3 tangent{1.0f, 0.0f, 0.0f}, direction = perpendicular(tangent);
    bool haveDirection = false;
    for (uint32_t i = 0; i < M; ++i) {
        // The frame needs two samples ahead, which may lie beyond the M rings as long as they are
        // available. Where they run out, the last tangent and direction carry on.
        if (i + 2 < available) {
            const Float3 t1 = normalized(subtract3(samples[i + 1], samples[i]));
            const Float3 t2 = normalized(subtract3(samples[i + 2], samples[i + 1]));
            // Non-finite results are refused, so one bad step cannot spoil the following rings.
            // Until a first finite b arrives, direction is just some perpendicular to the tangent.
            if (finite3(t2)) tangent = t2;
            const Float3 b = normalized(cross3(t1, t2));
            if (finite3(b)) {
                direction = b;
                haveDirection = true;
            } else if (!haveDirection) {
                direction = perpendicular(tangent);
            }
        }
        const Float3 rv{r * direction.x, r * direction.y, r * direction.z};
        for (uint32_t j = 0; j < ringSize; ++j) {
            const long double theta = static_cast<long double>(j) * angleStep;
            const Mat3 R = axisRotationMatrix(tangent, static_cast<float>(std::sin(theta)),
                                              static_cast<float>(std::cos(theta)));
            const Float3 q = transformPoint(R, rv);
            // Ring i fills indices i * ringSize onwards, the layout the face loop relies on.
            vertices[i * ringSize + j] = {samples[i].x + q.x, samples[i].y + q.y, samples[i].z + q.z};
        }
    }
    counts.vertices = M * ringSize;
    const uint32_t S = ringSize;
    uint32_t f = 0;
    // Each pair gives 2 * S faces, so M = 5 and S = 8 make 3 * 16 = 48. Adding to i instead of
    // subtracting from M avoids unsigned wrap when M is below 2.
    for (uint32_t i = 0; i + 2 < M; ++i) {  // ring pairs 0 .. M - 3
        const uint32_t a = i * S;
        for (uint32_t k = 0; k + 1 < S; ++k) {
            faces[f++] = {a + k, a + k + 1, a + k + S};
            faces[f++] = {a + k + S + 1, a + k + S, a + k + 1};
        }
        // The last quad closes the ring by going back to vertex 0 of both rings, with the same
        // winding. For a = 0 and S = 8 the faces are {7, 8, 15} and {0, 8, 7}.
        faces[f++] = {a + S - 1, a + S, a + 2 * S - 1};
        faces[f++] = {a, a + S, a + S - 1};
    }
    counts.faces = f;
    return counts;
}

uint32_t pipeTubeSamples(uint32_t n, uint32_t s, CurveKind kind) {
    // A Bezier curve counts one segment fewer than sampleCurve writes: n = 4 and s = 8 give 24 of
    // 32 samples. n must be at least 1, or the unsigned subtraction wraps.
    return kind == CurveKind::Bezier ? (n - 1) * s : (3 * n - 2) * s;
}

}  // namespace vx
