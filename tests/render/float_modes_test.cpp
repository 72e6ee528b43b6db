/*
 * Draws the same triangles in modes 15 to 18 along different routes and compares colour and depth
 * words exactly: the plain face loop against the quadrant workers, those against the tiles, and
 * whole frames for different pool sizes. The band and tile tests write the view arrays directly,
 * so no transform runs and a face can lie anywhere around the image. The whole-frame test builds a
 * model and goes through renderFrame. Both sides of a comparison must start from identically
 * cleared buffers, hence the seed passed to the clear.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "base/fill.h"
#include "render/band.h"
#include "render/float_attribute_faces.h"
#include "render/frame.h"
#include "render/shading_pass.h"
#include "render/strip_pass.h"
#include "render/frame_state.h"
#include "support/support.h"

namespace vx {
namespace {

// The depth buffer holds raw 32-bit words, so the far depth is kept as the bit pattern of the
// float, not as a converted integer.
const uint32_t kFloatFar = std::bit_cast<uint32_t>(60000.1015625f);

// Screen vertices set directly, random unit normals and texture coordinates, the default lights.
struct Scene {
    Mesh mesh;
    WorkBuffers buffers;
    LightState lights;
    std::vector<uint32_t> texture = test::randomMap(7, 0x00FFFFFF);
    int w, h;

    // EXPECT, not ASSERT: a fatal assertion returns from the function in a way a constructor does
    // not allow.
    Scene(int width, int height) : w(width), h(height) { EXPECT_TRUE(allocateWorkBuffers(buffers, w, h)); }

    // The model vertices stay at the origin and the positions go straight to viewVertices, so a
    // step that transforms the mesh again would collapse it. Call this before changing faces or
    // side arrays, since it replaces the mesh.
    void setMesh(const std::vector<Float3>& screen, const std::vector<Face>& faces, uint32_t seed) {
        mesh = test::makeMesh(std::vector<Float3>(screen.size(), Float3{0, 0, 0}), faces);
        SilentReporter reporter;
        ASSERT_TRUE(allocateMeshArrays(mesh, AllocMode::SideOnly, reporter));
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> n(-1.0f, 1.0f);
        for (size_t i = 0; i < screen.size(); ++i) {
            mesh.viewVertices[i] = screen[i];
            Float3 v{n(rng), n(rng), n(rng)};
            const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            mesh.viewVertexNormals[i] = {v.x / len, v.y / len, v.z / len};
            mesh.texCoords[i] = {int16_t(rng() % 513), int16_t(rng() % 513)};
        }
        // The face normals ignore the real triangle: z takes either sign whatever the winding, so
        // a mesh holds faces turned both ways.
        for (size_t f = 0; f < faces.size(); ++f) mesh.viewFaceNormals[f] = {0, 0, n(rng)};
    }
    // Random faces over and far beyond the image.
    void randomFaces(uint32_t seed, int faces) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> xs(-60.0f, float(w + 60)), ys(-60.0f, float(h + 60)), zs(-100.0f, 100.0f);
        std::vector<Float3> screen;
        std::vector<Face> list;
        for (int f = 0; f < faces; ++f) {
            for (int k = 0; k < 3; ++k) screen.push_back({xs(rng), ys(rng), zs(rng)});
            list.push_back({uint32_t(3 * f), uint32_t(3 * f + 1), uint32_t(3 * f + 2)});
        }
        setMesh(screen, list, seed + 1);
    }
    // The result points into this scene and is valid only as long as the scene lives. The pool is
    // left at its default; the tile test sets it itself.
    ShadingInputs inputs(int mode, bool culling = false) {
        ShadingInputs in;
        in.mesh = &mesh;
        in.buffers = &buffers;
        in.width = w;
        in.height = h;
        in.drawMode = mode;
        in.culling = culling;
        in.maps.texture = texture.data();
        in.lights = &lights;
        return in;
    }
    // The frame cleared; for glass, a depth pre-pass stand-in of random front depths.
    void clear(int mode, uint32_t seed) {
        fillBuffer(buffers.frame.data(), uint32_t(w * h), 0);
        fillBuffer(buffers.depth.data(), uint32_t(w * h), kFloatFar);
        if (mode == 17 || mode == 18) {
            // The range matches the z of randomFaces, so stored depths fall in among the faces.
            // The same seed gives the same depths again, which comparing two runs needs.
            std::mt19937 rng(seed);
            std::uniform_real_distribution<float> d(-100.0f, 100.0f);
            for (int i = 0; i < w * h; ++i) buffers.depth[i] = std::bit_cast<uint32_t>(d(rng));
        }
    }
    // Colour words first, then depth words, 2 * w * h together, so an index below w * h is a
    // pixel's colour.
    std::vector<uint32_t> image() const {
        std::vector<uint32_t> out(buffers.frame.data(), buffers.frame.data() + w * h);
        out.insert(out.end(), buffers.depth.data(), buffers.depth.data() + w * h);
        return out;
    }
    uint32_t px(int x, int y) const { return buffers.frame[size_t(y) * w + x]; }
};

// The band loop skips faces on their float positions and lights pixels in batches; face by face
// through the plain triangles it must give the same frame and depths, quadrant by quadrant.
TEST(FloatAttributeBand, SameAsThePlainFaceLoop) {
    for (int mode : {15, 16, 17, 18}) {
        for (bool culling : {false, true}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + (culling ? " culling" : ""));
            Scene s(96, 64);
            s.randomFaces(40 + mode, 150);
            const ShadingInputs in = s.inputs(mode, culling);
            const RasterTarget target{s.buffers.frame.data(), s.buffers.depth.data(), s.w, s.h};
            s.clear(mode, 3);
            for (int q = 0; q < 4; ++q) drawFloatAttributeBandPlain(in, bandWindow(mode, q, s.w, s.h), target);
            const std::vector<uint32_t> plain = s.image();
            // Back to the same start, random depths of modes 17 and 18 included; otherwise the
            // second route would draw over the first one's result.
            s.clear(mode, 3);
            for (int q = 0; q < 4; ++q) renderBand(in, q);
            EXPECT_EQ(s.image(), plain);
            int lit = 0;
            for (int i = 0; i < s.w * s.h; ++i) lit += plain[i] != 0;
            // More than a quarter of the 96 x 64 pixels, 1536, must be lit, so two equally empty
            // images do not pass.
            EXPECT_GT(lit, s.w * s.h / 4);
        }
    }
}

// The tiles split the quadrants' rows further and sort the faces first; the image must be the four
// quadrant workers' own, with a pool or without one.
TEST(FloatAttributeTiles, SameAsTheFourQuadrants) {
    WorkerPool pool(3);
    for (int mode : {15, 16, 17, 18}) {
        for (bool culling : {false, true}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + (culling ? " culling" : ""));
          // Odd half heights and widths; the taller image has six strips, the last one short.
          for (const int* size : {(const int[]){100, 70}, (const int[]){61, 171}}) {
            Scene s(size[0], size[1]);
            s.randomFaces(70 + mode, 200);
            s.mesh.faces[5] = {0, 0, 1};       // a dead face
            s.mesh.faces[9] = {1, 2, 99999};   // a corner past the vertices
            ShadingInputs in = s.inputs(mode, culling);
            s.clear(mode, 5);
            for (int q = 0; q < 4; ++q) renderBand(in, q);
            const std::vector<uint32_t> bands = s.image();
            // The cast gives both list entries one type; a bare nullptr beside a WorkerPool
            // pointer would not deduce.
            for (WorkerPool* p : {(WorkerPool*)nullptr, &pool}) {
                in.pool = p;
                // The strips' faces binned for the mode, or all of them as after the threads' pre-pass.
                for (bool everyFaceBinned : {false, true}) {
                    // Fresh scratch per run, so strips binned by one pass cannot serve the next.
                    // The corners are cached before the binning and the drawing that take the
                    // scratch.
                    ShadingScratch scratch;
                    ASSERT_TRUE(cacheScreenCorners(in, scratch));
                    if (everyFaceBinned) {
                        ASSERT_TRUE(binFacesToStrips(in, scratch, nullptr));
                    }
                    s.clear(mode, 5);
                    ASSERT_TRUE(renderFloatAttributeTiles(in, scratch, everyFaceBinned));
                    EXPECT_EQ(s.image(), bands) << everyFaceBinned;
                }
            }
          }
        }
    }
}

TEST(FloatAttributeBand, LargeTriangleCrossingEveryQuadrantIsDrawnInEach) {
    // Every corner off the image on a different side: no corner lies in any quadrant.
    Scene s(64, 48);
    // The lower edge runs from (-30, 20) to (90, 100) and passes x = 16 at about y = 50.7, so even
    // the probe (16, 36) in the lower left quadrant lies inside.
    s.setMesh({{-30, 20, 5}, {100, -40, 5}, {90, 100, 5}}, {{0, 1, 2}}, 9);
    for (int mode : {15, 16}) {
        s.clear(mode, 0);
        runShadingPass(s.inputs(mode));
        for (const int* p : {(const int[]){16, 12}, (const int[]){48, 12}, (const int[]){16, 36}, (const int[]){48, 36}})
            EXPECT_NE(s.px(p[0], p[1]), 0u) << "mode " << mode << " at " << p[0] << "," << p[1];
    }
}

TEST(FloatAttributeBand, NothingWithoutLightsOrTexture) {
    Scene s(32, 32);
    s.setMesh({{1, 1, 5}, {30, 1, 5}, {1, 30, 5}}, {{0, 1, 2}}, 1);
    for (int mode : {15, 16, 17, 18}) {
        ShadingInputs in = s.inputs(mode);
        in.lights = nullptr;
        // Cleared as mode 15 even for 17 and 18: the far depth goes everywhere and random depths
        // play no part in the black pixel.
        s.clear(15, 0);
        for (int q = 0; q < 4; ++q) renderBand(in, q);
        EXPECT_EQ(s.px(5, 5), 0u) << mode;
    }
    for (int mode : {16, 18}) {
        ShadingInputs in = s.inputs(mode);
        in.maps.texture = nullptr;
        s.clear(15, 0);
        for (int q = 0; q < 4; ++q) renderBand(in, q);
        EXPECT_EQ(s.px(5, 5), 0u) << mode;
    }
    // The control: the same triangle and pixel with lights and texture present. Without it the
    // zeros above could mean that (5, 5) was never covered.
    ShadingInputs in = s.inputs(15);
    s.clear(15, 0);
    for (int q = 0; q < 4; ++q) renderBand(in, q);
    EXPECT_NE(s.px(5, 5), 0u);
}

// ---- whole frames: the same image whatever the pool's thread count ----

struct FrameRig : test::FrameState {
    std::vector<uint32_t> texture = test::randomMap(11, 0x00FFFFFF);

    explicit FrameRig(unsigned threads) : FrameState(200, 150, threads) {
        EXPECT_TRUE(allocated);
        view.zoom = 140.0f;
        view.angleX = 20;
        view.angleY = 41;
        // A closed blob: a sphere of 12 x 16 quads, its vertices pushed in and out at random, so
        // faces overlap and hide one another.
        std::mt19937 r(5);
        std::uniform_real_distribution<float> bump(0.7f, 1.1f);
        std::vector<Float3> vertices;
        std::vector<Face> faces;
        const int rings = 12, sides = 16;
        for (int i = 0; i <= rings; ++i)
            for (int j = 0; j < sides; ++j) {
                // sin(t) is about zero on the first and last ring, so each pole is 16 vertices
                // strung along the y axis at different heights. With zoom 140 the factor k puts
                // vertices 98 to 154 from the centre, past the image's half height of 75.
                const float t = 3.14159265f * float(i) / rings, p = 6.2831853f * float(j) / sides, k = bump(r);
                vertices.push_back({k * std::sin(t) * std::cos(p), k * std::cos(t), k * std::sin(t) * std::sin(p)});
            }
        for (int i = 0; i < rings; ++i)
            for (int j = 0; j < sides; ++j) {
                // The modulo closes the ring: for i = 0, j = 15 the corners are a = 15, b = 0, c =
                // 31, d = 16.
                const uint32_t a = i * sides + j, b = i * sides + (j + 1) % sides, c = a + sides, d = b + sides;
                faces.push_back({a, c, b});
                faces.push_back({b, c, d});
            }
        EXPECT_TRUE(setMesh(vertices, faces));
        for (size_t i = 0; i < vertices.size(); ++i) {
            const Float3 v = vertices[i];
            const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            mesh.vertexNormals[i] = {v.x / len, v.y / len, v.z / len};
            mesh.texCoords[i] = {int16_t(r() % 513), int16_t(r() % 513)};
        }
        for (size_t f = 0; f < faces.size(); ++f) {
            const Float3 a = vertices[faces[f].a], b = vertices[faces[f].b], c = vertices[faces[f].c];
            mesh.faceNormals[f] = cross3(subtract3(b, a), subtract3(c, a));
        }
    }
    std::vector<uint32_t> frame(int mode, bool culling) { return frameAndDepth(mode, culling, {texture.data(), nullptr, nullptr, nullptr}); }
};

TEST(FloatAttributeFrames, SameImageForOneTwoAndFifteenThreads) {
    FrameRig one(1), two(2), fifteen(15);
    for (int mode : {15, 16, 17, 18}) {
        for (bool culling : {false, true}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + (culling ? " culling" : ""));
            // The rigs keep their state from frame to frame, so all three must go through the
            // modes in the same order.
            const std::vector<uint32_t> a = one.frame(mode, culling);
            EXPECT_EQ(two.frame(mode, culling), a);
            EXPECT_EQ(fifteen.frame(mode, culling), a);
            int lit = 0;
            for (size_t i = 0; i < 200 * 150; ++i) lit += a[i] != 0;
            EXPECT_GT(lit, 1000);
        }
    }
}

}  // namespace
}  // namespace vx
