// The base rasterizers once more, for the frame's strip workers: the same walks, the same pixels and
// depths bit for bit, with the per-edge and per-span quotients from a table and the spans four pixels
// at a time. drawGouraudTriangle and its siblings stay the plain reference they are compared with.
// The last one to three pixels of a span are a masked group of four, which reads and writes back
// unchanged up to three neighbouring pixels of the same row: the caller must own whole rows.
#pragma once
#include <cstdint>

#include "raster/flat.h"
#include "raster/float_depth.h"
#include "raster/gouraud.h"
#include "raster/texture.h"

namespace vx {

void drawGouraudTriangleFast(const RasterTarget& target, GouraudCorner a, GouraudCorner b, GouraudCorner c,
                             int32_t rowStart, int32_t rowEnd);
// drawGouraudTriangleFast draws its spans eight pixels at a time where the processor has AVX2 (the
// same pixels as four at a time). useWideSpans(false) keeps it to four, so tests can compare both.
bool wideSpansAvailable();
void useWideSpans(bool wanted);
// The function drawGouraudTriangleFast calls under the current choice of width: a caller drawing
// many triangles takes it once instead of choosing again for every triangle.
using GouraudTriangleFunction = void (*)(const RasterTarget&, GouraudCorner, GouraudCorner, GouraudCorner, int32_t,
                                         int32_t);
GouraudTriangleFunction gouraudTriangleFast();
void drawGouraudSpanFast(const RasterTarget& target, int32_t y, GouraudSpanEnd e1, GouraudSpanEnd e2);

void drawFlatTriangleFast(const RasterTarget& target, FlatCorner a, FlatCorner b, FlatCorner c, uint32_t colour,
                          int32_t rowStart, int32_t rowEnd);
void drawFlatSpanFast(const RasterTarget& target, int32_t y, FlatSpanEnd e1, FlatSpanEnd e2, uint32_t colour);

void drawTextureTriangleFast(const RasterTarget& target, TextureCorner a, TextureCorner b, TextureCorner c,
                             int32_t rowStart, int32_t rowEnd, const uint32_t* image);
void drawTextureSpanFast(const RasterTarget& target, int32_t y, TextureSpanEnd e1, TextureSpanEnd e2,
                         const uint32_t* image);

// The float-depth flat triangle restricted to rows rowStart <= y < rowEnd: its float depths still
// accumulate row by row from the top corner, so every row above the strip is stepped, not drawn. With
// the whole image as the rows it is drawFloatFlatTriangle. The span remainders are written with the
// colour OR remainderTag; an id drawing passes 0 to keep whole face numbers in every pixel it wins.
void drawFloatFlatTriangleRows(const RasterTarget& target, FloatCorner a, FloatCorner b, FloatCorner c,
                               uint32_t colour, int32_t rowStart, int32_t rowEnd,
                               uint32_t remainderTag = kSpanRemainderTag);
void drawFloatFlatSpanFast(const RasterTarget& target, int32_t y, FloatSpanEnd e1, FloatSpanEnd e2, uint32_t colour,
                           uint32_t remainderTag = kSpanRemainderTag);

}  // namespace vx
