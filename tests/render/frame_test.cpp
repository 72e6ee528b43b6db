/*
 * Exercises renderFrame and the steps it is made of: fading or clearing, transform and placement,
 * the drag preview, the overlays and the shading hook. A test sets buttons, view and mesh in a
 * fixture, runs one step or a whole frame through a context, and reads the view arrays or the
 * frame, depth and pick buffers back. The context refers to the fixture's own objects, so changes
 * made after it was created still count. setMesh replaces the mesh, so it has to come before
 * writes to normals, marks, chunk ids or view vertices.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "base/fill.h"
#include "render/frame.h"
#include "render/frame_state.h"
#include "support/support.h"

namespace vx {
namespace {

// Everything one frame needs, for a render area of W x H.
struct FrameFixture : test::FrameState {
    // With zoom at half the height, one model unit spans half the image: a height of 600 gives
    // 300.
    FrameFixture(int width, int height, unsigned threads = 2) : FrameState(width, height, threads) {
        EXPECT_TRUE(allocated);
        view.zoom = float(height / 2);
    }
    // Hides the base method that returns a bool. The ASSERT leaves this method only, so a test
    // goes on after a failed allocation, though it is marked as failed.
    void setMesh(const std::vector<Float3>& vertices, const std::vector<Face>& faces) {
        ASSERT_TRUE(FrameState::setMesh(vertices, faces));
    }
    // The shading pass stays empty, so a frame shows the clear and the overlays alone unless a
    // test sets shadingPass itself.
    FrameContext context() { return FrameState::context(); }
    uint32_t pixel(int x, int y) const { return buffers.frame[size_t(y) * width() + x]; }
    uint32_t pick(int x, int y) const { return buffers.pick[size_t(y) * width() + x]; }
};

// ---- fadeFrame ----

// The fade by image coordinates: above and left are already faded, below and right are not; the left
// neighbour of a row's first group is the end of the row above, the right one of its last group the
// start of the row below. The last four pixels of row H - 4 end black with row H - 3.
std::vector<uint32_t> referenceFade(const std::vector<uint32_t>& old, int w, int h) {
    // img is updated in place while old keeps the input. Reading img above and to the left and old
    // below and to the right gives the mix of new and old neighbours that a single pass in place
    // sees.
    std::vector<uint32_t> img = old;
    auto at = [w](int x, int y) { return size_t(y) * w + x; };
    // Rounds halves up: the average of 255 and 0 is 128.
    auto avg = [](uint32_t p, uint32_t q) { return (p + q + 1) >> 1; };
    for (int x = 0; x < w; ++x) img[at(x, 0)] = 0;
    for (int y = 1; y <= h - 4; ++y) {
        for (int x = 0; x < w; ++x) {
            const int lane = x % 4;
            const uint32_t a = img[at(x, y - 1)], b = old[at(x, y + 1)];
            // With w = 16, the pixel (1, 5) takes (13, 4) on its left, and (13, 5) takes the old
            // (1, 6) on its right. The lane keeps a pixel's place within its group of four across
            // the row end.
            const uint32_t l = x >= 4 ? img[at(x - 4, y)] : img[at(w - 4 + lane, y - 1)];
            const uint32_t r = x + 4 < w ? old[at(x + 4, y)] : old[at(lane, y + 1)];
            uint32_t out = 0;
            for (int c = 0; c < 4; ++c) {
                auto ch = [c](uint32_t p) { return (p >> (8 * c)) & 0xFF; };
                // The vertical and horizontal pairs are averaged first and then joined; as every
                // step rounds up, another grouping could differ by one. The 1 taken off makes up
                // for the rounding and lets a trail reach black, and the test for 0 stops the byte
                // from wrapping to 255.
                const uint32_t v = avg(avg(ch(b), ch(a)), avg(ch(l), ch(r)));
                out |= (v == 0 ? 0 : v - 1) << (8 * c);
            }
            img[at(x, y)] = out;
        }
    }
    for (int x = 0; x < w; ++x) img[at(x, h - 3)] = 0;
    // At h = 4 the row h - 4 is row 0, which is black already.
    if (h >= 5)
        for (int x = w - 4; x < w; ++x) img[at(x, h - 4)] = 0;
    return img;
}

class FadeExampleTest : public ::testing::TestWithParam<int> {};

TEST_P(FadeExampleTest, OneBrightPixelSpreadsAsTheExampleSays) {
    const int shift = GetParam();  // every byte of a pixel fades alike
    const int w = 16, h = 10;
    std::vector<uint32_t> img(w * h, 0);
    img[5 * w + 8] = 255u << shift;
    fadeFrame(img.data(), w, h);
    // Traced by hand: (8, 4) has 255 below it, so 128 and 0 average to 64, less 1 is 63. (4, 5)
    // has the old 255 on its right and the new 3 of (0, 5) on its left: 129, then 65, then 64.
    // (12, 6) is missing because it belongs to the last group of row H - 4.
    const std::map<std::pair<int, int>, uint32_t> expected = {
        {{8, 4}, 63}, {{12, 4}, 15}, {{0, 5}, 3},  {{4, 5}, 64}, {{8, 5}, 31},
        {{12, 5}, 11}, {{0, 6}, 3},  {{4, 6}, 16}, {{8, 6}, 11},
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto it = expected.find({x, y});
            const uint32_t want = it == expected.end() ? 0 : it->second << shift;
            EXPECT_EQ(img[y * w + x], want) << "at (" << x << ", " << y << ")";
        }
}

INSTANTIATE_TEST_SUITE_P(Channels, FadeExampleTest, ::testing::Values(0, 8, 16, 24));

TEST(FadeFrameTest, MatchesTheRuleOnRandomImages) {
    std::mt19937 gen(7);
    // Widths are multiples of four, as the fade works in groups of four. At width 4 the single
    // group is both first and last, so its left and right neighbours both come from other rows.
    for (auto [w, h] : {std::pair{16, 10}, std::pair{4, 5}, std::pair{8, 6}, std::pair{40, 23}}) {
        std::vector<uint32_t> img(w * h);
        for (uint32_t& p : img) p = gen();
        const std::vector<uint32_t> old = img;
        fadeFrame(img.data(), w, h);
        EXPECT_EQ(img, referenceFade(old, w, h)) << w << "x" << h;
        // The borders are checked apart from the reference: the last group of row h - 4 and rows 0
        // and h - 3 turn black, and the two bottom rows keep their input.
        for (int x = w - 4; x < w; ++x) EXPECT_EQ(img[(h - 4) * w + x], 0u);
        for (int x = 0; x < w; ++x) {
            EXPECT_EQ(img[x], 0u);
            EXPECT_EQ(img[(h - 3) * w + x], 0u);
            EXPECT_EQ(img[(h - 2) * w + x], old[(h - 2) * w + x]);
            EXPECT_EQ(img[(h - 1) * w + x], old[(h - 1) * w + x]);
        }
    }
}

TEST(FadeFrameTest, TinyImagesStayInside) {
    for (int h = 1; h <= 5; ++h) {
        // Exactly 4 * h pixels, with no slack. For h below 4 the row h - 4 would lie before the
        // buffer, so the fade has to skip it.
        std::vector<uint32_t> img(4 * h, 0xFFFFFFFFu);
        fadeFrame(img.data(), 4, h);
        for (int x = 0; x < 4; ++x) EXPECT_EQ(img[x], 0u) << h;
    }
}

// ---- clears ----

struct ClearCase {
    int drawMode;
    bool rayShadows;
    uint32_t image;
    uint32_t far;
};

class ClearTest : public ::testing::TestWithParam<ClearCase> {};

TEST_P(ClearTest, ImageAndDepthByMode) {
    const ClearCase& c = GetParam();
    FrameFixture fx(16, 12);
    setButtonState(fx.buttons, kDrawModel, uint8_t(c.drawMode));
    setButtonState(fx.buttons, kRayShadows, c.rayShadows ? 1 : 0);
    const size_t pixels = 16 * 12;
    // Mode 19 clears four depth words per pixel, 768 here, where the other modes clear 192.
    const size_t depthWords = c.drawMode == 19 ? 4 * pixels : pixels;
    // Both fills go four words past the area to be cleared, so the buffers need that much slack.
    // The first word behind the area must keep its pattern, which shows a clear that runs too far.
    fillBuffer(fx.buffers.frame.data(), uint32_t(pixels + 4), 0x12345678);
    fillBuffer(fx.buffers.depth.data(), uint32_t(depthWords + 4), 0xDEADBEEF);
    FrameContext ctx = fx.context();
    renderFrame(ctx);
    for (size_t i = 0; i < pixels; ++i) ASSERT_EQ(fx.buffers.frame[i], c.image) << i;
    EXPECT_EQ(fx.buffers.frame[pixels], 0x12345678u);  // not one word more
    for (size_t i = 0; i < depthWords; ++i) ASSERT_EQ(fx.buffers.depth[i], c.far) << i;
    EXPECT_EQ(fx.buffers.depth[depthWords], 0xDEADBEEFu);
    EXPECT_EQ(depthClearCount(frameMode(fx.buttons), 16, 12), depthWords);
}

constexpr uint32_t kFix = kFixedFarDepth, kFlt = kFloatFarDepth, kWhite = 0xFFFFFFFF;
// Mode 21 clears to white without ray shadows and to black with them. Modes 2 and 100 are listed
// with ray shadows on and expect the float far value.
INSTANTIATE_TEST_SUITE_P(
    Modes, ClearTest,
    ::testing::Values(ClearCase{0, false, 0, kFix}, ClearCase{1, false, 0, kFix}, ClearCase{8, false, 0, kFix},
                      ClearCase{9, false, 0, kFlt}, ClearCase{10, false, 0, kFlt}, ClearCase{11, false, 0, kFix},
                      ClearCase{12, false, 0, kFix}, ClearCase{13, false, 0, kFlt}, ClearCase{14, false, 0, kFlt},
                      ClearCase{15, false, 0, kFlt}, ClearCase{18, false, 0, kFlt}, ClearCase{19, false, 0, kFlt},
                      ClearCase{20, false, 0, kFlt}, ClearCase{21, false, kWhite, kFlt},
                      ClearCase{21, true, 0, kFlt}, ClearCase{100, true, 0, kFlt}, ClearCase{2, true, 0, kFlt}));

// A plain TEST may share the name: the parameterised cases run as Modes/ClearTest.
TEST(ClearTest, FarValuesAreTheNamedNumbers) {
    EXPECT_EQ(kFixedFarDepth, 5000u * 65536u);
    float f;
    // memcpy reads the bits as a float without breaking the aliasing rules.
    std::memcpy(&f, &kFloatFarDepth, 4);
    EXPECT_EQ(f, 60000.1015625f);
}

TEST(ClearTest, MotionBlurFadesInsteadOfClearing) {
    FrameFixture fx(16, 10);
    setButtonState(fx.buttons, kMotionBlur, 0);  // "on"
    // Mode 21 would clear to white, so the 0 expected at (0, 0) proves that the fade ran in place
    // of the clear. The bright pixel is the one of the fade example, hence 63 and 31.
    setButtonState(fx.buttons, kDrawModel, 21);
    fillBuffer(fx.buffers.frame.data(), 160, 0);
    fx.buffers.frame[5 * 16 + 8] = 255;
    FrameContext ctx = fx.context();
    renderFrame(ctx);
    EXPECT_EQ(fx.pixel(8, 4), 63u);
    EXPECT_EQ(fx.pixel(8, 5), 31u);
    EXPECT_EQ(fx.pixel(0, 0), 0u);
}

// ---- transform and placement ----

TEST(TransformTest, AQuarterTurnAboutYBringsXTowardsTheViewer) {
    FrameFixture fx(40, 600);
    fx.setMesh({{1, 0, 0}}, {});
    // Angles count 256 to a full turn, so 64 is a quarter.
    fx.view.angleY = 64;
    ASSERT_EQ(fx.view.zoom, 300.0f);
    FrameContext ctx = fx.context();
    // transformView rotates and scales but does not add the screen centre, so x and y come out
    // near 0 and not near (20, 300).
    transformView(ctx);
    const Float3 v = fx.mesh.viewVertices[0];
    EXPECT_NEAR(v.x, 0.0f, 1e-4);
    EXPECT_NEAR(v.y, 0.0f, 1e-4);
    EXPECT_NEAR(v.z, -300.0f, 1e-4);
}

TEST(TransformTest, NormalsAreRotatedNotScaledNorRenormalised) {
    FrameFixture fx(40, 600);
    fx.setMesh({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 1, 2}});
    // A length of 2 tells the cases apart: normalising would give 1 and scaling by the zoom 600.
    fx.mesh.vertexNormals[0] = {2, 0, 0};
    fx.mesh.faceNormals[0] = {0, 0, 1};
    fx.view.angleY = 64;
    FrameContext ctx = fx.context();
    transformView(ctx);
    EXPECT_NEAR(fx.mesh.viewVertexNormals[0].z, -2.0f, 1e-5);
    EXPECT_NEAR(fx.mesh.viewFaceNormals[0].x, 1.0f, 1e-5);
}

std::vector<Float3> randomPoints(std::mt19937& gen, size_t n) {
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<Float3> p(n);
    for (Float3& v : p) v = {d(gen), d(gen), d(gen)};
    return p;
}

TEST(PlacementTest, WithoutANextModelEveryVertexIsCentred) {
    std::mt19937 gen(3);
    FrameFixture fx(640, 480);
    fx.setMesh(randomPoints(gen, 50), {});
    fx.view.angleX = 17;
    fx.view.angleY = 200;
    fx.view.angleZ = 3;
    FrameContext ctx = fx.context();
    transformView(ctx);
    // Copied first because placeOnScreen works in place. Placement is then one addition per
    // coordinate, which is why x and y are compared exactly.
    std::vector<Float3> before(fx.mesh.viewVertices.data(), fx.mesh.viewVertices.data() + 50);
    placeOnScreen(fx.mesh, fx.geometry, fx.view.nextModel);
    for (size_t i = 0; i < 50; ++i) {
        EXPECT_EQ(fx.mesh.viewVertices[i].x, before[i].x + 320.0f);
        EXPECT_EQ(fx.mesh.viewVertices[i].y, before[i].y + 240.0f);
        EXPECT_EQ(fx.mesh.viewVertices[i].z, before[i].z);
    }
}

struct NextModelCase {
    uint32_t rotation;  // packed x (low), y (high)
    // The expected angles in steps of 256 to a turn; the angle about x is 1 in every case. angleY
    // is the low half less 190 and angleZ the high half less a borrow, both modulo 256: 400 - 190
    // = 210 and 65526 mod 256 = 246, while 100 - 190 wraps to 166 and turns a high half of 0 into
    // 255.
    int32_t angleY, angleZ;
};

class NextModelTest : public ::testing::TestWithParam<NextModelCase> {};

TEST_P(NextModelTest, PlacedByItsOwnScaleRotationAndOffset) {
    const NextModelCase& c = GetParam();
    FrameFixture fx(640, 480);
    fx.setMesh({{1, 0, 0}, {0, 0, 0}, {1, 0, 0}}, {{0, 0, 0}, {1, 2, 1}});
    // The next model is the tail of the shared arrays: vertices 1 and 2 and face 1 here, with
    // vertex 0 and face 0 left to the main model.
    fx.mesh.nextModelVertexCount = 2;
    fx.mesh.nextModelFaceCount = 1;
    fx.mesh.faceNormals[1] = {0, 1, 0};
    fx.view.zoom = 100.0f;
    // The first three numbers are offsets counted from 200, so 210, 195 and 205 mean 10, -5 and 5.
    // The fourth is the scale, with 200 standing for the full zoom.
    fx.view.nextModel = {210, 195, 205, 100, c.rotation};
    FrameContext ctx = fx.context();
    renderFrame(ctx);
    // The main model: identity view, zoom 100, centre (320, 240).
    EXPECT_EQ(fx.mesh.viewVertices[0].x, 420.0f);
    EXPECT_EQ(fx.mesh.viewVertices[0].y, 240.0f);
    // The origin of the next model lands on its offset: 2 * (10, -5, 5) from the centre.
    EXPECT_EQ(fx.mesh.viewVertices[1].x, 340.0f);
    EXPECT_EQ(fx.mesh.viewVertices[1].y, 230.0f);
    EXPECT_EQ(fx.mesh.viewVertices[1].z, 10.0f);
    // Its (1, 0, 0) is row 0 of its rotation, scaled by 100/200 * zoom = 50.
    const Mat3 r = rotationFromAngles(1, c.angleY, c.angleZ);
    EXPECT_NEAR(fx.mesh.viewVertices[2].x, 340.0f + 50.0f * r.m[0], 1e-3);
    EXPECT_NEAR(fx.mesh.viewVertices[2].y, 230.0f + 50.0f * r.m[1], 1e-3);
    EXPECT_NEAR(fx.mesh.viewVertices[2].z, 10.0f + 50.0f * r.m[2], 1e-3);
    // Its face normal turns with the same rotation, unscaled.
    EXPECT_NEAR(fx.mesh.viewFaceNormals[1].x, r.m[3], 1e-6);
    EXPECT_NEAR(fx.mesh.viewFaceNormals[1].y, r.m[4], 1e-6);
    EXPECT_NEAR(fx.mesh.viewFaceNormals[1].z, r.m[5], 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Rotations, NextModelTest,
    ::testing::Values(NextModelCase{(65526u << 16) | 400u, 210, 246},  // the start-up placement
                      NextModelCase{(0u << 16) | 190u, 0, 0},
                      NextModelCase{(1u << 16) | 189u, 255, 0},      // x below 190 borrows from y
                      NextModelCase{(0u << 16) | 100u, 166, 255},    // ... down past zero
                      NextModelCase{(300u << 16) | 446u, 0, 44}));   // only values modulo 256 count

TEST(NextModelTest, RotationMatchesTheAngles) {
    const Mat3 a = nextModelRotation((65526u << 16) | 400u);
    const Mat3 b = rotationFromAngles(1, 210, 246);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof(Mat3)), 0);
}

// ---- drag preview ----

struct DragCase {
    // The numbering differs: vertices and edges count from 1, so 0 picks none, while faces count
    // from 0. -1 means nothing is picked, and moved lists vertices from 0.
    int32_t vertex, face, edge;
    std::vector<int> moved;
};

class DragPreviewTest : public ::testing::TestWithParam<DragCase> {};

TEST_P(DragPreviewTest, MovesOnlyThePickedItem) {
    const DragCase& c = GetParam();
    FrameFixture fx(640, 480);
    fx.setMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 2, 0}}, {{1, 2, 3}, {0, 1, 4}});
    fx.mesh.edgeCount = 2;
    fx.mesh.edges[0] = {0, 4};
    fx.mesh.edges[1] = {1, 2};
    // The view positions are written directly, with a different x per vertex, so the result
    // depends on the preview alone.
    for (uint32_t i = 0; i < 5; ++i) fx.mesh.viewVertices[i] = {float(i), 0.5f, 7.0f};
    fx.view.pickedVertex = c.vertex;
    fx.view.pickedFace = c.face;
    fx.view.pickedEdge = c.edge;
    fx.view.dragOrigin[0] = 100;
    fx.view.dragOrigin[1] = 50;
    // The drag is position minus origin, (90 - 100, 70 - 50) = (-10, 20), added to x and y in
    // pixels; z stays.
    fx.view.dragPosition[0] = 90;
    fx.view.dragPosition[1] = 70;
    applyDragPreview(fx.mesh, fx.view);
    for (int i = 0; i < 5; ++i) {
        const bool moved = std::find(c.moved.begin(), c.moved.end(), i) != c.moved.end();
        EXPECT_EQ(fx.mesh.viewVertices[i].x, float(i) + (moved ? -10.0f : 0.0f)) << i;
        EXPECT_EQ(fx.mesh.viewVertices[i].y, 0.5f + (moved ? 20.0f : 0.0f)) << i;
        EXPECT_EQ(fx.mesh.viewVertices[i].z, 7.0f) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Picks, DragPreviewTest,
                         ::testing::Values(DragCase{-1, -1, -1, {}}, DragCase{1, -1, -1, {0}},
                                           DragCase{5, -1, -1, {4}}, DragCase{-1, 0, -1, {1, 2, 3}},
                                           DragCase{-1, 1, -1, {0, 1, 4}}, DragCase{-1, -1, 1, {0, 4}},
                                           DragCase{-1, -1, 2, {1, 2}},
                                           // numbers past the mesh move nothing
                                           DragCase{6, 2, 3, {}}, DragCase{0, -7, 0, {}}));

TEST(DragPreviewTest, ThePreviewDoesNotAccumulateOverFrames) {
    FrameFixture fx(640, 480);
    fx.setMesh({{0, 0, 0}}, {});
    fx.view.zoom = 1.0f;
    fx.view.pickedVertex = 1;
    fx.view.dragPosition[0] = 5;
    FrameContext ctx = fx.context();
    renderFrame(ctx);
    // The second frame rebuilds the view vertices from the model before adding the drag, so x is
    // 320 + 5 again. Adding to the last frame's result would give 330.
    renderFrame(ctx);
    EXPECT_EQ(fx.mesh.viewVertices[0].x, 325.0f);
    EXPECT_EQ(fx.mesh.viewVertices[0].y, 240.0f);
}

// ---- overlays ----

struct MarkCase {
    float x, y;
    bool drawn;
};

class InsideMarkTest : public ::testing::TestWithParam<MarkCase> {};

TEST_P(InsideMarkTest, DrawnOnlyWellInsideTheImage) {
    const MarkCase& c = GetParam();
    const int w = 32, h = 24;
    FrameFixture fx(w, h);
    fx.setMesh({{0, 0, 0}, {0, 0, 0}}, {});
    fx.mesh.insideVertexMarks = Block<uint8_t>::allocate((2 + 150) / 8);
    // One bit per vertex, lowest bit first, and a set bit means no mark. Vertex 1 sits in the
    // middle of the image, where a wrongly drawn mark would raise the count.
    fx.mesh.insideVertexMarks[0] = 0x02;  // vertex 1 was seen from outside
    const float x = c.x < 0 ? w + c.x : c.x, y = c.y < 0 ? h + c.y : c.y;
    fx.mesh.viewVertices[0] = {x, y, 0};
    fx.mesh.viewVertices[1] = {16, 12, 0};
    fillBuffer(fx.buffers.frame.data(), w * h, 0);
    drawInsideVertexMarks(fx.mesh, fx.buffers.frame.data(), w, h);
    int count = 0;
    for (int i = 0; i < w * h; ++i) count += fx.buffers.frame[i] == 0x000FFFFF;
    EXPECT_EQ(count, c.drawn ? 9 : 0);
    if (c.drawn) {
        // Rounded as the overlay does, ties to even. The rounded centre must lie in 4 to W - 5
        // across and 4 to H - 5 down; W - 4.5 is 27.5 at width 32, rounds to 28 and falls outside.
        const int rx = int(std::nearbyint(x)), ry = int(std::nearbyint(y));
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) EXPECT_EQ(fx.pixel(rx + dx, ry + dy), 0x000FFFFFu);
    }
}

// Negative coordinates count from the far border (x = -5 means W - 5).
INSTANTIATE_TEST_SUITE_P(
    Bounds, InsideMarkTest,
    ::testing::Values(MarkCase{4, 10, true}, MarkCase{-5, 10, true}, MarkCase{3, 10, false},
                      MarkCase{-4, 10, false}, MarkCase{10, 4, true}, MarkCase{10, -5, true},
                      MarkCase{10, 3, false}, MarkCase{10, -4, false},
                      MarkCase{3.5f, 10, true},    // ties go to even: 4
                      MarkCase{4.5f, 10, true},    // 4
                      MarkCase{2.5f, 10, false},   // 2
                      MarkCase{-4.5f, 10, false},  // W - 4.5 -> W - 4
                      MarkCase{NAN, 10, false}, MarkCase{3e9f, 10, false}));

TEST(InsideMarkTest, AShortMarkBlockIsNotReadPastItsEnd) {
    FrameFixture fx(32, 24);
    std::vector<Float3> points(100, Float3{10, 10, 0});
    fx.setMesh(points, {});
    fx.mesh.insideVertexMarks = Block<uint8_t>::allocate(1);  // stale: covers 8 vertices only
    // The single byte has bits for vertices 0 to 7 only; vertices 8 to 99 have none, and looking
    // theirs up would read past the block.
    fx.mesh.insideVertexMarks[0] = 0xFE;                      // vertex 0 is inside
    for (uint32_t i = 0; i < 100; ++i) fx.mesh.viewVertices[i] = {10, 10, 0};
    fillBuffer(fx.buffers.frame.data(), 32 * 24, 0);
    drawInsideVertexMarks(fx.mesh, fx.buffers.frame.data(), 32, 24);
    EXPECT_EQ(fx.pixel(10, 10), 0x000FFFFFu);
}

TEST(ChunkMarkerTest, MarkerLineAndPickNumber) {
    const int w = 64, h = 48;
    FrameFixture fx(w, h);
    // Face 0 of chunk 1 with its centroid at (20, 30); face 1 of chunk 2 centred at x = 5 (no marker).
    fx.setMesh({{10, 25, 0}, {30, 25, 0}, {20, 40, 0}, {3, 10, 0}, {6, 10, 0}, {6, 20, 0}}, {{0, 1, 2}, {3, 4, 5}});
    fx.mesh.chunkCount = 2;
    fx.mesh.faceChunkIds = Block<uint16_t>::allocate(faceSideBlockBytes(2));
    fx.mesh.faceChunkIds[0] = 1;
    fx.mesh.faceChunkIds[1] = 2;
    // No transform runs in this test, so the model positions serve as screen positions.
    for (uint32_t i = 0; i < 6; ++i) fx.mesh.viewVertices[i] = fx.mesh.vertices[i];
    fillBuffer(fx.buffers.frame.data(), w * h, 0);
    drawChunkMarkers(fx.mesh, fx.buffers, w, h, fx.rng);
    const uint32_t colour1 = 0x924824, colour2 = 0x124954;  // randomRange seeded with 4 and 8
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The marker is 6 x 6 pixels, from 3 before the centroid to 2 after it: 17 to 22
            // around 20 and 27 to 32 around 30. The rest of the pick buffer must read 0xFFFFFFFF
            // although the test never filled it, so the drawing resets it.
            const bool marker = x >= 17 && x <= 22 && y >= 27 && y <= 32;
            EXPECT_EQ(fx.pick(x, y), marker ? 1u : 0xFFFFFFFFu) << x << "," << y;
            if (marker) {
                EXPECT_EQ(fx.pixel(x, y), colour1);
            }
        }
    // The lines from corner 0 to corner 1 (horizontal: 10 .. 29 on row 25; vertical from (3, 10)).
    for (int x = 10; x < 30; ++x) EXPECT_EQ(fx.pixel(x, 25), colour1) << x;
    // The end point of a line is left out.
    EXPECT_EQ(fx.pixel(30, 25), 0u);
    // Face 1 is too near the border for a marker but still gets its line.
    EXPECT_EQ(fx.pixel(3, 10), colour2);
    EXPECT_EQ(fx.rng.state, 0x5492);  // left as the last face's seed advanced twice
}

TEST(ChunkMarkerTest, MarkerBounds) {
    const int w = 64, h = 48;
    struct Case {
        float x, y;
        bool drawn;
    };
    // Centres from 6 to W - 4 and 6 to H - 4 are drawn: at 6 the marker covers 3 to 8, and at W -
    // 4 = 60 it covers 57 to 62.
    for (const Case c : {Case{5, 20, false}, Case{6, 20, true}, Case{w - 4, 20, true}, Case{w - 3, 20, false},
                         Case{20, 5, false}, Case{20, 6, true}, Case{20, h - 4, true}, Case{20, h - 3, false}}) {
        FrameFixture fx(w, h);
        // Three equal corners put the centroid exactly on the tested point.
        fx.setMesh({{c.x, c.y, 0}, {c.x, c.y, 0}, {c.x, c.y, 0}}, {{0, 1, 2}});
        fx.mesh.chunkCount = 1;
        fx.mesh.faceChunkIds = Block<uint16_t>::allocate(faceSideBlockBytes(1));
        fx.mesh.faceChunkIds[0] = 1;
        for (uint32_t i = 0; i < 3; ++i) fx.mesh.viewVertices[i] = fx.mesh.vertices[i];
        drawChunkMarkers(fx.mesh, fx.buffers, w, h, fx.rng);
        EXPECT_EQ(fx.pick(int(c.x) - 3, int(c.y) - 3) == 1u, c.drawn) << c.x << "," << c.y;
    }
}

TEST(ChunkMarkerTest, DrawnByTheFrameOnlyWhenSwitchedOn) {
    FrameFixture fx(64, 48);
    fx.setMesh({{0, 0, 0}, {0.2f, 0, 0}, {0, 0.2f, 0}}, {{0, 1, 2}});
    fx.mesh.chunkCount = 1;
    fx.mesh.faceChunkIds = Block<uint16_t>::allocate(faceSideBlockBytes(1));
    fx.mesh.faceChunkIds[0] = 1;
    // The value 5 shows whether the pick buffer was touched: with the button off it survives the
    // frame, with it on the frame resets it.
    fillBuffer(fx.buffers.pick.data(), 64 * 48, 5);
    FrameContext ctx = fx.context();
    renderFrame(ctx);
    EXPECT_EQ(fx.pick(0, 0), 5u);
    setButtonState(fx.buttons, kShowChunks, 1);
    renderFrame(ctx);
    EXPECT_EQ(fx.pick(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(fx.pick(33, 25), 1u);  // centroid (32 + 1.6, 24 + 1.6) rounds to (34, 26)
}

// ---- the whole frame ----

struct Scene {
    std::vector<Float3> vertices;
    std::vector<Face> faces;
};

Scene randomScene(uint32_t seed, size_t vertexCount, size_t faceCount) {
    std::mt19937 gen(seed);
    Scene s;
    s.vertices = randomPoints(gen, vertexCount);
    // The upper bound is inclusive, so vertexCount must be at least 1. Corners may repeat, which
    // leaves some faces without area.
    std::uniform_int_distribution<uint32_t> pick(0, uint32_t(vertexCount - 1));
    for (size_t f = 0; f < faceCount; ++f) s.faces.push_back({pick(gen), pick(gen), pick(gen)});
    return s;
}

// Returns the colour words followed by the pick words; view receives the view vertices, vertex
// normals and face normals in that order. The fixture is new on every call, so two calls with one
// scene differ in nothing but the thread count.
std::vector<uint32_t> renderScene(const Scene& scene, unsigned threads, std::vector<Float3>* view) {
    FrameFixture fx(96, 64, threads);
    fx.setMesh(scene.vertices, scene.faces);
    const uint32_t v = fx.mesh.vertexCount, f = fx.mesh.faceCount;
    for (uint32_t i = 0; i < v; ++i) fx.mesh.vertexNormals[i] = scene.vertices[i];
    for (uint32_t i = 0; i < f; ++i) fx.mesh.faceNormals[i] = scene.vertices[i % v];
    // A quarter of the mesh becomes the next model, for 400 vertices and 300 faces the last 100
    // and 75, so both placements run in one frame.
    fx.mesh.nextModelVertexCount = v / 4;
    fx.mesh.nextModelFaceCount = f / 4;
    fx.mesh.chunkCount = 3;
    fx.mesh.faceChunkIds = Block<uint16_t>::allocate(faceSideBlockBytes(f));
    for (uint32_t i = 0; i < f; ++i) fx.mesh.faceChunkIds[i] = uint16_t(1 + i % 3);
    fx.mesh.insideVertexMarks = Block<uint8_t>::allocate((v + 150) / 8);
    // Fifty bytes cover the 400 vertices with a fixed pattern of set and clear bits, so some
    // vertices get a mark and others do not.
    for (uint32_t i = 0; i < v / 8; ++i) fx.mesh.insideVertexMarks[i] = uint8_t(i * 37);
    setButtonState(fx.buttons, kShowChunks, 1);
    setButtonState(fx.buttons, kMarkInsideVertices, 1);
    fx.view.angleX = 30;
    fx.view.angleY = 77;
    fx.view.angleZ = 140;
    fx.view.pickedFace = 3;
    fx.view.dragPosition[0] = 4;
    FrameContext ctx = fx.context();
    renderFrame(ctx);
    view->assign(fx.mesh.viewVertices.data(), fx.mesh.viewVertices.data() + v);
    view->insert(view->end(), fx.mesh.viewVertexNormals.data(), fx.mesh.viewVertexNormals.data() + v);
    view->insert(view->end(), fx.mesh.viewFaceNormals.data(), fx.mesh.viewFaceNormals.data() + f);
    std::vector<uint32_t> out(fx.buffers.frame.data(), fx.buffers.frame.data() + 96 * 64);
    out.insert(out.end(), fx.buffers.pick.data(), fx.buffers.pick.data() + 96 * 64);
    return out;
}

// Compares bits, not values, so 0 and -0 count as different. The sizes are compared first, which
// keeps memcmp inside both arrays.
bool sameBits(const std::vector<Float3>& a, const std::vector<Float3>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Float3)) == 0;
}

TEST(RenderFrameTest, IdenticalForAnyNumberOfPoolThreads) {
    const Scene scene = randomScene(11, 400, 300);
    std::vector<Float3> view1, view2, view15;
    const std::vector<uint32_t> one = renderScene(scene, 1, &view1);
    EXPECT_EQ(renderScene(scene, 2, &view2), one);
    EXPECT_EQ(renderScene(scene, 15, &view15), one);
    EXPECT_TRUE(sameBits(view1, view2));
    EXPECT_TRUE(sameBits(view1, view15));
    size_t marked = 0;
    // Without this check, images left black for all thread counts would pass as equal.
    for (size_t i = 0; i < 96 * 64; ++i) marked += one[i] != 0;
    EXPECT_GT(marked, 0u);  // the overlays did draw something
}

TEST(RenderFrameTest, ARenderAreaLargerThanTheBuffersIsNotDrawnUntilTheyGrow) {
    FrameFixture fx(16, 12);
    fx.setMesh({{0, 0, 0}}, {});
    setButtonState(fx.buttons, kDrawModel, 21);  // white clear
    fx.setRenderSize(20, 12);
    FrameContext ctx = fx.context();
    renderFrame(ctx);
    // Relies on a new frame buffer reading zero: a white pixel would mean that the frame was drawn
    // into buffers made for 16 x 12.
    EXPECT_EQ(fx.buffers.frame[0], 0u);
    ASSERT_TRUE(ensureWorkBuffers(fx.buffers, 20, 12));
    renderFrame(ctx);
    for (int i = 0; i < 20 * 12; ++i) ASSERT_EQ(fx.buffers.frame[i], 0xFFFFFFFFu) << i;
}

TEST(RenderFrameTest, TheShadingHookRunsOnPlacedVertices) {
    FrameFixture fx(16, 12);
    fx.setMesh({{0, 0, 0}}, {});
    FrameContext ctx = fx.context();
    float seenX = -1;
    ctx.shadingPass = [&](FrameContext& c) { seenX = c.mesh.viewVertices[0].x; };
    renderFrame(ctx);
    // Half the width of 16: the hook sees the centre already added. -1 would mean that it never
    // ran, and 0 that it ran before placement.
    EXPECT_EQ(seenX, 8.0f);
}

}  // namespace
}  // namespace vx
