// "Rm ins fac" and "Crop front": faces that no view of the passes sees are dropped.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "meshops/derived_test_util.h"
#include "meshops/inside_faces.h"
#include "meshops/nested_cubes.h"
#include "meshops/plain_mesh_ops.h"

namespace vx {
namespace {

using test::facesOf;
using test::makeMesh;
using test::plainVisibleFaces;

std::vector<ViewAngles> allViews() {
    std::vector<ViewAngles> views = cropFrontViews();
    for (unsigned k = 0; k < 4; ++k) {
        std::vector<ViewAngles> pass = insideFaceViews(k);
        views.insert(views.end(), pass.begin(), pass.end());
    }
    return views;
}

// Random triangles in and around the unit box: mostly small ones, some long slivers and huge ones.
Mesh randomSoup(std::mt19937& rng, uint32_t faces) {
    std::uniform_real_distribution<float> centre(-1.2f, 1.2f), unit(-1.0f, 1.0f);
    const float sizes[4] = {0.004f, 0.03f, 0.2f, 3.0f};
    std::vector<Float3> v;
    std::vector<Face> f;
    for (uint32_t i = 0; i < faces; ++i) {
        const Float3 c{centre(rng), centre(rng), centre(rng)};
        const float s = sizes[rng() % 4];
        const uint32_t b = uint32_t(v.size());
        for (int k = 0; k < 3; ++k) v.push_back({c.x + s * unit(rng), c.y + s * unit(rng), c.z + s * unit(rng)});
        f.push_back({b, b + 1, b + 2});
        if (rng() % 4 == 0) f.push_back({b, b + 2, uint32_t(rng() % v.size())});  // shared corners
    }
    return makeMesh(v, f);
}

TEST(InsideFaces, ViewListsHaveTheirSizes) {
    EXPECT_EQ(insideFaceViews(0).size(), 243u);
    EXPECT_EQ(insideFaceViews(3).front(), (ViewAngles{192, 0, 0}));
    EXPECT_EQ(insideFaceViews(3).back(), (ViewAngles{256, 256, 256}));
    EXPECT_EQ(cropFrontViews().size(), 27u);
    EXPECT_EQ(cropFrontViews().front(), (ViewAngles{-17, -17, -17}));
    EXPECT_EQ(cropFrontViews().back(), (ViewAngles{15, 15, 15}));
}

TEST(InsideFaces, ACubeInsideACubeLosesTheInnerCube) {
    std::vector<Float3> v;
    std::vector<Face> f;
    test::nestedCubes(v, f, 0.3f, 0.1f);  // small on screen: the views draw few pixels
    Mesh m = makeMesh(v, f);
    WorkerPool pool(4);
    SilentReporter reporter;
    ASSERT_TRUE(removeInsideFaces(m, pool, reporter));
    ASSERT_EQ(m.faceCount, 12u);
    const test::FaceList outer = facesOf(makeMesh(v, std::vector<Face>(f.begin(), f.begin() + 12)));
    EXPECT_EQ(facesOf(m), outer);
    EXPECT_GE(m.faces.bytes(), faceBlockBytes(12));  // the standard slack
}

// A face two pixels wide has spans of at most three pixels in every view: it wins pixels only in span
// remainders, yet it is plainly visible and stays. One that covers no pixel at all goes.
TEST(InsideFaces, AFaceCountsByAnyPixelItWins) {
    struct Case {
        const char* name;
        float size;
        uint32_t kept;
    } cases[] = {{"two pixels wide", 0.0041f, 1}, {"below a pixel", 0.00001f, 0}};
    WorkerPool pool(2);
    SilentReporter reporter;
    for (const Case& c : cases) {
        Mesh m = makeMesh({{0, 0, 0}, {c.size, 0, 0}, {0, c.size, 0}}, {{0, 1, 2}});
        ASSERT_TRUE(removeInsideFaces(m, pool, reporter)) << c.name;
        EXPECT_EQ(m.faceCount, c.kept) << c.name;
    }
}

TEST(InsideFaces, PoolPassesGiveThePlainFlagsForAnyThreadCount) {
    std::mt19937 rng(1207);
    const std::vector<ViewAngles> views = allViews();
    SilentReporter reporter;
    for (int round = 0; round < 5; ++round) {
        Mesh m = randomSoup(rng, 20 + rng() % 200);
        std::vector<ViewAngles> some;
        for (int k = 0; k < 10; ++k) some.push_back(views[rng() % views.size()]);
        some.push_back(some.front());  // a repeated view
        const std::vector<uint8_t> plain = plainVisibleFaces(m, m.vertices.data(), some);
        for (unsigned threads : {1u, 3u, 4u}) {
            WorkerPool pool(threads);
            std::vector<uint8_t> flags(m.faceCount, 0);
            ASSERT_TRUE(markVisibleFaces(m.vertices.data(), m.vertexCount, m.faces.data(), m.faceCount, some,
                                         flags.data(), pool, reporter));
            EXPECT_EQ(flags, plain) << "round " << round << ", " << threads << " threads";
        }
    }
}

TEST(InsideFaces, AFaceNamingAMissingVertexChangesNothing) {
    Mesh m = makeMesh({{0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}}, {{0, 1, 2}, {0, 1, 7}});
    WorkerPool pool(2);
    SilentReporter reporter;
    EXPECT_FALSE(removeInsideFaces(m, pool, reporter));
    EXPECT_EQ(m.faceCount, 2u);
}

// A large square in front hides a small one behind it from every view near the current one.
TEST(CropFront, KeepsWhatTheViewsAroundTheCurrentOneSee) {
    Mesh m = makeMesh({}, {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}});
    const Float3 points[8] = {{-1.2f, -1.2f, -0.3f}, {1.2f, -1.2f, -0.3f}, {1.2f, 1.2f, -0.3f}, {-1.2f, 1.2f, -0.3f},
                              {-0.3f, -0.3f, 0.3f},  {0.3f, -0.3f, 0.3f},  {0.3f, 0.3f, 0.3f},  {-0.3f, 0.3f, 0.3f}};
    m.vertexCount = 8;
    m.vertices = Block<Float3>::allocate(vertexBlockBytes(8));
    m.viewVertices = Block<Float3>::allocate(vertexSideBlockBytes(8));
    for (int i = 0; i < 8; ++i) m.viewVertices[i] = m.vertices[i] = points[i];
    WorkerPool pool(3);
    test::RecordingReporter reporter;
    ASSERT_TRUE(cropFront(m, pool, reporter));
    EXPECT_EQ(facesOf(m), (test::FaceList{{0, 1, 2}, {0, 2, 3}}));
    ASSERT_FALSE(reporter.shown.empty());
    EXPECT_EQ(reporter.shown.front(), "Remove inside faces ..");
    EXPECT_EQ(reporter.cleared, 1);

    // Seen from behind (the back square nearer), both stay.
    Mesh back = makeMesh({}, {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}});
    back.vertexCount = 8;
    back.viewVertices = Block<Float3>::allocate(vertexSideBlockBytes(8));
    for (int i = 0; i < 8; ++i) back.viewVertices[i] = {points[i].x, points[i].y, -points[i].z};
    ASSERT_TRUE(cropFront(back, pool, reporter));
    EXPECT_EQ(back.faceCount, 4u);
}

}  // namespace
}  // namespace vx
