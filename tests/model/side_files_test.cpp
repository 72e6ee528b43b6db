/*
 * Checks the 3DS and chunk-id files that are written beside a model. Encoded 3DS bytes are tested
 * in two independent ways: TreeCheck walks the chunks and checks that lengths nest exactly, and
 * readBack sends them through the 3DS reader to compare triangles. Small meshes are also compared
 * byte by byte, and large ones must split into objects that fit 16-bit counts. The fixture at the
 * end writes real files from a mesh into a scratch directory and compares them with the encoders'
 * output.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>


#include "model/reader_3ds.h"
#include "model/side_files.h"
#include "support/support.h"

namespace vx {
namespace {

// Neither helper checks bounds; callers must know that the bytes exist.
uint16_t u16At(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }
uint32_t u32At(const std::vector<uint8_t>& b, size_t at) {
    // Each byte is widened before it is shifted. A plain byte would be promoted to int, and
    // shifting a high value by 24 would reach the sign bit.
    return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}

// Walks the chunk tree the writer produces and checks that every chunk's children fill it exactly.
struct TreeCheck {
    // Held by reference, so the vector passed to checkTree has to outlive the returned result.
    const std::vector<uint8_t>& bytes;
    std::vector<uint32_t> vertexLists;  // n of every vertex list
    std::vector<uint32_t> faceLists;    // m of every face list
    // A reported failure does not stop the walk, so this flag lets a test assert on the outcome
    // afterwards.
    bool ok = true;

    void fail(const std::string& why, size_t at) {
        ADD_FAILURE() << why << " at " << at;
        ok = false;
    }

    // The chunk at `at` must end at or before `limit`; returns its end.
    size_t chunk(size_t at, size_t limit) {
        // The subtraction is unsigned and needs at <= limit, which children ensures by calling
        // only while at < end. On failure the parent's limit is returned, which ends the parent's
        // loop.
        if (limit - at < 6) return fail("header past parent", at), limit;
        uint16_t id = u16At(bytes, at);
        uint32_t length = u32At(bytes, at + 2);
        // Lengths below 6 include zero, which would otherwise leave the walk at the same position
        // for good.
        if (length < 6 || length > limit - at) return fail("length past parent", at), limit;
        size_t end = at + length;
        size_t content = at + 6;
        switch (id) {
            case 0x4D4D: case 0x3D3D: case 0x4100: children(content, end); break;
            case 0x4000: {
                while (content < end && bytes[content] != 0) ++content;
                // Children start behind the terminator. If the name has none, content stops at end
                // and content + 1 lies past it, so children reports the mismatch.
                children(content + 1, end);
                break;
            }
            case 0x4110: {
                uint32_t n = u16At(bytes, content);
                vertexLists.push_back(n);
                // Six header bytes, a 2-byte count and 12 bytes per vertex: four vertices need 56.
                // Nothing may follow the records, so the length must match exactly.
                if (length != 8 + 12 * n) fail("vertex list length", at);
                break;
            }
            case 0x4120: {
                uint32_t m = u16At(bytes, content);
                faceLists.push_back(m);
                if (length != 8 + 8 * m) fail("face list length", at);
                break;
            }
            default: fail("unexpected chunk", at);
        }
        // Also reached after a wrong list length or an unknown id, so the walk goes on and can
        // report further problems in the same file.
        return end;
    }

    // Recurses through chunk, each call starting where the last one ended. The children must
    // finish exactly at the parent's end.
    void children(size_t at, size_t end) {
        while (at < end) at = chunk(at, end);
        if (at != end) fail("children do not fill their parent", at);
    }
};

TreeCheck checkTree(const std::vector<uint8_t>& bytes) {
    TreeCheck check{bytes, {}, {}};
    // The size test comes first so that the length field is read only when it is there.
    if (bytes.size() < 6 || u32At(bytes, 2) != bytes.size()) {
        ADD_FAILURE() << "main chunk length is not the file size";
        check.ok = false;
        return check;
    }
    check.chunk(0, bytes.size());
    return check;
}

struct ReadBack {
    std::vector<Float3> vertices;
    std::vector<Face> faces;
};

// On rejection a failure is recorded and an empty result returned, so callers still assert the
// sizes before they index. The arrays are sized by the counting pass because the fill pass is
// given no capacities.
ReadBack readBack(const std::vector<uint8_t>& bytes) {
    ReadBack r;
    std::optional<MeshCounts> counts = count3dsObject(bytes.data(), bytes.size());
    if (!counts) {
        ADD_FAILURE() << "the 3DS reader rejects the file";
        return r;
    }
    r.vertices.resize(counts->vertices);
    r.faces.resize(counts->faces);
    MeshCounts filled = read3dsObject(bytes.data(), bytes.size(), r.vertices.data(), r.faces.data());
    EXPECT_EQ(filled.vertices, counts->vertices);
    EXPECT_EQ(filled.faces, counts->faces);
    return r;
}

bool samePoint(Float3 a, Float3 b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The read-back file holds the same triangles, corner for corner, in face order.
void expectSameTriangles(const std::vector<Float3>& vertices, const std::vector<Face>& faces, const ReadBack& r) {
    ASSERT_EQ(r.faces.size(), faces.size());
    for (size_t j = 0; j < faces.size(); ++j) {
        const Face& f = faces[j];
        const Face& g = r.faces[j];
        // Guards the lookups that follow: an index past the read-back vertices ends the comparison
        // here.
        ASSERT_LT(std::max({g.a, g.b, g.c}), r.vertices.size()) << j;
        ASSERT_TRUE(samePoint(r.vertices[g.a], vertices[f.a])) << j;
        ASSERT_TRUE(samePoint(r.vertices[g.b], vertices[f.b])) << j;
        ASSERT_TRUE(samePoint(r.vertices[g.c], vertices[f.c])) << j;
    }
}

const std::vector<Float3> kTetraPositions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1.5f}};
const std::vector<Face> kTetraFaces = {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {2, 0, 3}};

TEST(Side3ds, TetrahedronLayout) {
    std::vector<uint8_t> b = encode3dsFile(kTetraPositions.data(), 4, kTetraFaces.data(), 4);
    ASSERT_EQ(b.size(), 121u);
    // Each length is the parent's less what precedes the child: 121 - 6 = 115, 115 - 6 = 109, and
    // 109 - 6 - 1 = 102 after the empty name. The mesh's 96 bytes of content are the lists, 56 +
    // 40.
    struct Header {
        size_t at;
        uint16_t id;
        uint32_t length;
    } headers[] = {
        {0, 0x4D4D, 121}, {6, 0x3D3D, 115}, {12, 0x4000, 109}, {19, 0x4100, 102}, {25, 0x4110, 56}, {81, 0x4120, 40},
    };
    for (const Header& h : headers) {
        EXPECT_EQ(u16At(b, h.at), h.id) << h.at;
        EXPECT_EQ(u32At(b, h.at + 2), h.length) << h.at;
    }
    EXPECT_EQ(b[18], 0);             // the empty name
    EXPECT_EQ(u16At(b, 31), 4);      // V
    EXPECT_EQ(u16At(b, 87), 4);      // F
    // Records start 8 bytes into their list, behind header and count: vertices at 33 in steps of
    // 12, faces at 89 in steps of 8.
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(u32At(b, 33 + 12 * i), std::bit_cast<uint32_t>(kTetraPositions[i].x));
        EXPECT_EQ(u32At(b, 37 + 12 * i), std::bit_cast<uint32_t>(kTetraPositions[i].y));
        EXPECT_EQ(u32At(b, 41 + 12 * i), std::bit_cast<uint32_t>(kTetraPositions[i].z));
        EXPECT_EQ(u16At(b, 89 + 8 * i), kTetraFaces[i].a);
        EXPECT_EQ(u16At(b, 91 + 8 * i), kTetraFaces[i].b);
        EXPECT_EQ(u16At(b, 93 + 8 * i), kTetraFaces[i].c);
        EXPECT_EQ(u16At(b, 95 + 8 * i), 0);  // flags
    }
    EXPECT_TRUE(checkTree(b).ok);
    ReadBack r = readBack(b);
    ASSERT_EQ(r.vertices.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(samePoint(r.vertices[i], kTetraPositions[i]));
    // A mesh that fits one object keeps its numbering, so here the indices themselves can be
    // compared.
    for (size_t j = 0; j < 4; ++j) {
        EXPECT_EQ(r.faces[j].a, kTetraFaces[j].a);
        EXPECT_EQ(r.faces[j].b, kTetraFaces[j].b);
        EXPECT_EQ(r.faces[j].c, kTetraFaces[j].c);
    }
}

// Indices run to 65535 unsigned; nothing is cut at 32767.
TEST(Side3ds, IndicesPastSignedRange) {
    // 65535 is the largest count a 16-bit field holds, and the highest index is then 65534. This
    // mesh must still fit a single object.
    std::vector<Float3> vertices(65535);
    for (size_t i = 0; i < vertices.size(); ++i) vertices[i] = {float(i), float(i % 7), -float(i)};
    std::vector<Face> faces = {{65534, 32768, 0}, {40000, 32767, 65533}};
    std::vector<uint8_t> b = encode3dsFile(vertices.data(), 65535, faces.data(), 2);
    ASSERT_EQ(b.size(), 41u + 12 * 65535 + 16);
    EXPECT_EQ(u16At(b, 31), 65535);
    TreeCheck tree = checkTree(b);
    // The braces make a vector with the one element 65535, so this demands exactly one vertex list
    // holding every vertex.
    EXPECT_EQ(tree.vertexLists, std::vector<uint32_t>{65535});
    ReadBack r = readBack(b);
    ASSERT_EQ(r.vertices.size(), 65535u);
    ASSERT_EQ(r.faces.size(), 2u);
    EXPECT_EQ(r.faces[0].a, 65534u);
    EXPECT_EQ(r.faces[0].b, 32768u);
    EXPECT_EQ(r.faces[1].c, 65533u);
}

// Meshes past the limits become several objects that read back to the same triangles.
TEST(Side3ds, LargeMeshesSplit) {
    struct Case {
        const char* name;
        std::vector<Float3> vertices;
        std::vector<Face> faces;
    };
    std::vector<Case> cases;
    {
        // A 399 x 250 grid and 250 vertices no face uses: 100,000 vertices, 198,204 faces.
        Case c{"grid", {}, {}};
        const uint32_t cols = 399, rows = 250;
        for (uint32_t r = 0; r < rows; ++r)
            for (uint32_t k = 0; k < cols; ++k) c.vertices.push_back({float(k), float(r), float((k * 31 + r) % 17)});
        // No grid vertex has x = -1, so losing one of these unused vertices shows up in the set
        // comparison below.
        for (uint32_t r = 0; r < 250; ++r) c.vertices.push_back({-1.0f, float(r), 0.5f});
        for (uint32_t r = 0; r + 1 < rows; ++r)
            for (uint32_t k = 0; k + 1 < cols; ++k) {
                // With r = 1 and k = 2, a is 401 and the cell gives {401, 402, 800} and {402, 801,
                // 800}.
                uint32_t a = r * cols + k;
                c.faces.push_back({a, a + 1, a + cols});
                c.faces.push_back({a + 1, a + cols + 1, a + cols});
            }
        cases.push_back(std::move(c));
    }
    {
        // Random corners: nearly every object repeats vertices of the others.
        Case c{"random", {}, {}};
        std::mt19937 rng(99);
        // x is the vertex's own index, so no two vertices are equal and a mixed-up corner cannot
        // go unnoticed.
        for (uint32_t i = 0; i < 70000; ++i) c.vertices.push_back({float(i), float(rng() % 1000), 1.0f});
        for (uint32_t j = 0; j < 70000; ++j)
            c.faces.push_back({uint32_t(rng() % 70000), uint32_t(rng() % 70000), uint32_t(rng() % 70000)});
        c.faces.push_back({5, 5, 6});  // a dead face is kept as it is
        cases.push_back(std::move(c));
    }
    {
        // Few vertices, more faces than one object holds.
        Case c{"many faces", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {}};
        // 140,000 faces exceed twice 65535, so the face limit alone forces at least three objects
        // although only four vertices exist.
        for (uint32_t j = 0; j < 140000; ++j) c.faces.push_back({j % 4, (j + 1) % 4, (j + 2) % 4});
        cases.push_back(std::move(c));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> b =
            encode3dsFile(c.vertices.data(), uint32_t(c.vertices.size()), c.faces.data(), uint32_t(c.faces.size()));
        ASSERT_FALSE(b.empty());
        TreeCheck tree = checkTree(b);
        ASSERT_TRUE(tree.ok);
        EXPECT_GT(tree.vertexLists.size(), 1u);
        for (uint32_t n : tree.vertexLists) EXPECT_LE(n, 65535u);
        for (uint32_t m : tree.faceLists) EXPECT_LE(m, 65535u);
        ReadBack r = readBack(b);
        // Objects that share a vertex each need their own copy, so the total may grow but must not
        // shrink.
        EXPECT_GE(r.vertices.size(), c.vertices.size());
        expectSameTriangles(c.vertices, c.faces, r);
        // No vertex is lost, used by a face or not.
        std::set<std::tuple<float, float, float>> read;
        for (const Float3& v : r.vertices) read.insert({v.x, v.y, v.z});
        for (const Float3& v : c.vertices) ASSERT_TRUE(read.count({v.x, v.y, v.z}));
    }
}

// A face naming a vertex past the vertices breaks the Mesh rules; it is left out, never followed.
TEST(Side3ds, LeavesOutFacesPastTheVertices) {
    std::vector<Float3> vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // Index 3 is one past the last vertex, and 70000 does not even fit the 16-bit field. Only the
    // first face stays, giving 41 + 36 + 8 bytes.
    std::vector<Face> faces = {{0, 1, 2}, {0, 1, 3}, {70000, 1, 2}};
    std::vector<uint8_t> b = encode3dsFile(vertices.data(), 3, faces.data(), 3);
    ASSERT_EQ(b.size(), 41u + 36 + 8);
    ReadBack r = readBack(b);
    ASSERT_EQ(r.faces.size(), 1u);
    EXPECT_EQ(r.faces[0].c, 2u);
}

// Null pointers are accepted with zero counts. The file still has all six headers, the empty name
// and two zero counts, which makes 41 bytes, and the reader accepts it.
TEST(Side3ds, EmptyMesh) {
    std::vector<uint8_t> b = encode3dsFile(nullptr, 0, nullptr, 0);
    ASSERT_EQ(b.size(), 41u);
    EXPECT_TRUE(checkTree(b).ok);
    ReadBack r = readBack(b);
    EXPECT_TRUE(r.vertices.empty());
    EXPECT_TRUE(r.faces.empty());
}

// The file is nothing but the ids, two bytes each with no header or count, so no ids means no
// bytes.
TEST(SideChunks, LittleEndianIds) {
    const uint16_t ids[] = {1, 0x0203, 0};
    EXPECT_EQ(encodeChunksFile(ids, 3), (std::vector<uint8_t>{1, 0, 3, 2, 0, 0}));
    EXPECT_TRUE(encodeChunksFile(ids, 0).empty());
}

class SideFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        mesh = test::makeMesh(kTetraPositions, kTetraFaces);
        mesh.viewVertices = Block<Float3>::allocate(vertexSideBlockBytes(4));
        // These values differ from the mesh's own positions, so a file written from the wrong
        // array would not match.
        for (uint32_t i = 0; i < 4; ++i) mesh.viewVertices[i] = {100.0f + i, 200.0f - i, 0.25f * i};
    }
    std::string path(const char* name) const { return (dir / name).string(); }

    // Declared before dir, which refers to it and is initialised after it.
    test::ScratchDir scratch{"vexlor_side"};
    const std::filesystem::path& dir = scratch.path();
    Mesh mesh;
    SilentReporter reporter;
};

TEST_F(SideFileTest, ObjectFileHoldsViewVertices) {
    ASSERT_TRUE(write3dsFile(path(k3dsFileName), mesh, reporter));
    std::vector<Float3> view(mesh.viewVertices.data(), mesh.viewVertices.data() + 4);
    EXPECT_EQ(test::readFileBytes(path(k3dsFileName)), encode3dsFile(view.data(), 4, kTetraFaces.data(), 4));
}

TEST_F(SideFileTest, ObjectFileNeedsARenderedFrame) {
    // Without view vertices the writer must fail before it creates a file.
    mesh.viewVertices.reset();
    EXPECT_FALSE(write3dsFile(path(k3dsFileName), mesh, reporter));
    EXPECT_FALSE(std::filesystem::exists(path(k3dsFileName)));
    // The block is put back so that the missing directory is the only remaining cause of failure.
    mesh.viewVertices = Block<Float3>::allocate(vertexSideBlockBytes(4));
    EXPECT_FALSE(write3dsFile((dir / "missing" / k3dsFileName).string(), mesh, reporter));
}

TEST_F(SideFileTest, ChunksFileOnlyWithChunkIds) {
    {
        // The inner scope closes the stream, so the old content is on disk before the writer runs.
        std::ofstream old(path(kChunksFileName), std::ios::binary);
        old << "older file";
    }
    // Having no ids counts as success, and a file already there keeps its content.
    EXPECT_TRUE(writeChunksFile(path(kChunksFileName), mesh, reporter));
    std::vector<uint8_t> untouched = test::readFileBytes(path(kChunksFileName));
    EXPECT_EQ(std::string(untouched.begin(), untouched.end()), "older file");

    mesh.faceChunkIds = Block<uint16_t>::allocate(faceSideBlockBytes(4));
    for (uint16_t j = 0; j < 4; ++j) mesh.faceChunkIds[j] = uint16_t(j * 0x0101);
    ASSERT_TRUE(writeChunksFile(path(kChunksFileName), mesh, reporter));
    // The new content is 8 bytes and the old was 10, so equality also shows that nothing of the
    // old file remains.
    EXPECT_EQ(test::readFileBytes(path(kChunksFileName)), (std::vector<uint8_t>{0, 0, 1, 1, 2, 2, 3, 3}));
}

}  // namespace
}  // namespace vx
