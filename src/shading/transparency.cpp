/*
 * Blends transparent surfaces without sorting them, in two stages for each mode. The first stage
 * walks the triangles for depth alone and records, per pixel, the nearest depths: in cells
 * directly, or in runs laid out from an earlier count. The second walks the same triangles with
 * normals and texture coordinates, looks up the interpolated depth among the recorded ones to get
 * a weight, and adds the lit colour to the frame or pushes a fragment into a batch. The recording
 * must be finished for the whole scene before shading starts, since a later insertion shifts the
 * ranks.
 */
#include "shading/transparency.h"

#include <algorithm>
#include <cmath>

#include "raster/float_depth_walk.h"

namespace vx {

namespace {

// The shading walk interpolates depth anew, so it is compared within a window instead of for
// equality.
constexpr float kMatchTolerance = 1.1f;

inline float lane(const Float4& v, int k) { return k == 0 ? v.x : k == 1 ? v.y : k == 2 ? v.z : v.w; }

inline float power16(float d) {
    const float d2 = d * d, d4 = d2 * d2, d8 = d4 * d4;
    return d8 * d8;
}

// Each byte is summed apart in 32 bits, so an overflow cannot carry into the next channel: 200 +
// 100 gives 255. Clamped sums of this kind come out the same in whichever order the surfaces are
// added.
inline uint32_t addSaturated(uint32_t pixel, uint32_t add) {
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
        const uint32_t sum = ((pixel >> (8 * k)) & 0xFF) + ((add >> (8 * k)) & 0xFF);
        out |= (sum > 255 ? 255u : sum) << (8 * k);
    }
    return out;
}

// Rows from 1 on: row 0 is never drawn by the shading passes.
inline FloatClip shadingClip(const FloatClip& clip, int32_t width, int32_t height) {
    FloatClip c = clipToImage(clip, width, height);
    c.yMin = std::max(c.yMin, int32_t(1));
    return c;
}

// Hands each pixel its interpolated values in the order the callers index them: v[0] depth, v[1]
// to v[3] normal, v[4] and v[5] texture coordinates. A row whose span setup fails is skipped.
template <class Pixel>
void walkTransparent(TransparentCorner a, TransparentCorner b, TransparentCorner c, const FloatClip& window,
                     Pixel&& pixel) {
    walkFloatAttributeTriangle(a, b, c, window,
                               [&](int32_t y, const TransparentSpanEnd& e1, const TransparentSpanEnd& e2) {
                                   FloatSpan<kPhongTexturedAttributes> span;
                                   if (!setupFloatSpan(y, e1, e2, window, span)) return;
                                   forEachSpanPixel(span, [&](int32_t x, const float* v) { pixel(x, y, v); });
                               });
}

}  // namespace

// With z = 100, stored depths 99 and 101 match while 98 and 102 do not. The lower bound is
// exclusive and the upper inclusive, so the arguments are not interchangeable.
bool depthsMatch(float z, float stored) {
    return stored <= z + kMatchTolerance && stored > z - kMatchTolerance;
}

uint32_t transparentLayer(const PreparedLight lights[3], const uint32_t* texture, float nx, float ny, float nz,
                          float u, float v, bool nearest, float weight) {
    const UnitNormal n = normalizeNormal(nx, ny, nz);
    float light[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int l = 0; l < 3; ++l) {
        const PreparedLight& pl = lights[l];
        float d = lightDot(pl, n);
        // A NaN would otherwise pass through power16 into c, fail both comparisons below and cost
        // the nearest surface this light's ambient as well.
        if (std::isnan(d)) d = 0.0f;  // no normal: no light term, the ambient alone
        // The raw d is used here, not the clamped one; the power is even, so d = -1 gives 1 just
        // as d = 1 does.
        const float highlight = nearest ? power16(d) : 0.0f;
        const float lit = d > 0.0f ? d : 0.0f;
        for (int k = 0; k < 4; ++k) {
            float c = (highlight * lane(pl.specular, k) + lit * lane(pl.diffuse, k)) + lane(pl.ambient, k);
            if (c > 255.0f) c = 255.0f;
            // Lights combine by maximum per channel, not by sum: 100 and 80 leave 100. Starting
            // from 0 also discards negative results.
            if (c > light[k]) light[k] = c;
        }
    }
    const Channels t = bilinearSample(texture, u, v);
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
        float c = light[k] * t.c[k] * weight;
        // The limit keeps the shifted value within a byte, as 65535 >> 8 is 255. For example,
        // light 255, texel 255 and weight 0.8 give 52020, and the shift leaves 203.
        if (c > 65535.0f) c = 65535.0f;
        const uint32_t shifted = static_cast<uint32_t>(roundHalfEven(c)) >> 8;
        out |= (shifted > 255 ? 255u : shifted) << (8 * k);
    }
    return out;
}

