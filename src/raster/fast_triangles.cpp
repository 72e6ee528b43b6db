#include "raster/fast_triangles.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>

#include "raster/edge_setup.h"
#include "raster/reciprocal.h"
#include "raster/simd.h"

namespace vx {

namespace {

// The walks below take any edge type with edgeX, edgeAtRow and stepEdge: the fixed-point edges of
// triangle_walk.h, and the Gouraud edge with its four attributes after x in one vector.
template <int N>
inline int32_t edgeX(const FixedEdge<N>& e) {
    return e.v[0];
}

struct GouraudLaneEdge {
    int32_t x;
    U32x4 rest;  // depth, blue, green, red
};
inline int32_t edgeX(const GouraudLaneEdge& e) { return e.x; }
inline GouraudLaneEdge edgeAtRow(const GouraudLaneEdge& start, const GouraudLaneEdge& inc, int32_t rows) {
    return {wrapAdd32(start.x, wrapMul32(inc.x, rows)), start.rest + inc.rest * uint32_t(rows)};
}
inline void stepEdge(GouraudLaneEdge& e, const GouraudLaneEdge& inc) {
    e.x = wrapAdd32(e.x, inc.x);
    e.rest += inc.rest;
}

// The walk of walkFixedTriangle, with the same rows and the same edge values, made cheap for the many
// triangles of one or two rows: an edge's increments (incrementsOf(AC | AB | BC)) are computed only
// when a drawn row needs them, and row yA of a triangle with yA < yB, where both edges stand on A and
// the span is empty, is not visited. A triangle of one row then needs no increments at all.
//
// Every row function orders its two ends itself, so which edge is passed first changes nothing; the
// walk passes the edge expected on the left first, which makes the row's own test predictable.
enum class EdgeOf { AC, AB, BC };

template <class Edge, class Span>
[[gnu::always_inline]] inline void walkPart(Edge& e1, const Edge& inc1, Edge e2, const Edge& inc2, bool e2OnLeft,
                                            int32_t& y, int32_t end, Span&& span) {
    if (e2OnLeft) {
        for (; y < end; ++y) {
            span(y, e2, e1);
            stepEdge(e1, inc1);
            stepEdge(e2, inc2);
        }
    } else {
        for (; y < end; ++y) {
            span(y, e1, e2);
            stepEdge(e1, inc1);
            stepEdge(e2, inc2);
        }
    }
}

template <class Edge, class Increments, class Span>
[[gnu::always_inline]] inline void walkFewRows(const Edge& atA, const Edge& atB, Increments&& incrementsOf,
                                               int32_t yA, int32_t yB, int32_t yC, int32_t rowStart,
                                               int32_t rowEnd, Span&& span) {
    int32_t y = yA > rowStart ? yA : rowStart;
    const int32_t end = yC < rowEnd ? yC : rowEnd;
    if (y == yA && yA < yB) ++y;
    if (y >= end) return;
    const int32_t last = end - 1;
    Edge e1 = atA, incAC{};
    if (last > yA) {
        incAC = incrementsOf(EdgeOf::AC);
        if (y > yA) e1 = edgeAtRow(atA, incAC, y - yA);
    }
    if (y < yB) {
        // Here y > yA: the upper part's first row was left out above.
        const Edge incAB = incrementsOf(EdgeOf::AB);
        const int32_t upperEnd = yB < end ? yB : end;
        walkPart(e1, incAC, edgeAtRow(atA, incAB, y - yA), incAB, edgeX(incAB) < edgeX(incAC), y, upperEnd, span);
        if (y >= end) return;
    }
    Edge e2 = atB, incBC{};
    if (last > yB) {
        incBC = incrementsOf(EdgeOf::BC);
        if (y > yB) e2 = edgeAtRow(atB, incBC, y - yB);
    }
    walkPart(e1, incAC, e2, incBC, edgeX(e2) < edgeX(e1), y, end, span);
}

// ---- Gouraud ----

// Four pixels from their 24.8 channels, each read unsigned and saturated to a byte as channelByte
// does: after the logical shift a channel is below 2^24.
inline U32x4 packPixels(U32x4 blue, U32x4 green, U32x4 red) { return clampedBytes3(blue >> 8, green >> 8, red >> 8); }

// ---- float depth: x in 24.8, depth as a float accumulated per row ----

struct FloatEdge {
    int32_t x;
    float depth;
};

FloatEdge floatStart(const FloatCorner& c) { return {int32_t(cornerX(c.position)) * 256, c.depth}; }

FloatEdge floatIncrements(const FloatCorner& p, const FloatCorner& q) {
    const int32_t dy = cornerY(q.position) - cornerY(p.position);
    if (dy == 0) return {0, 0.0f};
    const int32_t dx = cornerX(q.position) - cornerX(p.position);
    return {(dx * 256) / dy, (q.depth - p.depth) / static_cast<float>(dy)};
}

inline void stepFloat(FloatEdge& e, const FloatEdge& inc) {
    e.x = wrapAdd32(e.x, inc.x);
    e.depth += inc.depth;
}

inline int32_t* depthRowOf(const RasterTarget& t, int32_t y) {
    return reinterpret_cast<int32_t*>(t.depth) + size_t(y) * size_t(t.width);
}
inline uint32_t* frameRowOf(const RasterTarget& t, int32_t y) { return t.frame + size_t(y) * size_t(t.width); }

// The last one to three pixels x .. x2 - 1 of a span as one group of four lanes: lane k stands for
// pixel base + k, and only the lanes of the span are live. The group is moved left to end at the row's
// end where it would pass it, so it never leaves the row; the other pixels of the group are written
// back as they were (the row belongs to the caller).
struct TailGroup {
    int32_t base;    // first pixel of the group
    int32_t offset;  // lane of pixel x
    I32x4 live;
};
inline TailGroup tailGroup(int32_t x, int32_t x2, int32_t width) {
    const int32_t base = x + 4 <= width ? x : width - 4;
    const int32_t offset = x - base;
    const I32x4 k = {0, 1, 2, 3};
    return {base, offset, (k >= offset) & (k < offset + (x2 - x))};
}

// The Gouraud span's body, inlined into the walk: one call per row cost as much as a short span.
[[gnu::always_inline]] inline void gouraudRow(const RasterTarget& target, int32_t y, GouraudSpanEnd e1,
                                              GouraudSpanEnd e2) {
    if (e1.x == e2.x) return;
    if (e1.x > e2.x) std::swap(e1, e2);
    const int32_t width = target.width;
    if (e1.x >= width || e2.x <= 0) return;

    const int32_t q = truncatedQuotient<32768>(e2.x - e1.x);
    const int32_t depthInc = wrapMul32(wrapSub32(e2.depth, e1.depth), q) >> 15;
    const int32_t blueInc = wrapMul32(wrap16(e2.blue - e1.blue), q) >> 7;
    const int32_t greenInc = wrapMul32(wrap16(e2.green - e1.green), q) >> 7;
    const int32_t redInc = wrapMul32(wrap16(e2.red - e1.red), q) >> 7;

    int32_t x = e1.x, depth = e1.depth, blue = e1.blue, green = e1.green, red = e1.red;
    if (x <= 0) {
        // The colours are advanced at integer precision only: their fraction restarts at 0 below.
        const int32_t n = -x;
        depth = wrapAdd32(depth, wrapMul32(depthInc, n));
        blue = wrapAdd32(blue, wrapMul32(blueInc, n) >> 8);
        green = wrapAdd32(green, wrapMul32(greenInc, n) >> 8);
        red = wrapAdd32(red, wrapMul32(redInc, n) >> 8);
        x = 0;
    }
    const int32_t x2 = std::min(e2.x, width);
    blue = wrapMul32(blue, 256);
    green = wrapMul32(green, 256);
    red = wrapMul32(red, 256);

    uint32_t* frame = frameRowOf(target, y);
    int32_t* depthRow = depthRowOf(target, y);
    if (width < 4) {
        // A row too narrow for one group.
        for (; x < x2; ++x) {
            if (depth < depthRow[x]) {
                depthRow[x] = depth;
                frame[x] = channelByte(blue) | (channelByte(green) << 8) | (channelByte(red) << 16);
            }
            depth = wrapAdd32(depth, depthInc);
            blue = wrapAdd32(blue, blueInc);
            green = wrapAdd32(green, greenInc);
            red = wrapAdd32(red, redInc);
        }
        return;
    }
    U32x4 d = lanesFrom(depth, depthInc), b = lanesFrom(blue, blueInc);
    U32x4 g = lanesFrom(green, greenInc), r = lanesFrom(red, redInc);
    const uint32_t d4 = uint32_t(depthInc) * 4u, b4 = uint32_t(blueInc) * 4u;
    const uint32_t g4 = uint32_t(greenInc) * 4u, r4 = uint32_t(redInc) * 4u;
    // The group of four pixels at..at + 3, of which the `live` lanes are drawn.
    auto group = [&](int32_t at, I32x4 live) {
        const I32x4 stored = load4<I32x4>(depthRow + at);
        const I32x4 nearer = (I32x4(d) < stored) & live;
        if (anyLane(nearer)) {
            const U32x4 pixel = packPixels(b, g, r);
            store4(depthRow + at, nearer ? I32x4(d) : stored);
            store4(frame + at, nearer ? pixel : load4<U32x4>(frame + at));
        }
        d += d4;
        b += b4;
        g += g4;
        r += r4;
    };
    const I32x4 lane = {0, 1, 2, 3};
    if (x2 + 3 <= width) {
        // Groups from x on, the last one's lanes past x2 dead: they stay inside this row, which is
        // the caller's, and are written back as they were. One exit test per span, no tail.
        for (; x < x2; x += 4) group(x, lane < (I32x4{} + (x2 - x)));
        return;
    }
    for (; x + 4 <= x2; x += 4) group(x, I32x4{} - 1);
    if (x >= x2) return;
    // Lane k of the tail stands for pixel base + k: the lanes move back by `offset` pixels.
    const TailGroup tail = tailGroup(x, x2, width);
    if (tail.offset != 0) {
        const uint32_t back = uint32_t(tail.offset);
        d -= uint32_t(depthInc) * back;
        b -= uint32_t(blueInc) * back;
        g -= uint32_t(greenInc) * back;
        r -= uint32_t(redInc) * back;
    }
    group(tail.base, tail.live);
}

}  // namespace

void drawGouraudSpanFast(const RasterTarget& target, int32_t y, GouraudSpanEnd e1, GouraudSpanEnd e2) {
    gouraudRow(target, y, e1, e2);
}

namespace {

// The Gouraud triangle's walk on edges of type Edge (toEdge converts the fixed-point ones);
// row(target, y, edge, edge) draws one row.
template <class ToEdge, class Row>
[[gnu::always_inline]] inline void walkGouraud(const RasterTarget& target, GouraudCorner a, GouraudCorner b,
                                               GouraudCorner c, int32_t rowStart, int32_t rowEnd, ToEdge&& toEdge,
                                               Row&& row) {
    rowStart = std::max(rowStart, int32_t(0));
    rowEnd = std::min(rowEnd, target.height);
    sortCornersByRow(a, b, c);
    const int32_t yA = cornerY(a.position), yB = cornerY(b.position), yC = cornerY(c.position);
    if (rowsMissBand(yA, yC, rowStart, rowEnd)) return;
    auto increments = [&](EdgeOf e) {
        return toEdge(e == EdgeOf::AC   ? gouraudEdgeIncrements(a, c)
                      : e == EdgeOf::AB ? gouraudEdgeIncrements(a, b)
                                        : gouraudEdgeIncrements(b, c));
    };
    // A copy the pixel stores cannot alias, so that its fields stay in registers across the rows.
    const RasterTarget local = target;
    walkFewRows(toEdge(gouraudEdgeStart(a)), toEdge(gouraudEdgeStart(b)), increments, yA, yB, yC, rowStart, rowEnd,
                [&](int32_t y, const auto& p, const auto& q) __attribute__((always_inline)) { row(local, y, p, q); });
}

#if defined(__GNUC__) && defined(__x86_64__)
#define VX_WIDE_SPANS 1

// ---- Gouraud spans eight pixels at a time, on processors with AVX2 ----

using I32x8 = int32_t __attribute__((vector_size(32)));
using U32x8 = uint32_t __attribute__((vector_size(32)));

// The eight-lane helpers are only ever inlined into the AVX2 function below, so no call passes a
// 32-byte vector under the other ABI. (GCC reports it at the end of the file, hence no pop.)
#pragma GCC diagnostic ignored "-Wpsabi"

template <class V, class T>
[[gnu::always_inline]] inline V load8(const T* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class V, class T>
[[gnu::always_inline]] inline void store8(T* p, const V& v) {
    std::memcpy(p, &v, sizeof v);
}

// The two halves folded into one, then the four-lane test.
[[gnu::always_inline]] inline bool anyLane8(I32x8 mask) {
    I32x4 halves[2];
    std::memcpy(halves, &mask, sizeof halves);
    return anyLane(halves[0] | halves[1]);
}

[[gnu::always_inline]] inline U32x8 channelBytes8(U32x8 c) {
    const U32x8 v = c >> 8;
    return v > 255u ? U32x8{} + 255u : v;
}

// Lane i of v in all eight lanes.
template <int i>
[[gnu::always_inline]] inline U32x8 everyLane(U32x4 v) {
    return __builtin_shufflevector(v, v, i, i, i, i, i, i, i, i);
}

// The row of gouraudRow from two vector edges, in groups of eight from the span's start; rows it
// does not take as they come (a start left of the image, an end within a group of the row's end, a
// row narrower than a group) go to gouraudRow. The four increments come from one vector multiply:
// the depth lane from the full difference, the colour lanes from the 16-bit cut of the difference
// of the integer parts, as gouraudRow computes them one by one.
[[gnu::always_inline]] inline void gouraudRowWide(const RasterTarget& target, int32_t y, const GouraudLaneEdge& p,
                                                  const GouraudLaneEdge& q) {
    int32_t x1 = p.x >> 8, x2 = q.x >> 8;
    U32x4 a1 = p.rest, a2 = q.rest;
    if (x1 == x2) return;
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(a1, a2);
    }
    const int32_t width = target.width;
    if (x1 <= 0 || x2 + 7 > width) {
        auto end = [](int32_t x, U32x4 a) {
            return GouraudSpanEnd{x, int32_t(a[0]), int32_t(a[1]) >> 8, int32_t(a[2]) >> 8, int32_t(a[3]) >> 8};
        };
        gouraudRow(target, y, end(x1, a1), end(x2, a2));
        return;
    }
    const int32_t quotient = truncatedQuotient<32768>(x2 - x1);
    const I32x4 parts = (I32x4(a2) >> 8) - (I32x4(a1) >> 8);
    const I32x4 cut = I32x4(U32x4(parts) << 16) >> 16;
    const I32x4 depthLane = {-1, 0, 0, 0};
    const U32x4 difference = U32x4(depthLane ? I32x4(a2 - a1) : cut);
    const I32x4 shifts = {15, 7, 7, 7};
    const U32x4 inc = U32x4(I32x4(difference * uint32_t(quotient)) >> shifts);
    const U32x4 start = a1 & U32x4{~0u, ~0xFFu, ~0xFFu, ~0xFFu};

    const U32x8 k = {0, 1, 2, 3, 4, 5, 6, 7};
    U32x8 d = everyLane<0>(start) + k * everyLane<0>(inc);
    U32x8 b = everyLane<1>(start) + k * everyLane<1>(inc);
    U32x8 g = everyLane<2>(start) + k * everyLane<2>(inc);
    U32x8 r = everyLane<3>(start) + k * everyLane<3>(inc);
    const U32x4 inc8 = inc << 3;
    const U32x8 d8 = everyLane<0>(inc8), b8 = everyLane<1>(inc8), g8 = everyLane<2>(inc8), r8 = everyLane<3>(inc8);

    uint32_t* frame = frameRowOf(target, y);
    int32_t* depthRow = depthRowOf(target, y);
    // The last group's lanes past x2 stay inside this row, which is the caller's, and are written
    // back as they were.
    for (int32_t x = x1; x < x2; x += 8) {
        const I32x8 stored = load8<I32x8>(depthRow + x);
        const I32x8 nearer = (I32x8(d) < stored) & (I32x8(k) < (I32x8{} + (x2 - x)));
        if (anyLane8(nearer)) {
            const U32x8 pixel = channelBytes8(b) | (channelBytes8(g) << 8) | (channelBytes8(r) << 16);
            store8(depthRow + x, nearer ? I32x8(d) : stored);
            store8(frame + x, nearer ? pixel : load8<U32x8>(frame + x));
        }
        d += d8;
        b += b8;
        g += g8;
        r += r8;
    }
}

// A corner with its four attributes in one vector: sorting the corners, the edge starts and the
// increments are then a few vector operations where the scalar corner needs five of each.
struct GouraudLaneCorner {
    uint32_t position;
    U32x4 rest;  // depth, blue, green, red
};
inline GouraudLaneCorner laneCorner(const GouraudCorner& c) {
    return {c.position, U32x4{uint32_t(int32_t(c.depth)), c.blue, c.green, c.red}};
}
// gouraudEdgeStart and gouraudEdgeIncrements, all four attributes at once.
inline GouraudLaneEdge laneEdgeStart(const GouraudLaneCorner& c) {
    return {int32_t(cornerX(c.position)) * 256, c.rest << 8};
}
inline GouraudLaneEdge laneEdgeIncrements(const GouraudLaneCorner& p, const GouraudLaneCorner& q) {
    const int32_t dy = wrap16(cornerY(q.position) - cornerY(p.position));
    if (dy == 0) return {0, U32x4{}};
    const int32_t s = truncatedQuotient<32768>(dy);
    const U32x4 cut = U32x4(I32x4((q.rest - p.rest) << 16) >> 16);
    return {wrapMul32(wrap16(cornerX(q.position) - cornerX(p.position)), s) >> 7,
            U32x4(I32x4(cut * uint32_t(s)) >> 7)};
}

__attribute__((target("avx2"))) void drawGouraudTriangleWide(const RasterTarget& target, GouraudCorner ca,
                                                             GouraudCorner cb, GouraudCorner cc, int32_t rowStart,
                                                             int32_t rowEnd) {
    rowStart = std::max(rowStart, int32_t(0));
    rowEnd = std::min(rowEnd, target.height);
    GouraudLaneCorner a = laneCorner(ca), b = laneCorner(cb), c = laneCorner(cc);
    sortCornersByRow(a, b, c);
    const int32_t yA = cornerY(a.position), yB = cornerY(b.position), yC = cornerY(c.position);
    if (rowsMissBand(yA, yC, rowStart, rowEnd)) return;
    auto increments = [&](EdgeOf e) {
        return e == EdgeOf::AC   ? laneEdgeIncrements(a, c)
               : e == EdgeOf::AB ? laneEdgeIncrements(a, b)
                                 : laneEdgeIncrements(b, c);
    };
    // A copy the pixel stores cannot alias, so that its fields stay in registers across the rows.
    const RasterTarget local = target;
    walkFewRows(laneEdgeStart(a), laneEdgeStart(b), increments, yA, yB, yC, rowStart, rowEnd,
                [&](int32_t y, const GouraudLaneEdge& p, const GouraudLaneEdge& q)
                    __attribute__((always_inline)) { gouraudRowWide(local, y, p, q); });
}

bool processorHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#endif

std::atomic<bool> wideSpansWanted{true};

}  // namespace

bool wideSpansAvailable() {
#ifdef VX_WIDE_SPANS
    static const bool available = processorHasAvx2();
    return available;
#else
    return false;
#endif
}

void useWideSpans(bool wanted) { wideSpansWanted.store(wanted, std::memory_order_relaxed); }

namespace {

void drawGouraudTriangleNarrow(const RasterTarget& target, GouraudCorner a, GouraudCorner b, GouraudCorner c,
                               int32_t rowStart, int32_t rowEnd) {
    walkGouraud(
        target, a, b, c, rowStart, rowEnd, [](const GouraudEdge& e) { return e; },
        [](const RasterTarget& t, int32_t y, const GouraudEdge& p, const GouraudEdge& q)
            __attribute__((always_inline)) { gouraudRow(t, y, gouraudSpanEnd(p), gouraudSpanEnd(q)); });
}

}  // namespace

GouraudTriangleFunction gouraudTriangleFast() {
#ifdef VX_WIDE_SPANS
    if (wideSpansWanted.load(std::memory_order_relaxed) && wideSpansAvailable()) return drawGouraudTriangleWide;
#endif
    return drawGouraudTriangleNarrow;
}

void drawGouraudTriangleFast(const RasterTarget& target, GouraudCorner a, GouraudCorner b, GouraudCorner c,
                             int32_t rowStart, int32_t rowEnd) {
    gouraudTriangleFast()(target, a, b, c, rowStart, rowEnd);
}

namespace {

// The quotient of a span's difference by its length; most spans of a fine mesh are one pixel long.
inline int32_t perPixel(int32_t difference, int32_t dx) { return dx == 1 ? difference : difference / dx; }

[[gnu::always_inline]] inline void flatRow(const RasterTarget& target, int32_t y, FlatSpanEnd e1, FlatSpanEnd e2,
                                           uint32_t colour) {
    if (e1.x == e2.x) return;
    if (e1.x > e2.x) std::swap(e1, e2);
    const int32_t width = target.width;
    if (e1.x >= width || e2.x <= 0) return;

    const int32_t depthInc = perPixel(wrapSub32(e2.depth, e1.depth), e2.x - e1.x);
    int32_t x = e1.x, depth = e1.depth;
    if (x < 0) {
        depth = wrapAdd32(depth, wrapMul32(depthInc, -x));
        x = 0;
    }
    const int32_t x2 = std::min(e2.x, width);

    uint32_t* frame = frameRowOf(target, y);
    int32_t* depthRow = depthRowOf(target, y);
    if (width < 4) {
        for (; x < x2; ++x) {
            if (depth < depthRow[x]) {
                depthRow[x] = depth;
                frame[x] = colour;
            }
            depth = wrapAdd32(depth, depthInc);
        }
        return;
    }
    U32x4 d = lanesFrom(depth, depthInc);
    const uint32_t d4 = uint32_t(depthInc) * 4u;
    const U32x4 fill = U32x4{} + colour;
    for (; x + 4 <= x2; x += 4) {
        const I32x4 stored = load4<I32x4>(depthRow + x);
        const I32x4 nearer = I32x4(d) < stored;
        if (anyLane(nearer)) {
            store4(depthRow + x, nearer ? I32x4(d) : stored);
            store4(frame + x, nearer ? fill : load4<U32x4>(frame + x));
        }
        d += d4;
    }
    if (x >= x2) return;
    const TailGroup tail = tailGroup(x, x2, width);
    d -= uint32_t(depthInc) * uint32_t(tail.offset);
    const I32x4 stored = load4<I32x4>(depthRow + tail.base);
    const I32x4 nearer = (I32x4(d) < stored) & tail.live;
    if (anyLane(nearer)) {
        store4(depthRow + tail.base, nearer ? I32x4(d) : stored);
        store4(frame + tail.base, nearer ? fill : load4<U32x4>(frame + tail.base));
    }
}

}  // namespace

void drawFlatSpanFast(const RasterTarget& target, int32_t y, FlatSpanEnd e1, FlatSpanEnd e2, uint32_t colour) {
    flatRow(target, y, e1, e2, colour);
}

void drawFlatTriangleFast(const RasterTarget& target, FlatCorner a, FlatCorner b, FlatCorner c, uint32_t colour,
                          int32_t rowStart, int32_t rowEnd) {
    rowStart = std::max(rowStart, int32_t(0));
    rowEnd = std::min(rowEnd, target.height);
    sortCornersByRow(a, b, c);
    const int32_t yA = cornerY(a.position), yB = cornerY(b.position), yC = cornerY(c.position);
    if (rowsMissBand(yA, yC, rowStart, rowEnd)) return;
    auto increments = [&](EdgeOf e) {
        return e == EdgeOf::AC ? flatEdgeIncrements(a, c) : e == EdgeOf::AB ? flatEdgeIncrements(a, b) : flatEdgeIncrements(b, c);
    };
    walkFewRows(flatEdgeStart(a), flatEdgeStart(b), increments, yA, yB, yC, rowStart, rowEnd,
                   [&](int32_t y, const FlatEdge& p, const FlatEdge& q) {
                       flatRow(target, y, {p.v[0] >> 10, p.v[1]}, {q.v[0] >> 10, q.v[1]}, colour);
                   });
}

namespace {

// Four texels, row v >> 8 and column u >> 8 (arithmetic shifts), the index kept inside the image.
inline U32x4 texels4(const uint32_t* image, U32x4 uu, U32x4 vv) {
    const U32x4 index = ((U32x4(I32x4(vv) >> 8) * uint32_t(kTextureSide)) + U32x4(I32x4(uu) >> 8)) & 0x3FFFFu;
    return U32x4{image[index[0]], image[index[1]], image[index[2]], image[index[3]]};
}

[[gnu::always_inline]] inline void textureRow(const RasterTarget& target, int32_t y, TextureSpanEnd e1,
                                              TextureSpanEnd e2, const uint32_t* image) {
    if (e1.x == e2.x) return;
    if (e1.x > e2.x) std::swap(e1, e2);
    const int32_t width = target.width;
    if (e1.x >= width || e2.x <= 0) return;

    const int32_t dx = e2.x - e1.x;
    const int32_t uInc = perPixel(wrapSub32(e2.u, e1.u), dx);
    const int32_t vInc = perPixel(wrapSub32(e2.v, e1.v), dx);
    const int32_t depthInc = perPixel(wrapSub32(e2.depth, e1.depth), dx);
    int32_t x = e1.x, u = e1.u, v = e1.v, depth = e1.depth;
    if (x <= 0) {
        const int32_t n = -x;
        u = wrapAdd32(u, wrapMul32(uInc, n));
        v = wrapAdd32(v, wrapMul32(vInc, n));
        depth = wrapAdd32(depth, wrapMul32(depthInc, n));
        x = 0;
    }
    const int32_t x2 = std::min(e2.x, width);

    uint32_t* frame = frameRowOf(target, y);
    int32_t* depthRow = depthRowOf(target, y);
    if (width < 4) {
        for (; x < x2; ++x) {
            if (depth < depthRow[x]) {
                depthRow[x] = depth;
                const uint32_t texel = uint32_t(wrapAdd32(wrapMul32(v >> 8, kTextureSide), u >> 8)) & 0x3FFFFu;
                frame[x] = image[texel];
            }
            u = wrapAdd32(u, uInc);
            v = wrapAdd32(v, vInc);
            depth = wrapAdd32(depth, depthInc);
        }
        return;
    }
    U32x4 d = lanesFrom(depth, depthInc), uu = lanesFrom(u, uInc), vv = lanesFrom(v, vInc);
    const uint32_t d4 = uint32_t(depthInc) * 4u, u4 = uint32_t(uInc) * 4u, v4 = uint32_t(vInc) * 4u;
    for (; x + 4 <= x2; x += 4) {
        const I32x4 stored = load4<I32x4>(depthRow + x);
        const I32x4 nearer = I32x4(d) < stored;
        if (anyLane(nearer)) {
            store4(depthRow + x, nearer ? I32x4(d) : stored);
            store4(frame + x, nearer ? texels4(image, uu, vv) : load4<U32x4>(frame + x));
        }
        d += d4;
        uu += u4;
        vv += v4;
    }
    if (x >= x2) return;
    const TailGroup tail = tailGroup(x, x2, width);
    const uint32_t back = uint32_t(tail.offset);
    d -= uint32_t(depthInc) * back;
    uu -= uint32_t(uInc) * back;
    vv -= uint32_t(vInc) * back;
    const I32x4 stored = load4<I32x4>(depthRow + tail.base);
    const I32x4 nearer = (I32x4(d) < stored) & tail.live;
    if (anyLane(nearer)) {
        // Dead lanes read texels too; their index is kept inside the image like every other.
        store4(depthRow + tail.base, nearer ? I32x4(d) : stored);
        store4(frame + tail.base, nearer ? texels4(image, uu, vv) : load4<U32x4>(frame + tail.base));
    }
}

}  // namespace

void drawTextureSpanFast(const RasterTarget& target, int32_t y, TextureSpanEnd e1, TextureSpanEnd e2,
                         const uint32_t* image) {
    textureRow(target, y, e1, e2, image);
}

void drawTextureTriangleFast(const RasterTarget& target, TextureCorner a, TextureCorner b, TextureCorner c,
                             int32_t rowStart, int32_t rowEnd, const uint32_t* image) {
    if (image == nullptr) return;
    rowStart = std::max(rowStart, int32_t(0));
    rowEnd = std::min(rowEnd, target.height);
    sortCornersByRow(a, b, c);
    const int32_t yA = cornerY(a.position), yB = cornerY(b.position), yC = cornerY(c.position);
    if (rowsMissBand(yA, yC, rowStart, rowEnd)) return;
    if (!insideTexture(a) || !insideTexture(b) || !insideTexture(c)) return;
    auto increments = [&](EdgeOf e) {
        return e == EdgeOf::AC   ? textureEdgeIncrements(a, c)
               : e == EdgeOf::AB ? textureEdgeIncrements(a, b)
                                 : textureEdgeIncrements(b, c);
    };
    walkFewRows(textureEdgeStart(a), textureEdgeStart(b), increments, yA, yB, yC, rowStart, rowEnd,
                   [&](int32_t y, const TextureEdge& p, const TextureEdge& q) {
                       textureRow(target, y, textureSpanEnd(p), textureSpanEnd(q), image);
                   });
}

void drawFloatFlatSpanFast(const RasterTarget& target, int32_t y, FloatSpanEnd e1, FloatSpanEnd e2, uint32_t colour,
                           uint32_t remainderTag) {
    if (e1.x == e2.x) return;
    if (e1.x > e2.x) std::swap(e1, e2);
    const int32_t width = target.width;
    if (e1.x > width || e2.x <= 0) return;

    const float inc = (e2.depth - e1.depth) / static_cast<float>(e2.x - e1.x);
    int32_t x = e1.x;
    float depth = e1.depth;
    if (x < 0) {
        depth += inc * static_cast<float>(-x);
        x = 0;
    }
    const int32_t x2 = std::min(e2.x, width);
    if (x2 <= x) return;

    uint32_t* frame = frameRowOf(target, y);
    float* depthRow = reinterpret_cast<float*>(target.depth) + size_t(y) * size_t(width);
    F32x4 lane;
    for (int k = 0; k < 4; ++k) lane[k] = depth + static_cast<float>(k) * inc;
    const float groupStep = 4.0f * inc;
    const U32x4 fill = U32x4{} + colour;
    const int32_t groupEnd = x + ((x2 - x) & ~3);
    for (; x < groupEnd; x += 4) {
        const F32x4 stored = load4<F32x4>(depthRow + x);
        const I32x4 nearer = stored > lane;
        if (anyLane(nearer)) {
            store4(depthRow + x, nearer ? lane : stored);
            store4(frame + x, nearer ? fill : load4<U32x4>(frame + x));
        }
        lane += groupStep;
    }
    // The remainder takes the lanes' next depths; a tie writes here, and the tag marks the pixel.
    for (int k = 0; x < x2; ++x, ++k) {
        if (lane[k] <= depthRow[x]) {
            depthRow[x] = lane[k];
            frame[x] = colour | remainderTag;
        }
    }
}

void drawFloatFlatTriangleRows(const RasterTarget& target, FloatCorner a, FloatCorner b, FloatCorner c,
                               uint32_t colour, int32_t rowStart, int32_t rowEnd, uint32_t remainderTag) {
    const bool left = cornerX(a.position) < 0 && cornerX(b.position) < 0 && cornerX(c.position) < 0;
    const bool above = cornerY(a.position) < 0 && cornerY(b.position) < 0 && cornerY(c.position) < 0;
    if (left || above) return;
    rowStart = std::max(rowStart, int32_t(0));
    rowEnd = std::min(rowEnd, target.height);
    sortCornersByRow(a, b, c);
    const int32_t yA = cornerY(a.position), yB = cornerY(b.position), yC = cornerY(c.position);
    if (rowsMissBand(yA, yC, rowStart, rowEnd)) return;
    const FloatEdge incAC = floatIncrements(a, c), incAB = floatIncrements(a, b), incBC = floatIncrements(b, c);
    FloatEdge e1 = floatStart(a), e2 = e1;
    int32_t y = yA;
    for (; y < yB; ++y) {
        if (y >= rowEnd) return;
        if (y >= rowStart)
            drawFloatFlatSpanFast(target, y, {e1.x >> 8, e1.depth}, {e2.x >> 8, e2.depth}, colour, remainderTag);
        stepFloat(e1, incAC);
        stepFloat(e2, incAB);
    }
    e2 = floatStart(b);
    for (; y < yC; ++y) {
        if (y >= rowEnd) return;
        if (y >= rowStart)
            drawFloatFlatSpanFast(target, y, {e1.x >> 8, e1.depth}, {e2.x >> 8, e2.depth}, colour, remainderTag);
        stepFloat(e1, incAC);
        stepFloat(e2, incBC);
    }
}

}  // namespace vx
