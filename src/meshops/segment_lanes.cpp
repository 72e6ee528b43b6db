#include "meshops/segment_lanes.h"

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

const SegmentFaceLanes& blockAt(const SegmentFaceLanes* first, size_t stride, uint32_t b) {
    return *reinterpret_cast<const SegmentFaceLanes*>(reinterpret_cast<const char*>(first) + size_t(b) * stride);
}

}  // namespace

void segmentBlockCandidates(const SegmentFaceLanes* first, size_t stride, uint32_t count, const Float4& D,
                            const Float4& O, float L, uint8_t* bits) {
    for (uint32_t b = 0; b < count; ++b) {
        const SegmentFaceLanes& f = blockAt(first, stride, b);
        bits[b] = uint8_t(quarterCandidates(f, 0, D, O, L) | quarterCandidates(f, 4, D, O, L) << 4);
    }
}

float leastRatio(const SegmentFaceLanes* first, size_t stride, uint32_t count, const Float4& D) {
    const F4 dx = splat(D.x), dy = splat(D.y), dz = splat(D.z), zero = splat(0.0f);
    F4 lowest = splat(INFINITY);
    for (uint32_t b = 0; b < count; ++b) {
        const SegmentFaceLanes& f = blockAt(first, stride, b);
        for (int at = 0; at < kSegmentLanes; at += 4) {
            const F4 g = (dx * load(f.ratio[0] + at) + dy * load(f.ratio[1] + at)) + dz * load(f.ratio[2] + at);
            const F4 a = g < zero ? -g : g;
            lowest = a < lowest ? a : lowest;  // NaN lanes never win
        }
    }
    const float a = lowest[0] < lowest[1] ? lowest[0] : lowest[1], b = lowest[2] < lowest[3] ? lowest[2] : lowest[3];
    return a < b ? a : b;
}

}  // namespace vx
