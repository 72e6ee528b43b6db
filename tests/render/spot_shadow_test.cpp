/*
 * Checks the spot light's shadow at three levels: single darkened triangles, the projection and
 * colour helpers, and the whole pass over a mesh. Triangle tests draw into a small image whose
 * mask persists between draws, and a slow 64-bit walk supplies expected pixels for random shapes.
 * Pass tests build a mesh already in view space, run the pass on a pool of a chosen size and
 * compare the returned frame with one put together from the same triangle routines. Random inputs
 * come from fixed seeds, and the comparisons are exact, so a rounding change in one walk shows up
 * as a failure.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "base/fill.h"
#include "raster/texture.h"
#include "render/spot_shadow.h"
#include "support/support.h"

namespace vx {
namespace {

// Frame, depth and mask of a W x H area for the shadow triangle alone.
struct ShadowImage {
    // Must stay declared before the two vectors: members are initialised in declaration order, and
    // the vectors take their size from w * h.
    int w, h;
    std::vector<uint32_t> frame;
    std::vector<uint8_t> mask;
    ShadowImage(int width, int height, uint32_t fill) : w(width), h(height), frame(size_t(w * h), fill), mask(size_t(w * h), 0) {}
    // The mask is not cleared between calls, so a later triangle sees the pixels that earlier ones
    // have darkened. The last two arguments give the row range, here the whole image.
    void draw(uint32_t a, uint32_t b, uint32_t c) { drawShadowTriangle(frame.data(), mask.data(), w, h, a, b, c, 0, h); }
    uint32_t px(int x, int y) const { return frame[size_t(y * w + x)]; }
};

TEST(ShadowTriangle, OverlappingShadowsDarkenOnceAndFloorAtZero) {
    ShadowImage white(32, 32, 0x00FFFFFF);
    white.draw(packCorner(0, 0), packCorner(30, 2), packCorner(2, 30));
    white.draw(packCorner(1, 1), packCorner(31, 1), packCorner(10, 31));
    // Each white channel loses 175: 255 - 175 = 80 = 0x50. A second darkening would floor it at 0,
    // so this value also shows that the overlap counted once.
    EXPECT_EQ(white.px(5, 5), 0x00505050u);
    EXPECT_EQ(white.px(31, 31), 0x00FFFFFFu);
    ShadowImage dark(32, 32, 0xFF102030);
    dark.draw(packCorner(0, 0), packCorner(30, 2), packCorner(2, 30));
    // The channels 0x10, 0x20 and 0x30 are all below 175 and stop at 0 instead of wrapping. The
    // top byte 0xFF is dropped as well.
    EXPECT_EQ(dark.px(5, 5), 0u);
}

TEST(ShadowTriangle, RowZeroAndOffImageTrianglesGetNoShadow) {
    ShadowImage img(16, 16, 0x00FFFFFF);
    img.draw(packCorner(-5, -5), packCorner(20, -5), packCorner(-5, 20));
    // The triangle does cover this pixel: on row 0 it reaches from x = -5 to x = 15. The pixel
    // stays white because row 0 is never shadowed, while row 1 below it is.
    EXPECT_EQ(img.px(3, 0), 0x00FFFFFFu);
    EXPECT_EQ(img.px(3, 1), 0x00505050u);
    ShadowImage left(16, 16, 0x00FFFFFF);
    left.draw(packCorner(-1, 2), packCorner(-9, 3), packCorner(-3, 15));  // every x negative
    left.draw(packCorner(2, -1), packCorner(9, -3), packCorner(3, -15));  // every y negative
    for (uint32_t p : left.frame) EXPECT_EQ(p, 0x00FFFFFFu);
}

// Corner differences of 32768 and more: the edge slope's product needs 64 bits.
TEST(ShadowTriangle, WideCornerDifferencesStepExactly) {
    ShadowImage img(64, 64, 0x00FFFFFF);
    // Edge A -> C runs from x = -16384 by 512 a row: it enters the image after row 32.
    img.draw(packCorner(-16384, 0), packCorner(-16384, 64), packCorner(16384, 64));
    // On row 20 the edge is at -16384 + 20 * 512 = -6144, still left of the image. On row 40 it is
    // at 4096, so the span covers the full width.
    EXPECT_EQ(img.px(10, 20), 0x00FFFFFFu);
    EXPECT_EQ(img.px(10, 40), 0x00505050u);
    EXPECT_EQ(img.px(63, 63), 0x00505050u);
    // On row 32 the edge is exactly at x = 0. The right end of a span is exclusive, so nothing is
    // drawn until row 33.
    EXPECT_EQ(img.px(0, 32), 0x00FFFFFFu);
}

// The plain walk, row by row from the top corner, in 64-bit arithmetic: the reference for the
// walk over visible rows only.
void plainShadowWalk(ShadowImage& img, uint32_t a, uint32_t b, uint32_t c) {
    struct P {
        uint32_t position;
    } A{a}, B{b}, C{c};
    sortCornersByRow(A, B, C);
    // 64-bit x values keep the later products exact: a difference of 32768 times 65536 is already
    // 2^31, one more than a signed 32-bit integer holds.
    const int64_t xa = cornerX(A.position), xb = cornerX(B.position), xc = cornerX(C.position);
    const int32_t ya = cornerY(A.position), yb = cornerY(B.position), yc = cornerY(C.position);
    if ((xa < 0 && xb < 0 && xc < 0) || (ya < 0 && yb < 0 && yc < 0)) return;
    // Step per row in 16.16 fixed point, truncated towards zero: dx = 1 over dy = 3 gives 21845.
    // An edge without height gets step 0, which avoids the division by zero; its loop runs no rows
    // anyway.
    auto inc = [](int64_t dx, int32_t dy) { return dy == 0 ? int64_t(0) : dx * 65536 / dy; };
    // Both edges start at the top corner. e1 follows the long edge A to C through both loops, e2
    // follows A to B and then B to C.
    int64_t e1 = xa * 65536, e2 = xa * 65536;
    auto span = [&](int32_t y) {
        // The shift rounds down, also for negative positions: -0.5 becomes column -1, not 0.
        int64_t x1 = e1 >> 16, x2 = e2 >> 16;
        if (y <= 0 || y >= img.h || x1 == x2) return;
        // B can lie on either side of the long edge, so the two ends may come in either order.
        if (x1 > x2) std::swap(x1, x2);
        if (x1 >= img.w || x2 <= 0) return;
        // Half-open span: the left column is drawn, the right one is not, so triangles sharing an
        // edge do not overlap there.
        for (int64_t x = std::max<int64_t>(x1, 0); x < std::min<int64_t>(x2, img.w); ++x) {
            const size_t p = size_t(y) * size_t(img.w) + size_t(x);
            if (img.mask[p]) continue;
            uint32_t out = 0;
            for (int s = 0; s < 24; s += 8) {
                const uint32_t v = (img.frame[p] >> s) & 0xFF;
                out |= (v > 175 ? v - 175 : 0) << s;
            }
            img.frame[p] = out;
            img.mask[p] = 1;
        }
    };
    // Starts at the top corner even when that is far above the image. The truncated steps must add
    // up row by row, and span skips the rows outside.
    for (int32_t y = ya; y < yb; ++y) {
        span(y);
        e1 += inc(xc - xa, yc - ya);
        e2 += inc(xb - xa, yb - ya);
    }
    // Restarts the short edge exactly at B, dropping the rounding gathered on the way. With a flat
    // top the first loop does not run, and this puts e2 on the second corner. e1 carries on
    // unchanged.
    e2 = xb * 65536;
    for (int32_t y = yb; y < yc; ++y) {
        span(y);
        e1 += inc(xc - xa, yc - ya);
        e2 += inc(xc - xb, yc - yb);
    }
}

TEST(ShadowTriangle, VisibleRowWalkMatchesTheFullWalkOnRandomTriangles) {
    std::mt19937 rng(41);
    // The near range surrounds the 80 x 60 image, so many triangles cross its borders; the far
    // range is everything a 16-bit corner can hold.
    std::uniform_int_distribution<int> near(-40, 120), far(-32768, 32767);
    for (int round = 0; round < 400; ++round) {
        ShadowImage fast(80, 60, 0x00C0C0C0), plain(80, 60, 0x00C0C0C0);
        uint32_t c[3];
        for (uint32_t& k : c) {
            const bool wide = rng() % 4 == 0;
            k = packCorner(int16_t(wide ? far(rng) : near(rng)), int16_t(wide ? far(rng) : near(rng)));
        }
        fast.draw(c[0], c[1], c[2]);
        plainShadowWalk(plain, c[0], c[1], c[2]);
        ASSERT_EQ(fast.frame, plain.frame) << round;
    }
}

TEST(ShadowMatrix, PlaneZWithLightAlongZDoublesDepth) {
    const AffineMatrix m = shadowMatrix({0, 0, 1, 0}, {0, 0, 1});
    const Float3 p{3, -4, 5};
    Float3 s;
    transformPointsAffine(m, &p, &s, 1);
    EXPECT_EQ(s.x, 3.0f);
    EXPECT_EQ(s.y, -4.0f);
    // The inputs are small whole numbers, which floats hold exactly, so the comparison needs no
    // tolerance.
    EXPECT_EQ(s.z, 10.0f);
}

TEST(ShadowCorner, VertexAtTheLightCastsNoShadow) {
    LightState lights;
    uint32_t packed = 0;
    const Float4 light = lights.positions[0];
    EXPECT_FALSE(shadowCorner(lights.shadowPlane, light, {light.x, light.y, light.z}, 100, 100, packed));
    EXPECT_TRUE(shadowCorner(lights.shadowPlane, light, {light.x + 1, light.y, light.z}, 100, 100, packed));
}

TEST(RandomShadow, FirstPressFromTheInitialGenerator) {
    LightState lights;
    RandomState rng;
    randomizeShadow(lights, rng);
    // These values depend on the default state of RandomState and on the order in which
    // randomizeShadow draws its numbers; a change to either one breaks them.
    EXPECT_EQ(lights.positions[0].x, 629.0f);
    EXPECT_EQ(lights.positions[0].y, 346.0f);
    EXPECT_EQ(lights.positions[0].z, -215.0f);
    const Float4 p = lights.shadowPlane;
    EXPECT_NEAR(p.x * p.x + p.y * p.y + p.z * p.z + p.w * p.w, 1.0f, 1e-3f);
    EXPECT_EQ(p.w, 0.0f);
}

TEST(SpotLightColour, AwayFromTheLightOrAtItIsTheDiffuseColourRotated) {
    LightState lights;
    const Light& l = lights.lights[0];
    const Float4 at = lights.positions[0];
    // The second point coincides with the light, so the direction to the light has length zero and
    // must still give a plain colour.
    for (const Float3& p : {Float3{at.x, at.y, at.z + 100}, Float3{at.x, at.y, at.z}}) {
        // The light lies at smaller z; a normal towards +z faces away from it.
        const SpotColour c = spotLightColour(lights, p, {0, 0, 1});
        EXPECT_EQ(c.blue, l.diffuse[2]);
        EXPECT_EQ(c.green, l.diffuse[0]);
        EXPECT_EQ(c.red, l.diffuse[1]);
    }
    // Facing the light straight on: d = 1, s = 1, each word capped at 255.
    const SpotColour full = spotLightColour(lights, {at.x, at.y, at.z + 100}, {0, 0, -1});
    EXPECT_EQ(full.green, 255);  // 255 + 51 + 15
    // The sum is 33, below the cap, so blue checks the sum itself, while green, at 321, checks the
    // cap.
    EXPECT_EQ(full.blue, std::min(255, 5 + 11 + 17));
}

// The pass over a mesh: view positions before centring, a background texture and the spot light.
struct ShadowScene {
    Mesh mesh;
    WorkBuffers buffers;
    LightState lights;
    NextModelPlacement next;
    std::vector<uint32_t> texture = test::randomMap(3, 0x00FFFFFF);
    int w = 64, h = 48;
    // Every three consecutive positions form one face, without shared vertices; one or two left
    // over are ignored, and an empty list gives a scene with background alone.
    explicit ShadowScene(const std::vector<Float3>& view) {
        std::vector<Face> faces;
        for (uint32_t i = 0; i + 2 < view.size(); i += 3) faces.push_back({i, i + 1, i + 2});
        mesh = test::makeMesh(view, faces);
        SilentReporter reporter;
        // EXPECT rather than ASSERT, since a fatal assertion returns from the function and cannot
        // be used in a constructor.
        EXPECT_TRUE(allocateMeshArrays(mesh, AllocMode::SideOnly, reporter));
        for (size_t i = 0; i < view.size(); ++i) mesh.viewVertices[i] = view[i];
        EXPECT_TRUE(allocateWorkBuffers(buffers, w, h));
        // The plane z = 0 and a light far in front: a vertex at z = 0 casts its shadow where it lies.
        lights.shadowPlane = {0, 0, 1, 0};
        lights.positions[0] = {0, 0, -100000, 0};
    }
    // Clears frame and depth and returns a copy, so one scene can run repeatedly and its results
    // be compared. Nothing here resets shadow marks: if the pass kept them from an earlier run,
    // the next frame would lack its shadows.
    std::vector<uint32_t> run(unsigned threads) {
        fillBuffer(buffers.frame.data(), uint32_t(w * h), 0);
        fillBuffer(buffers.depth.data(), uint32_t(w * h), 0x13880000);
        ShadowPassInputs in;
        in.mesh = &mesh;
        in.lights = &lights;
        in.nextModel = &next;
        in.texture = texture.data();
        in.width = w;
        in.height = h;
        in.centreX = w / 2;
        in.centreY = h / 2;
        WorkerPool pool(threads);
        drawShadowPass(in, buffers, &pool);
        return {buffers.frame.data(), buffers.frame.data() + w * h};
    }
    uint32_t px(int x, int y) const { return buffers.frame[size_t(y * w + x)]; }
};

TEST(ShadowPass, BackgroundIsTheTransposedTextureWithoutRowAndColumnZero) {
    ShadowScene s({});
    s.run(1);
    EXPECT_EQ(s.px(0, 5), 0u);
    EXPECT_EQ(s.px(5, 0), 0u);
    EXPECT_EQ(s.px(1, 1), s.texture[1 * 512 + 1]);
    // The corner depth 5500 is stored with 8 fraction bits, as 1408000, which is below the cleared
    // depth.
    EXPECT_EQ(int32_t(s.buffers.depth[size_t(1 * s.w + 1)]), 5500 * 256);
    // Across the screen v grows, down the screen u does.
    EXPECT_NE(s.px(40, 1), s.px(1, 1));
}

TEST(ShadowPass, ShadowFallsUnderTheObjectAndIsTheSameForAnyThreadCount) {
    ShadowScene s({{-10, -10, 0}, {10, -10, 0}, {-10, 10, 0}, {-5, -5, 0}, {15, -5, 0}, {-5, 15, 0}});
    const std::vector<uint32_t> one = s.run(1);
    EXPECT_EQ(s.run(3), one);
    EXPECT_EQ(s.run(15), one);
    // The view points (-2, -2) and (-1, -1) lie under both triangles: darkened once.
    ShadowScene plain({});
    plain.run(1);
    const int cx = s.w / 2, cy = s.h / 2;
    for (int k = 0; k < 2; ++k) {
        // With the centre at (32, 24), the two view points are the pixels (30, 22) and (31, 23).
        const uint32_t p = plain.px(cx - 2 + k, cy - 2 + k), q = one[size_t((cy - 2 + k) * s.w + cx - 2 + k)];
        uint32_t expected = 0;
        for (int sh = 0; sh < 24; sh += 8) {
            const uint32_t v = (p >> sh) & 0xFF;
            expected |= (v > 175 ? v - 175 : 0) << sh;
        }
        EXPECT_EQ(q, expected);
    }
    EXPECT_EQ(one[size_t(5 * s.w + 5)], plain.px(5, 5));
}

TEST(ShadowPass, NextModelShadowFollowsItsPlacement) {
    const std::vector<Float3> tri{{-10, -10, 0}, {10, -10, 0}, {-10, 10, 0}};
    ShadowScene placed(tri);
    // All three vertices belong to the next model, so the whole triangle moves with the placement.
    placed.mesh.nextModelVertexCount = 3;
    placed.mesh.nextModelFaceCount = 1;
    // An offset of 200 means no shift and each unit is two pixels: (205 - 200) * 2 = 10 and (198 -
    // 200) * 2 = -4.
    placed.next.offsetX = 205;  // 10 pixels right
    placed.next.offsetY = 198;  // 4 pixels up
    std::vector<Float3> moved = tri;
    for (Float3& v : moved) v = {v.x + 10, v.y - 4, v.z};
    ShadowScene reference(moved);
    EXPECT_EQ(placed.run(2), reference.run(2));
}

// The pass strip by strip on the pool against the plain pass: the background over the whole image,
// then every face in order over the whole image.
TEST(ShadowPass, StripsEqualThePlainWalkOverEveryFace) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> near(-40.0f, 40.0f), far(-30000.0f, 30000.0f), depth(-50.0f, 50.0f);
    std::vector<Float3> view;
    for (int i = 0; i < 3000; ++i)
        view.push_back(rng() % 25 == 0 ? Float3{far(rng), far(rng), depth(rng)} : Float3{near(rng), near(rng), depth(rng)});
    ShadowScene s(view);
    s.lights.shadowPlane = {0.3f, 0.2f, 0.9f, 0.1f};
    s.lights.positions[0] = {20, -10, -300, 0};
    // Must equal the light position above exactly. Vertex 7 belongs to face 7 / 3 = 2 alone, as
    // faces share no vertices.
    s.mesh.viewVertices[7] = {20, -10, -300};  // at the light: its faces cast nothing
    s.mesh.nextModelVertexCount = 300;
    s.mesh.nextModelFaceCount = 100;
    s.next.offsetX = 190;
    s.next.depth = 230;
    // The plain pass.
    std::vector<uint32_t> frame(size_t(s.w * s.h), 0), depthBuffer(size_t(s.w * s.h), 0x13880000);
    std::vector<uint8_t> mask(size_t(s.w * s.h), 0);
    const RasterTarget t{frame.data(), depthBuffer.data(), s.w, s.h};
    const int16_t w = int16_t(s.w), h = int16_t(s.h);
    // Two triangles split the background along the diagonal from top right to bottom left.
    // Starting at pixel 1 leaves row and column 0 at the clear value.
    drawTextureTriangle(t, {packCorner(1, 1), 1, 1, 5500}, {packCorner(w, 1), 1, 511, 5500}, {packCorner(1, h), 511, 1, 5500},
                        0, s.h, s.texture.data());
    drawTextureTriangle(t, {packCorner(w, 1), 1, 511, 5500}, {packCorner(w, h), 511, 511, 5500},
                        {packCorner(1, h), 511, 1, 5500}, 0, s.h, s.texture.data());
    // The next model's vertices are the last 300, so indices from 2700 on are shifted below: (190
    // - 200) * 2 = -20 in x and (230 - 200) * 2 = 60 in z.
    const uint32_t own = s.mesh.vertexCount - 300;
    for (uint32_t f = 0; f < s.mesh.faceCount; ++f) {
        const uint32_t v[3] = {s.mesh.faces[f].a, s.mesh.faces[f].b, s.mesh.faces[f].c};
        uint32_t c[3];
        bool valid = true;
        for (int k = 0; k < 3; ++k) {
            Float3 p = s.mesh.viewVertices[v[k]];
            if (v[k] >= own) p = {p.x - 20, p.y, p.z + 60};
            valid = shadowCorner(s.lights.shadowPlane, s.lights.positions[0], p, s.w / 2, s.h / 2, c[k]) && valid;
        }
        // One rejected corner drops the whole face, as its packed value cannot be relied on. The
        // mask is shared by all faces, so overlaps darken once.
        if (valid) drawShadowTriangle(frame.data(), mask.data(), s.w, s.h, c[0], c[1], c[2], 0, s.h);
    }
    // Guards against an empty comparison: without a single shadowed pixel, the frames could match
    // on the background alone.
    bool shadowed = false;
    for (uint8_t m : mask) shadowed |= m != 0;
    EXPECT_TRUE(shadowed);
    for (unsigned threads : {1u, 3u, 15u}) {
        EXPECT_EQ(s.run(threads), frame) << threads;
        // Shadow triangles take no depth buffer, so the expected depth is that of the background.
        EXPECT_EQ(std::vector<uint32_t>(s.buffers.depth.data(), s.buffers.depth.data() + s.w * s.h), depthBuffer);
    }
}

}  // namespace
}  // namespace vx
