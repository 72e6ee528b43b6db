/*
 * Checks the face and vertex normals of a mesh, both against hand-worked directions and bit for
 * bit against a slow reference kept here. Each test builds a mesh, calls prepare, then
 * computeFaceNormals, and where vertex normals are wanted computeVertexNormals, which reads the
 * face normals just written, so the order matters. The reference, plainVertexNormals, starts from
 * those same face normals, so it judges the vertex step alone. The bit comparisons work because
 * the expected values use the same approxRsqrt and approxRcp estimates in the same order of
 * operations.
 */
#include "meshops/normals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>

#include "base/approx.h"
#include "derived_test_util.h"

namespace vx::test {
namespace {

// This comes to 3 / 4096, about 0.00073 per component.
constexpr float kTol = 1.5f / 4096.0f * 2.0f;  // the estimate's error, with room for the sum
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class Normals : public ::testing::Test {
protected:
    WorkerPool pool{4};
    // GoogleTest builds a new fixture for each test, so the banner counts start from zero every
    // time.
    RecordingReporter reporter;

    void prepare(Mesh& mesh) { ASSERT_TRUE(allocateMeshArrays(mesh, AllocMode::SideOnly, reporter)); }
};

// A NaN component fails here even where 0 is wanted, because EXPECT_NEAR needs a difference that
// compares as within the tolerance.
void expectNear(Float3 got, Float3 want) {
    EXPECT_NEAR(got.x, want.x, kTol);
    EXPECT_NEAR(got.y, want.y, kTol);
    EXPECT_NEAR(got.z, want.z, kTol);
}

struct FaceNormalCase {
    const char* name;
    std::vector<Float3> corners;  // A, B, C
    Float3 normal;
};
// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the case.
void PrintTo(const FaceNormalCase& c, std::ostream* os) { *os << c.name; }


// Normals already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class FaceNormalCases : public Normals, public ::testing::WithParamInterface<FaceNormalCase> {};

TEST_P(FaceNormalCases, NormalOfOneFace) {
    const FaceNormalCase& c = GetParam();
    Mesh mesh = makeMesh(c.corners, {{0, 1, 2}});
    prepare(mesh);
    computeFaceNormals(mesh, pool, reporter);
    expectNear(mesh.faceNormals[0], c.normal);
}

// In "Scaled" the edges are (0, 0, 1e-3) and (0, 1e-3, -1e-3), so the cross product is (-1e-6, 0,
// 0) and must still come out at unit length. In "LengthOverflows" the z component would be 9e60,
// beyond the float range, so it is already infinite before it is squared. The names become test
// name suffixes, so they must be unique and hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Faces, FaceNormalCases,
    ::testing::Values(FaceNormalCase{"CounterClockwiseIsUp", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 0, 1}},
                      FaceNormalCase{"ReversedIsDown", {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {0, 0, -1}},
                      FaceNormalCase{"Scaled", {{0, 0, 0}, {0, 0, 1e-3f}, {0, 1e-3f, 0}}, {-1, 0, 0}},
                      // No direction: the face gets (0, 0, 0) instead of NaN.
                      FaceNormalCase{"Collinear", {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, {0, 0, 0}},
                      FaceNormalCase{"AllCornersEqual", {{3, 3, 3}, {3, 3, 3}, {3, 3, 3}}, {0, 0, 0}},
                      FaceNormalCase{"NaNCorner", {{0, 0, 0}, {1, kNaN, 0}, {0, 1, 0}}, {0, 0, 0}},
                      FaceNormalCase{"InfiniteCorner", {{0, 0, 0}, {INFINITY, 0, 0}, {0, 1, 0}}, {0, 0, 0}},
                      FaceNormalCase{"LengthOverflows", {{0, 0, 0}, {3e30f, 0, 0}, {0, 3e30f, 0}}, {0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// The images depend on the bits of the face normals, so the edges are taken as B - A and C - B (not
// C - A) and the length as x*x + y*y + z*z in that order, bit for bit.
TEST_F(Normals, FaceNormalBitsFollowTheEdgesBMinusAAndCMinusB) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> coord(-3.0f, 3.0f);
    std::vector<Float3> vertices(300);
    for (Float3& v : vertices) v = {coord(rng), coord(rng), coord(rng)};
    std::vector<Face> faces;
    // Face f owns vertices 3f to 3f + 2, so 100 faces use up the 300 vertices without sharing.
    for (uint32_t f = 0; f < 100; ++f) faces.push_back({3 * f, 3 * f + 1, 3 * f + 2});
    Mesh mesh = makeMesh(vertices, faces);
    prepare(mesh);
    computeFaceNormals(mesh, pool, reporter);
    for (uint32_t f = 0; f < 100; ++f) {
        const Float3 A = vertices[3 * f], B = vertices[3 * f + 1], C = vertices[3 * f + 2];
        const Float3 e1{B.x - A.x, B.y - A.y, B.z - A.z}, e2{C.x - B.x, C.y - B.y, C.z - B.z};
        const Float3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
        // The expected value has to use the estimate as well: an exact 1 / sqrt would differ in
        // the low bits and fail sameBits.
        const float r = approxRsqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        const Float3 want{n.x * r, n.y * r, n.z * r};
        ASSERT_TRUE(sameBits(&mesh.faceNormals[f], &want, 1)) << f;
    }
}

TEST_F(Normals, VertexBetweenTwoFacesAndUnusedVertex) {
    // Faces with normals (0, 0, 1) and (1, 0, 0) share vertices 0 and 2; vertex 4 is used by none.
    Mesh mesh = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, 5, 5}}, {{0, 1, 2}, {0, 2, 3}});
    prepare(mesh);
    computeFaceNormals(mesh, pool, reporter);
    expectNear(mesh.faceNormals[0], {0, 0, 1});
    expectNear(mesh.faceNormals[1], {1, 0, 0});
    ASSERT_TRUE(computeVertexNormals(mesh, nullptr, pool, reporter));
    // The mean of (0, 0, 1) and (1, 0, 0) is (0.5, 0, 0.5) with squared length 0.5, which
    // normalizes to 0.7071 in x and z.
    expectNear(mesh.vertexNormals[0], {0.70710678f, 0, 0.70710678f});
    expectNear(mesh.vertexNormals[2], {0.70710678f, 0, 0.70710678f});
    expectNear(mesh.vertexNormals[1], {0, 0, 1});
    expectNear(mesh.vertexNormals[3], {1, 0, 0});
    EXPECT_EQ(mesh.vertexNormals[4].x, 0.0f);
    EXPECT_EQ(mesh.vertexNormals[4].y, 0.0f);
    EXPECT_EQ(mesh.vertexNormals[4].z, 0.0f);
    // Four tasks per operation, each showing and clearing the banner.
    EXPECT_EQ(std::count(reporter.shown.begin(), reporter.shown.end(), "Calculating normals .."), 8);
    // This count is not filtered by text, so it also requires that prepare clears nothing.
    EXPECT_EQ(reporter.cleared, 8);
}

// The normals are (0, 0, 1) and (0, 0, -1), scaled by the same estimate, so they add up to exactly
// zero. That sum has no direction and must not become NaN.
TEST_F(Normals, OppositeFacesCancelToZero) {
    Mesh mesh = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 1}});
    prepare(mesh);
    computeFaceNormals(mesh, pool, reporter);
    ASSERT_TRUE(computeVertexNormals(mesh, nullptr, pool, reporter));
    for (uint32_t v = 0; v < 3; ++v) EXPECT_EQ(mesh.vertexNormals[v].z, 0.0f);
}

