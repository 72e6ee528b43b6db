// The table-and-vector rasterizers against the plain ones: same pixels, same depths, bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <string>
#include <vector>

#include "raster/fast_triangles.h"
#include "raster/reciprocal.h"

namespace vx {
namespace {

TEST(TruncatedQuotient, EqualsTheDivisionForEveryDivisor) {
    for (int32_t d = -70000; d <= 70000; ++d) {
        if (d == 0) continue;
        ASSERT_EQ(truncatedQuotient<32768>(d), 32768 / d) << d;
        ASSERT_EQ(truncatedQuotient<65536>(d), 65536 / d) << d;
    }
}

// Two images of the same size and start, one drawn by the plain rasterizer, one by the fast one.
struct TwinTargets {
    int w, h;
    std::vector<uint32_t> frameA, depthA, frameB, depthB;
    TwinTargets(int width, int height, std::mt19937& rng, bool floatDepth) : w(width), h(height) {
        const size_t n = size_t(w) * h;
        frameA.resize(n);
        depthA.resize(n);
        for (size_t i = 0; i < n; ++i) {
            frameA[i] = rng();
            // Stored depths around the drawn ones, so that tests pass and fail within one span.
            depthA[i] = floatDepth ? std::bit_cast<uint32_t>(float(int32_t(rng() % 4000) - 2000))
                                   : uint32_t(int32_t(rng() % 2000000) - 1000000);
        }
        frameB = frameA;
        depthB = depthA;
    }
    RasterTarget a() { return {frameA.data(), depthA.data(), w, h}; }
    RasterTarget b() { return {frameB.data(), depthB.data(), w, h}; }
};

// Corners mostly in and around the image, some far out (wrapping 16-bit differences), some on
// shared rows.
uint32_t randomPosition(std::mt19937& rng, int w, int h) {
    const uint32_t kind = rng() % 10;
    int32_t x, y;
    if (kind == 0) {
        x = int32_t(rng() % 65536) - 32768;
        y = int32_t(rng() % 65536) - 32768;
    } else if (kind < 3) {
        x = int32_t(rng() % uint32_t(3 * w)) - w;
        y = int32_t(rng() % uint32_t(3 * h)) - h;
    } else {
        x = int32_t(rng() % uint32_t(w + 20)) - 10;
        y = int32_t(rng() % uint32_t(h + 20)) - 10;
    }
    return packCorner(int16_t(x), int16_t(y));
}

int16_t randomDepth(std::mt19937& rng) {
    return rng() % 8 == 0 ? int16_t(rng()) : int16_t(int32_t(rng() % 8000) - 4000);
}

struct Rows {
    int32_t start, end;
};
Rows randomRows(std::mt19937& rng, int h) {
    if (rng() % 4 == 0) return {0, h};
    const int32_t a = int32_t(rng() % uint32_t(h + 10)) - 5, b = int32_t(rng() % uint32_t(h + 10)) - 5;
    return {std::min(a, b), std::max(a, b) + 1};
}

constexpr int kW = 101, kH = 67;
constexpr int kTriangles = 3000;

// The Gouraud spans of four lanes, and of eight where the processor has them; the eight-lane ones
// are on again when the test ends.
struct SpanWidth {
    explicit SpanWidth(bool wide) { useWideSpans(wide); }
    ~SpanWidth() { useWideSpans(true); }
};
std::vector<bool> spanWidths() { return wideSpansAvailable() ? std::vector<bool>{false, true} : std::vector<bool>{false}; }

// Triangles over and around the image, drawn by both rasterizers.
void drawRandomGouraudTriangles(TwinTargets& t, std::mt19937& rng) {
    for (int i = 0; i < kTriangles; ++i) {
        GouraudCorner c[3];
        for (GouraudCorner& k : c) {
            // Colours past 255 now and then, so that channels drift out of the byte both ways.
            const uint16_t top = rng() % 16 == 0 ? 1024 : 256;
            k = {randomPosition(rng, kW, kH), uint16_t(rng() % top), uint16_t(rng() % top), uint16_t(rng() % top),
                 randomDepth(rng)};
        }
        const Rows r = randomRows(rng, kH);
        drawGouraudTriangle(t.a(), c[0], c[1], c[2], r.start, r.end);
        drawGouraudTriangleFast(t.b(), c[0], c[1], c[2], r.start, r.end);
    }
}

TEST(FastTriangles, GouraudMatchesThePlainTriangle) {
    for (bool wide : spanWidths()) {
        SCOPED_TRACE(wide ? "eight lanes" : "four lanes");
        SpanWidth width(wide);
        std::mt19937 rng(11);
        TwinTargets t(kW, kH, rng, false);
        drawRandomGouraudTriangles(t, rng);
        EXPECT_EQ(t.frameA, t.frameB);
        EXPECT_EQ(t.depthA, t.depthB);
    }
}

TEST(FastTriangles, FlatMatchesThePlainTriangle) {
    std::mt19937 rng(12);
    TwinTargets t(kW, kH, rng, false);
    for (int i = 0; i < kTriangles; ++i) {
        FlatCorner c[3];
        for (FlatCorner& k : c) k = {randomPosition(rng, kW, kH), randomDepth(rng)};
        const uint32_t colour = rng();
        const Rows r = randomRows(rng, kH);
        drawFlatTriangle(t.a(), c[0], c[1], c[2], colour, r.start, r.end);
        drawFlatTriangleFast(t.b(), c[0], c[1], c[2], colour, r.start, r.end);
    }
    EXPECT_EQ(t.frameA, t.frameB);
    EXPECT_EQ(t.depthA, t.depthB);
}

TEST(FastTriangles, TextureMatchesThePlainTriangle) {
    std::mt19937 rng(13);
    std::vector<uint32_t> image(512 * 512);
    for (uint32_t& texel : image) texel = rng();
    TwinTargets t(kW, kH, rng, false);
    for (int i = 0; i < kTriangles; ++i) {
        TextureCorner c[3];
        // Now and then a coordinate of 512 or more, which refuses the triangle.
        for (TextureCorner& k : c)
            k = {randomPosition(rng, kW, kH), uint16_t(rng() % 530), uint16_t(rng() % 530), randomDepth(rng)};
        const Rows r = randomRows(rng, kH);
        drawTextureTriangle(t.a(), c[0], c[1], c[2], r.start, r.end, image.data());
        drawTextureTriangleFast(t.b(), c[0], c[1], c[2], r.start, r.end, image.data());
    }
    EXPECT_EQ(t.frameA, t.frameB);
    EXPECT_EQ(t.depthA, t.depthB);
}

// Over the whole image the row-limited float triangle is the plain one; over strips that cover the
// image it draws the same pixels, because every strip still accumulates its depths from the top.
TEST(FastTriangles, FloatFlatRowsMatchThePlainTriangleWholeAndInStrips) {
    std::mt19937 rng(14);
    TwinTargets whole(kW, kH, rng, true);
    TwinTargets strips(kW, kH, rng, true);
    strips.frameA = whole.frameA;
    strips.depthA = whole.depthA;
    strips.frameB = whole.frameA;
    strips.depthB = whole.depthA;
    for (int i = 0; i < kTriangles; ++i) {
        FloatCorner c[3];
        for (FloatCorner& k : c) {
            const float d = rng() % 8 == 0 ? float(int32_t(rng() % 2000) - 1000) : float(int32_t(rng() % 4000) - 2000) / 7.0f;
            k = {randomPosition(rng, kW, kH), d};
        }
        const uint32_t colour = rng() & 0x00FFFFFF;
        drawFloatFlatTriangle(whole.a(), c[0], c[1], c[2], colour);
        drawFloatFlatTriangleRows(whole.b(), c[0], c[1], c[2], colour, 0, kH);
        for (int32_t y = 0; y < kH; y += 9) drawFloatFlatTriangleRows(strips.b(), c[0], c[1], c[2], colour, y, y + 9);
    }
    EXPECT_EQ(whole.frameA, whole.frameB);
    EXPECT_EQ(whole.depthA, whole.depthB);
    EXPECT_EQ(whole.frameA, strips.frameB);
    EXPECT_EQ(whole.depthA, strips.depthB);
}

// Triangles of a few pixels, as in a fine mesh: most cover one or two rows, so the walk leaves out
// increments and empty first rows, and most spans are only a masked group of one to three pixels. The
// widths put those groups against the row's end (width not a multiple of four) and below one group.
void drawTinyTrianglesAtEveryWidth() {
    std::mt19937 rng(16);
    std::vector<uint32_t> image(512 * 512);
    for (uint32_t& texel : image) texel = rng();
    for (int w : {1, 2, 3, 4, 5, 7, 8, 9, 15, 64, 101}) {
        SCOPED_TRACE("width " + std::to_string(w));
        const int h = 23;
        TwinTargets g(w, h, rng, false), f(w, h, rng, false), t(w, h, rng, false);
        for (int i = 0; i < 4000; ++i) {
            // A centre anywhere around the image, corners within three pixels of it.
            const int32_t cx = int32_t(rng() % uint32_t(w + 6)) - 3, cy = int32_t(rng() % uint32_t(h + 6)) - 3;
            uint32_t p[3];
            for (uint32_t& k : p)
                k = packCorner(int16_t(cx + int32_t(rng() % 7) - 3), int16_t(cy + int32_t(rng() % 4) - 1));
            const Rows r = randomRows(rng, h);
            GouraudCorner gc[3];
            FlatCorner fc[3];
            TextureCorner tc[3];
            for (int k = 0; k < 3; ++k) {
                const int16_t depth = randomDepth(rng);
                gc[k] = {p[k], uint16_t(rng() % 300), uint16_t(rng() % 256), uint16_t(rng() % 256), depth};
                fc[k] = {p[k], depth};
                tc[k] = {p[k], uint16_t(rng() % 512), uint16_t(rng() % 512), depth};
            }
            drawGouraudTriangle(g.a(), gc[0], gc[1], gc[2], r.start, r.end);
            drawGouraudTriangleFast(g.b(), gc[0], gc[1], gc[2], r.start, r.end);
            const uint32_t colour = rng();
            drawFlatTriangle(f.a(), fc[0], fc[1], fc[2], colour, r.start, r.end);
            drawFlatTriangleFast(f.b(), fc[0], fc[1], fc[2], colour, r.start, r.end);
            drawTextureTriangle(t.a(), tc[0], tc[1], tc[2], r.start, r.end, image.data());
            drawTextureTriangleFast(t.b(), tc[0], tc[1], tc[2], r.start, r.end, image.data());
        }
        for (TwinTargets* twin : {&g, &f, &t}) {
            EXPECT_EQ(twin->frameA, twin->frameB);
            EXPECT_EQ(twin->depthA, twin->depthB);
        }
    }
}

TEST(FastTriangles, TinyTrianglesMatchThePlainOnesAtEveryWidth) {
    for (bool wide : spanWidths()) {
        SCOPED_TRACE(wide ? "eight lanes" : "four lanes");
        SpanWidth spans(wide);
        drawTinyTrianglesAtEveryWidth();
    }
}

// Long spans that start left of the image, end right of it, and remainders of 0 to 3 pixels.
TEST(FastTriangles, SpansOfEveryLengthAndClipMatchThePlainSpan) {
    std::mt19937 rng(15);
    std::vector<uint32_t> image(512 * 512);
    for (uint32_t& texel : image) texel = rng();
    TwinTargets t(kW, 1, rng, false);
    for (int32_t x1 = -9; x1 <= kW + 2; ++x1) {
        for (int32_t len = -6; len <= 40; ++len) {
            const int32_t depth1 = int32_t(rng() % 2000000) - 1000000, depth2 = int32_t(rng() % 2000000) - 1000000;
            GouraudSpanEnd e1{x1, depth1, int32_t(rng() % 300), int32_t(rng() % 300), int32_t(rng() % 300)};
            GouraudSpanEnd e2{x1 + len, depth2, int32_t(rng() % 300), int32_t(rng() % 300), int32_t(rng() % 300)};
            drawGouraudSpan(t.a(), 0, e1, e2, 0, 1);
            drawGouraudSpanFast(t.b(), 0, e1, e2);
            const uint32_t colour = rng();
            drawFlatSpan(t.a(), 0, {x1, depth1}, {x1 + len, depth2}, colour, 0, 1);
            drawFlatSpanFast(t.b(), 0, {x1, depth1}, {x1 + len, depth2}, colour);
            const TextureSpanEnd u1{x1, int32_t(rng() % 131072), int32_t(rng() % 131072), depth1};
            const TextureSpanEnd u2{x1 + len, int32_t(rng() % 131072), int32_t(rng() % 131072), depth2};
            drawTextureSpan(t.a(), 0, u1, u2, 0, 1, image.data());
            drawTextureSpanFast(t.b(), 0, u1, u2, image.data());
        }
    }
    EXPECT_EQ(t.frameA, t.frameB);
    EXPECT_EQ(t.depthA, t.depthB);
}

}  // namespace
}  // namespace vx
