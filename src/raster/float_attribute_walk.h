// The float-attribute triangle walk of the per-pixel modes (Phong, glass and the modes built on
// them): integer corner positions, edge x in 22.10 fixed point, every other attribute (depth, normal,
// texture coordinates) a single-precision float stepped by addition, row by row and pixel by pixel.
#pragma once
#include <algorithm>
#include <cstdint>

#include "base/approx.h"
#include "raster/triangle_walk.h"

namespace vx {

// How the walk gets an attribute's slope over n rows or columns: (b - a) / n, or, in the fur mode,
// (b - a) times the approximate reciprocal of n.
enum class SlopeBy : uint8_t { Division, Reciprocal };

template <SlopeBy By>
inline float slopeOver(float difference, float n) {
    if constexpr (By == SlopeBy::Reciprocal)
        return difference * approxRcp(n);
    else
        return difference / n;
}

// The pixels one worker owns: rows yMin <= y < yMax, columns xMin <= x < xMax.
struct FloatClip {
    int32_t yMin = 0, yMax = 0, xMin = 0, xMax = 0;
};

// The clip limited to a width x height image, so that no window can reach outside the buffers.
inline FloatClip clipToImage(FloatClip c, int32_t width, int32_t height) {
    return {std::max(c.yMin, int32_t(0)), std::min(c.yMax, height), std::max(c.xMin, int32_t(0)),
            std::min(c.xMax, width)};
}

// A corner: packed screen position and N float attributes, which travel with it through the sort.
template <int N>
struct FloatAttributeCorner {
    uint32_t position;
    float value[N];
};

// One end of a span as the walk hands it over: the integer x (edge x floored) and the attributes.
template <int N>
struct FloatAttributeSpanEnd {
    int32_t x;
    float value[N];
};

// An edge on its way down: x in 22.10, attributes as floats. The same record holds the per-row slopes.
template <int N>
struct FloatAttributeEdge {
    int32_t x;
    float value[N];
};

// A span after its setup: pixels x0 .. x1 - 1 of row y, the attributes at x0 and their per-pixel slopes.
template <int N>
struct FloatSpan {
    int32_t y, x0, x1;
    float value[N];
    float slope[N];
};

namespace float_walk {

template <int N>
FloatAttributeEdge<N> startOf(const FloatAttributeCorner<N>& c) {
    FloatAttributeEdge<N> e;
    e.x = cornerX(c.position) * 1024;
    for (int i = 0; i < N; ++i) e.value[i] = c.value[i];
    return e;
}

// Slopes from p down to q: x as ((xq - xp) * 1024) / dy truncated, attributes (q - p) / dy in single
// precision; a horizontal edge has every slope 0. Sorted corners give 0 <= dy <= 65535, so no
// product overflows.
template <SlopeBy By, int N>
FloatAttributeEdge<N> slopesOf(const FloatAttributeCorner<N>& p, const FloatAttributeCorner<N>& q) {
    FloatAttributeEdge<N> s{};
    const int32_t dy = cornerY(q.position) - cornerY(p.position);
    if (dy == 0) return s;
    s.x = ((cornerX(q.position) - cornerX(p.position)) * 1024) / dy;
    const float fdy = static_cast<float>(dy);
    for (int i = 0; i < N; ++i) s.value[i] = slopeOver<By>(q.value[i] - p.value[i], fdy);
    return s;
}

template <int N>
inline void step(FloatAttributeEdge<N>& e, const FloatAttributeEdge<N>& s) {
    e.x += s.x;
    for (int i = 0; i < N; ++i) e.value[i] += s.value[i];
}

template <int N>
inline FloatAttributeSpanEnd<N> endOf(const FloatAttributeEdge<N>& e) {
    FloatAttributeSpanEnd<N> end;
    end.x = e.x >> 10;  // arithmetic: floor
    for (int i = 0; i < N; ++i) end.value[i] = e.value[i];
    return end;
}

}  // namespace float_walk

// Whether a triangle lies wholly outside the clip: its rows are y0 .. y2 - 1 and every span lies within
// columns min x .. max x - 1, so a triangle is skipped only when one of those ranges misses the
// window; one that crosses the window with all its corners outside is still drawn.
inline bool cornersMissClip(uint32_t pa, uint32_t pb, uint32_t pc, const FloatClip& clip) {
    const int32_t ya = cornerY(pa), yb = cornerY(pb), yc = cornerY(pc);
    if (rowsMissBand(std::min({ya, yb, yc}), std::max({ya, yb, yc}), clip.yMin, clip.yMax)) return true;
    const int32_t xa = cornerX(pa), xb = cornerX(pb), xc = cornerX(pc);
    return std::max({xa, xb, xc}) <= clip.xMin || std::min({xa, xb, xc}) >= clip.xMax;
}

// Whether the walk draws at least one pixel of the triangle inside the clip, from the corners alone:
// the edges' x positions row by row in integers (the walk's additions of a slope equal start +
// rows * slope, and never overflow), with the span's own emptiness tests. Which of two corners on one
// row comes first only swaps the roles of the two edges, so ties need no care here.
inline bool triangleHasPixels(uint32_t pa, uint32_t pb, uint32_t pc, const FloatClip& clip) {
    int32_t y[3] = {cornerY(pa), cornerY(pb), cornerY(pc)}, x[3] = {cornerX(pa), cornerX(pb), cornerX(pc)};
    for (;;) {
        if (y[0] > y[1]) std::swap(y[0], y[1]), std::swap(x[0], x[1]);
        if (y[1] <= y[2]) break;
        std::swap(y[1], y[2]);
        std::swap(x[1], x[2]);
    }
    const int32_t yStart = std::max(y[0], clip.yMin), yEnd = std::min(y[2], clip.yMax);
    if (yStart >= yEnd) return false;
    auto slope = [&](int p, int q) { return y[q] == y[p] ? 0 : ((x[q] - x[p]) * 1024) / (y[q] - y[p]); };
    auto at = [&](int from, int32_t s, int32_t row) {
        return int32_t((int64_t(x[from]) * 1024 + int64_t(row - y[from]) * s) >> 10);
    };
    const int32_t sA = slope(0, 2), sUpper = slope(0, 1), sLower = slope(1, 2);
    for (int32_t row = yStart; row < yEnd; ++row) {
        const int32_t xa = at(0, sA, row), xb = row < y[1] ? at(0, sUpper, row) : at(1, sLower, row);
        const int32_t lo = std::min(xa, xb), hi = std::max(xa, xb);
        if (lo != hi && lo < clip.xMax && hi > clip.xMin) return true;
    }
    return false;
}

// The walk: corners sorted by row (neighbour exchanges, ties keep their order), edge A from corner 0
// to corner 2, edge B from corner 0 to corner 1 over rows y0 .. y1 - 1 and then restarting at
// corner 1 down to corner 2 over rows y1 .. y2 - 1; row y2 is never drawn. span(y, endA, endB) is
// called for the rows inside the clip. The float attributes accumulate from corner 0, so rows above
// the clip are still stepped (without a span); the walk ends at the clip's last row. An edge's slopes
// are worked out only when a later row reads the stepped values (an edge used for one row keeps
// slope 0), which spares the divisions of the many one- and two-row triangles of a dense mesh.
template <SlopeBy By = SlopeBy::Division, int N, class Span>
void walkFloatAttributeTriangle(const FloatAttributeCorner<N>& c0, const FloatAttributeCorner<N>& c1,
                                const FloatAttributeCorner<N>& c2, const FloatClip& clip, Span&& span) {
    if (cornersMissClip(c0.position, c1.position, c2.position, clip)) return;
    // The neighbour exchanges of the sort, made on references instead of copies.
    const FloatAttributeCorner<N>* p0 = &c0;
    const FloatAttributeCorner<N>* p1 = &c1;
    const FloatAttributeCorner<N>* p2 = &c2;
    for (;;) {
        if (cornerY(p0->position) > cornerY(p1->position)) std::swap(p0, p1);
        if (cornerY(p1->position) <= cornerY(p2->position)) break;
        std::swap(p1, p2);
    }
    const FloatAttributeCorner<N>& a = *p0;
    const FloatAttributeCorner<N>& b = *p1;
    const FloatAttributeCorner<N>& c = *p2;
    const int32_t y0 = cornerY(a.position), y1 = cornerY(b.position), y2 = cornerY(c.position);
    const int32_t yEnd = std::min(y2, clip.yMax);
    const int32_t upperEnd = std::min(y1, yEnd);
    const FloatAttributeEdge<N> none{};
    const FloatAttributeEdge<N> slopeA = yEnd - y0 >= 2 ? float_walk::slopesOf<By>(a, c) : none;
    FloatAttributeEdge<N> edgeA = float_walk::startOf(a), edgeB = edgeA;
    int32_t y = y0;
    if (y < upperEnd) {
        const FloatAttributeEdge<N> slopeUpper = upperEnd - y0 >= 2 ? float_walk::slopesOf<By>(a, b) : none;
        for (; y < upperEnd; ++y) {
            if (y >= clip.yMin) span(y, float_walk::endOf(edgeA), float_walk::endOf(edgeB));
            float_walk::step(edgeA, slopeA);
            float_walk::step(edgeB, slopeUpper);
        }
    }
    if (y >= yEnd) return;
    const FloatAttributeEdge<N> slopeLower = yEnd - y1 >= 2 ? float_walk::slopesOf<By>(b, c) : none;
    edgeB = float_walk::startOf(b);
    for (; y < yEnd; ++y) {
        if (y >= clip.yMin) span(y, float_walk::endOf(edgeA), float_walk::endOf(edgeB));
        float_walk::step(edgeA, slopeA);
        float_walk::step(edgeB, slopeLower);
    }
}

// The span setup shared by the per-pixel modes. False when the row draws nothing: a row outside the
// clip, ends on one x, or a span wholly left or right of the clip. Otherwise the ends are ordered, the
// per-pixel slopes are (B - A) / (xB - xA), a span starting left of the clip has its attributes
// advanced by slope * (xMin - xA) in one multiplication, and the right end is cut at xMax. A span of
// one pixel that starts inside the clip never reads its slopes; they are left 0 then.
template <SlopeBy By = SlopeBy::Division, int N>
inline bool setupFloatSpan(int32_t y, const FloatAttributeSpanEnd<N>& end1, const FloatAttributeSpanEnd<N>& end2,
                           const FloatClip& clip, FloatSpan<N>& span) {
    if (y < clip.yMin || y >= clip.yMax || end1.x == end2.x) return false;
    const bool ordered = end1.x < end2.x;
    const FloatAttributeSpanEnd<N>& e1 = ordered ? end1 : end2;
    const FloatAttributeSpanEnd<N>& e2 = ordered ? end2 : end1;
    if (e1.x >= clip.xMax || e2.x <= clip.xMin) return false;
    span.y = y;
    span.x0 = e1.x;
    span.x1 = std::min(e2.x, clip.xMax);
    const bool clipped = span.x0 < clip.xMin;
    if (clipped || span.x1 - span.x0 >= 2) {
        const float dx = static_cast<float>(e2.x - e1.x);
        for (int i = 0; i < N; ++i) span.slope[i] = slopeOver<By>(e2.value[i] - e1.value[i], dx);
    } else {
        for (int i = 0; i < N; ++i) span.slope[i] = 0.0f;
    }
    for (int i = 0; i < N; ++i) span.value[i] = e1.value[i];
    if (clipped) {
        const float skipped = static_cast<float>(clip.xMin - span.x0);
        for (int i = 0; i < N; ++i) span.value[i] += span.slope[i] * skipped;
        span.x0 = clip.xMin;
    }
    return true;
}

// The plain pixel loop of a set-up span: pixel(x, values) left to right, the slopes added after every
// pixel whether it was written or not.
template <int N, class Pixel>
void forEachSpanPixel(const FloatSpan<N>& span, Pixel&& pixel) {
    float v[N];
    for (int i = 0; i < N; ++i) v[i] = span.value[i];
    for (int32_t x = span.x0; x < span.x1; ++x) {
        pixel(x, static_cast<const float*>(v));
        for (int i = 0; i < N; ++i) v[i] += span.slope[i];
    }
}

}  // namespace vx