// With fewer than four items the first three tasks have nothing to do; every item is still done,
// and the split never changes a value.
TEST_F(Normals, ResultDoesNotDependOnTheSplit) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coord(-1.0f, 1.0f);
    std::vector<Float3> vertices(12);
    for (Float3& v : vertices) v = {coord(rng), coord(rng), coord(rng)};
    std::vector<Face> faces;
    for (uint32_t f = 0; f < 11; ++f) faces.push_back({f % 12, (f + 1) % 12, (f + 5) % 12});

    Mesh reference = makeMesh(vertices, faces);
    prepare(reference);
    computeFaceNormals(reference, pool, reporter);
    ASSERT_TRUE(computeVertexNormals(reference, nullptr, pool, reporter));
    // A face normal depends on its own corners alone, so a mesh with the first faceCount faces
    // must match the start of the reference.
    for (uint32_t faceCount = 1; faceCount <= 11; ++faceCount) {
        Mesh mesh = makeMesh(vertices, std::vector<Face>(faces.begin(), faces.begin() + faceCount));
        prepare(mesh);
        computeFaceNormals(mesh, pool, reporter);
        EXPECT_TRUE(sameBits(mesh.faceNormals.data(), reference.faceNormals.data(), faceCount)) << faceCount;
    }
    // The totals 12 to 15 cover each remainder modulo four. No face uses the added vertices, so
    // the first 12 normals must keep their bits.
    for (uint32_t extra = 0; extra < 4; ++extra) {
        std::vector<Float3> more = vertices;
        more.resize(vertices.size() + extra, Float3{9, 9, 9});
        Mesh mesh = makeMesh(more, faces);
        prepare(mesh);
        computeFaceNormals(mesh, pool, reporter);
        ASSERT_TRUE(computeVertexNormals(mesh, nullptr, pool, reporter));
        EXPECT_TRUE(sameBits(mesh.vertexNormals.data(), reference.vertexNormals.data(), vertices.size())) << extra;
    }
}

