// The fixed views that the visibility and marking passes draw the mesh from, and the projection
// into their own 1000 x 1000 target.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/vec.h"
#include "raster/float_depth.h"

namespace vx {

// Three angles in 1/256 turns: the rotation about z (a1), y (a2) and x (a3).
struct ViewAngles {
    int32_t aboutZ, aboutY, aboutX;
    auto operator<=>(const ViewAngles&) const = default;
};

inline constexpr int32_t kViewSide = 1000;
inline constexpr size_t kViewPixels = size_t(kViewSide) * kViewSide;
inline constexpr float kViewScale = 490.0f;
inline constexpr float kViewOffset = 500.0f;
inline constexpr float kViewFarDepth = 6000.1f;

// a1 from z0 to z1, a2 from y0 to y1, a3 from x0 to x1, each inclusive in `step`, a1 outermost.
std::vector<ViewAngles> viewGrid(int32_t z0, int32_t z1, int32_t y0, int32_t y1, int32_t x0, int32_t x1,
                                 int32_t step);
// The views in order without repeats: a view drawn twice adds nothing to an OR of what it shows.
std::vector<ViewAngles> distinctViews(std::vector<ViewAngles> views);

// Rotation from the three angles, sines and cosines in extended precision.
inline Mat3 viewRotation(const ViewAngles& v) { return rotationFromAngles(v.aboutX, v.aboutY, v.aboutZ); }

// A screen coordinate rounded to nearest (ties to even) and saturated to 16 bits; NaN gives -32768.
inline int32_t roundedViewCoordinate(float v) {
    if (!(v > -32768.5f)) return -32768;
    if (v >= 32767.5f) return 32767;
    return static_cast<int32_t>(std::lrintf(v));
}

// The rows a view's drawing can touch, rowBegin <= y < rowEnd: those of its projected corners, kept in
// the target. Only the rows the last view touched need clearing, and only those hold its results.
struct TouchedRows {
    int32_t rowBegin = 0, rowEnd = kViewSide;

    void clear() { rowBegin = kViewSide, rowEnd = 0; }
    void add(int32_t y) {
        rowBegin = std::min(rowBegin, std::max(y, int32_t(0)));
        rowEnd = std::max(rowEnd, std::min(y + 1, kViewSide));
    }
    size_t firstPixel() const { return rowBegin < rowEnd ? size_t(rowBegin) * kViewSide : 0; }
    size_t pixels() const { return rowBegin < rowEnd ? size_t(rowEnd - rowBegin) * kViewSide : 0; }
};

}  // namespace vx
