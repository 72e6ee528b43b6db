// The ray-cast shadow frame (DrawMode 100): lighting, occluders through the hierarchy against the
// plain search, culling, thread counts.
#include "render/ray_shadows.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "base/fill.h"
#include "render/frame.h"
#include "support/support.h"

namespace vx::test {
namespace {

// A mesh given directly in screen space: view positions, view normals and, for culling, the z of
// each view face normal.
struct ShadowScene {
    int width, height;
    Mesh mesh;
    WorkBuffers buffers;
    LightState lights;

    ShadowScene(int w, int h) : width(w), height(h) { EXPECT_TRUE(allocateWorkBuffers(buffers, w, h)); }

    void set(const std::vector<Float3>& screen, const std::vector<Float3>& normals, const std::vector<Face>& faces,
             const std::vector<float>& faceNormalZ) {
        mesh = makeMesh(screen, faces);
        SilentReporter silent;
        ASSERT_TRUE(allocateMeshArrays(mesh, AllocMode::SideOnly, silent));
        for (size_t i = 0; i < screen.size(); ++i) {
            mesh.viewVertices[i] = screen[i];
            mesh.viewVertexNormals[i] = normals[i];
        }
        for (size_t f = 0; f < faces.size(); ++f) mesh.viewFaceNormals[f] = {0, 0, faceNormalZ[f]};
    }

    ShadingInputs inputs(WorkerPool* pool, bool culling) {
        ShadingInputs in;
        in.mesh = &mesh;
        in.buffers = &buffers;
        in.width = width;
        in.height = height;
        in.drawMode = kRayShadowMode;
        in.rayShadows = true;
        in.culling = culling;
        in.lights = &lights;
        in.pool = pool;
        return in;
    }

    // The frame as the pass draws it (black, far depth, pre-pass, hierarchy: its own or `given`).
    std::vector<uint32_t> render(WorkerPool* pool, bool culling = false, const FaceBvh* given = nullptr) {
        const uint32_t pixels = uint32_t(width * height);
        fillBuffer(buffers.frame.data(), pixels, 0);
        fillBuffer(buffers.depth.data(), pixels, kFloatFarDepth);
        ShadingInputs in = inputs(pool, culling);
        in.occluders = given;
        runShadingPass(in);
        return {buffers.frame.data(), buffers.frame.data() + pixels};
    }

    // The same frame by the four quadrant workers searching every face (after render, whose pre-pass
    // depth it reuses: the shadow pass never writes depth).
    std::vector<uint32_t> renderPlain(bool culling = false) {
        const uint32_t pixels = uint32_t(width * height);
        fillBuffer(buffers.frame.data(), pixels, 0);
        const ShadingInputs in = inputs(nullptr, culling);
        const RasterTarget target{buffers.frame.data(), buffers.depth.data(), width, height};
        for (int q = 0; q < 4; ++q) drawRayShadowBand(in, bandWindow(kRayShadowMode, q, width, height), target);
        return {buffers.frame.data(), buffers.frame.data() + pixels};
    }

