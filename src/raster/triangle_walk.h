// The base triangle walk shared by the rasterizers: packed screen corners, the sort by row and the
// row-by-row stepping of two edges down the triangle.
#pragma once
#include <cstdint>
#include <utility>

#include "base/wrap.h"

namespace vx {

// A screen corner packed into 32 bits: signed 16-bit x in the high half, signed 16-bit y in the low
// half, so corners compare and sort by their halves.
inline uint32_t packCorner(int16_t x, int16_t y) {
    return (uint32_t(uint16_t(x)) << 16) | uint32_t(uint16_t(y));
}
inline int32_t cornerX(uint32_t packed) { return int16_t(uint16_t(packed >> 16)); }
inline int32_t cornerY(uint32_t packed) { return int16_t(uint16_t(packed)); }

// Where the rasterizers draw: FrameBuffer and DepthBuffer, both width x height, pitch width. The
// DepthBuffer holds fixed-point or float depths by mode, one 32-bit word per pixel.
struct RasterTarget {
    uint32_t* frame = nullptr;
    uint32_t* depth = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

// Orders three corners (any record with a packed `position`) so that yA <= yB <= yC. Equal rows never
// exchange, so which corner of a tie becomes A, B or C is fixed by the order the corners came in.
template <class Corner>
void sortCornersByRow(Corner& a, Corner& b, Corner& c) {
    for (;;) {
        if (cornerY(a.position) > cornerY(b.position)) std::swap(a, b);
        if (cornerY(b.position) <= cornerY(c.position)) return;
        std::swap(b, c);
    }
}

// The rows a walk from yA to yC covers, yA .. yC - 1, against the owned rows rowStart <= y < rowEnd:
// a triangle is skipped by a band only when none of its rows is one of the band's.
inline bool rowsMissBand(int32_t yA, int32_t yC, int32_t rowStart, int32_t rowEnd) {
    return yC <= rowStart || yA >= rowEnd;
}

// N wrapping fixed-point attributes of one edge (attribute 0 is x in every walk).
template <int N>
struct FixedEdge {
    int32_t v[N];
};

template <int N>
inline void stepEdge(FixedEdge<N>& e, const FixedEdge<N>& inc) {
    for (int i = 0; i < N; ++i) e.v[i] = wrapAdd32(e.v[i], inc.v[i]);
}

// The edge `rows` rows below its start: in wrapping arithmetic start + rows * inc equals `rows`
// additions of inc, so a band can begin at its own first row.
template <int N>
inline FixedEdge<N> edgeAtRow(const FixedEdge<N>& start, const FixedEdge<N>& inc, int32_t rows) {
    FixedEdge<N> e;
    for (int i = 0; i < N; ++i) e.v[i] = wrapAdd32(start.v[i], wrapMul32(inc.v[i], rows));
    return e;
}

// The integer walk: edge 1 runs A -> C, edge 2 runs A -> B over rows yA .. yB - 1 and then restarts
// exactly at B and runs B -> C over rows yB .. yC - 1; row yC is never drawn. span(y, edge1, edge2)
// is called for every row of the triangle inside rowStart <= y < rowEnd. When the triangle starts
// inside the band this is the plain walk; otherwise the edges are placed at the band's first row.
template <int N, class Span>
void walkFixedTriangle(const FixedEdge<N>& atA, const FixedEdge<N>& atB, const FixedEdge<N>& incAC,
                       const FixedEdge<N>& incAB, const FixedEdge<N>& incBC, int32_t yA, int32_t yB, int32_t yC,
                       int32_t rowStart, int32_t rowEnd, Span&& span) {
    int32_t y = yA;
    FixedEdge<N> e1 = atA;
    if (y < rowStart) {
        y = rowStart;
        e1 = edgeAtRow(atA, incAC, y - yA);
    }
    if (y < yB) {
        FixedEdge<N> e2 = y == yA ? atA : edgeAtRow(atA, incAB, y - yA);
        const int32_t end = yB < rowEnd ? yB : rowEnd;
        for (; y < end; ++y) {
            span(y, e1, e2);
            stepEdge(e1, incAC);
            stepEdge(e2, incAB);
        }
        if (y >= rowEnd) return;
    }
    FixedEdge<N> e2 = y == yB ? atB : edgeAtRow(atB, incBC, y - yB);
    const int32_t end = yC < rowEnd ? yC : rowEnd;
    for (; y < end; ++y) {
        span(y, e1, e2);
        stepEdge(e1, incAC);
        stepEdge(e2, incBC);
    }
}

}  // namespace vx
