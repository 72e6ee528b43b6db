/*
 * Tests one segment against many faces or boxes per call, answering in bit masks, and finds the
 * least |D . ratio| over blocks of faces. Each public kernel reads one atomic flag per call and
 * takes either an eight-lane AVX2 version or a four-lane one. Both widths repeat the same float
 * operations in the same order, so a formula changed in one must change in the other, and in
 * intersectSegmentEdges or boxesTouchedFour, whose steps they follow.
 */
#include "meshops/segment_lanes.h"

#include <atomic>
#include <cmath>

namespace vx {

namespace {

using segment_lanes_detail::F4;
using segment_lanes_detail::I4;
using segment_lanes_detail::load;
using segment_lanes_detail::splat;

// Lanes at .. at + 3 of one block: bit k set when lane at + k passes.
inline uint32_t quarterCandidates(const SegmentFaceLanes& f, int at, const Float4& D, const Float4& O, float L) {
    const F4 dx = splat(D.x), dy = splat(D.y), dz = splat(D.z);
    const F4 e1x = load(f.e1[0] + at), e1y = load(f.e1[1] + at), e1z = load(f.e1[2] + at);
    const F4 e2x = load(f.e2[0] + at), e2y = load(f.e2[1] + at), e2z = load(f.e2[2] + at);
    const F4 px = dy * e2z - dz * e2y, py = dz * e2x - dx * e2z, pz = dx * e2y - dy * e2x;
    const F4 det = (e1x * px + e1y * py) + e1z * pz;
    // A det of 0 makes inv infinite, and u then comes out infinite or NaN, so the lane fails the
    // comparisons below without a branch.
    const F4 inv = splat(1.0f) / det;
    const F4 sx = splat(O.x) - load(f.v0[0] + at), sy = splat(O.y) - load(f.v0[1] + at),
             sz = splat(O.z) - load(f.v0[2] + at);
    const F4 u = ((sx * px + sy * py) + sz * pz) * inv;
    const F4 qx = sy * e1z - sz * e1y, qy = sz * e1x - sx * e1z, qz = sx * e1y - sy * e1x;
    const F4 v = ((dx * qx + dy * qy) + dz * qz) * inv;
    const F4 t = ((e2x * qx + e2y * qy) + e2z * qz) * inv;
    // Lanes cannot return early as the one-face test does, so all three values are computed and
    // the comparisons joined with &. A NaN fails every comparison.
    const I4 pass = (u > splat(kSegmentUvLow)) & (u <= splat(kSegmentUvHigh)) & (v > splat(kSegmentUvLow)) &
                    (u + v <= splat(kSegmentUvHigh)) & (t > splat(kSegmentNearest)) & (t <= splat(L));
    // A passing lane is -1 and a failing one 0, so & 1 leaves one bit: lanes 0 and 2 passing give
    // 1 | 4 = 5.
    return uint32_t(pass[0] & 1) | uint32_t(pass[1] & 1) << 1 | uint32_t(pass[2] & 1) << 2 |
           uint32_t(pass[3] & 1) << 3;
}

// The stride counts bytes, hence the step through const char*; it must land each block on an
// address aligned for SegmentFaceLanes.
const SegmentFaceLanes& blockAt(const SegmentFaceLanes* first, size_t stride, uint32_t b) {
    return *reinterpret_cast<const SegmentFaceLanes*>(reinterpret_cast<const char*>(first) + size_t(b) * stride);
}

void blockCandidatesNarrow(const SegmentFaceLanes* first, size_t stride, uint32_t count, const Float4& D,
                           const Float4& O, float L, uint8_t* bits) {
    for (uint32_t b = 0; b < count; ++b) {
        const SegmentFaceLanes& f = blockAt(first, stride, b);
        // The second half block fills the high four bits: lanes 4 and 6 passing give 5 << 4 =
        // 0x50.
        bits[b] = uint8_t(quarterCandidates(f, 0, D, O, L) | quarterCandidates(f, 4, D, O, L) << 4);
    }
}

float leastRatioNarrow(const SegmentFaceLanes* first, size_t stride, uint32_t count, const Float4& D) {
    const F4 dx = splat(D.x), dy = splat(D.y), dz = splat(D.z), zero = splat(0.0f);
    // Starting at infinity gives the answer for count 0 and for blocks whose lanes are all NaN.
    F4 lowest = splat(INFINITY);
    for (uint32_t b = 0; b < count; ++b) {
        const SegmentFaceLanes& f = blockAt(first, stride, b);
        for (int at = 0; at < kSegmentLanes; at += 4) {
            const F4 g = (dx * load(f.ratio[0] + at) + dy * load(f.ratio[1] + at)) + dz * load(f.ratio[2] + at);
            const F4 a = g < zero ? -g : g;
            lowest = a < lowest ? a : lowest;  // NaN lanes never win
        }
    }
    // No lane of lowest can be NaN here, since it starts at infinity and only takes values that
    // compared less, so plain comparisons fold the four lanes.
    const float a = lowest[0] < lowest[1] ? lowest[0] : lowest[1], b = lowest[2] < lowest[3] ? lowest[2] : lowest[3];
    return a < b ? a : b;
}

#if defined(__GNUC__) && defined(__x86_64__)
// Tells the public functions below that the wide kernels exist in this build.
#define VX_WIDE_LANES 1

// ---- Eight lanes at once, on processors with AVX2: the same operations lane by lane (the build has
// no fused multiply-adds, and this target adds none), so the same answers ----

using F8 = float __attribute__((vector_size(32)));
using I8 = int32_t __attribute__((vector_size(32)));

// The helpers carry the same target as the kernels because a function can only be inlined into a
// caller that has its instruction set.
__attribute__((target("avx2"), always_inline)) inline F8 splat8(float x) { return F8{x, x, x, x, x, x, x, x}; }
// Copying through memcpy asks for no 32-byte alignment, so rows and lanes may start at any float.
__attribute__((target("avx2"), always_inline)) inline F8 load8(const float* p) {
    F8 v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

// Must only be reached through wide(): on a processor without AVX2 its instructions would fault.
__attribute__((target("avx2"))) void blockCandidatesWide(const SegmentFaceLanes* first, size_t stride,
                                                          uint32_t count, const Float4& D, const Float4& O, float L,
                                                          uint8_t* bits) {
    const F8 dx = splat8(D.x), dy = splat8(D.y), dz = splat8(D.z), ox = splat8(O.x), oy = splat8(O.y),
             oz = splat8(O.z);
    for (uint32_t b = 0; b < count; ++b) {
        const SegmentFaceLanes& f = blockAt(first, stride, b);
        const F8 e1x = load8(f.e1[0]), e1y = load8(f.e1[1]), e1z = load8(f.e1[2]);
        const F8 e2x = load8(f.e2[0]), e2y = load8(f.e2[1]), e2z = load8(f.e2[2]);
        const F8 px = dy * e2z - dz * e2y, py = dz * e2x - dx * e2z, pz = dx * e2y - dy * e2x;
        const F8 det = (e1x * px + e1y * py) + e1z * pz;
        const F8 inv = splat8(1.0f) / det;
        const F8 sx = ox - load8(f.v0[0]), sy = oy - load8(f.v0[1]), sz = oz - load8(f.v0[2]);
        const F8 u = ((sx * px + sy * py) + sz * pz) * inv;
        const F8 qx = sy * e1z - sz * e1y, qy = sz * e1x - sx * e1z, qz = sx * e1y - sy * e1x;
        const F8 v = ((dx * qx + dy * qy) + dz * qz) * inv;
        const F8 t = ((e2x * qx + e2y * qy) + e2z * qz) * inv;
        const I8 pass = (u > splat8(kSegmentUvLow)) & (u <= splat8(kSegmentUvHigh)) & (v > splat8(kSegmentUvLow)) &
                        (u + v <= splat8(kSegmentUvHigh)) & (t > splat8(kSegmentNearest)) & (t <= splat8(L));
        uint32_t m = 0;
        for (int k = 0; k < 8; ++k) m |= uint32_t(pass[k] & 1) << k;
        bits[b] = uint8_t(m);
    }
}

__attribute__((target("avx2"))) float leastRatioWide(const SegmentFaceLanes* first, size_t stride, uint32_t count,
                                                     const Float4& D) {
    const F8 dx = splat8(D.x), dy = splat8(D.y), dz = splat8(D.z), zero = splat8(0.0f);
    F8 lowest = splat8(INFINITY);
    for (uint32_t b = 0; b < count; ++b) {
        const SegmentFaceLanes& f = blockAt(first, stride, b);
        const F8 g = (dx * load8(f.ratio[0]) + dy * load8(f.ratio[1])) + dz * load8(f.ratio[2]);
        const F8 a = g < zero ? -g : g;
        lowest = a < lowest ? a : lowest;  // NaN lanes never win
    }
    float m = INFINITY;
    for (int k = 0; k < 8; ++k) m = lowest[k] < m ? lowest[k] : m;
    return m;
}

__attribute__((target("avx2"))) uint32_t boxesTouchedWide(const float* rows, size_t stride, uint32_t count,
                                                          const SegmentBoxView& s, float widen) {
    const F8 zero = splat8(0.0f), wide = splat8(widen);
    uint32_t touched = 0;
    // Steps in whole groups of eight: count 10 loads boxes 0 to 15 of each row, and the mask at
    // the end drops bits 10 to 15.
    for (uint32_t k = 0; k < count; k += 8) {
        F8 enter = zero, leave = splat8(s.reach);
        I8 ok = I8{-1, -1, -1, -1, -1, -1, -1, -1};
        for (int i = 0; i < 3; ++i) {
            const F8 l = load8(rows + i * stride + k) - wide, h = load8(rows + (3 + i) * stride + k) + wide,
                     o = splat8(s.origin[i]);
            // Here inv is 0 and gives no distances, so the axis only asks whether the origin lies
            // within the widened slab. Written as not outside, it lets a NaN bound pass.
            if (s.flat[i]) {
                ok &= ~((o < l) | (o > h));
                continue;
            }
            const F8 inv = splat8(s.inv[i]);
            const F8 t0 = (l - o) * inv, t1 = (h - o) * inv;
            // A negative direction component meets the high side first: for a slab 1 to 2, origin
            // 3 and inv -1, t0 is 2 and t1 is 1, so they trade places.
            const I8 swap = t0 > t1;
            const F8 near = swap ? t1 : t0, far = swap ? t0 : t1;
            enter = enter < near ? near : enter;
            leave = far < leave ? far : leave;
        }
        const F8 absEnter = enter < zero ? -enter : enter, absLeave = leave < zero ? -leave : leave;
        // The slack grows with the distances: at enter and leave near 4 it is 8 * 2^-20, about
        // 0.0000076. Since enter starts at 0 and leave at the reach, boxes behind the origin or
        // past the end fail here.
        ok &= enter <= leave + splat8(0x1p-20f) * (absEnter + absLeave);
        for (int lane = 0; lane < 8; ++lane) touched |= uint32_t(ok[lane] & 1) << (k + lane);
    }
    // Shifting a 32-bit 1 by 32 is undefined, so a full count of 32 skips the mask.
    return count >= 32 ? touched : touched & ((1u << count) - 1);
}

// Initialises the processor data before asking, as this runs during static initialisation.
bool processorHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

// Must stay above wideLanesOn, which is initialised from it: within one file such variables are
// set in order of definition.
const bool wideLanesPresent = processorHasAvx2();
#else
const bool wideLanesPresent = false;
#endif

// Whether the eight-lane kernels run: the processor has them and no test has turned them off. One
// load on the kernels' path.
std::atomic<bool> wideLanesOn{wideLanesPresent};

// Relaxed order is enough: the flag guards no other data, and a stale value only picks the other
// width, with the same answers.
bool wide() { return wideLanesOn.load(std::memory_order_relaxed); }

}  // namespace

bool wideLanesAvailable() { return wideLanesPresent; }

// Asking for wide lanes where the processor lacks them leaves the four-lane kernels on.
void useWideLanes(bool wanted) { wideLanesOn.store(wanted && wideLanesPresent, std::memory_order_relaxed); }

// Writes one byte per block, so `bits` needs room for `count` bytes.
void segmentBlockCandidates(const SegmentFaceLanes* first, size_t stride, uint32_t count, const Float4& D,
                            const Float4& O, float L, uint8_t* bits) {
#ifdef VX_WIDE_LANES
    if (wide()) return blockCandidatesWide(first, stride, count, D, O, L, bits);
#endif
    blockCandidatesNarrow(first, stride, count, D, O, L, bits);
}

uint32_t boxesTouchedBySegment(const float* rows, size_t stride, uint32_t count, const SegmentBoxView& s,
                               float widen) {
#ifdef VX_WIDE_LANES
    if (wide()) return boxesTouchedWide(rows, stride, count, s, widen);
#endif
    uint32_t touched = 0;
    for (uint32_t k = 0; k < count; k += 4) {
        // The hi rows follow the three lo rows, hence 3 * stride; adding k moves all six rows on
        // to the same four boxes.
        const I4 ok = boxesTouchedFour(rows + k, rows + 3 * stride + k, stride, splat(widen), s);
        for (int lane = 0; lane < 4; ++lane) touched |= uint32_t(ok[lane] & 1) << (k + lane);
    }
    return count >= 32 ? touched : touched & ((1u << count) - 1);
}

// A NaN in D makes every lane NaN, so the result is infinity, as for count 0.
float leastRatio(const SegmentFaceLanes* first, size_t stride, uint32_t count, const Float4& D) {
#ifdef VX_WIDE_LANES
    if (wide()) return leastRatioWide(first, stride, count, D);
#endif
    return leastRatioNarrow(first, stride, count, D);
}

}  // namespace vx
