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

// A segment as the box tests see it: origin, the reciprocal of each direction component (0 where
// the component is 0, which `flat` marks) and length.
struct SegmentBoxView {
    float origin[3] = {}, inv[3] = {};
    bool flat[3] = {};
    float reach = 0.0f;
};

// Four boxes at once: rows lo x, y, z from `lo` and hi x, y, z from `hi`, `stride` floats apart, each
// box widened by its lane of `wide`; a lane is all ones where the segment touches the box. The
// slab test, with the divisions' rounding allowed for relative to the distances.
inline segment_lanes_detail::I4 boxesTouchedFour(const float* lo, const float* hi, size_t stride,
                                                 segment_lanes_detail::F4 wide, const SegmentBoxView& s) {
    using namespace segment_lanes_detail;
    const F4 zero = splat(0.0f);
    F4 enter = zero, leave = splat(s.reach);
    I4 ok = I4{-1, -1, -1, -1};
    for (int i = 0; i < 3; ++i) {
        const F4 l = load(lo + i * stride) - wide, h = load(hi + i * stride) + wide, o = splat(s.origin[i]);
        if (s.flat[i]) {
            ok &= ~((o < l) | (o > h));
            continue;
        }
        const F4 inv = splat(s.inv[i]);
        const F4 t0 = (l - o) * inv, t1 = (h - o) * inv;
        const I4 swap = t0 > t1;
        const F4 near = swap ? t1 : t0, far = swap ? t0 : t1;
        enter = enter < near ? near : enter;
        leave = far < leave ? far : leave;
    }
    const F4 absEnter = enter < zero ? -enter : enter, absLeave = leave < zero ? -leave : leave;
    return ok & (enter <= leave + splat(0x1p-20f) * (absEnter + absLeave));
}

// Bit k set when the segment touches box k of `count` (at most 32), every box widened by `widen`:
// rows lo x, y, z, hi x, y, z from `rows`, `stride` floats apart. The loads reach up to seven boxes
// past the last.
uint32_t boxesTouchedBySegment(const float* rows, size_t stride, uint32_t count, const SegmentBoxView& s,
                               float widen);

// The kernels below take eight lanes at a time where the processor has AVX2, four otherwise, with the
// same answers. useWideLanes(false) keeps them to four, so tests can compare both.
bool wideLanesAvailable();
void useWideLanes(bool wanted);

// The lane tests of `count` blocks, `stride` bytes apart from `first` (they may sit inside larger
// records): bit k of bits[b] is set when lane k of block b passes the u, v and t comparisons of
// intersectSegmentEdges(D, O, that lane's V0, E1, E2, L).
void segmentBlockCandidates(const SegmentFaceLanes* first, size_t stride, uint32_t count, const Float4& D,
                            const Float4& O, float L, uint8_t* bits);

// The least |D . ratio| over the lanes of `count` blocks, `stride` bytes apart; lanes whose ratio is
// NaN are left out (infinity when no lane is left).
float leastRatio(const SegmentFaceLanes* first, size_t stride, uint32_t count, const Float4& D);

}  // namespace vx
