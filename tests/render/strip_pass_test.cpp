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
#include "raster/triangle_walk.h"
#include "render/band.h"
#include "render/face_bins.h"
#include "render/shading_pass.h"
#include "render/strip_pass.h"
#include "render/vertex_cache.h"
#include "support/support.h"

namespace vx {
namespace {

std::vector<uint32_t> randomMap(std::mt19937& rng) {
    std::vector<uint32_t> m(512 * 512);
    for (uint32_t& t : m) t = rng();
    return m;
}

// A random mesh placed directly on a W x H screen: corners in and around the image and some far out,
// depths that tie (so that face order decides) and some that wrap in 16 bits, normals of about unit
// length, texture coordinates that now and then reach 512, faces with corners past the vertices.
struct RandomScene {
    int w, h;
    Mesh mesh;
    std::vector<uint32_t> texture, environment, lightSphere;

    RandomScene(uint32_t seed, int width, int height, uint32_t vertices, uint32_t faces) : w(width), h(height) {
        std::mt19937 rng(seed);
        texture = randomMap(rng);
        environment = randomMap(rng);
        lightSphere = randomMap(rng);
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
                x = p.x + unit(rng) * 12.0f;
                y = p.y + unit(rng) * 12.0f;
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
    ShadingMaps maps() const { return {texture.data(), nullptr, environment.data(), lightSphere.data()}; }
};

struct Result {
    std::vector<uint32_t> frame, depth;
};

Result shade(const RandomScene& scene, int mode, bool culling, WorkerPool& pool, bool plain) {
    WorkBuffers buffers;
    EXPECT_TRUE(allocateWorkBuffers(buffers, scene.w, scene.h));
    const uint32_t n = uint32_t(scene.w * scene.h);
    const bool floatDepth = mode == 10 || mode >= 13;
    fillBuffer(buffers.frame.data(), n, 0);
    fillBuffer(buffers.depth.data(), n, floatDepth ? std::bit_cast<uint32_t>(60000.1015625f) : 0x13880000u);
    ShadingInputs in;
    in.mesh = &scene.mesh;
    in.buffers = &buffers;
    in.width = scene.w;
    in.height = scene.h;
    in.drawMode = mode;
    in.culling = culling;
    in.maps = scene.maps();
    in.pool = &pool;
    ShadingScratch scratch;
    in.scratch = &scratch;
    if (plain)
        runShadingPassPlain(in);
    else
        runShadingPass(in);
    return {std::vector<uint32_t>(buffers.frame.data(), buffers.frame.data() + n),
            std::vector<uint32_t>(buffers.depth.data(), buffers.depth.data() + n)};
}

TEST(StripPass, SameFrameAndDepthAsTheBandWorkersForEveryModeAndPool) {
    WorkerPool one(1), two(2), fifteen(15);
    // Odd sizes: the last strip is short, and the lower band of the plain path owns the odd row.
    const RandomScene scenes[] = {RandomScene(1, 212, 157, 300, 2500), RandomScene(2, 97, 203, 40, 120),
                                  RandomScene(3, 640, 37, 2000, 20000)};
    for (const RandomScene& scene : scenes) {
        for (int mode : {1, 2, 3, 5, 10, 13, 14}) {
            for (bool culling : {false, true}) {
                SCOPED_TRACE("mode " + std::to_string(mode) + (culling ? " culling " : " ") + std::to_string(scene.w));
                const Result reference = shade(scene, mode, culling, one, true);
                bool drawn = false;
                for (uint32_t p : reference.frame) drawn |= p != 0;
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
    const std::vector<uint32_t> map = randomMap(rng);
    for (int i = 0; i < 20000; ++i) {
        const Float3 na{unit(rng), unit(rng), unit(rng)}, nb{unit(rng), unit(rng), unit(rng)};
        const Float3 nc{unit(rng), unit(rng), unit(rng)};
        ASSERT_EQ(flatFaceColour(map.data(), na, nb, nc), flatFaceColourFast(map.data(), na, nb, nc));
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
