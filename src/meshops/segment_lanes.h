// The segment-triangle test on eight faces at once: lane by lane the same float operations in the
// same order as intersectSegmentEdges (no fused multiply-adds in the build, and approxRcp is the
// exact quotient), so a lane passes exactly when the one-face test gets that far. What it leaves to
// the one-face test is the parallel bound, which needs double squares: callers run
// intersectSegmentEdges on the few lanes that pass, and so get its hit and values unchanged.
#pragma once
#include <cstddef>
#include <cstdint>

#include "meshops/segment_triangle.h"

namespace vx {

inline constexpr int kSegmentLanes = 8;

// Eight faces' first corners and edges E1 = V1 - V0, E2 = V2 - V0 (float differences), coordinate by
// coordinate, and their ratios E1 x E2 / (|E1| |E2|): |D . ratio| is |det| / (|E1| |E2|) up to
// rounding, which bounds the face's rounding for the direction D (NaN in lanes that hold no face).
struct SegmentFaceLanes {
    float v0[3][kSegmentLanes];
    float e1[3][kSegmentLanes];
    float e2[3][kSegmentLanes];
    float ratio[3][kSegmentLanes];
};

namespace segment_lanes_detail {

// Four lanes, the width of the baseline processor's registers.
using F4 = float __attribute__((vector_size(16)));
using I4 = int32_t __attribute__((vector_size(16)));

inline F4 load(const float* p) {
    F4 v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
inline F4 splat(float x) { return F4{x, x, x, x}; }

}  // namespace segment_lanes_detail

// The lane tests of `count` blocks, `stride` bytes apart from `first` (they may sit inside larger
// records): bit k of bits[b] is set when lane k of block b passes the u, v and t comparisons of
// intersectSegmentEdges(D, O, that lane's V0, E1, E2, L).
void segmentBlockCandidates(const SegmentFaceLanes* first, size_t stride, uint32_t count, const Float4& D,
                            const Float4& O, float L, uint8_t* bits);

// The least |D . ratio| over the lanes of `count` blocks, `stride` bytes apart; lanes whose ratio is
// NaN are left out (infinity when no lane is left).
float leastRatio(const SegmentFaceLanes* first, size_t stride, uint32_t count, const Float4& D);

}  // namespace vx
