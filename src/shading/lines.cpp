/*
 * Draws lines whose colour, depth or map position is carried from pixel to pixel by repeated
 * addition. drawShadedLine goes down the rows and fills one run in each, with no depth test;
 * drawTexturedLine steps along the longer axis and leaves the test, the lookup and the step to
 * texturedPixel. Because the values accumulate, both also step over pixels above rowStart without
 * drawing them, so a band gets the same values as the whole line.
 */
#include "shading/lines.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <utility>

#include "base/approx.h"
#include "base/wrap.h"

namespace vx {

namespace {

// Round half to even for 0 <= v <= 255: adding 1.5 * 2^23 rounds under the default rounding mode.
inline uint32_t colourByte(float v) {
    constexpr float kMagic = 12582912.0f;
    // NaN fails this test and becomes 0. Clamping first keeps the sum below where floats are 1
    // apart, so 2.5 gives 2 and 3.5 gives 4.
    v = v > 0.0f ? v : 0.0f;
    v = v < 255.0f ? v : 255.0f;
    return static_cast<uint32_t>((v + kMagic) - kMagic);
}

inline uint32_t packColour(const float c[4]) {
    return colourByte(c[0]) | colourByte(c[1]) << 8 | colourByte(c[2]) << 16 | colourByte(c[3]) << 24;
}

inline void stepColour(float c[4], const float dc[4]) {
    for (int k = 0; k < 4; ++k) c[k] += dc[k];
}

constexpr uint32_t kMapIndexMask = 512 * 512 - 1;

struct Carried {
    int32_t z, s, t;
};

// The pixel of a textured line and the step after it (taken whether or not the pixel was drawn).
inline void texturedPixel(const RasterTarget& target, const uint32_t* map, int32_t x, int32_t y, Carried& at,
                          const Carried& slope) {
    if (x >= 0 && x < target.width && y >= 0 && y < target.height) {
        const size_t p = size_t(y) * size_t(target.width) + size_t(x);
        // Both depths are 24.8 fixed point, so a depth of 5 is stored as 1280; an equal depth
        // keeps the older pixel.
        if (int32_t(target.depth[p]) > at.z) {
            target.depth[p] = uint32_t(at.z);
            // The mask also brings negative indices into the map: s = -256 with t = 0 gives -1,
            // which becomes 262143.
            const uint32_t index = uint32_t(wrapAdd32(wrapMul32(at.t >> 8, 512), at.s >> 8)) & kMapIndexMask;
            target.frame[p] = map[index];
        }
    }
    at.z = wrapAdd32(at.z, slope.z);
    at.s = wrapAdd32(at.s, slope.s);
    at.t = wrapAdd32(at.t, slope.t);
}

// ((end - start) * 256) / n, truncated towards zero.
inline int32_t carriedSlope(int32_t start, int32_t end, int32_t n) { return ((end - start) * 256) / n; }

}  // namespace

void drawShadedLine(const RasterTarget& target, const ShadedLineEnd& first, const ShadedLineEnd& second,
                    int32_t rowStart, int32_t rowEnd) {
    const bool firstUpper = first.y <= second.y;
    const ShadedLineEnd& u = firstUpper ? first : second;
    const ShadedLineEnd& l = firstUpper ? second : first;
    const int32_t dx = l.x - u.x, dy = l.y - u.y;
    const int32_t steps = std::max(std::abs(dx), dy);
    float dc[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Coincident ends: one pixel, and no step (a reciprocal of 0 would make it NaN).
    if (steps != 0) {
        const float r = approxRcp(static_cast<float>(steps));
        for (int k = 0; k < 4; ++k) dc[k] = (l.colour[k] - u.colour[k]) * r;
    }
    float c[4] = {u.colour[0], u.colour[1], u.colour[2], u.colour[3]};
    // The line covers dy + 1 rows, so the divisor is at least 1. From (10, 0) to (14, 1) the step
    // is two columns: row 0 gets columns 10 and 11, row 1 gets 12 and 13.
    const int32_t s = (dx * 65536) / (dy + 1);
    int32_t at = u.x * 65536 + 0x7FFF;
    const int32_t lastRow = std::min(l.y, rowEnd - 1);
    // The loop starts at u.y even for a later band, because a multiplied colour step could round
    // differently from the repeated additions.
    for (int32_t y = u.y; y <= lastRow; ++y) {
        const int32_t next = at + s;
        const int32_t a = at >> 16, b = next >> 16;
        const int32_t left = std::min(a, b), count = a == b ? 1 : std::max(a, b) - left;
        at = next;
        if (y < rowStart) {
            // Rows of other threads: only the colour goes on, one addition per pixel as there.
            for (int32_t i = 0; i < count; ++i) stepColour(c, dc);
            continue;
        }
        uint32_t* row = target.frame + size_t(y) * size_t(target.width);
        for (int32_t x = left; x < left + count; ++x) {
            // Only the column is tested; the row relies on both ends being on the screen.
            if (x >= 0 && x < target.width) row[x] = packColour(c);
            stepColour(c, dc);
        }
    }
}

void drawTexturedLine(const RasterTarget& target, const uint32_t* map, const TexturedLineEnd& first,
                      const TexturedLineEnd& second, int32_t rowStart, int32_t rowEnd) {
    const int32_t dx = second.x - first.x, dy = second.y - first.y;
    // Steep and vertical lines run down the rows, the others along the columns.
    const bool byRows = dx == 0 || (dx != 0 && std::abs(dx) < std::abs(dy));
    // The swap makes n positive. The end left undrawn is therefore the one with the larger row or
    // column, whichever argument it was.
    const bool swap = byRows ? second.y < first.y : second.x < first.x;
    const TexturedLineEnd& p = swap ? second : first;
    const TexturedLineEnd& q = swap ? first : second;
    const int32_t n = byRows ? q.y - p.y : q.x - p.x;
    // Coincident ends draw nothing; going on would make carriedSlope divide by 0.
    if (n == 0) return;
    Carried at{p.depth * 256, p.s * 256, p.t * 256};
    const Carried slope{carriedSlope(p.depth, q.depth, n), carriedSlope(p.s, q.s, n), carriedSlope(p.t, q.t, n)};
    const int32_t adx = std::abs(dx), ady = std::abs(dy);
    auto inRows = [&](int32_t y) { return y >= rowStart && y < rowEnd; };
    if (dx == 0 || dy == 0 || adx == ady) {
        // Vertical, horizontal or diagonal: one pixel per step along both axes.
        const int32_t sx = dx == 0 ? 0 : 1;
        // A diagonal is ordered by column, so its rows may run upwards; a vertical line is ordered
        // by row and goes down.
        const int32_t sy = dy == 0 ? 0 : (dx == 0 || q.y > p.y) ? 1 : -1;
        for (int32_t k = 0; k < n; ++k) {
            const int32_t y = p.y + sy * k;
            if (inRows(y)) {
                texturedPixel(target, map, p.x + sx * k, y, at, slope);
            } else {
                at = {wrapAdd32(at.z, slope.z), wrapAdd32(at.s, slope.s), wrapAdd32(at.t, slope.t)};
            }
        }
        return;
    }
    if (byRows) {
        // From (10, 0) to (12, 5) the step is 102, so the columns, rounded down, are 10, 10, 10,
        // 11, 11.
        const int32_t xStep = carriedSlope(p.x, q.x, n);
        int32_t x = p.x * 256;
        for (int32_t k = 0; k < n; ++k) {
            const int32_t y = p.y + k;
            if (inRows(y))
                texturedPixel(target, map, x >> 8, y, at, slope);
            else
                at = {wrapAdd32(at.z, slope.z), wrapAdd32(at.s, slope.s), wrapAdd32(at.t, slope.t)};
            x += xStep;
        }
        return;
    }
    // From row 5 to row 3 over 4 columns the step is -128 and the rows are 5, 4, 4, 3.
    const int32_t yStep = carriedSlope(p.y, q.y, n);
    int32_t yc = p.y * 256;
    for (int32_t k = 0; k < n; ++k) {
        const int32_t y = yc >> 8;
        if (inRows(y))
            texturedPixel(target, map, p.x + k, y, at, slope);
        else
            at = {wrapAdd32(at.z, slope.z), wrapAdd32(at.s, slope.s), wrapAdd32(at.t, slope.t)};
        yc += yStep;
    }
}

}  // namespace vx
