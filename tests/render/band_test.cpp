/*
 * Checks the shading pass and the conversions that feed it, by comparing frame and depth words
 * with expected ones. PassFixture writes the view arrays directly, clears both buffers and runs
 * the pass; a test sets the mesh first, and a later run wipes the image of the one before. For
 * several face modes the expected image comes from calling the rasterizers directly over the whole
 * image. FrameRig goes through whole frames instead and asks for identical words whatever the
 * thread count. The conversion tests pin rounding, clamping and wrapping, on which the expected
 * pixels of the other tests rest.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/fill.h"
#include "raster/flat.h"
#include "raster/float_depth.h"
#include "raster/gouraud.h"
#include "raster/texture.h"
#include "render/band.h"
#include "render/frame.h"
#include "render/shading_pass.h"
#include "render/frame_state.h"
#include "support/support.h"

namespace vx {
namespace {

constexpr uint32_t kFixedFar = 0x13880000;
// Kept as the bits of a float, because depth buffers hold 32-bit words and the tests compare
// words.
const uint32_t kFloatFar = std::bit_cast<uint32_t>(60000.1015625f);
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr uint32_t kColours = 0x00FFFFFF;  // texels without the top byte

struct Maps {
    // The maps have different seeds, so a texel fetched from the wrong map will almost surely fail
    // a comparison.
    std::vector<uint32_t> texture = test::randomMap(1, kColours), environment = test::randomMap(2, kColours),
                          lightSphere = test::randomMap(3, kColours);
    std::vector<uint8_t> bump = randomBumps();
    // Hands out pointers into the vectors, so this object must outlive the pass and the vectors
    // must not be resized meanwhile.
    ShadingMaps shading() const { return {texture.data(), bump.data(), environment.data(), lightSphere.data()}; }
    static std::vector<uint8_t> randomBumps() {
        std::mt19937 rng(4);
        std::vector<uint8_t> b(512 * 512);
        for (uint8_t& h : b) h = uint8_t(96 + rng() % 64);
        return b;
    }
};

// A mesh whose view arrays are set directly (screen positions, rotated normals), and the buffers of a
// W x H render area, for driving the shading pass without the rest of the frame.
struct PassFixture {
    Mesh mesh;
    WorkBuffers buffers;
    Maps maps;
    WorkerPool pool{2};
    int w, h;

    // EXPECT rather than ASSERT, because a fatal assertion returns from its function and cannot be
    // used in a constructor.
    PassFixture(int width, int height) : w(width), h(height) { EXPECT_TRUE(allocateWorkBuffers(buffers, w, h)); }

    // Screen vertices; every vertex normal (0, 0, -1), every face turned to the viewer.
    void setMesh(const std::vector<Float3>& screen, const std::vector<Face>& faces) {
        // Only the number of these positions matters; the coordinates under test go into
        // viewVertices below.
        std::vector<Float3> model(screen.size(), Float3{0, 0, 0});
        mesh = test::makeMesh(model, faces);
        SilentReporter reporter;
        // Has to come before the view arrays are written. On failure it leaves setMesh only, and
        // the calling test carries on.
        ASSERT_TRUE(allocateMeshArrays(mesh, AllocMode::SideOnly, reporter));
        for (size_t i = 0; i < screen.size(); ++i) {
            mesh.viewVertices[i] = screen[i];
            mesh.viewVertexNormals[i] = {0, 0, -1};
        }
        for (size_t f = 0; f < faces.size(); ++f) mesh.viewFaceNormals[f] = {0, 0, -1};
    }
    void clear(uint32_t far) {
        // A frame of zeros is what lets frameEmpty and the tests read a non-zero pixel as drawn.
        fillBuffer(buffers.frame.data(), uint32_t(w * h), 0);
        fillBuffer(buffers.depth.data(), uint32_t(w * h), far);
    }
    // The result points into the fixture and leaves the lights unset; a test that needs lights or
    // other maps changes the returned copy and calls runShadingPass itself.
    ShadingInputs inputs(int mode, bool culling = false) {
        ShadingInputs in;
        in.mesh = &mesh;
        in.buffers = &buffers;
        in.width = w;
        in.height = h;
        in.drawMode = mode;
        in.culling = culling;
        in.maps = maps.shading();
        in.pool = &pool;
        return in;
    }
    void run(int mode, bool culling = false) {
        // Modes 10 and 13 upwards start from the float far depth, modes 0 to 9, 11 and 12 from the
        // fixed-point one, so that a mode finds the buffer in its own format.
        clear(mode == 10 || mode >= 13 ? kFloatFar : kFixedFar);
        runShadingPass(inputs(mode, culling));
    }
    uint32_t px(int x, int y) const { return buffers.frame[size_t(y) * w + x]; }
    uint32_t dp(int x, int y) const { return buffers.depth[size_t(y) * w + x]; }
    bool frameEmpty() const {
        for (int i = 0; i < w * h; ++i)
            if (buffers.frame[i] != 0) return false;
        return true;
    }
};

// ---- corners, depths and map coordinates ----

TEST(CornerPacking, RoundsToEvenAndSaturatesTo16Bits) {
    struct Case {
        float v;
        int32_t packed;
    };
    // Each value is tried as x and as y. Ties go to the even neighbour (2.5 gives 2, 3.5 gives 4),
    // values past the range stop at the nearer limit, and NaN lands on the lower limit.
    for (const Case& c : {Case{40000.0f, 32767}, Case{-40000.0f, -32768}, Case{2.5f, 2}, Case{3.5f, 4},
                          Case{-0.4f, 0}, Case{-2.5f, -2}, Case{32767.4f, 32767}, Case{-32768.4f, -32768},
                          Case{1e10f, 32767}, Case{-1e10f, -32768}, Case{kNaN, -32768}}) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(cornerX(packScreenCorner({c.v, 0, 0})), c.packed);
        EXPECT_EQ(cornerY(packScreenCorner({0, c.v, 0})), c.packed);
    }
    // x in the high half, y in the low half
    EXPECT_EQ(packScreenCorner({3.0f, -2.0f, 0}), 0x0003FFFEu);
}

TEST(CornerPacking, IntegerDepthWrapsItsLow16Bits) {
    struct Case {
        float depth;
        int16_t expected;
    };
    // Unlike the screen position, depth is not clamped: 70000.4 rounds to 70000 and keeps 70000 -
    // 65536 = 4464, and 32768 turns into -32768. NaN and 3e9, which does not fit 32 bits, give 0.
    for (const Case& c : {Case{70000.4f, 4464}, Case{-70000.4f, -4464}, Case{32767.0f, 32767}, Case{32768.0f, -32768},
                          Case{2.5f, 2}, Case{-1.5f, -2}, Case{kNaN, 0}, Case{3e9f, 0}}) {
        SCOPED_TRACE(c.depth);
        EXPECT_EQ(integerCornerDepth(c.depth), c.expected);
    }
}

TEST(MapCoordinates, NormalsMapToColumnsAndRowsWithTiesToEven) {
    struct Case {
        Float3 n;
        int32_t column, row;
    };
    // A coordinate is 255 * n + 255, rounded: 0.5 gives 382.5 and then 382, -0.5 gives 127.5 and
    // then 128. Nothing is clamped here: -1.01 gives -2.55 and so column -3, which the later
    // lookups have to deal with.
    for (const Case& c : {Case{{0, 0, -1}, 255, 255}, Case{{1, -1, 0}, 510, 0}, Case{{0.5f, -0.5f, 0}, 382, 128},
                          Case{{-1.01f, 1.01f, 0}, -3, 513}}) {
        const MapCoordinates m = normalMapCoordinates(c.n);
        EXPECT_EQ(m.column, c.column);
        EXPECT_EQ(m.row, c.row);
    }
    EXPECT_EQ(normalMapCoordinates({kNaN, 0, 0}).column, INT32_MIN);
}

// The conversions round without library calls; they must agree with nearbyint on every input.
TEST(CornerPacking, FastRoundingAgreesWithNearbyint) {
    std::mt19937 rng(99);
    // Halves reach 70000 either way, past both 16-bit limits, and exponents up to 40 go past 2^31,
    // so the clamping and the too-wide cases are covered along with the ties.
    std::uniform_int_distribution<int> halves(-140000, 140000), exponent(-30, 40);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    auto reference16 = [](float v) {
        const double r = std::nearbyint(double(v));
        return int32_t(r < -32768 ? -32768 : r > 32767 ? 32767 : r);
    };
    for (int i = 0; i < 200000; ++i) {
        // Half-integers (the ties), then values of every magnitude.
        const float v = i % 2 ? float(halves(rng)) * 0.5f : std::ldexp(unit(rng), exponent(rng));
        ASSERT_EQ(cornerX(packScreenCorner({v, 0, 0})), reference16(v)) << v;
        // From 2^31 upwards the expected depth is 0; the test on fabs also keeps the cast from
        // overflowing, which would be undefined.
        const int32_t wide = std::fabs(v) < 2147483648.0f ? int32_t(std::nearbyint(double(v))) : 0;
        ASSERT_EQ(integerCornerDepth(v), int16_t(uint16_t(uint32_t(wide)))) << v;
        // x stays within 1.1, so its column fits an int without care, while y takes the
        // wide-ranging v and tests how the row saturates.
        const Float3 n{unit(rng) * 1.1f, v, 0};
        const MapCoordinates m = normalMapCoordinates(n);
        ASSERT_EQ(m.column, int32_t(std::nearbyintl(255.0L * n.x + 255.0L))) << n.x;
        const long double row = std::nearbyintl(255.0L * v + 255.0L);
        // A row too large or too small for 32 bits is expected at the nearer int limit instead of
        // wrapping.
        ASSERT_EQ(m.row, row <= -2147483648.0L ? INT32_MIN : row >= 2147483647.0L ? INT32_MAX : int32_t(row)) << v;
    }
    // Map coordinates exactly on a tie, from normals k / 510.
    for (int k = -510; k <= 510; ++k) {
        // 255 * k / 510 + 255 is k / 2 + 255, so odd k aim at ties: k = 1 gives 255.5. The
        // quotient is itself rounded to a float, which is why the expected column is worked out
        // from x and not from k.
        const float x = float(k) / 510.0f;
        ASSERT_EQ(normalMapCoordinates({x, 0, 0}).column, int32_t(std::nearbyintl(255.0L * x + 255.0L))) << k;
    }
}

TEST(MapCoordinates, LookupsNeverLeaveTheMap) {
    const std::vector<uint32_t> map = test::randomMap(9, kColours);
    EXPECT_EQ(mapTexel(map.data(), {7, 3}), map[3 * 512 + 7]);
    // Column and row are clamped separately to 0..511: {600, -5} becomes column 511 of row 0, and
    // the pair of int limits below becomes column 0 of row 511.
    EXPECT_EQ(mapTexel(map.data(), {600, -5}), map[511]);
    EXPECT_EQ(mapTexel(map.data(), {INT32_MIN, INT32_MAX}), map[511 * 512]);
    // As texture-triangle corners, out-of-range coordinates are refused (0xFFFF >= 512).
    EXPECT_EQ(cornerTexel(511), 511);
    // 513 fits 16 bits and passes through unchanged, still recognisable as out of range. Values
    // that do not fit become 0xFFFF; merely cutting INT32_MIN to 16 bits would give 0, a valid
    // column.
    EXPECT_EQ(cornerTexel(513), 513);
    EXPECT_EQ(cornerTexel(-1), 0xFFFF);
    EXPECT_EQ(cornerTexel(70000), 0xFFFF);
    EXPECT_EQ(cornerTexel(INT32_MIN), 0xFFFF);
}

TEST(MapCoordinates, FlatColourIsTheTexelOfTheAverageNormalTaggedFF) {
    const std::vector<uint32_t> map = test::randomMap(4, kColours);
    // Average (0.5, -0.5, *): column 382.5 -> 382, row 127.5 -> 128.
    EXPECT_EQ(flatFaceColour(map.data(), {1.5f, -0.5f, 0}, {0, -1.0f, 0}, {0, 0, -1}), map[128 * 512 + 382] | 0xFF000000u);
}

// ---- windows ----

TEST(BandWindow, HalvesAndQuadrants) {
    struct Case {
        int mode, index, w, h;
        ClipWindow expected;
    };
    // Modes 1, 2 and 10 split the rows in two, 13 and 14 give a band the whole image, and 16, 21
    // and 100 use quadrants, where bit 0 of the index picks the right half and bit 1 the lower.
    // Ends are exclusive, so neighbours both name 300 without sharing a row. With 7 rows the split
    // is at 7 / 2 = 3 and the lower band gets the extra row.
    for (const Case& c : {Case{1, 0, 800, 600, {0, 300, 0, 800}}, Case{1, 1, 800, 600, {300, 600, 0, 800}},
                          Case{10, 1, 800, 600, {300, 600, 0, 800}}, Case{2, 1, 800, 7, {3, 7, 0, 800}},
                          Case{13, 1, 800, 600, {0, 600, 0, 800}}, Case{14, 1, 800, 600, {0, 600, 0, 800}},
                          Case{16, 0, 800, 600, {0, 300, 0, 400}}, Case{16, 1, 800, 600, {0, 300, 400, 800}},
                          Case{21, 2, 800, 600, {300, 600, 0, 400}}, Case{16, 3, 800, 600, {300, 600, 400, 800}},
                          Case{100, 3, 800, 600, {300, 600, 400, 800}}}) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " band " + std::to_string(c.index));
        const ClipWindow got = bandWindow(c.mode, c.index, c.w, c.h);
        EXPECT_EQ(got.rowStart, c.expected.rowStart);
        EXPECT_EQ(got.rowEnd, c.expected.rowEnd);
        EXPECT_EQ(got.colStart, c.expected.colStart);
        EXPECT_EQ(got.colEnd, c.expected.colEnd);
    }
    EXPECT_EQ(bandWork(13), BandWork::Edges);
    EXPECT_EQ(bandWork(9), BandWork::Edges);
    EXPECT_EQ(bandWork(14), BandWork::Vertices);
    EXPECT_EQ(bandWork(10), BandWork::Faces);
}

// ---- the face modes ----

// The modes' images as their rasterizers draw them over the whole image in one call per face, with
// the inputs the band worker is documented to prepare.
void referenceImage(PassFixture& fx, int mode) {
    fx.clear(mode == 10 ? kFloatFar : kFixedFar);
    const RasterTarget t{fx.buffers.frame.data(), fx.buffers.depth.data(), fx.w, fx.h};
    const Mesh& m = fx.mesh;
    for (uint32_t f = 0; f < m.faceCount; ++f) {
        const uint32_t v[3] = {m.faces[f].a, m.faces[f].b, m.faces[f].c};
        uint32_t p[3];
        int16_t d[3];
        MapCoordinates mc[3];
        for (int k = 0; k < 3; ++k) {
            p[k] = packScreenCorner(m.viewVertices[v[k]]);
            d[k] = integerCornerDepth(m.viewVertices[v[k]].z);
            mc[k] = normalMapCoordinates(m.viewVertexNormals[v[k]]);
        }
        const Float3* n = m.viewVertexNormals.data();
        const uint32_t flat = flatFaceColour(fx.maps.lightSphere.data(), n[v[0]], n[v[1]], n[v[2]]);
        // The row window 0 to h covers the whole image, so no band edge can affect the expected
        // picture.
        if (mode == 1) drawFlatTriangle(t, {p[0], d[0]}, {p[1], d[1]}, {p[2], d[2]}, flat, 0, fx.h);
        if (mode == 2) {
            GouraudCorner c[3];
            for (int k = 0; k < 3; ++k) {
                const uint32_t x = mapTexel(fx.maps.lightSphere.data(), mc[k]);
                // The last channel is everything above bit 15. It stays within a byte because the
                // maps are made without a top byte.
                c[k] = {p[k], uint16_t(x & 0xFF), uint16_t((x >> 8) & 0xFF), uint16_t(x >> 16), d[k]};
            }
            drawGouraudTriangle(t, c[0], c[1], c[2], 0, fx.h);
        }
        if (mode == 3 || mode == 5) {
            TextureCorner c[3];
            for (int k = 0; k < 3; ++k) {
                const TexCoord tc = m.texCoords[v[k]];
                // Mode 3 derives its texel from the vertex normal, through cornerTexel so that odd
                // values are refused, whereas mode 5 takes the mesh's own texture coordinates.
                c[k] = mode == 3 ? TextureCorner{p[k], cornerTexel(mc[k].column), cornerTexel(mc[k].row), d[k]}
                                 : TextureCorner{p[k], uint16_t(tc.u), uint16_t(tc.v), d[k]};
            }
            drawTextureTriangle(t, c[0], c[1], c[2], 0, fx.h,
                                mode == 3 ? fx.maps.environment.data() : fx.maps.texture.data());
        }
        if (mode == 10) {
            // Mode 10 passes z on as a float, without the 16-bit rounding used for d.
            const FloatCorner c[3] = {{p[0], m.viewVertices[v[0]].z}, {p[1], m.viewVertices[v[1]].z},
                                      {p[2], m.viewVertices[v[2]].z}};
            drawFloatFlatTriangle(t, c[0], c[1], c[2], flat);
        }
    }
}

// Random faces over (and far beyond) a 96 x 64 image, with random normals and texture coordinates.
void randomScene(PassFixture& fx, uint32_t seed, int faces) {
    std::mt19937 rng(seed);
    // Positions reach 80 pixels past every side of the image, so many faces are clipped and some
    // miss it altogether.
    std::uniform_real_distribution<float> xs(-80.0f, 176.0f), ys(-80.0f, 144.0f), zs(-300.0f, 300.0f), ns(-1.0f, 1.0f);
    std::vector<Float3> screen;
    std::vector<Face> list;
    for (int f = 0; f < faces; ++f) {
        // Values inside braces are evaluated left to right, so the order of the random draws, and
        // with it the scene for a seed, is fixed.
        for (int k = 0; k < 3; ++k) screen.push_back({xs(rng), ys(rng), zs(rng)});
        list.push_back({uint32_t(3 * f), uint32_t(3 * f + 1), uint32_t(3 * f + 2)});
    }
    fx.setMesh(screen, list);
    for (size_t i = 0; i < screen.size(); ++i) {
        Float3 n{ns(rng), ns(rng), ns(rng)};
        const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        // Unit length keeps the map coordinates within 0..510, so in mode 3 no face is refused
        // because of its normals.
        fx.mesh.viewVertexNormals[i] = {n.x / len, n.y / len, n.z / len};
        // Now and then a coordinate past the texture, which refuses the face.
        fx.mesh.texCoords[i] = {int16_t(rng() % 520), int16_t(rng() % 512)};
    }
}

TEST(FaceModes, TwoBandsDrawWhatOneWholeImageCallDraws) {
    for (int mode : {1, 2, 3, 5, 10}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        PassFixture fx(96, 64);
        randomScene(fx, 77 + mode, 60);
        referenceImage(fx, mode);
        // The reference is drawn into the same buffers that run() clears, so it has to be copied
        // out first.
        const std::vector<uint32_t> frame(fx.buffers.frame.data(), fx.buffers.frame.data() + 96 * 64);
        const std::vector<uint32_t> depth(fx.buffers.depth.data(), fx.buffers.depth.data() + 96 * 64);
        fx.run(mode);
        EXPECT_EQ(std::vector<uint32_t>(fx.buffers.frame.data(), fx.buffers.frame.data() + 96 * 64), frame);
        EXPECT_EQ(std::vector<uint32_t>(fx.buffers.depth.data(), fx.buffers.depth.data() + 96 * 64), depth);
        // Without this, two empty images would count as agreement.
        EXPECT_FALSE(fx.frameEmpty());
    }
}

TEST(FaceModes, PerModeInputs) {
    PassFixture fx(16, 16);
    fx.setMesh({{1, 1, 5}, {13, 1, 5}, {1, 13, 5}}, {{0, 1, 2}});
    // Texture coordinates grow by 12 over 12 pixels, one texel a pixel from (20, 30) at the corner
    // (1, 1). Pixel (4, 2) therefore reads column 20 + 3 = 23 and row 30 + 1 = 31.
    fx.mesh.texCoords[0] = {20, 30};
    fx.mesh.texCoords[1] = {32, 30};
    fx.mesh.texCoords[2] = {20, 42};
    const uint32_t centre = fx.maps.lightSphere[255 * 512 + 255];  // normal (0, 0, -1)
    fx.run(1);
    EXPECT_EQ(fx.px(2, 2), centre | 0xFF000000u);
    // The depth scale belongs to the mode: z = 5 is stored as 5 * 1024 here, as 5 * 256 in mode 2
    // and as plain float bits in mode 10.
    EXPECT_EQ(int32_t(fx.dp(2, 2)), 5 * 1024);
    fx.run(2);
    EXPECT_EQ(fx.px(2, 2), centre);
    EXPECT_EQ(int32_t(fx.dp(2, 2)), 5 * 256);
    fx.run(3);
    EXPECT_EQ(fx.px(2, 2), fx.maps.environment[255 * 512 + 255]);
    fx.run(5);
    EXPECT_EQ(fx.px(1, 1), fx.maps.texture[30 * 512 + 20]);
    EXPECT_EQ(fx.px(4, 2), fx.maps.texture[31 * 512 + 23]);
    fx.run(10);
    EXPECT_EQ(fx.px(2, 2), centre | 0xFF000000u);
    EXPECT_EQ(fx.dp(2, 2), std::bit_cast<uint32_t>(5.0f));
}

TEST(FaceModes, LargeTriangleCrossingABandWithAllCornersOutsideIsDrawn) {
    PassFixture fx(64, 600);
    // With 600 rows the bands meet at row 300. The triangle covers part of both, so a worker that
    // judged a face by where its corners lie would wrongly drop it.
    fx.setMesh({{2, -100, 0}, {60, -50, 0}, {30, 700, 0}}, {{0, 1, 2}});
    for (int mode : {1, 2, 3, 5}) {
        SCOPED_TRACE(mode);
        fx.run(mode);
        EXPECT_NE(fx.px(30, 100), 0u);  // upper band: no corner in rows 0..299
        EXPECT_NE(fx.px(30, 450), 0u);  // lower band: no corner in rows 300..599
    }
}

TEST(FaceModes, CullingKeepsOnlyNegativeSignBits) {
    struct Case {
        float z;
        bool culling, drawn;
    };
    PassFixture fx(16, 16);
    fx.setMesh({{1, 1, 5}, {13, 1, 5}, {1, 13, 5}}, {{0, 1, 2}});
    // The sign bit decides, not a comparison with zero: -0.0 and a NaN with its sign set are
    // drawn, while z < 0 would be false for both. With culling off the normal has no say.
    for (const Case& c : {Case{+0.0f, true, false}, Case{-0.0f, true, true}, Case{0.3f, true, false},
                          Case{-0.3f, true, true}, Case{+0.0f, false, true}, Case{0.3f, false, true},
                          Case{kNaN, true, false}, Case{-kNaN, true, true}}) {
        SCOPED_TRACE(std::to_string(c.z) + (c.culling ? " culling" : ""));
        fx.mesh.viewFaceNormals[0].z = c.z;
        for (int mode : {1, 10}) {
            fx.run(mode, c.culling);
            EXPECT_EQ(fx.px(2, 2) != 0, c.drawn) << "mode " << mode;
        }
    }
}

TEST(FaceModes, FacesReachingPastTheVerticesAreSkipped) {
    PassFixture fx(16, 16);
    fx.setMesh({{1, 1, 5}, {13, 1, 5}, {1, 13, 5}}, {{0, 1, 2}, {0, 1, 3}, {7, 1, 2}});
    // The mesh has three vertices, so index 3 is the first one out of range, and a single bad
    // corner is enough to drop the face.
    fx.mesh.faces[0] = {0, 1, 3};  // the only face left in range is gone too
    for (int mode : {1, 2, 3, 5, 10}) {
        fx.run(mode);
        EXPECT_TRUE(fx.frameEmpty()) << mode;
    }
}

TEST(FaceModes, ModeWhoseImageIsMissingDrawsNothing) {
    PassFixture fx(16, 16);
    fx.setMesh({{1, 1, 5}, {13, 1, 5}, {1, 13, 5}}, {{0, 1, 2}});
    fx.clear(kFixedFar);
    // run() builds its own inputs, so a test that alters them has to clear the buffers and start
    // the pass by hand.
    ShadingInputs in = fx.inputs(1);
    in.maps.lightSphereMap = nullptr;
    runShadingPass(in);
    EXPECT_TRUE(fx.frameEmpty());
}

// ---- lines and points ----

TEST(LineAndPointModes, SimpleLinesNeedBothEndsInside) {
    PassFixture fx(32, 32);
    fx.setMesh({{4, 4, 0}, {20, 4, 0}, {-1, 10, 0}, {1, 20, 0}, {10, 31.4f, 0}}, {});
    fx.mesh.edgeCount = 4;
    fx.mesh.edges[0] = {0, 1};  // drawn
    fx.mesh.edges[1] = {0, 2};  // an end left of the image: skipped
    fx.mesh.edges[2] = {0, 3};  // inside the image, but the line primitive refuses x = 1
    fx.mesh.edges[3] = {1, 4};  // y rounds to 31, inside
    fx.run(13);
    int green = 0;
    for (int i = 0; i < 32 * 32; ++i) green += fx.buffers.frame[i] == 0x0000FF00u;
    EXPECT_EQ(fx.px(4, 4), 0x0000FF00u);
    EXPECT_EQ(fx.px(19, 4), 0x0000FF00u);
    EXPECT_EQ(fx.px(20, 30), 0u);
    // Lies on the refused edge 2: from (4, 4) to (1, 20), row 7 is at x = 4 - 3 * 3 / 16, about
    // 3.4, so a drawn line would show here.
    EXPECT_EQ(fx.px(3, 7), 0u);
    // The counts simply add up because the two lines share no pixel: edge 0 leaves out its far end
    // (20, 4), the vertex where edge 3 starts.
    EXPECT_EQ(green, 16 + 28);  // edge 0: x 4..19; edge 3: one pixel on each of rows 4..31
    // Mode 13 leaves the depth buffer alone, even under a pixel it has drawn.
    EXPECT_EQ(fx.dp(4, 4), kFloatFar);
}

TEST(LineAndPointModes, ShadedAndTexturedLinesNeedBothEndsOnTheScreen) {
    PassFixture fx(32, 32);
    // Ends at x = 31 (the last column) are on the screen, x = 32 is not.
    fx.setMesh({{4, 4, 0}, {31, 4, 0}, {32, 10, 0}, {4, 20, 0}}, {});
    fx.mesh.edgeCount = 3;
    fx.mesh.edges[0] = {0, 1};
    // Edges 1 and 2 both use vertex 2 at x = 32, one past the last column, so each has one end off
    // the screen.
    fx.mesh.edges[1] = {1, 2};
    fx.mesh.edges[2] = {2, 3};
    for (int mode : {9, 11, 12}) {
        SCOPED_TRACE(mode);
        fx.run(mode);
        int drawn = 0;
        for (int i = 0; i < 32 * 32; ++i) drawn += fx.buffers.frame[i] != 0;
        // Edge 0 alone: columns 4 .. 30, the far end of a one-row line being left out in every mode.
        EXPECT_EQ(drawn, 27);
        EXPECT_EQ(fx.px(4, 10), 0u);
    }
}

TEST(LineAndPointModes, LineColoursAndTexelsComeFromTheEndsMaps) {
    PassFixture fx(32, 32);
    fx.setMesh({{4, 4, 0}, {12, 4, 0}}, {});
    fx.mesh.edgeCount = 1;
    fx.mesh.edges[0] = {0, 1};
    fx.mesh.texCoords[0] = {10, 20};
    // Eight columns of texture over eight pixels: x = 4 reads column 10 and x = 11 reads column
    // 17, which is what the mode 12 loop expects.
    fx.mesh.texCoords[1] = {18, 20};
    // Normals (0, 0, -1): map coordinates (255, 255) at both ends.
    const uint32_t sphere = fx.maps.lightSphere[255 * 512 + 255], env = fx.maps.environment[255 * 512 + 255];
    fx.run(9);
    EXPECT_EQ(fx.px(4, 4), (sphere & 0x00FFFFFFu) | 0x01000000u);
    EXPECT_EQ(fx.px(11, 4), (sphere & 0x00FFFFFFu) | 0x01000000u);
    fx.run(11);
    for (int x = 4; x < 12; ++x) EXPECT_EQ(fx.px(x, 4), env) << x;
    // The far value has been replaced by z = 0, so these lines write depth, unlike those of mode
    // 13.
    EXPECT_EQ(fx.dp(4, 4), 0u) << "depth 0 in 24.8";
    fx.run(12);
    for (int x = 4; x < 12; ++x) EXPECT_EQ(fx.px(x, 4), fx.maps.texture[20 * 512 + 10 + (x - 4)]) << x;
}

TEST(LineAndPointModes, NodesArePlottedWhereTheyRoundInside) {
    PassFixture fx(16, 16);
    // Rounding comes before the bounds test. -0.4 becomes 0 and 15.4 becomes 15, both inside, and
    // 5.5 goes to the even 6. 16 and -0.6, which becomes -1, fall outside, and NaN packs to
    // -32768, so three of the six nodes are lit.
    fx.setMesh({{16, 10, 0}, {-0.4f, 10, 0}, {5.5f, 3, 0}, {kNaN, 2, 0}, {3, -0.6f, 0}, {15.4f, 15.4f, 0}}, {});
    fx.run(14);
    EXPECT_EQ(fx.px(0, 10), 0x00FFFFFFu);
    EXPECT_EQ(fx.px(6, 3), 0x00FFFFFFu);
    EXPECT_EQ(fx.px(15, 15), 0x00FFFFFFu);
    int lit = 0;
    for (int i = 0; i < 16 * 16; ++i) lit += fx.buffers.frame[i] != 0;
    EXPECT_EQ(lit, 3);
    EXPECT_EQ(fx.dp(0, 10), kFloatFar);
}

// ---- the depth pre-pass ----

TEST(ShadingPass, DepthPrePassRunsForGlassAndRayShadowsOnly) {
    struct Case {
        int mode;
        bool rayShadows, prePass;
    };
    PassFixture fx(16, 16);
    fx.setMesh({{1, 1, 5}, {13, 1, 5}, {1, 13, 5}}, {{0, 1, 2}});
    fx.mesh.viewFaceNormals[0].z = 1.0f;  // the pre-pass does not cull
    for (const Case& c : {Case{17, false, true}, Case{18, false, true}, Case{19, false, false},
                          Case{20, false, false}, Case{21, false, false}, Case{16, false, false},
                          Case{100, true, true}, Case{2, true, true}}) {
        SCOPED_TRACE(c.mode);
        // Float far is used even for mode 2, because the pre-pass being looked for writes float
        // depths.
        fx.clear(kFloatFar);
        // Culling is on and the normal's z is positive, so the ordinary drawing skips the face,
        // and the bits of 5.0 at (2, 2) can be put down to the pre-pass.
        ShadingInputs in = fx.inputs(c.mode, true);
        in.rayShadows = c.rayShadows;
        runShadingPass(in);
        EXPECT_EQ(fx.dp(2, 2) == std::bit_cast<uint32_t>(5.0f), c.prePass);
        if (!c.prePass) {
            // The comparison above would also accept some other depth written there, so the word
            // has to be exactly the one it was cleared to.
            EXPECT_EQ(fx.dp(2, 2), kFloatFar);
        }
    }
}

// ---- whole frames: the same image whatever the pool's thread count ----

struct FrameRig : test::FrameState {
    Maps maps;

    explicit FrameRig(unsigned threads) : FrameState(200, 150, threads) {
        EXPECT_TRUE(allocated);
        view.zoom = 140.0f;
        view.angleX = 20;
        view.angleY = 41;
        // A fixed seed and a fixed order of draws give every rig the same mesh, so images from two
        // rigs can differ only through the thread count. A draw added for one rig alone would
        // break that.
        std::mt19937 r(5);
        std::uniform_real_distribution<float> pos(-0.8f, 0.8f), nrm(-1.0f, 1.0f);
        std::vector<Float3> vertices;
        std::vector<Face> faces;
        for (int i = 0; i < 300; ++i) vertices.push_back({pos(r), pos(r), pos(r)});
        for (int f = 0; f < 400; ++f) faces.push_back({uint32_t(r() % 300), uint32_t(r() % 300), uint32_t(r() % 300)});
        EXPECT_TRUE(setMesh(vertices, faces));
        for (int i = 0; i < 300; ++i) {
            Float3 n{nrm(r), nrm(r), nrm(r)};
            const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            mesh.vertexNormals[i] = {n.x / len, n.y / len, n.z / len};
            mesh.texCoords[i] = {int16_t(r() % 512), int16_t(r() % 512)};
        }
        // Face normals are random and unrelated to the corners, so culling keeps a mixture of
        // faces whatever their shape.
        for (int f = 0; f < 400; ++f) mesh.faceNormals[f] = {nrm(r), nrm(r), nrm(r)};
        mesh.edgeCount = 300;
        // The remainder keeps the far end below 300: e = 50 joins vertex 351 % 300 = 51. No edge
        // joins a vertex to itself, as that would need 6 * e + 1 to be a multiple of 300.
        for (int e = 0; e < 300; ++e) mesh.edges[e] = {uint32_t(e), uint32_t((e * 7 + 1) % 300)};
    }
    std::vector<uint32_t> frame(int mode, bool culling) { return frameAndDepth(mode, culling, maps.shading()); }
};

TEST(ShadingPass, ImageIsTheSameForOneTwoAndFifteenThreads) {
    FrameRig one(1), two(2), fifteen(15);
    for (int mode : {1, 2, 3, 5, 10, 13, 14, 17}) {
        for (bool culling : {false, true}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + (culling ? " culling" : ""));
            const std::vector<uint32_t> a = one.frame(mode, culling);
            EXPECT_EQ(two.frame(mode, culling), a);
            EXPECT_EQ(fifteen.frame(mode, culling), a);
            bool drawn = false;
            // Looks at the first 200 * 150 words only, the frame part; depth words are non-zero
            // without anything having been drawn.
            for (size_t i = 0; i < 200 * 150; ++i) drawn |= a[i] != 0;
            EXPECT_TRUE(drawn);
        }
    }
}

TEST(FaceModes, BumpBlendAndSpotModeInputs) {
    PassFixture fx(16, 16);
    fx.setMesh({{1, 1, 5}, {13, 1, 5}, {1, 13, 5}}, {{0, 1, 2}});
    // Equal coordinates at all corners make the whole triangle read one texel, and equal normals
    // do the same for the other maps, so the expected colour holds at whichever inner pixel is
    // tested.
    for (int k = 0; k < 3; ++k) fx.mesh.texCoords[k] = {20, 30};
    std::fill(fx.maps.bump.begin(), fx.maps.bump.end(), uint8_t(77));  // flat: no gradient
    const uint32_t env = fx.maps.environment[255 * 512 + 255], tex = fx.maps.texture[30 * 512 + 20],
                   sphere = fx.maps.lightSphere[255 * 512 + 255];
    // Multiplies byte by byte and drops the low 8 bits: 200 and 128 give 25600 >> 8 = 100, and 255
    // times 255 gives 254, not 255. With bytes = 3 the top byte stays 0.
    auto times = [](uint32_t p, uint32_t q, int bytes) {
        uint32_t out = 0;
        for (int s = 0; s < 8 * bytes; s += 8) out |= ((((p >> s) & 0xFF) * ((q >> s) & 0xFF)) >> 8) << s;
        return out;
    };
    fx.run(4);
    EXPECT_EQ(fx.px(2, 2), env);
    EXPECT_EQ(int32_t(fx.dp(2, 2)), 5 * 256);
    fx.run(8);
    EXPECT_EQ(fx.px(2, 2), times(env, tex, 4));
    fx.run(7);
    // Mode 7 blends three bytes and then sets the top one to 0xFF, while mode 6 below leaves it 0
    // and takes its light from the sphere map.
    EXPECT_EQ(fx.px(2, 2), times(env, tex, 3) | 0xFF000000u);
    fx.run(6);
    EXPECT_EQ(fx.px(2, 2), times(sphere, tex, 3));
    EXPECT_EQ(int32_t(fx.dp(2, 2)), 5 * 128);
    // The spot-light mode needs the lights; its corners are lit by the spot light.
    LightState lights;
    fx.clear(kFixedFar);
    ShadingInputs in = fx.inputs(0);
    // The inputs hold only a pointer, so lights has to live until the pass has returned.
    in.lights = &lights;
    runShadingPass(in);
    EXPECT_NE(fx.px(2, 2), 0u);
    EXPECT_EQ(int32_t(fx.dp(2, 2)), 5 * 256);
}

TEST(ShadingPass, BumpBlendAndSpotModesAreTheSameForOneTwoThreeAndFifteenThreads) {
    // The rigs are reused for all modes, so a frame must not depend on what the previous mode left
    // in the buffers.
    FrameRig one(1), two(2), three(3), fifteen(15);
    for (int mode : {0, 4, 6, 7, 8}) {
        for (bool culling : {false, true}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + (culling ? " culling" : ""));
            const std::vector<uint32_t> a = one.frame(mode, culling);
            EXPECT_EQ(two.frame(mode, culling), a);
            EXPECT_EQ(three.frame(mode, culling), a);
            EXPECT_EQ(fifteen.frame(mode, culling), a);
            bool drawn = false;
            for (size_t i = 0; i < 200 * 150; ++i) drawn |= a[i] != 0;
            EXPECT_TRUE(drawn);
        }
    }
}

}  // namespace
}  // namespace vx
