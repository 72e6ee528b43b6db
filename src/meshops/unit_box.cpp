#include "meshops/unit_box.h"

#include <cmath>

#include "base/approx.h"

namespace vx {

namespace {

struct Span {
    float lo = INFINITY, hi = -INFINITY;

    void add(float v) {
        if (!std::isfinite(v)) return;
        if (v < lo) lo = v;
        if (v > hi) hi = v;
    }
    // (centre, half) of the span; the half side is a true division as in the plain fit, and
    // halving each end first keeps it finite when the span itself overflows.
    void centreAndHalf(float& centre, float& half) const {
        if (lo > hi) {
            centre = half = 0.0f;
            return;
        }
        half = (hi - lo) / 2.0f;
        if (!std::isfinite(half)) half = hi / 2.0f - lo / 2.0f;
        centre = hi - half;
    }
};

}  // namespace

void fitUnitBox(Float3* points, uint32_t count) {
    if (count == 0) return;
    Span x, y, z;
    for (uint32_t i = 0; i < count; ++i) {
        x.add(points[i].x);
        y.add(points[i].y);
        z.add(points[i].z);
    }
    Float3 centre, half;
    x.centreAndHalf(centre.x, half.x);
    y.centreAndHalf(centre.y, half.y);
    z.centreAndHalf(centre.z, half.z);
    float s = half.x;
    if (half.y > s) s = half.y;
    if (half.z > s) s = half.z;
    float r = s > 0.0f ? approxRcp(s) : 1.0f;
    if (!std::isfinite(r)) r = 1.0f;  // a box too small for its reciprocal: treat as zero size
    for (uint32_t i = 0; i < count; ++i) {
        Float3& p = points[i];
        p = {(p.x - centre.x) * r, (p.y - centre.y) * r, (p.z - centre.z) * r};
    }
}

}  // namespace vx
