// "Mark in vr": vertices that no view finds on the visible surface are inside vertices.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "meshops/derived_test_util.h"
#include "meshops/inside_vertices.h"
#include "meshops/nested_cubes.h"
#include "meshops/plain_mesh_ops.h"

namespace vx {
namespace {

using test::makeMesh;
using test::plainSeenVertices;

std::vector<ViewAngles> allMarkingViews() {
    std::vector<ViewAngles> views;
    for (unsigned k = 0; k < 4; ++k) {
        std::vector<ViewAngles> w = markingViews(k);
        views.insert(views.end(), w.begin(), w.end());
    }
    return views;
}

// A closed grid sphere of radius r around c, so vertices lie on a surface that the views see.
void appendSphere(std::vector<Float3>& v, std::vector<Face>& f, Float3 c, float r, uint32_t rings, uint32_t segments) {
    const uint32_t base = uint32_t(v.size());
    for (uint32_t i = 0; i <= rings; ++i)
        for (uint32_t j = 0; j < segments; ++j) {
            const float th = 3.14159265f * float(i) / float(rings), ph = 6.2831853f * float(j) / float(segments);
            v.push_back({c.x + r * std::sin(th) * std::cos(ph), c.y + r * std::sin(th) * std::sin(ph), c.z + r * std::cos(th)});
        }
    for (uint32_t i = 0; i < rings; ++i)
        for (uint32_t j = 0; j < segments; ++j) {
            const uint32_t a = base + i * segments + j, b = base + i * segments + (j + 1) % segments;
            f.push_back({a, a + segments, b + segments});
            f.push_back({a, b + segments, b});
        }
}

TEST(InsideVertices, MarkingViewsAreFivebySeventeenBySeventeen) {
    EXPECT_EQ(markingViews(0).size(), 1445u);
    EXPECT_EQ(markingViews(1).front(), (ViewAngles{64, 0, 0}));
    EXPECT_EQ(markingViews(3).back(), (ViewAngles{256, 256, 256}));
    EXPECT_EQ(insideVertexMarkBytes(8), 19u);
}

TEST(InsideVertices, ASmallCubeInsideALargeOneHasEightInsideVertices) {
    std::vector<Float3> v;
    std::vector<Face> f;
    test::nestedCubes(v, f, 0.3f, 0.1f);  // small on screen: the views draw few pixels
    Mesh m = makeMesh(v, f);
    WorkerPool pool(4);
    test::RecordingReporter reporter;
    InsideVertexMarks marks = markInsideVertices(m, pool, reporter);
    ASSERT_TRUE(marks.ok);
    EXPECT_EQ(marks.insideCount, 8u);
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(vertexMarked(marks.marks.data(), i), i < 8) << i;
    EXPECT_GE(marks.marks.bytes(), insideVertexMarkBytes(16));
    ASSERT_FALSE(reporter.shown.empty());
    EXPECT_EQ(reporter.shown.front(), "Mark inside vertices ..");
    EXPECT_EQ(reporter.cleared, 1);
}

// The rotated corners of the unit box land far outside the buffer, at negative rows too, and a
// position just past the right end of a row must not read the start of the next one.
TEST(InsideVertices, PixelsOutsideTheBufferNeverMakeAVertexSeen) {
    std::vector<float> depth(kViewPixels, 6000.1f);
    depth[size_t(11) * 1000 + 0] = 700.0f;  // start of row 11, right after the end of row 10
    depth[0] = 650.0f;                        // the first pixel of the buffer
    depth[size_t(999) * 1000 + 999] = 640.0f;  // the last one
    struct Case {
        const char* name;
        int32_t column, row;
        float z;
        bool seen;
    } cases[] = {
        {"past the row end", 1001, 10, 700.0f, false},
        {"one past the row end touches the next row only through wrapping", 1000, 10, 700.0f, false},
        {"the neighbour inside", 1, 11, 700.0f, true},
        {"at column -1 next to an inside pixel", -1, 11, 700.0f, true},
        {"above the first row", 0, -2, 650.0f, false},
        {"at row -1 next to row 0", 0, -1, 650.0f, true},
        {"hundreds of pixels out", -349, -349, 650.0f, false},
        {"below the last row", 999, 1001, 640.0f, false},
        {"at the last pixel", 999, 999, 640.0f, true},
        {"depth outside the tolerance", 1, 11, 700.001f, false},
    };
    for (const Case& c : cases) EXPECT_EQ(vertexOnSurface(depth.data(), c.column, c.row, c.z), c.seen) << c.name;
}

TEST(InsideVertices, PoolMarkingGivesThePlainBitsForAnyThreadCount) {
    std::mt19937 rng(4512);
    const std::vector<ViewAngles> views = allMarkingViews();
    SilentReporter reporter;
    for (int round = 0; round < 4; ++round) {
        std::vector<Float3> v;
        std::vector<Face> f;
        std::uniform_real_distribution<float> c(-0.6f, 0.6f), r(0.1f, 0.5f);
        for (int s = 0; s < 3; ++s) appendSphere(v, f, {c(rng), c(rng), c(rng)}, r(rng), 6 + rng() % 6, 8 + rng() % 8);
        for (int k = 0; k < 20; ++k) v.push_back({c(rng), c(rng), c(rng)});  // loose vertices
        Mesh m = makeMesh(v, f);
        // Enough views that most vertices are seen early: the later views draw only the faces near
        // the vertices still unseen.
        std::vector<ViewAngles> some;
        for (int k = 0; k < 40; ++k) some.push_back(views[rng() % views.size()]);
        some.push_back(some.back());
        const std::vector<uint8_t> plain = plainSeenVertices(m, some);
        for (unsigned threads : {1u, 2u, 4u}) {
            WorkerPool pool(threads);
            std::vector<uint8_t> bits(insideVertexMarkBytes(m.vertexCount), 0);
            ASSERT_TRUE(markSeenVertices(m.vertices.data(), m.vertexCount, m.faces.data(), m.faceCount, some,
                                         bits.data(), pool, reporter));
            EXPECT_EQ(bits, plain) << "round " << round << ", " << threads << " threads";
        }
    }
}

TEST(InsideVertices, CountsTheClearBitsOfTheVerticesOnly) {
    const uint8_t bits[3] = {0xF0, 0x01, 0x00};  // vertices 4..8 seen
    EXPECT_EQ(countClearBits(bits, 10), 5u);
    EXPECT_EQ(countClearBits(bits, 0), 0u);
}

}  // namespace
}  // namespace vx