// The plain way: scan all face indices in blocks of 32 for each vertex, adding the normal of the
// face at position p / 3 for every hit, in index order.
std::vector<Float3> plainVertexNormals(const Mesh& mesh) {
    // The faces are read as one flat run of indices, three per face: position 7 is the second
    // corner of face 2.
    const uint32_t* index = reinterpret_cast<const uint32_t*>(mesh.faces.data());
    const size_t n = size_t(mesh.faceCount) * 3;
    std::vector<Float3> out(mesh.vertexCount);
    for (uint32_t v = 0; v < mesh.vertexCount; ++v) {
        Float3 sum{0, 0, 0};
        uint32_t m = 0;
        for (size_t block = 0; block < n; block += 32) {
            const size_t end = std::min(block + 32, n);
            // Skipping a block without a hit saves time and leaves the order of the additions, and
            // so the rounding, unchanged.
            if (std::find(index + block, index + end, v) == index + end) continue;
            for (size_t p = block; p < end; ++p) {
                if (index[p] != v) continue;
                const Float3& f = mesh.faceNormals[p / 3];
                sum = {sum.x + f.x, sum.y + f.y, sum.z + f.z};
                // Hits are counted, not faces, so a face that names v twice adds its normal twice.
                ++m;
            }
        }
        Float3 s{0, 0, 0};
        if (m > 0) {
            // Dividing by the count does not change the direction, but it does change the
            // rounding, so it must stay for the bits to agree.
            const float r = approxRcp(float(m));
            s = {sum.x * r, sum.y * r, sum.z * r};
        }
        const float len2 = s.x * s.x + s.y * s.y + s.z * s.z;
        // Zero, infinite and NaN lengths all fail this test, the last because comparisons with NaN
        // are false; an unused vertex gets here with length zero.
        if (len2 > 0.0f && len2 <= FLT_MAX) {
            const float q = approxRsqrt(len2);
            s = {s.x * q, s.y * q, s.z * q};
        } else {
            s = {0, 0, 0};
        }
        out[v] = s;
    }
    return out;
}

TEST_F(Normals, SameAsThePlainScanOnRandomMeshes) {
    std::mt19937 rng(99);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        // The generator runs on from round to round, so a failing round can be repeated only by
        // running the earlier ones first.
        Mesh mesh = randomMesh(rng);
        prepare(mesh);
        computeFaceNormals(mesh, pool, reporter);
        // Dead and repeated faces still in place: no list.
        ASSERT_TRUE(computeVertexNormals(mesh, nullptr, pool, reporter));
        std::vector<Float3> plain = plainVertexNormals(mesh);
        ASSERT_TRUE(sameBits(mesh.vertexNormals.data(), plain.data(), plain.size()));

        // After chunk detection, with its list.
        ChunkResult chunks = detectChunks(mesh, true, reporter);
        ASSERT_TRUE(chunks.ok);
        // Face normals and expected values are computed anew, so the comparison rests on the faces
        // as they stand after detectChunks.
        computeFaceNormals(mesh, pool, reporter);
        ASSERT_TRUE(computeVertexNormals(mesh, &chunks.list, pool, reporter));
        EXPECT_TRUE(chunks.list.empty());  // released
        plain = plainVertexNormals(mesh);
        ASSERT_TRUE(sameBits(mesh.vertexNormals.data(), plain.data(), plain.size()));
    }
}

TEST_F(Normals, ListOfAnotherMeshIsNotTrusted) {
    Mesh other = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}}, {{1, 2, 3}, {0, 1, 4}, {2, 3, 4}});
    ChunkResult chunks = detectChunks(other, true, reporter);
    ASSERT_TRUE(chunks.ok);
    Mesh mesh = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 1, 2}, {0, 2, 3}});
    prepare(mesh);
    computeFaceNormals(mesh, pool, reporter);
    // The list was built for 5 vertices and 3 faces, while this mesh has 4 and 2. The call must
    // still succeed, give the bits of the plain scan and leave the list empty.
    ASSERT_TRUE(computeVertexNormals(mesh, &chunks.list, pool, reporter));
    const std::vector<Float3> plain = plainVertexNormals(mesh);
    EXPECT_TRUE(sameBits(mesh.vertexNormals.data(), plain.data(), plain.size()));
    EXPECT_TRUE(chunks.list.empty());
}

}  // namespace
}  // namespace vx::test