    float depthAt(int x, int y) const { return std::bit_cast<float>(buffers.depth[size_t(y) * size_t(width) + size_t(x)]); }
};

const Float3 kTowardViewer{0, 0, -1};

// A large triangle facing the viewer (and the lights, which lie in front at z = -215).
void addFloor(std::vector<Float3>& p, std::vector<Float3>& n, std::vector<Face>& f, std::vector<float>& fz, float z) {
    const uint32_t b = uint32_t(p.size());
    p.insert(p.end(), {{4, 4, z}, {156, 10, z}, {20, 116, z}});
    n.insert(n.end(), 3, kTowardViewer);
    f.push_back({b, b + 1, b + 2});
    fz.push_back(-1.0f);
}

TEST(RayShadows, AOneTriangleMeshIsLitByAllThreeLights) {
    ShadowScene s(160, 120);
    std::vector<Float3> p, n;
    std::vector<Face> f;
    std::vector<float> fz;
    addFloor(p, n, f, fz, 0.0f);
    s.set(p, n, f, fz);
    WorkerPool pool(3);
    const std::vector<uint32_t> image = s.render(&pool);
    const float normal[3] = {0, 0, -1};
    const Occluders none;
    int drawn = 0;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            if (s.depthAt(x, y) != 0.0f) continue;  // not covered
            const uint32_t want = rayShadowColour(s.lights, none, x, y, 0.0f, normal, 0);
            ASSERT_NE(want, 0u);
            ASSERT_EQ(image[size_t(y * s.width + x)], want) << x << "," << y;
            ++drawn;
        }
    EXPECT_GT(drawn, 5000);
}

// Two small triangles, each wholly inside one column half of the frame: both are drawn, lit as
// the colour formula says (the halves' windows leave out only the faces beside them).
TEST(RayShadows, TrianglesInEitherHalfAreBothDrawn) {
    ShadowScene s(160, 120);
    const std::vector<Float3> p = {{4, 10, 0}, {34, 14, 0}, {8, 110, 0}, {128, 12, 0}, {156, 20, 0}, {130, 112, 0}};
    s.set(p, std::vector<Float3>(6, kTowardViewer), {{0, 1, 2}, {3, 4, 5}}, {-1.0f, -1.0f});
    WorkerPool pool(3);
    const std::vector<uint32_t> image = s.render(&pool);
    const float normal[3] = {0, 0, -1};
    const Occluders none;
    int drawn[2] = {0, 0};
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            if (s.depthAt(x, y) != 0.0f) continue;
            ASSERT_EQ(image[size_t(y * s.width + x)], rayShadowColour(s.lights, none, x, y, 0.0f, normal, 0))
                << x << "," << y;
            ++drawn[x >= s.width / 2];
        }
    EXPECT_GT(drawn[0], 500);
    EXPECT_GT(drawn[1], 500);
}

// A triangle a light faces from behind: no light from it, whatever its specular term.
TEST(RayShadows, ALightBehindTheSurfaceAddsNothing) {
    LightState lights;
    const Occluders none;
    const float away[3] = {0, 0, 1}, toward[3] = {0, 0, -1};
    EXPECT_EQ(rayShadowColour(lights, none, 100, 100, 0.0f, away, 0), 0u);
    EXPECT_NE(rayShadowColour(lights, none, 100, 100, 0.0f, toward, 0), 0u);
    // Tilted so that only the first light (at 50, 50) lies in front of it.
    const float sideways[3] = {-0.9f, -0.9f, -0.1f};
    const uint32_t c = rayShadowColour(lights, none, 400, 400, 0.0f, sideways, 0);
    lights.positions[1] = lights.positions[2] = {400, 400, 5000, 0};  // behind every pixel: d < 0
    EXPECT_EQ(rayShadowColour(lights, none, 400, 400, 0.0f, sideways, 0), c);
}

// The light positions are screen coordinates (pixels, depth units): straight below the first light,
// at (50, 50), it shines head-on (d = 1), 215 pixels to the side of it at 45 degrees (d = 0.7071).
TEST(RayShadows, TheLightPositionsAreScreenCoordinates) {
    LightState lights;
    lights.positions[1] = lights.positions[2] = {400, 400, 5000, 0};  // behind every pixel: no light
    const Occluders none;
    const float toward[3] = {0, 0, -1};
    struct Case {
        int32_t x, y;
        uint32_t colour;  // blue | green << 8 | red << 16
    };
    // Head-on: min(d diffuse + d^4 specular, 255) = 255, 255, 49; at 45 degrees 99.1, 98.4, 32.4.
    for (const Case& c : {Case{50, 50, 0x0031FFFFu}, Case{265, 50, 0x00206263u}, Case{50, 265, 0x00206263u}})
        EXPECT_EQ(rayShadowColour(lights, none, c.x, c.y, 0.0f, toward, 0), c.colour) << c.x << "," << c.y;
}

