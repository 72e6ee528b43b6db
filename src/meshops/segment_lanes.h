// The segment-triangle test on eight faces at once: lane by lane the same float operations in the
// same order as intersectSegmentEdges (no fused multiply-adds in the build, and approxRcp is the
// exact quotient), so a lane passes exactly when the one-face test gets that far. What it leaves to
// the one-face test is the parallel bound, which needs double squares: callers run
// intersectSegmentEdges on the few lanes that pass, and so get its hit and values unchanged.
#pragma once
#include <cstdint>

#include "meshops/segment_triangle.h"

namespace vx {

inline constexpr int kSegmentLanes = 8;

// Eight faces' first corners and edges E1 = V1 - V0, E2 = V2 - V0 (float differences), coordinate by
// coordinate.
struct SegmentFaceLanes {
    float v0[3][kSegmentLanes];
    float e1[3][kSegmentLanes];
    float e2[3][kSegmentLanes];
};

namespace segment_lanes_detail {

// Four lanes, the width of the baseline processor's registers; a block is two of them.
using F4 = float __attribute__((vector_size(16)));
using I4 = int32_t __attribute__((vector_size(16)));

inline F4 load(const float* p) {
    F4 v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
inline F4 splat(float x) { return F4{x, x, x, x}; }

// Lanes `at` .. at + 3: bit k set when lane at + k passes.
inline uint32_t quarterCandidates(const SegmentFaceLanes& f, int at, const Float4& D, const Float4& O, float L) {
    const F4 dx = splat(D.x), dy = splat(D.y), dz = splat(D.z);
    const F4 e1x = load(f.e1[0] + at), e1y = load(f.e1[1] + at), e1z = load(f.e1[2] + at);
    const F4 e2x = load(f.e2[0] + at), e2y = load(f.e2[1] + at), e2z = load(f.e2[2] + at);
    const F4 px = dy * e2z - dz * e2y, py = dz * e2x - dx * e2z, pz = dx * e2y - dy * e2x;
    const F4 det = (e1x * px + e1y * py) + e1z * pz;
    const F4 inv = splat(1.0f) / det;
    const F4 sx = splat(O.x) - load(f.v0[0] + at), sy = splat(O.y) - load(f.v0[1] + at),
             sz = splat(O.z) - load(f.v0[2] + at);
    const F4 u = ((sx * px + sy * py) + sz * pz) * inv;
    const F4 qx = sy * e1z - sz * e1y, qy = sz * e1x - sx * e1z, qz = sx * e1y - sy * e1x;
    const F4 v = ((dx * qx + dy * qy) + dz * qz) * inv;
    const F4 t = ((e2x * qx + e2y * qy) + e2z * qz) * inv;
    const I4 pass = (u > splat(kSegmentUvLow)) & (u <= splat(kSegmentUvHigh)) & (v > splat(kSegmentUvLow)) &
                    (u + v <= splat(kSegmentUvHigh)) & (t > splat(kSegmentNearest)) & (t <= splat(L));
    return uint32_t(pass[0] & 1) | uint32_t(pass[1] & 1) << 1 | uint32_t(pass[2] & 1) << 2 |
           uint32_t(pass[3] & 1) << 3;
}

}  // namespace segment_lanes_detail

// Bit k set when lane k passes the u, v and t comparisons of intersectSegmentEdges(D, O, lane k's
// V0, E1, E2, L).
inline uint32_t segmentLaneCandidates(const SegmentFaceLanes& f, const Float4& D, const Float4& O, float L) {
    using namespace segment_lanes_detail;
    return quarterCandidates(f, 0, D, O, L) | quarterCandidates(f, 4, D, O, L) << 4;
}

}  // namespace vx
