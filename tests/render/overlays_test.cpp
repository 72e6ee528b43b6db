/*
 * Draws the normal lines and the triangulation area into a 64 by 48 image and compares pixels and
 * mask bits with expected ones. The first tests call the drawing functions directly on hand-set
 * screen positions, so a failure there points to the overlay itself. The last ones go through
 * renderFrame, where button states choose what is drawn and the mesh is transformed first. Lines
 * are compared with drawLine's own output, so these tests check end points and rejection, not how
 * a line is rasterized.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "raster/line.h"
#include "render/frame.h"
#include "render/frame_state.h"
#include "render/overlays.h"
#include "support/support.h"

namespace vx {
namespace {

constexpr int kW = 64, kH = 48;

// A mesh whose screen positions and view normals are set directly, as the frame leaves them.
struct NormalScene {
    Mesh mesh;
    std::vector<uint32_t> image = std::vector<uint32_t>(size_t(kW) * kH, 0);

    NormalScene(const std::vector<Float3>& screen, const std::vector<Face>& faces) {
        // The view arrays come from allocateMeshArrays, so it must run before the positions are
        // copied in. The view normals are left for each test to set.
        mesh = test::makeMesh(screen, faces);
        SilentReporter reporter;
        EXPECT_TRUE(allocateMeshArrays(mesh, AllocMode::SideOnly, reporter));
        for (size_t i = 0; i < screen.size(); ++i) mesh.viewVertices[i] = screen[i];
    }
};

// Expected image of one line, on the same black background as the scenes, so whole images can be
// compared and a stray pixel anywhere fails.
std::vector<uint32_t> referenceLine(int x1, int y1, int x2, int y2) {
    std::vector<uint32_t> image(size_t(kW) * kH, 0);
    drawLine(image.data(), kW, kW, kH, x1, y1, x2, y2, kNormalColour);
    return image;
}

size_t countColour(const std::vector<uint32_t>& image, uint32_t colour) {
    size_t n = 0;
    for (uint32_t p : image) n += p == colour;
    return n;
}

TEST(FaceNormals, HorizontalNormalIsThirtyPixelsFromTheCentroid) {
    // Centroid (20, 20); the tip 30 pixels to the right.
    NormalScene s({{17, 18, 0}, {23, 18, 0}, {20, 24, 5}}, {{0, 1, 2}});
    // The tip is the centroid plus 30 times the normal: 20 + 30 * 1 = 50.
    s.mesh.viewFaceNormals[0] = {1, 0, 0};
    drawFaceNormals(s.mesh, s.image.data(), kW, kH);
    EXPECT_EQ(countColour(s.image, kNormalColour), 30u);
    for (int x = 20; x < 50; ++x) EXPECT_EQ(s.image[size_t(20) * kW + x], kNormalColour) << x;
    // A line leaves out its end pixel: x = 20 to 49 are coloured, which makes the 30 counted
    // above.
    EXPECT_EQ(s.image[size_t(20) * kW + 50], 0u);
}

struct NormalCase {
    const char* name;
    Float3 centre;  // of the face (all corners there) or the vertex
    Float3 normal;
    bool drawn;
    int x1, y1, x2, y2;  // the line drawLine gets, when drawn
};

class NormalLineTest : public ::testing::TestWithParam<NormalCase> {};

// Both ends must lie in 4 < x <= W - 4 and 4 < y <= H - 4 after rounding to nearest, ties to even.
TEST_P(NormalLineTest, FacesAndVerticesDrawTheSameLine) {
    const NormalCase& c = GetParam();
    const std::vector<uint32_t> expected = c.drawn ? referenceLine(c.x1, c.y1, c.x2, c.y2)
                                                   : std::vector<uint32_t>(size_t(kW) * kH, 0);
    // Three equal corners have their centroid at that same point, so the face and the vertex start
    // from one position and must give one image.
    NormalScene face({c.centre, c.centre, c.centre}, {{0, 1, 2}});
    face.mesh.viewFaceNormals[0] = c.normal;
    drawFaceNormals(face.mesh, face.image.data(), kW, kH);
    EXPECT_EQ(face.image, expected) << "face";

    // Without faces the mesh has just the vertex normal to draw.
    NormalScene vertex({c.centre}, {});
    vertex.mesh.viewVertexNormals[0] = c.normal;
    drawVertexNormals(vertex.mesh, vertex.image.data(), kW, kH);
    EXPECT_EQ(vertex.image, expected) << "vertex";
}

// Each tip is centre + 30 * normal. "steep" ends at (10 + 6, 10 + 30) = (16, 40), and "long" ends
// at 6 + 45 = 51. On a 64-wide image a tip at 60 is drawn and one at 61 is not; "tip_above" ends
// at y = 20 - 18 = 2, below the limit of 4. A line that breaks a limit is dropped whole, not
// clipped.
INSTANTIATE_TEST_SUITE_P(
    Cases, NormalLineTest,
    ::testing::Values(
        NormalCase{"steep", {10, 10, 0}, {0.2f, 1, 0}, true, 10, 10, 16, 40},
        NormalCase{"up_left", {40, 40, 0}, {-0.5f, -0.5f, 0}, true, 40, 40, 25, 25},
        // Normals keep the length the rotation gave them.
        NormalCase{"long", {6, 6, 0}, {1.5f, 0, 0}, true, 6, 6, 51, 6},
        NormalCase{"half_to_even", {10.5f, 11.5f, 0}, {0, 0, 1}, true, 10, 12, 10, 12},
        NormalCase{"start_at_4", {4, 20, 0}, {1, 0, 0}, false, 0, 0, 0, 0},
        NormalCase{"start_at_5", {5, 20, 0}, {1, 0, 0}, true, 5, 20, 35, 20},
        NormalCase{"tip_at_w_minus_4", {30, 20, 0}, {1, 0, 0}, true, 30, 20, 60, 20},
        NormalCase{"tip_at_w_minus_3", {31, 20, 0}, {1, 0, 0}, false, 0, 0, 0, 0},
        NormalCase{"tip_at_h_minus_4", {20, 14, 0}, {0, 1, 0}, true, 20, 14, 20, 44},
        NormalCase{"tip_at_h_minus_3", {20, 15, 0}, {0, 1, 0}, false, 0, 0, 0, 0},
        NormalCase{"tip_above", {20, 20, 0}, {0, -0.6f, 0}, false, 0, 0, 0, 0}),
    [](const ::testing::TestParamInfo<NormalCase>& info) { return std::string(info.param.name); });

TEST(FaceNormals, CornersOutsideTheVerticesAreSkipped) {
    // Corner 7 is past the three vertices. The bad face comes first, so the test also shows that
    // skipping it does not end the loop.
    NormalScene s({{20, 20, 0}, {22, 20, 0}, {21, 22, 0}}, {{0, 1, 7}, {0, 1, 2}});
    s.mesh.viewFaceNormals[0] = {0, 1, 0};
    s.mesh.viewFaceNormals[1] = {1, 0, 0};
    drawFaceNormals(s.mesh, s.image.data(), kW, kH);
    EXPECT_EQ(countColour(s.image, kNormalColour), 30u);  // only face 1's horizontal line
}

// ---- triangulation area ----

struct AreaScene {
    std::vector<uint32_t> image = std::vector<uint32_t>(size_t(kW) * kH, 0);
    // Two bits per pixel take 64 * 48 / 4 = 768 bytes. The highest bit number is 2 * 64 * 48 =
    // 6144, which falls in byte 768, one past those, so the mask needs some spare room.
    Block<uint8_t> mask = Block<uint8_t>::allocate(size_t(kW) * kH / 4 + 200);
    TriangulationArea area;

    AreaScene(float x1, float y1, float x2, float y2) {
        area.corner1[0] = x1;
        area.corner1[1] = y1;
        area.corner2[0] = x2;
        area.corner2[1] = y2;
    }
    void draw() { drawAreaOverlay(area, image.data(), mask, kW, kH); }
    bool bit(size_t n) const { return areaHandleBitSet(mask, n); }
    uint32_t at(int x, int y) const { return image[size_t(y) * kW + x]; }
};

// A handle is 6 by 6 pixels and not centred: it reaches 3 pixels left and up of its corner but 2
// right and down. A corner at (10, 8) covers x 7 to 12 and y 5 to 10.
bool inHandle(int x, int y, int cx, int cy) { return cx - 3 <= x && x <= cx + 2 && cy - 3 <= y && y <= cy + 2; }

TEST(AreaOverlay, OutlineHandlesAndMaskBits) {
    AreaScene s(10, 8, 50, 40);
    std::memset(s.mask.data(), 0xFF, s.mask.capacity());  // the last frame's bits must all go
    s.draw();
    std::vector<uint32_t> outline(size_t(kW) * kH, 0);
    // The plain outline is drawn apart, since the handles cover parts of it; outside them the
    // overlay must match it exactly.
    drawRectangle(outline.data(), kW, kH, kOverlayGreen, 10, 8, 50, 40);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const size_t p = size_t(y) * kW + x;
            const bool h1 = inHandle(x, y, 10, 8), h2 = inHandle(x, y, 50, 40);
            const uint32_t expected = (h1 || h2) ? kHandleColour : outline[p];
            ASSERT_EQ(s.at(x, y), expected) << x << "," << y;
            // The two corners have separate bits for each pixel, so a lookup can tell which handle
            // was hit.
            ASSERT_EQ(s.bit(areaHandleBit(p, 1)), h1) << x << "," << y;
            ASSERT_EQ(s.bit(areaHandleBit(p, 2)), h2) << x << "," << y;
            // Corner 1 takes the even bits from 2 and corner 2 the odd bits from 1. Pixel 0 has
            // bits 2 and 1, and the last pixel, 3071, has 6144 and 6143.
            ASSERT_EQ(areaHandleBit(p, 1), 2 * p + 2);
            ASSERT_EQ(areaHandleBit(p, 2), 2 * p + 1);
        }
    // Bit 0 belongs to no pixel, as the numbering starts at 1.
    EXPECT_FALSE(s.bit(0));
    // The bit of corner 1 of the last pixel lies one past W * H / 4 bytes; it is cleared too.
    EXPECT_FALSE(s.bit(2 * size_t(kW) * kH));
}

TEST(AreaOverlay, OverlappingHandlesMarkBothBitsAndCornerTwoIsDrawnLast) {
    // The handles cover x 17 to 22, y 17 to 22 and x 19 to 24, y 18 to 23, so they share a block
    // while each keeps pixels of its own.
    AreaScene s(20, 20, 22, 21);
    s.draw();
    const size_t p = size_t(20) * kW + 20;  // inside both handles
    EXPECT_TRUE(s.bit(areaHandleBit(p, 1)));
    EXPECT_TRUE(s.bit(areaHandleBit(p, 2)));
    EXPECT_EQ(s.at(24, 23), kHandleColour);  // corner 2's handle only
    EXPECT_FALSE(s.bit(areaHandleBit(size_t(23) * kW + 24, 1)));
}

struct HandleCase {
    float x, y;
    bool drawn;
};

class AreaHandleBoundsTest : public ::testing::TestWithParam<HandleCase> {};

// A handle is drawn when 5 < x < W - 4 and 5 < y < H - 4 at the rounded position.
TEST_P(AreaHandleBoundsTest, DrawnOnlyWellInside) {
    const HandleCase& c = GetParam();
    // Corner 2 stays at (30, 30), well inside. Its handle sets its own bits and does not disturb
    // the count for corner 1.
    AreaScene s(c.x, c.y, 30, 30);
    s.draw();
    // lrintf rounds ties to even in the default rounding mode, so 5.5 and 6.5 both give 6.
    const int x = int(std::lrintf(c.x)), y = int(std::lrintf(c.y));
    const size_t p = size_t(y) * kW + size_t(x);
    EXPECT_EQ(s.bit(areaHandleBit(p, 1)), c.drawn);
    size_t marked = 0;
    // Counting over the whole image shows that a handle is either complete, 6 * 6 = 36 pixels, or
    // absent, with no part of it marked near an edge.
    for (size_t q = 0; q < size_t(kW) * kH; ++q) marked += s.bit(areaHandleBit(q, 1));
    EXPECT_EQ(marked, c.drawn ? 36u : 0u);
}

// The limits are strict: x passes from 6 to 59 and y from 6 to 43, and the first value outside is
// tested on each side.
INSTANTIATE_TEST_SUITE_P(Bounds, AreaHandleBoundsTest,
                         ::testing::Values(HandleCase{6, 20, true}, HandleCase{5, 20, false},
                                           HandleCase{5.5f, 20, true},   // rounds to 6
                                           HandleCase{6.5f, 20, true},   // rounds to 6, ties to even
                                           HandleCase{59, 20, true}, HandleCase{60, 20, false},
                                           HandleCase{20, 6, true}, HandleCase{20, 5, false},
                                           HandleCase{20, 43, true}, HandleCase{20, 44, false}));

TEST(AreaOverlay, TooSmallMaskDrawsNothing) {
    std::vector<uint32_t> image(size_t(kW) * kH, 0);
    // 16 bytes are far short of the 768 the bits need. The overlay then leaves out the outline as
    // well as the handles, so the image stays black.
    Block<uint8_t> mask = Block<uint8_t>::allocate(16);
    TriangulationArea area;
    area.corner2[0] = 30;
    area.corner2[1] = 30;
    drawAreaOverlay(area, image.data(), mask, kW, kH);
    EXPECT_EQ(countColour(image, 0), image.size());
}

// ---- the frame's step 13 ----

struct FrameScene : test::FrameState {
    TriangulationArea area;

    FrameScene() : FrameState(kW, kH, 2) {
        EXPECT_TRUE(allocated);
        // At this zoom a vertex (x, y) lands at (32 + 10x, 24 + 10y), the image centre plus ten
        // pixels per unit.
        view.zoom = 10.0f;
        // One face on screen at (22, 14), (42, 14), (32, 34), centroid (32, 20.67).
        EXPECT_TRUE(setMesh({{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}}, {{0, 1, 2}}));
        // The normals are set by hand after setMesh, so their lengths are known: 1 gives a
        // 30-pixel line and 0.5 gives 15.
        mesh.faceNormals[0] = {1, 0, 0};
        for (int i = 0; i < 3; ++i) mesh.vertexNormals[i] = {0.5f, 0, 0};
        area.corner1[0] = 8;
        area.corner1[1] = 8;
        area.corner2[0] = 50;
        area.corner2[1] = 36;
    }
    void render(bool withArea) {
        // The context is made anew for each render, after the test has set its buttons.
        FrameContext ctx = context();
        if (withArea) ctx.triangulationArea = &area;
        renderFrame(ctx);
    }
    uint32_t at(int x, int y) const { return buffers.frame[size_t(y) * kW + x]; }
    size_t count(uint32_t colour) const {
        size_t n = 0;
        for (size_t i = 0; i < size_t(kW) * kH; ++i) n += buffers.frame[i] == colour;
        return n;
    }
};

TEST(FrameOverlays, DrawNormalsStateChoosesFaceOrVertexNormals) {
    struct Case {
        uint8_t state;
        size_t cyanPixels;
    };
    // The face normal's tip (62, 21) lies outside the margin of a 64-wide image; the vertex normals
    // run 15 pixels to the right of each corner.
    for (Case c : {Case{0, 0}, Case{1, 0}, Case{2, 3 * 15}}) {
        FrameScene s;
        setButtonState(s.buttons, kDrawNormals, c.state);
        s.render(false);
        EXPECT_EQ(s.count(kNormalColour), c.cyanPixels) << int(c.state);
    }
    // States 0 and 1 both give no pixels above, so the loop cannot tell them apart. A shorter face
    // normal, ending at 32 + 15 = 47, fits inside the margin and shows that state 1 draws face
    // normals.
    FrameScene s;
    s.mesh.faceNormals[0] = {0.5f, 0, 0};
    setButtonState(s.buttons, kDrawNormals, 1);
    s.render(false);
    EXPECT_EQ(s.count(kNormalColour), 15u);
    EXPECT_EQ(s.at(32, 21), kNormalColour);
    EXPECT_EQ(s.at(47, 21), 0u);
}

TEST(FrameOverlays, AreaIsDrawnWhileSetTAreaIsOn) {
    FrameScene off;
    off.render(true);  // "set t.area" starts "off"
    EXPECT_EQ(off.count(kHandleColour), 0u);

    FrameScene on;
    // This button's state 0 means on, unlike kDrawNormals, where state 0 draws nothing.
    setButtonState(on.buttons, kSetTriangulationArea, 0);
    on.render(true);
    // Both handles are inside the limits and do not overlap: 2 * 36 = 72.
    EXPECT_EQ(on.count(kHandleColour), 72u);
    // A point on the top edge, between the corners at x = 8 and x = 50 and clear of both handles.
    EXPECT_EQ(on.at(30, 8), kOverlayGreen);
    EXPECT_TRUE(areaHandleBitSet(on.buffers.areaHandleMask, areaHandleBit(size_t(8) * kW + 8, 1)));

    // With the button on but no area handed over, the frame must still render and draw no handles.
    FrameScene noArea;
    setButtonState(noArea.buttons, kSetTriangulationArea, 0);
    noArea.render(false);
    EXPECT_EQ(noArea.count(kHandleColour), 0u);
}

}  // namespace
}  // namespace vx