// The floor and a small triangle floating between it and the lights; the occluder's normal faces
// away, so with culling on it is not drawn but still casts its shadow.
void floorAndOccluder(ShadowScene& s) {
    std::vector<Float3> p, n;
    std::vector<Face> f;
    std::vector<float> fz;
    addFloor(p, n, f, fz, 0.0f);
    p.insert(p.end(), {{60, 40, -60}, {80, 42, -60}, {66, 62, -60}});
    n.insert(n.end(), 3, kTowardViewer);
    f.push_back({3, 4, 5});
    fz.push_back(1.0f);
    s.set(p, n, f, fz);
}

TEST(RayShadows, AnOccluderCastsItsShadowAlsoWhenCulled) {
    ShadowScene lit(160, 120), shaded(160, 120);
    std::vector<Float3> p, n;
    std::vector<Face> f;
    std::vector<float> fz;
    addFloor(p, n, f, fz, 0.0f);
    lit.set(p, n, f, fz);
    floorAndOccluder(shaded);
    WorkerPool pool(2);
    const std::vector<uint32_t> open = lit.render(&pool, true);
    for (bool culling : {false, true}) {
        const std::vector<uint32_t> image = shaded.render(&pool, culling);
        EXPECT_EQ(image, shaded.renderPlain(culling));
        int darker = 0;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x) {
                const size_t i = size_t(y * 160 + x);
                if (shaded.depthAt(x, y) != 0.0f) {
                    // Behind the occluder the floor fails the front test; the occluder itself is drawn
                    // only without culling.
                    if (shaded.depthAt(x, y) == -60.0f) {
                        EXPECT_EQ(image[i] == 0, culling) << x << "," << y;
                    }
                    continue;
                }
                darker += image[i] != open[i];
                EXPECT_LE(image[i] & 0xFF, open[i] & 0xFF);
            }
        EXPECT_GT(darker, 100) << culling;  // the shadows on the floor
    }
}

// Random triangles in front of and behind each other: the hierarchy's image is the plain search's,
// and the same for any number of threads.
TEST(RayShadows, RandomScenesMatchThePlainSearchOnAnyThreadCount) {
    std::mt19937 rng(31);
    std::uniform_real_distribution<float> x(-10, 90), y(-10, 70), z(-80, 40), u(-1, 1);
    WorkerPool one(1), three(3), eight(8);
    for (int scene = 0; scene < 25; ++scene) {
        ShadowScene s(80, 60);
        std::vector<Float3> p, n;
        std::vector<Face> f;
        std::vector<float> fz;
        const uint32_t faces = 1 + rng() % 40;
        for (uint32_t k = 0; k < 3 * faces; ++k) {
            p.push_back({x(rng), y(rng), z(rng)});
            n.push_back({u(rng), u(rng), -std::fabs(u(rng))});
        }
        for (uint32_t k = 0; k < faces; ++k) {
            f.push_back({3 * k, 3 * k + 1, 3 * k + 2});
            fz.push_back(u(rng));
        }
        s.set(p, n, f, fz);
        const bool culling = scene % 2 == 1;
        const std::vector<uint32_t> a = s.render(&one, culling);
        EXPECT_EQ(s.render(&three, culling), a) << scene;
        EXPECT_EQ(s.render(&eight, culling), a) << scene;
        EXPECT_EQ(s.render(nullptr, culling), a) << scene;
        FaceBvh given;
        SilentReporter silent;
        ASSERT_TRUE(buildFaceBvh(given, s.mesh.viewVertices.data(), s.mesh.vertexCount, s.mesh.faces.data(),
                                 s.mesh.faceCount, three, silent));
        EXPECT_EQ(s.render(&three, culling, &given), a) << scene;
        EXPECT_EQ(s.renderPlain(culling), a) << scene;
    }
}

