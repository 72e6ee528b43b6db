#include "meshops/displacement.h"

#include <gtest/gtest.h>

#include "derived_test_util.h"

namespace vx::test {
namespace {

// Vertex i at (i, 0, 0) with normal (0, 0, 1), texture coordinates as given.
Mesh flatMesh(const std::vector<TexCoord>& tex, const std::vector<Float3>& viewNormals = {}) {
    std::vector<Float3> v;
    for (size_t i = 0; i < tex.size(); ++i) v.push_back({float(i), 0, 0});
    Mesh mesh = makeMesh(v, {});
    SilentReporter reporter;
    EXPECT_TRUE(allocateMeshArrays(mesh, AllocMode::SideOnly, reporter));
    for (size_t i = 0; i < tex.size(); ++i) {
        mesh.vertexNormals[i] = {0, 0, 1};
        mesh.texCoords[i] = tex[i];
        if (i < viewNormals.size()) mesh.viewVertexNormals[i] = viewNormals[i];
    }
    return mesh;
}

std::vector<float> heights(const Mesh& mesh) {
    std::vector<float> z;
    for (uint32_t i = 0; i < mesh.vertexCount; ++i) z.push_back(mesh.vertices[i].z);
    return z;
}

TEST(DisplaceMesh, MovesByTheTexelBrightnessUnlessItIsTheKeyColour) {
    std::vector<uint32_t> texture(512 * 512, 0xFFFFFFFF);
    texture[3 * 512 + 2] = 0x00 << 24 | 30 << 16 | 20 << 8 | 10;  // RGB (30, 20, 10): 60
    Mesh mesh = flatMesh({{0, 0}, {2, 3}});
    RecordingReporter reporter;
    DisplacementInput in{texture.data(), 0x00FFFFFF, 5800, false};
    ASSERT_TRUE(displaceMesh(mesh, in, reporter));
    const float f = 1.0f / 5800.0f;
    EXPECT_EQ(heights(mesh), (std::vector<float>{0, 60.0f * f}));
    ASSERT_FALSE(reporter.shown.empty());
    EXPECT_EQ(reporter.shown.front(), "Making displacement ..");

    // With black as the key colour the white texels move by 765 x f.
    in.keyColour = 0;
    in.divisor = 60000;
    ASSERT_TRUE(displaceMesh(mesh, in, reporter));
    const float g = 1.0f / 60000.0f;
    EXPECT_EQ(heights(mesh), (std::vector<float>{765.0f * g, 60.0f * f + 60.0f * g}));
    EXPECT_EQ(mesh.vertices[1].x, 1.0f);  // along the normal only
}

// "posi": a vertex moves only when the sign bit of its view normal's z is set.
TEST(DisplaceMesh, PositionModeMovesOnlyVerticesFacingTheViewer) {
    std::vector<uint32_t> texture(512 * 512, 0x00010101);
    Mesh mesh = flatMesh({{0, 0}, {0, 0}, {0, 0}, {0, 0}}, {{0, 0, 0.0f}, {0, 0, -0.0f}, {0, 0, -0.5f}, {0, 0, 0.5f}});
    SilentReporter reporter;
    ASSERT_TRUE(displaceMesh(mesh, {texture.data(), 0x00FFFFFF, 5800, true}, reporter));
    const float s = 3.0f * (1.0f / 5800.0f);
    EXPECT_EQ(heights(mesh), (std::vector<float>{0, s, s, 0}));
}

// Coordinate 512 (a vertex on the box's face under a planar mapping) reads texel 511, in u and in v;
// the texel past the last row is never read.
TEST(DisplaceMesh, TextureCoordinate512ReadsTheLastTexel) {
    std::vector<uint32_t> texture(512 * 512 + 1024, 0x00FFFFFF);  // room to notice a read past the end
    texture[511 * 512 + 511] = 0x00000001;
    texture[511 * 512 + 7] = 0x00000002;
    texture[7 * 512 + 511] = 0x00000003;
    for (size_t i = 512 * 512; i < texture.size(); ++i) texture[i] = 0x00000064;
    Mesh mesh = flatMesh({{512, 512}, {7, 512}, {512, 7}, {-1, 600}});
    SilentReporter reporter;
    ASSERT_TRUE(displaceMesh(mesh, {texture.data(), 0x00FFFFFF, 1, false}, reporter));
    EXPECT_EQ(heights(mesh), (std::vector<float>{1, 2, 3, 1}));
}

TEST(DisplaceMesh, NeedsATextureAndArraysThatCoverTheVertices) {
    std::vector<uint32_t> texture(512 * 512, 0);
    Mesh mesh = flatMesh({{0, 0}});
    SilentReporter reporter;
    EXPECT_FALSE(displaceMesh(mesh, {nullptr, 0x00FFFFFF, 5800, false}, reporter));
    mesh.texCoords.reset();
    EXPECT_FALSE(displaceMesh(mesh, {texture.data(), 0x00FFFFFF, 5800, false}, reporter));
    EXPECT_EQ(mesh.vertices[0].z, 0.0f);
}

}  // namespace
}  // namespace vx::test