// ---- mode 19 ----

void insertLayerDepth(float cell[kLayerDepths], float z) {
    // The negated test steps past equal depths, and a NaN passes all four entries and is dropped.
    // Entries are compared before anything is inserted, so a cell must start out filled with far
    // depths.
    int k = 0;
    while (k < kLayerDepths && !(z < cell[k])) ++k;
    if (k == kLayerDepths) return;
    // Moves from the back so that no entry is overwritten before it is copied: 25 put into 10, 20,
    // 30, 40 gives 10, 20, 25, 30.
    for (int i = kLayerDepths - 1; i > k; --i) cell[i] = cell[i - 1];
    cell[k] = z;
}

float layerWeight(const float cell[kLayerDepths], float z, bool& nearest) {
    static constexpr float kWeights[kLayerDepths] = {0.8f, 0.5f, 0.3f, 0.2f};
    // The scan does not stop at the first match, because two recorded depths close together make
    // the rank ambiguous: z = 100 against 100 and 101 matches twice and falls to 0.1 without a
    // highlight. The index in which counts only when there is one match.
    int matches = 0, which = 0;
    for (int k = 0; k < kLayerDepths; ++k)
        if (depthsMatch(z, cell[k])) {
            ++matches;
            which = k;
        }
    nearest = matches == 1 && which == 0;
    return matches == 1 ? kWeights[which] : 0.1f;
}

void drawLayerDepthTriangleRows(float* cells, int32_t width, int32_t height, FloatCorner a, FloatCorner b,
                                FloatCorner c, int32_t rowStart, int32_t rowEnd) {
    float_depth_walk::walkDepthOnlyTriangle(a, b, c, rowStart, rowEnd, height, [&](int32_t y, FloatSpanEnd e1, FloatSpanEnd e2) {
        // Writes stay within row y, so calls over disjoint row ranges touch disjoint cells.
        float* row = cells + size_t(y) * size_t(width) * kLayerDepths;
        float_depth_walk::forEachDepthOnlyPixel(y, e1, e2, width, height, [&](int32_t x, float depth) {
            insertLayerDepth(row + size_t(x) * kLayerDepths, depth);
        });
    });
}

void drawWeightedTriangle(uint32_t* frame, const float* cells, int32_t width, int32_t height,
                          const PreparedLight lights[3], const uint32_t* texture, TransparentCorner a,
                          TransparentCorner b, TransparentCorner c, const FloatClip& clip) {
    const FloatClip window = shadingClip(clip, width, height);
    walkTransparent(a, b, c, window, [&](int32_t x, int32_t y, const float* v) {
        const size_t p = size_t(y) * size_t(width) + size_t(x);
        bool nearest;
        const float weight = layerWeight(cells + p * kLayerDepths, v[0], nearest);
        frame[p] = addSaturated(frame[p], transparentLayer(lights, texture, v[1], v[2], v[3], v[4], v[5], nearest, weight));
    });
}

void drawWeightedTriangle(FragmentBatch& batch, const float* cells, TransparentCorner a, TransparentCorner b,
                          TransparentCorner c, const FloatClip& clip) {
    const int32_t width = batch.to.target.width;
    const FloatClip window = shadingClip(clip, width, batch.to.target.height);
    walkTransparent(a, b, c, window, [&](int32_t x, int32_t y, const float* v) {
        // The same index addresses the cells and the batch's target, so the cells must be laid out
        // with the target's width.
        const size_t p = size_t(y) * size_t(width) + size_t(x);
        bool nearest;
        const float weight = layerWeight(cells + p * kLayerDepths, v[0], nearest);
        pushTransparentFragment(batch, uint32_t(p), v, weight, nearest);
    });
}

// ---- mode 20 ----

void countFragmentsTriangleRows(uint8_t* counts, int32_t width, int32_t height, FloatCorner a, FloatCorner b,
                                FloatCorner c, int32_t rowStart, int32_t rowEnd) {
    float_depth_walk::walkDepthOnlyTriangle(a, b, c, rowStart, rowEnd, height, [&](int32_t y, FloatSpanEnd e1, FloatSpanEnd e2) {
        if (y <= 0 || y >= height || e1.x == e2.x) return;
        // The walk may deliver the ends in either order. After the swap the span is half-open:
        // ends -3 and 5 cover pixels 0 to 4.
        if (e1.x > e2.x) std::swap(e1, e2);
        if (e1.x >= width || e2.x <= 0) return;
        uint8_t* row = counts + size_t(y) * size_t(width);
        const int32_t x1 = std::max(e1.x, int32_t(0)), x2 = std::min(e2.x, width);
        // Wrapping to 0 would make a crowded pixel look empty. Stopping at 255 loses nothing,
        // since later steps only tell counts up to ten apart.
        for (int32_t x = x1; x < x2; ++x) row[x] = row[x] == 255 ? 255 : uint8_t(row[x] + 1);
    });
}

