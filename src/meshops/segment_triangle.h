// The segment-triangle test that collided edges, inside-edge smoothing and the ray-cast shadows share,
// and the plain search over every face that the bounding-volume hierarchy must agree with.
//
// All arithmetic is single precision in a fixed order: dot products are (x x' + y y') + z z', cross
// products component by component, the reciprocal is approxRcp and every quotient is a product with
// it. The build has no fused multiply-adds, so every caller gets bit-identical answers.
#pragma once
#include <cstdint>

#include "base/approx.h"
#include "base/vec.h"
#include "model/mesh.h"

namespace vx {

inline constexpr float kSegmentUvLow = -0.0001f;    // u and v must lie above this
inline constexpr float kSegmentUvHigh = 1.0001f;    // u and u + v at most this
inline constexpr float kSegmentNearest = 0.000001f;  // t must lie above this
// A triangle is parallel to the segment (never hit) when |det| <= 2^-20 |E1| |E2|: below that the
// sign and size of det are rounding noise.
inline constexpr double kParallelRatioSquared = 0x1p-40;

struct SegmentHit {
    bool hit = false;
    float t = 0.0f, v = 0.0f, u = 0.0f, L = 0.0f;
};

namespace segment_detail {

inline float dot(const Float4& a, const Float4& b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }
inline Float4 cross(const Float4& a, const Float4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
inline Float4 difference(const Float4& a, const Float4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f}; }
inline double squaredLength(const Float4& a) {
    const double x = a.x, y = a.y, z = a.z;
    return (x * x + y * y) + z * z;
}
// False when |det| <= 2^-20 |E1| |E2| or det is NaN, compared as squares in double (no overflow for
// any float input). An infinite edge makes the bound infinite: such a triangle is never hit.
inline bool notParallel(float det, const Float4& e1, const Float4& e2) {
    const double d = det;
    return d * d > kParallelRatioSquared * (squaredLength(e1) * squaredLength(e2));
}

}  // namespace segment_detail

// The test from V0 and the edges E1 = V1 - V0, E2 = V2 - V0 (as float differences): for callers
// that keep the edges of their faces.
inline SegmentHit intersectSegmentEdges(const Float4& D, const Float4& O, const Float4& V0, const Float4& e1,
                                        const Float4& e2, float L) {
    using namespace segment_detail;
    SegmentHit r;
    r.L = L;
    const Float4 p = cross(D, e2);
    const float det = dot(e1, p);
    const float inv = approxRcp(det);
    const Float4 s = difference(O, V0);
    r.u = dot(s, p) * inv;
    if (!(r.u > kSegmentUvLow && r.u <= kSegmentUvHigh)) return r;
    const Float4 q = cross(s, e1);
    r.v = dot(D, q) * inv;
    if (!(r.v > kSegmentUvLow && r.u + r.v <= kSegmentUvHigh)) return r;
    r.t = dot(e2, q) * inv;
    if (!(r.t > kSegmentNearest && r.t <= L)) return r;
    r.hit = notParallel(det, e1, e2);
    return r;
}

// The segment from O along the unit direction D (w 0) for the length L against the triangle V0, V1,
// V2 (w ignored), whichever side faces it. Hit when -0.0001 < u <= 1.0001, v > -0.0001,
// u + v <= 1.0001 and 0.000001 < t <= L, and the triangle is not parallel to the segment; any NaN
// fails. t is the distance from O to the crossing, u and v the weights of V1 and V2. The values of
// the steps not reached are left 0.
inline SegmentHit intersectSegmentTriangle(const Float4& D, const Float4& O, const Float4& V0, const Float4& V1,
                                           const Float4& V2, float L) {
    using namespace segment_detail;
    return intersectSegmentEdges(D, O, V0, difference(V1, V0), difference(V2, V0), L);
}

inline Float4 toFloat4(const Float3& p) { return {p.x, p.y, p.z, 0.0f}; }

inline constexpr uint32_t kNoFace = 0xFFFFFFFFu;
inline constexpr uint32_t kNoVertex = 0xFFFFFFFFu;

// A segment query: origin, unit direction, length, and what it must not be tested against (faces
// with either vertex as a corner, and one face by number).
struct SegmentQuery {
    Float4 origin{}, direction{};
    float length = 0.0f;
    uint32_t skipVertexA = kNoVertex, skipVertexB = kNoVertex;
    uint32_t skipFace = kNoFace;
};

inline bool skipsFace(const SegmentQuery& q, const Face& f, uint32_t index) {
    return index == q.skipFace || f.a == q.skipVertexA || f.b == q.skipVertexA || f.c == q.skipVertexA ||
           f.a == q.skipVertexB || f.b == q.skipVertexB || f.c == q.skipVertexB;
}

// The query of edge (lo, hi): from B = P[hi] towards A = P[lo], L = |A - B| (exact square root),
// D = (A - B) rcp(L); faces with lo or hi as a corner are skipped.
SegmentQuery edgeQuery(const Float3* positions, uint32_t lo, uint32_t hi);

// The plain search: every face in face order (faces reaching past vertexCount are never read), the
// first that the segment hits; kNoFace when none does. `hit` receives that face's test values.
uint32_t firstHitPlain(const Float3* positions, uint32_t vertexCount, const Face* faces, uint32_t faceCount,
                       const SegmentQuery& query, SegmentHit* hit = nullptr);

}  // namespace vx