// A dense mesh whose faces are mostly smaller than a pixel (most draw none, a few draw one) under a
// large occluder: the pass, which skips the faces without pixels and reads the frame's cached
// corners, draws the plain search's image.
TEST(RayShadows, ADenseMeshOfTinyFacesMatchesThePlainSearch) {
    ShadowScene s(80, 60);
    std::vector<Float3> p, n;
    std::vector<Face> f;
    std::vector<float> fz;
    constexpr uint32_t kColumns = 150, kRows = 110;
    for (uint32_t j = 0; j < kRows; ++j)
        for (uint32_t i = 0; i < kColumns; ++i) {
            const float x = 6.0f + 0.43f * float(i), y = 5.0f + 0.41f * float(j);
            p.push_back({x, y, 10.0f + 3.0f * std::sin(0.11f * x) * std::cos(0.07f * y)});
            // Normals far apart from vertex to vertex: a pixel's colour tells which face drew it.
            n.push_back({float(int(i * 7 + j * 13) % 11) * 0.1f - 0.5f, float(int(i * 5 + j * 3) % 7) * 0.15f - 0.45f,
                         -1.0f});
        }
    for (uint32_t j = 0; j + 1 < kRows; ++j)
        for (uint32_t i = 0; i + 1 < kColumns; ++i) {
            const uint32_t a = j * kColumns + i, b = a + 1, c = a + kColumns, d = c + 1;
            f.push_back({a, b, d});
            f.push_back({a, d, c});
            fz.push_back(-1.0f);
            fz.push_back(-1.0f);
        }
    const uint32_t o = uint32_t(p.size());
    p.insert(p.end(), {{20, 12, -40}, {70, 20, -40}, {30, 50, -40}});
    n.insert(n.end(), 3, kTowardViewer);
    f.push_back({o, o + 1, o + 2});
    fz.push_back(-1.0f);
    s.set(p, n, f, fz);
    WorkerPool three(3);
    for (const bool culling : {false, true}) {
        const std::vector<uint32_t> image = s.render(&three, culling);
        EXPECT_EQ(s.render(nullptr, culling), image) << culling;
        EXPECT_EQ(s.renderPlain(culling), image) << culling;
        size_t lit = 0, dark = 0;
        for (uint32_t c : image) (c != 0 ? lit : dark) += 1;
        EXPECT_GT(lit, 500u) << culling;  // the mesh drew, and some of it lies in the shadow
    }
}

// The occluder hint only saves work: whatever face it names (none, the face being drawn, one past
// the faces, any other), the answer is the search's.
TEST(RayShadows, AnOccluderHintNeverChangesTheAnswer) {
    std::mt19937 rng(32);
    std::uniform_real_distribution<float> x(-10, 90), y(-10, 70), z(-80, 40);
    std::vector<Float3> p;
    std::vector<Face> f;
    for (uint32_t k = 0; k < 3 * 60; ++k) p.push_back({x(rng), y(rng), z(rng)});
    for (uint32_t k = 0; k < 60; ++k) f.push_back({3 * k, 3 * k + 1, 3 * k + 2});
    f.push_back({0, 1, 500});  // a corner past the vertices
    Occluders plain;
    plain.screen = p.data();
    plain.vertexCount = uint32_t(p.size());
    plain.faces = f.data();
    plain.faceCount = uint32_t(f.size());
    const Float4 light{50, 50, -215, 0};
    int shadowedCount = 0;
    for (int i = 0; i < 4000; ++i) {
        const float dx = x(rng) - light.x, dy = y(rng) - light.y, dz = z(rng) - light.z;
        const float dist = std::sqrt((dx * dx + dy * dy) + dz * dz), r = 1.0f / dist;
        const Float4 dir{dx * r, dy * r, dz * r, 0};
        const uint32_t face = uint32_t(rng() % 61);
        const bool want = shadowed(plain, light, dir, dist - 1.0f, face);
        shadowedCount += want;
        for (uint32_t hint : {kNoFace, face, 60u, 61u, uint32_t(rng() % 60)}) {
            uint32_t h = hint;
            ASSERT_EQ(shadowed(plain, light, dir, dist - 1.0f, face, &h), want) << i << " hint " << hint;
            if (want) {
                EXPECT_NE(h, face);
                EXPECT_LT(h, 60u);
            }
        }
    }
    EXPECT_GT(shadowedCount, 400);
}

}  // namespace
}  // namespace vx::test