// Needs the finished counts and the row starts and offsets derived from them, and a store already
// filled with far depths, because run entries are compared before they are first written.
void insertFragmentsTriangle(const FragmentRuns& runs, FloatCorner a, FloatCorner b, FloatCorner c,
                             const FloatClip& clip) {
    const FloatClip window = shadingClip(clip, runs.width, runs.height);
    const FloatAttributeCorner<1> ca{a.position, {a.depth}}, cb{b.position, {b.depth}}, cc{c.position, {c.depth}};
    walkFloatAttributeTriangle(ca, cb, cc, window,
                               [&](int32_t y, const FloatAttributeSpanEnd<1>& e1, const FloatAttributeSpanEnd<1>& e2) {
                                   FloatSpan<1> span;
                                   if (!setupFloatSpan(y, e1, e2, window, span)) return;
                                   const size_t row = size_t(y) * size_t(runs.width);
                                   float* store = runs.store + runs.rowStart[y];
                                   forEachSpanPixel(span, [&](int32_t x, const float* v) {
                                       const uint32_t count = runs.counts[row + size_t(x)];
                                       // A pixel without a count has no room of its own in the
                                       // store; writing here would hit another pixel's run.
                                       if (count == 0) return;
                                       const uint32_t kept = std::min(count, kPeeledLayers);
                                       float* run = store + runs.offset[row + size_t(x)];
                                       uint32_t k = 0;
                                       while (k < kept && !(v[0] < run[k])) ++k;
                                       if (k == kept) return;
                                       for (uint32_t i = kept - 1; i > k; --i) run[i] = run[i - 1];
                                       run[k] = v[0];
                                   });
                               });
}

// Unlike layerWeight, takes the first match even if several entries fit. With four surfaces
// counted and no match the rank is 4 and the weight 0.6. On false, weight and nearest are left
// unset.
bool peeledWeight(const float* run, uint32_t count, float z, float& weight, bool& nearest) {
    if (count == 0) return false;
    uint32_t k = 0;
    for (;;) {
        if (depthsMatch(z, run[k])) break;
        ++k;
        // Tested before the count so that run[10] is not read, and so that ten surfaces without a
        // match drop the pixel instead of giving it weight 0.
        if (k == kPeeledLayers) return false;
        if (k == count) break;
    }
    nearest = k == 0;
    weight = static_cast<float>(int32_t(kPeeledLayers - k)) * 0.1f;
    return true;
}

namespace {

// Calls fragment(p, v, weight, nearest) for every pixel of the triangle that one of the peeled
// layers holds at its depth.
template <class Fragment>
void forEachPeeledFragment(const FragmentRuns& runs, TransparentCorner a, TransparentCorner b, TransparentCorner c,
                           const FloatClip& clip, Fragment&& fragment) {
    const FloatClip window = shadingClip(clip, runs.width, runs.height);
    walkTransparent(a, b, c, window, [&](int32_t x, int32_t y, const float* v) {
        const size_t p = size_t(y) * size_t(runs.width) + size_t(x);
        const uint32_t count = runs.counts[p];
        float weight;
        bool nearest;
        // The count is checked first, so no run is looked up for an empty pixel. Returning on
        // false also keeps the unset weight and nearest from reaching the callback.
        if (count == 0 || !peeledWeight(runs.store + runs.rowStart[y] + runs.offset[p], count, v[0], weight, nearest))
            return;
        fragment(p, v, weight, nearest);
    });
}

}  // namespace

void drawPeeledTriangle(uint32_t* frame, const FragmentRuns& runs, const PreparedLight lights[3],
                        const uint32_t* texture, TransparentCorner a, TransparentCorner b, TransparentCorner c,
                        const FloatClip& clip) {
    forEachPeeledFragment(runs, a, b, c, clip, [&](size_t p, const float* v, float weight, bool nearest) {
        frame[p] = addSaturated(frame[p], transparentLayer(lights, texture, v[1], v[2], v[3], v[4], v[5], nearest, weight));
    });
}

void drawPeeledTriangle(FragmentBatch& batch, const FragmentRuns& runs, TransparentCorner a, TransparentCorner b,
                        TransparentCorner c, const FloatClip& clip) {
    forEachPeeledFragment(runs, a, b, c, clip, [&](size_t p, const float* v, float weight, bool nearest) {
        pushTransparentFragment(batch, uint32_t(p), v, weight, nearest);
    });
}

}  // namespace vx
