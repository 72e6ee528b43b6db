// The strip path (vertex cache, face bins, strips on the pool) against the band workers' walk over
// the whole face list: frame and depth buffers identical for random meshes and views, every built
// mode, with and without culling, for pools of 1, 2 and 15 threads.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/fill.h"
#include "raster/float_depth.h"
#include "raster/triangle_walk.h"
#include "render/band.h"
#include "render/frame.h"
#include "panel/buttons.h"
#include "render/face_bins.h"
#include "render/shading_pass.h"
#include "render/strip_pass.h"
#include "render/vertex_cache.h"
#include "shading/textures.h"
#include "support/support.h"

namespace vx {
namespace {

// A random mesh placed directly on a W x H screen: corners in and around the image and some far out,
// depths that tie (so that face order decides) and some that wrap in 16 bits, normals of about unit
// length, texture coordinates that now and then reach 512, faces with corners past the vertices.
struct RandomScene {
    int w, h;
    Mesh mesh;
    std::vector<uint32_t> texture, environment, lightSphere;
    std::vector<uint8_t> bump;

    // `spread`: how far a clustered vertex lies from the previous one, in pixels.
    RandomScene(uint32_t seed, int width, int height, uint32_t vertices, uint32_t faces, float spread = 12.0f)
        : w(width), h(height) {
        std::mt19937 rng(seed);
        texture = test::randomMap(rng);
        environment = test::randomMap(rng);
        lightSphere = test::randomMap(rng);
        bump.resize(512 * 512);
        for (uint8_t& b : bump) b = uint8_t(rng());
        std::vector<Face> list(faces);
        for (Face& f : list) {
            const uint32_t limit = rng() % 50 == 0 ? vertices + 3 : vertices;
            f = {uint32_t(rng() % limit), uint32_t(rng() % limit), uint32_t(rng() % limit)};
        }
        // Small faces around a few centres, as in a fine mesh, and large ones across many strips.
        for (size_t i = 0; i + 1 < list.size(); i += 7) list[i + 1] = {list[i].a, list[i].b, (list[i].c + 1) % vertices};
        mesh = test::makeMesh(std::vector<Float3>(vertices, Float3{0, 0, 0}), list);
        SilentReporter reporter;
        EXPECT_TRUE(allocateMeshArrays(mesh, AllocMode::SideOnly, reporter));
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        for (uint32_t i = 0; i < vertices; ++i) {
            const uint32_t kind = rng() % 20;
            float x, y;
            if (kind == 0) {
                x = unit(rng) * 50000.0f;
                y = unit(rng) * 50000.0f;
            } else if (kind < 6) {
                x = unit(rng) * float(w) + float(w) / 2;
                y = unit(rng) * float(h) + float(h) / 2;
            } else {
                // Clustered: neighbours of the previous vertex.
                const Float3 p = i > 0 ? mesh.viewVertices[i - 1] : Float3{float(w) / 2, float(h) / 2, 0};
                x = p.x + unit(rng) * spread;
                y = p.y + unit(rng) * spread;
            }
            const float z = rng() % 10 == 0 ? unit(rng) * 80000.0f : float(int32_t(rng() % 8) * 25);
            mesh.viewVertices[i] = {x, y, z};
            const float len = rng() % 10 == 0 ? 1.02f : 1.0f;
            Float3 n{unit(rng), unit(rng), unit(rng)};
            const float s = len / std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z + 1e-12f);
            mesh.viewVertexNormals[i] = {n.x * s, n.y * s, n.z * s};
            mesh.texCoords[i] = {int16_t(rng() % 530), int16_t(rng() % 530)};
        }
        for (uint32_t f = 0; f < faces; ++f) {
            const uint32_t k = rng() % 3;
            mesh.viewFaceNormals[f] = {0, 0, k == 0 ? -1.0f : (k == 1 ? 1.0f : (rng() % 2 ? 0.0f : -0.0f))};
        }
        // Edges for the line mode.
        mesh.edgeCount = std::min<uint32_t>(faces, uint32_t(mesh.edges.capacity()));
        for (uint32_t e = 0; e < mesh.edgeCount; ++e) mesh.edges[e] = {list[e].a, list[e].b};
    }
    ShadingMaps maps() const { return {texture.data(), bump.data(), environment.data(), lightSphere.data()}; }
};

struct Result {
    std::vector<uint32_t> frame, depth;
};

// The frame's faces drawn into cleared buffers; with `deferredClear` the buffers start as garbage and
// the clear is left pending for the pass, as the frame leaves it to the strips.
Result shade(const RandomScene& scene, int mode, bool culling, WorkerPool& pool, bool plain,
             bool deferredClear = false) {
    WorkBuffers buffers;
    EXPECT_TRUE(allocateWorkBuffers(buffers, scene.w, scene.h));
    const uint32_t n = uint32_t(scene.w * scene.h);
    const bool floatDepth = mode == 10 || mode >= 13;
    const uint32_t far = floatDepth ? std::bit_cast<uint32_t>(60000.1015625f) : 0x13880000u;
    if (deferredClear) {
        fillBuffer(buffers.frame.data(), n, 0xDEADBEEFu);
        fillBuffer(buffers.depth.data(), n, 0x80000000u);
        buffers.pendingClear = {true, 0, far};
    } else {
        fillBuffer(buffers.frame.data(), n, mode == 21 ? 0xFFFFFFFFu : 0u);
        // The weighted-transparency mode keeps four depths a pixel.
        fillBuffer(buffers.depth.data(), mode == 19 ? 4 * n : n, far);
    }
    if (mode == 21) {
        RandomState rng;
        EXPECT_TRUE(buildFurLayers(buffers.furLayers, rng, pool));
    }

    ShadingInputs in;
    in.mesh = &scene.mesh;
    in.buffers = &buffers;
    in.width = scene.w;
    in.height = scene.h;
    in.drawMode = mode;
    in.culling = culling;
    in.maps = scene.maps();
    in.pool = &pool;
    static const LightState lights;  // the spot light of mode 0
    in.lights = &lights;
    ShadingScratch scratch;
    in.scratch = &scratch;
    if (plain)
        runShadingPassPlain(in);
    else
        runShadingPass(in);
    EXPECT_FALSE(buffers.pendingClear.pending);
    return {std::vector<uint32_t>(buffers.frame.data(), buffers.frame.data() + n),
            std::vector<uint32_t>(buffers.depth.data(), buffers.depth.data() + n)};
}

// One test per mode, so that the modes run side by side.
class StripPassMode : public ::testing::TestWithParam<int> {};

TEST_P(StripPassMode, SameFrameAndDepthAsTheBandWorkersForEveryPool) {
    const int mode = GetParam();
    WorkerPool one(1), two(2), fifteen(15);
    // Odd sizes: the last strip is short, and the lower band of the plain path owns the odd row.
    // The last scene is a fine mesh: faces of a pixel or two, most of them one or two rows high.
    const RandomScene scenes[] = {RandomScene(1, 212, 157, 300, 2500), RandomScene(2, 97, 203, 40, 120),
                                  RandomScene(3, 640, 37, 2000, 20000), RandomScene(4, 150, 90, 3000, 20000, 1.5f)};
    for (const RandomScene& scene : scenes) {
        for (bool culling : {false, true}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + (culling ? " culling " : " ") + std::to_string(scene.w));
            const Result reference = shade(scene, mode, culling, one, true);
            bool drawn = false;
            for (uint32_t p : reference.frame) drawn |= p != 0 && p != 0xFFFFFFFFu;
            EXPECT_TRUE(drawn);
            for (WorkerPool* pool : {&one, &two, &fifteen}) {
                for (bool deferredClear : {false, true}) {
                    // The frame leaves its clear only to the strip modes.
                    if (deferredClear && !stripPathClears(mode, false)) continue;
                    const Result fast = shade(scene, mode, culling, *pool, false, deferredClear);
                    EXPECT_TRUE(fast.frame == reference.frame) << deferredClear;
                    EXPECT_TRUE(fast.depth == reference.depth) << deferredClear;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, StripPassMode, ::testing::Range(0, 15));

// The transparency modes strip by strip, and the fur's quadrant workers, against the plain layout:
// every surface is shaded without a depth test, so the scenes are smaller.
TEST(StripPass, TransparencyAndFurSameForEveryPool) {
    WorkerPool one(1), two(2), fifteen(15);
    const RandomScene scenes[] = {RandomScene(1, 212, 157, 300, 1200), RandomScene(2, 97, 203, 40, 120),
                                  RandomScene(4, 150, 90, 2000, 6000, 1.5f)};
    for (const RandomScene& scene : scenes) {
        for (int mode : {19, 20, 21}) {
            for (bool culling : {false, true}) {
                if (culling && mode == 20) continue;  // depth peeling culls nothing
                SCOPED_TRACE("mode " + std::to_string(mode) + (culling ? " culling " : " ") + std::to_string(scene.w));
                const Result reference = shade(scene, mode, culling, one, true);
                bool drawn = false;
                for (uint32_t p : reference.frame) drawn |= p != 0 && p != 0xFFFFFFFFu;
                EXPECT_TRUE(drawn);
                for (WorkerPool* pool : {&one, &two, &fifteen}) {
                    const Result fast = shade(scene, mode, culling, *pool, false);
                    EXPECT_TRUE(fast.frame == reference.frame);
                    EXPECT_TRUE(fast.depth == reference.depth);
                }
            }
        }
    }
}

// The glass modes' depth pre-pass strip by strip against one walk of depth-only triangles over the
// whole face list. Faces of +0 and -0 depth tie, and only face order says which bits stay.
TEST(StripPass, DepthPrePassInStripsEqualsTheWalkOverAllFaces) {
    WorkerPool one(1), two(2), fifteen(15);
    struct Case {
        uint32_t seed;
        int w, h;
        uint32_t vertices, faces;
        float spread;
    };
    for (const Case& c : {Case{11, 212, 157, 300, 2500, 12.0f}, Case{12, 97, 203, 40, 120, 12.0f},
                          Case{13, 150, 90, 3000, 20000, 1.5f}}) {
        RandomScene scene(c.seed, c.w, c.h, c.vertices, c.faces, c.spread);
        SCOPED_TRACE(c.seed);
        for (uint32_t v = 0; v < scene.mesh.vertexCount; v += 5)
            if (scene.mesh.viewVertices[v].z == 0.0f) scene.mesh.viewVertices[v].z = -0.0f;
        const uint32_t n = uint32_t(scene.w * scene.h);
        const uint32_t far = std::bit_cast<uint32_t>(60000.1015625f);
        WorkBuffers buffers;
        ASSERT_TRUE(allocateWorkBuffers(buffers, scene.w, scene.h));
        fillBuffer(buffers.depth.data(), n, far);
        const RasterTarget target{nullptr, buffers.depth.data(), scene.w, scene.h};
        for (uint32_t f = 0; f < scene.mesh.faceCount; ++f) {
            const Face& face = scene.mesh.faces[f];
            const uint32_t vertices = scene.mesh.vertexCount;
            if (face.a >= vertices || face.b >= vertices || face.c >= vertices) continue;
            auto corner = [&](uint32_t v) {
                const Float3& p = scene.mesh.viewVertices[v];
                return FloatCorner{packScreenCorner(p), p.z};
            };
            drawDepthOnlyTriangle(target, corner(face.a), corner(face.b), corner(face.c));
        }
        const std::vector<uint32_t> reference(buffers.depth.data(), buffers.depth.data() + n);
        for (WorkerPool* pool : {&one, &two, &fifteen}) {
            ShadingInputs in;
            in.mesh = &scene.mesh;
            in.buffers = &buffers;
            in.width = scene.w;
            in.height = scene.h;
            in.pool = pool;
            ShadingScratch scratch;
            ASSERT_TRUE(cacheScreenCorners(in, scratch));
            ASSERT_TRUE(binFacesToStrips(in, scratch, nullptr));
            fillBuffer(buffers.depth.data(), n, far);
            depthPrePassStrips(in, scratch);
            EXPECT_TRUE(std::equal(reference.begin(), reference.end(), buffers.depth.data())) << pool->threadCount();
        }
    }
}

// A frame drawn with the scratch blocks of an earlier, larger frame is the same as with fresh ones.
TEST(StripPass, ScratchKeptFromALargerMeshGivesTheSameImage) {
    WorkerPool pool(4);
    const RandomScene large(5, 160, 120, 3000, 30000), small(6, 160, 120, 50, 200);
    WorkBuffers buffers;
    ASSERT_TRUE(allocateWorkBuffers(buffers, 160, 120));
    ShadingScratch kept;
    for (const RandomScene* scene : {&large, &small}) {
        fillBuffer(buffers.frame.data(), 160 * 120, 0);
        fillBuffer(buffers.depth.data(), 160 * 120, 0x13880000u);
        ShadingInputs in;
        in.mesh = &scene->mesh;
        in.buffers = &buffers;
        in.width = 160;
        in.height = 120;
        in.drawMode = 2;
        in.maps = scene->maps();
        in.pool = &pool;
        in.scratch = &kept;
        runShadingPass(in);
    }
    const Result fresh = shade(small, 2, false, pool, true);
    EXPECT_TRUE(std::equal(fresh.frame.begin(), fresh.frame.end(), buffers.frame.data()));
    EXPECT_TRUE(std::equal(fresh.depth.begin(), fresh.depth.end(), buffers.depth.data()));
}

// A pending clear is done even where the strips draw nothing: here the strip modes' images are missing.
TEST(StripPass, PendingClearIsDoneWhenNothingIsDrawn) {
    WorkerPool pool(2);
    RandomScene scene(8, 64, 40, 100, 400);
    WorkBuffers buffers;
    ASSERT_TRUE(allocateWorkBuffers(buffers, 64, 40));
    ShadingScratch scratch;
    for (int mode : {2, 5}) {
        fillBuffer(buffers.frame.data(), 64 * 40, 0x12345678u);
        fillBuffer(buffers.depth.data(), 64 * 40, 7u);
        buffers.pendingClear = {true, 0, 0x13880000u};
        ShadingInputs in;
        in.mesh = &scene.mesh;
        in.buffers = &buffers;
        in.width = 64;
        in.height = 40;
        in.drawMode = mode;
        in.pool = &pool;
        in.scratch = &scratch;  // no maps at all
        runShadingPass(in);
        EXPECT_FALSE(buffers.pendingClear.pending);
        for (int i = 0; i < 64 * 40; ++i) {
            ASSERT_EQ(buffers.frame[i], 0u) << mode;
            ASSERT_EQ(buffers.depth[i], 0x13880000u) << mode;
        }
    }
}

// Whole frames: the frame that leaves its clear to the strips equals the one that clears first, in
// the strip modes and in others (which clear first either way), with and without motion blur.
TEST(StripPass, FrameWithClearInTheStripsEqualsTheFrameThatClearsFirst) {
    const RandomScene scene(10, 120, 80, 400, 3000);
    WorkerPool pool(3);
    for (int mode : {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 13, 15}) {
        for (int blur : {0, 1}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " blur " + std::to_string(blur));
            std::vector<uint32_t> frames[2], depths[2];
            for (int clears = 0; clears < 2; ++clears) {
                Mesh mesh = test::makeMesh(std::vector<Float3>(scene.mesh.vertexCount, Float3{0, 0, 0}),
                                           std::vector<Face>(scene.mesh.faces.data(),
                                                             scene.mesh.faces.data() + scene.mesh.faceCount));
                SilentReporter reporter;
                ASSERT_TRUE(allocateMeshArrays(mesh, AllocMode::SideOnly, reporter));
                for (uint32_t i = 0; i < mesh.vertexCount; ++i) {
                    // Model space around the origin: the frame rotates, zooms and centres it.
                    const Float3 p = scene.mesh.viewVertices[i];
                    mesh.vertices[i] = {(p.x - 60.0f) / 80.0f, (p.y - 40.0f) / 80.0f, p.z / 200000.0f};
                    mesh.vertexNormals[i] = scene.mesh.viewVertexNormals[i];
                    mesh.texCoords[i] = scene.mesh.texCoords[i];
                }
                for (uint32_t f = 0; f < mesh.faceCount; ++f) mesh.faceNormals[f] = scene.mesh.viewFaceNormals[f];
                WorkBuffers buffers;
                ASSERT_TRUE(allocateWorkBuffers(buffers, 120, 80));
                // The same earlier image under both, for the fade of motion blur.
                std::mt19937 rng(3);
                for (int i = 0; i < 120 * 80; ++i) buffers.frame[i] = rng() & 0x00FFFFFF;
                Geometry geometry;
                geometry.renderWidth = 120;
                geometry.renderHeight = 80;
                geometry.screenCentre[0] = 60;
                geometry.screenCentre[1] = 40;
                ViewState view;
                view.zoom = 40.0f;
                view.angleX = 20;
                view.angleY = 70;
                ButtonTable buttons = makeButtonTable();
                setButtonState(buttons, kDrawModel, uint8_t(mode));
                setButtonState(buttons, kMotionBlur, uint8_t(blur));
                LightState lights;
                RandomState random;
                FrameContext ctx{mesh, buffers, geometry, view, buttons, lights, random, pool,
                                 makeShadingPass(scene.maps())};
                ctx.shadingPassClears = clears == 1;
                ctx.texture = scene.texture.data();
                renderFrame(ctx);
                EXPECT_FALSE(buffers.pendingClear.pending);
                frames[clears].assign(buffers.frame.data(), buffers.frame.data() + 120 * 80);
                depths[clears].assign(buffers.depth.data(), buffers.depth.data() + 120 * 80);
            }
            EXPECT_TRUE(frames[0] == frames[1]);
            EXPECT_TRUE(depths[0] == depths[1]);
        }
    }
}

// The cache's corners are packScreenCorner, integerCornerDepth and the map texel of the band workers,
// for ordinary, halfway, saturating, wrapping and non-finite coordinates.
TEST(VertexCache, CornersEqualTheBandWorkersCorners) {
    std::mt19937 rng(12);
    std::uniform_real_distribution<float> screen(-40000.0f, 40000.0f), unit(-1.2f, 1.2f);
    const float specials[] = {0.5f, -0.5f, 1.5f, 2.5f, -2.5f, 32766.5f, 32767.0f, 32767.5f, -32768.0f, -32768.5f,
                              -32767.5f, 4194303.5f, 4194304.0f, 4194305.0f, 8388607.5f, 70000.4f, -70000.6f,
                              2147483520.0f, 2147483648.0f, -2147483648.0f, -2147483904.0f, 1e30f, -1e30f,
                              std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(), -0.0f, 1e-40f};
    const uint32_t count = 100000;
    std::vector<Float3> points(count), normals(count);
    for (uint32_t i = 0; i < count; ++i) {
        auto pick = [&](float ordinary) {
            const uint32_t k = rng() % 8;
            if (k == 0) return specials[rng() % std::size(specials)];
            return k == 1 ? std::bit_cast<float>(uint32_t(rng())) : ordinary;
        };
        points[i] = {pick(screen(rng)), pick(screen(rng)), pick(screen(rng) * 4.0f)};
        normals[i] = {pick(unit(rng)), pick(unit(rng)), unit(rng)};
    }
    const std::vector<uint32_t> map = test::randomMap(rng);
    VertexCache cache;
    WorkerPool pool(2);
    ASSERT_TRUE(buildVertexCache(cache, points.data(), normals.data(), nullptr, count,
                                 VertexAttribute::LightSphereTexel, map.data(), &pool));
    for (uint32_t i = 0; i < count; ++i) {
        const CachedVertex& c = cache.vertices[i];
        ASSERT_EQ(c.position, packScreenCorner(points[i])) << points[i].x << " " << points[i].y;
        ASSERT_EQ(c.depth, integerCornerDepth(points[i].z)) << points[i].z;
        ASSERT_EQ(c.attribute, mapTexel(map.data(), normalMapCoordinates(normals[i]))) << normals[i].x;
    }
}

TEST(VertexCache, DoubleMapCoordinatesEqualExtendedOnes) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(-1.1f, 1.1f);
    std::vector<float> values = {0.0f, -0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 1.5f, 1e-30f, -1e-30f, 3e38f, -3e38f,
                                 std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min(),
                                 8421504.0f, -8421505.0f, 8421506.5f};
    for (int i = 0; i < 200000; ++i) values.push_back(unit(rng));
    for (int i = 0; i < 200000; ++i) values.push_back(std::bit_cast<float>(uint32_t(rng())));
    // Halves: 255 n + 255 = k + 1/2 exactly, where rounding goes to the even neighbour.
    for (int k = -600; k < 600; ++k) values.push_back((float(k) + 0.5f - 255.0f) / 255.0f);
    for (size_t i = 0; i < values.size(); ++i) {
        const Float3 n{values[i], values[(i * 7 + 3) % values.size()], 0};
        const MapCoordinates a = normalMapCoordinates(n), b = normalMapCoordinatesFast(n);
        ASSERT_EQ(a.column, b.column) << n.x;
        ASSERT_EQ(a.row, b.row) << n.y;
    }
    const std::vector<uint32_t> map = test::randomMap(rng);
    for (int i = 0; i < 20000; ++i) {
        const Float3 na{unit(rng), unit(rng), unit(rng)}, nb{unit(rng), unit(rng), unit(rng)};
        const Float3 nc{unit(rng), unit(rng), unit(rng)};
        ASSERT_EQ(flatFaceColour(map.data(), na, nb, nc), flatFaceColourFast(map.data(), na, nb, nc));
    }
}

// The multiply that finds a row's or column's tile is the division, for every pixel index up to 2^16
// and tile sides from one pixel to 2^16.
TEST(FaceBins, TileOfEqualsTheDivision) {
    std::vector<int32_t> sides;
    for (int32_t d = 1; d <= 300; ++d) sides.push_back(d);
    for (int32_t d : {511, 512, 1000, 4096, 65535, 65536, 65537, 1 << 20}) sides.push_back(d);
    for (int32_t d : sides) {
        const TileDivisor divisor = makeTileDivisor(d);
        int32_t wrong = -1;
        for (int32_t n = 0; n <= 70000 && wrong < 0; ++n)
            if (tileOf(n, divisor) != n / d) wrong = n;
        ASSERT_EQ(wrong, -1) << "first wrong quotient for side " << d;
    }
}

// Every tile lists exactly the drawable faces whose rows (and, with columns, widened corner columns)
// meet it, in face order: checked against a plain scan over all faces for each tile.
TEST(FaceBins, TilesListTheFacesThatMeetThemInFaceOrder) {
    const RandomScene scene(9, 300, 211, 500, 6000);
    WorkerPool pool(3);
    VertexCache cache;
    ASSERT_TRUE(buildVertexCache(cache, scene.mesh.viewVertices.data(), scene.mesh.viewVertexNormals.data(),
                                 scene.mesh.texCoords.data(), scene.mesh.vertexCount, VertexAttribute::None, nullptr,
                                 &pool));
    struct GridCase {
        int32_t tileHeight, tileWidth, margin;
        bool culling;
    };
    for (const GridCase& g : {GridCase{16, 300, 0, false}, GridCase{7, 300, 0, true}, GridCase{50, 64, 2, false},
                              GridCase{1, 1, 0, true}}) {
        SCOPED_TRACE(std::to_string(g.tileHeight) + "x" + std::to_string(g.tileWidth));
        const TileGrid grid = makeTileGrid(300, 211, g.tileHeight, g.tileWidth, g.margin);
        BinInputs in;
        in.faces = scene.mesh.faces.data();
        in.faceCount = scene.mesh.faceCount;
        in.vertices = cache.vertices.data();
        in.vertexCount = cache.count;
        in.faceNormals = g.culling ? scene.mesh.viewFaceNormals.data() : nullptr;
        FaceBins bins;
        ASSERT_TRUE(binFaces(bins, grid, in, &pool));
        for (uint32_t t = 0; t < tileCount(grid); ++t) {
            const ClipWindow w = tileWindow(grid, t);
            std::vector<uint32_t> expected;
            for (uint32_t f = 0; f < scene.mesh.faceCount; ++f) {
                const Face& face = scene.mesh.faces[f];
                if (face.a >= cache.count || face.b >= cache.count || face.c >= cache.count) continue;
                if (g.culling && !std::signbit(scene.mesh.viewFaceNormals[f].z)) continue;
                int32_t top = INT32_MAX, bottom = INT32_MIN, left = INT32_MAX, right = INT32_MIN;
                for (uint32_t v : {face.a, face.b, face.c}) {
                    const uint32_t p = cache.vertices[v].position;
                    top = std::min(top, cornerY(p));
                    bottom = std::max(bottom, cornerY(p));
                    left = std::min(left, cornerX(p) - g.margin);
                    right = std::max(right, cornerX(p) + g.margin);
                }
                const bool rows = top < w.rowEnd && bottom > w.rowStart && top < bottom;
                const bool columns = grid.columns == 1 || (left < w.colEnd && right >= w.colStart);
                if (rows && columns) expected.push_back(f);
            }
            const std::vector<uint32_t> listed(tileFacesBegin(bins, t), tileFacesEnd(bins, t));
            ASSERT_EQ(listed, expected) << "tile " << t;
        }
    }
}

}  // namespace
}  // namespace vx
