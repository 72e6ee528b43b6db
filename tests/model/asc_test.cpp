/*
 * Tests the ASC text format in both directions: formatting and parsing of numbers, the writer, the
 * reader, and a round trip through both. Reading takes two calls on the same bytes: the first
 * gives the total counts or rejects the text, the second fills arrays that the caller has sized
 * from those counts. Expected results come from hand-made texts, from a separate line-by-line scan
 * of real exports, and from the standard library's own reading of printed decimals.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>


#include "model/asc_reader.h"
#include "model/asc_writer.h"
#include "support/support.h"

namespace vx {
namespace {

const uint8_t* bytesOf(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

// The Mesh arrays read from a text, sized exactly to the counts so that any write past them shows.
struct ReadResult {
    std::optional<MeshCounts> counts;
    std::vector<Float3> vertices;
    std::vector<Face> faces;
};

// The fill call is given no array capacities, so the arrays must be sized from the counting call
// and both calls must agree on the totals. A rejected text returns early with empty counts and
// empty arrays.
ReadResult readAll(const uint8_t* image, size_t size) {
    ReadResult r;
    r.counts = countAscObject(image, size);
    if (!r.counts) return r;
    r.vertices.assign(r.counts->vertices, Float3{0, 0, 0});
    r.faces.assign(r.counts->faces, Face{0, 0, 0});
    MeshCounts filled = readAscObject(image, size, r.vertices.data(), r.faces.data());
    EXPECT_EQ(filled.vertices, r.counts->vertices);
    EXPECT_EQ(filled.faces, r.counts->faces);
    return r;
}

ReadResult readAll(const std::string& text) { return readAll(bytesOf(text), text.size()); }

// Comparing the bytes tells -0.0 from 0.0, which == treats as equal.
bool sameFloat(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// ---- number formatting and parsing ----

TEST(AscFormat, Coordinates) {
    // A value that ends within six fraction digits is printed short, with at least one digit:
    // 2.25, 1.0. Others get six digits, so 0.1f, slightly above 0.1, gives 0.100000 and 1e-7f
    // loses all its digits. Infinities print as the largest finite float with their sign, and NaN
    // prints as 0.0, so the text always holds a plain decimal.
    struct Case {
        float value;
        const char* text;
    } cases[] = {
        {0.5f, "0.5"},
        {1.0f, "1.0"},
        {0.1f, "0.100000"},
        {2.25f, "2.25"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {-1.5f, "-1.5"},
        {-10.0f, "-10.0"},
        {123.125f, "123.125"},
        {1e-7f, "0.000000"},
        {16777216.0f, "16777216.0"},
        {4294967296.0f, "4294967296.0"},  // integer part past 32 bits
        {1e20f, "100000002004087734272.0"},
        {FLT_MAX, "340282346638528859811704183484516925440.0"},
        {std::numeric_limits<float>::infinity(), "340282346638528859811704183484516925440.0"},
        {-std::numeric_limits<float>::infinity(), "-340282346638528859811704183484516925440.0"},
        {std::numeric_limits<float>::quiet_NaN(), "0.0"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatCoordinate(c.value), c.text) << c.text;
}

TEST(AscFormat, Unsigned) {
    EXPECT_EQ(formatUnsigned(0), "0");
    EXPECT_EQ(formatUnsigned(7), "7");
    EXPECT_EQ(formatUnsigned(100), "100");
    EXPECT_EQ(formatUnsigned(4294967295u), "4294967295");
}

TEST(AscParse, Integers) {
    // The position given is that of the number's last digit, not its first: in "A:45 B" index 3 is
    // the 5, and the result is 45. More than nine significant digits give 0xFFFFFFFF even where
    // the value would fit in 32 bits, as 1234567890 would. A position on a non-digit or past the
    // text gives 0.
    struct Case {
        const char* text;
        size_t lastDigit;
        uint32_t value;
    } cases[] = {
        {"123", 2, 123},
        {"A:45 B", 3, 45},
        {"x7", 1, 7},
        {"999999999", 8, 999999999u},
        {"0000000012", 9, 12},           // leading zeros are not significant
        {"1234567890", 9, 0xFFFFFFFFu},  // ten significant digits are outside the format
        {"99999999999999999999", 19, 0xFFFFFFFFu},
        {"12a", 2, 0},  // not a digit
        {"12", 5, 0},   // past the text
    };
    for (const Case& c : cases) EXPECT_EQ(parseAscInteger(c.text, c.lastDigit), c.value) << c.text;
}

TEST(AscParse, Floats) {
    // Here the position is where the number starts. Surplus fraction digits are cut, not rounded:
    // 1.99999999 stays below 2 as 1.9999999. Parsing stops at the first character that does not
    // belong, so "1e5" is 1, and values too large for a float end at plus or minus FLT_MAX.
    struct Case {
        const char* text;
        size_t pos;
        float value;
    } cases[] = {
        {"-10.0", 0, -10.0f},
        {"Y: 5     Z", 3, 5.0f},
        {"0.25", 0, 0.25f},
        {".5", 0, 0.5f},
        {"-.5", 0, -0.5f},
        {"-2598.325684", 0, -2598.325684f},
        {"0.123456789", 0, float(0.1234567)},  // only seven fraction digits count
        {"1.99999999", 0, float(1.9999999)},
        {"1e5", 0, 1.0f},  // no exponent form
        {"7.", 0, 7.0f},
        {"99999999999999999999999999999999999999999999", 0, FLT_MAX},
        {"-99999999999999999999999999999999999999999999", 0, -FLT_MAX},
    };
    for (const Case& c : cases) EXPECT_TRUE(sameFloat(parseAscFloat(c.text, c.pos), c.value)) << c.text;
    // An equality check could not see the sign of a zero, so signbit is used; a lone minus also
    // reads as -0.0.
    EXPECT_TRUE(std::signbit(parseAscFloat("-0", 0)));
    EXPECT_TRUE(std::signbit(parseAscFloat("-", 0)));
    EXPECT_EQ(parseAscFloat("", 0), 0.0f);
}

// ---- the writer ----

TEST(AscWriter, ExampleText) {
    // The whole text is compared, so spacing and CRLF line ends count too. A minus sign takes the
    // place of one padding space: "Y:  0.0" but "Y: -0.5".
    const Float3 positions[] = {{1, 0, 0}, {0, -0.5f, 0}, {0, 0, 2.25f}};
    const Face faces[] = {{0, 1, 2}};
    std::optional<std::string> text = encodeAscText(positions, 3, faces, 1);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
              "Ambient light color: Red=0.3 Green=0.3 Blue=0.3\r\n"
              "Named Object: \"Object01\"\r\n"
              "Tri-mesh, Vertices:  3  Faces:  1  \r\n"
              "Vertex list: \r\n"
              "Vertex  0 :  X:  1.0 Y:  0.0 Z:  0.0\r\n"
              "Vertex  1 :  X:  0.0 Y: -0.5 Z:  0.0\r\n"
              "Vertex  2 :  X:  0.0 Y:  0.0 Z:  2.25\r\n"
              "Face list: \r\n"
              "Face 0 :    A: 0   B:  1  C: 2   AB:1 BC:1 CA:1  \r\n"
              "Material:\"r0g0b255a255\"\r\n");
}

// Null arrays are accepted when both counts are zero, and the result is a readable text whose
// counts are present and zero, which is not the same as a rejection.
TEST(AscWriter, EmptyMesh) {
    std::optional<std::string> text = encodeAscText(nullptr, 0, nullptr, 0);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("Tri-mesh, Vertices:  0  Faces:  0  \r\nVertex list: \r\nFace list: \r\n"), std::string::npos);
    ReadResult back = readAll(*text);
    ASSERT_TRUE(back.counts);
    EXPECT_EQ(back.counts->vertices, 0u);
    EXPECT_EQ(back.counts->faces, 0u);
}

class AscFileTest : public ::testing::Test {
protected:
    test::ScratchDir scratch{"vexlor_asc"};
    // This refers to a path held by scratch, so scratch has to stay declared first.
    const std::filesystem::path& dir = scratch.path();
};

// The file holds the positions of the last rendered frame, not the model-space vertices.
TEST_F(AscFileTest, WritesViewVertices) {
    // The two position arrays differ at every vertex, so a file made from the wrong one cannot
    // match.
    Mesh mesh = test::makeMesh({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {{0, 1, 2}});
    mesh.viewVertices = Block<Float3>::allocate(vertexSideBlockBytes(3));
    const Float3 view[] = {{100, 200, 0.5f}, {-3, 4, 1}, {9, 9, 9}};
    for (int i = 0; i < 3; ++i) mesh.viewVertices[i] = view[i];
    SilentReporter reporter;
    std::string path = (dir / kAscFileName).string();
    ASSERT_TRUE(writeAscFile(path, mesh, reporter));
    std::vector<uint8_t> bytes = test::readFileBytes(path);
    std::optional<std::string> expected = encodeAscText(view, 3, mesh.faces.data(), 1);
    ASSERT_TRUE(expected);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), *expected);
}

TEST_F(AscFileTest, RefusesWithoutViewVerticesAndOnBadPath) {
    Mesh mesh = test::makeMesh({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {{0, 1, 2}});
    SilentReporter reporter;
    EXPECT_FALSE(writeAscFile((dir / kAscFileName).string(), mesh, reporter));  // no frame rendered
    EXPECT_FALSE(std::filesystem::exists(dir / kAscFileName));
    // With view vertices in place the first reason to refuse is gone, so the next failure comes
    // from the missing folder.
    mesh.viewVertices = Block<Float3>::allocate(vertexSideBlockBytes(3));
    EXPECT_FALSE(writeAscFile((dir / "missing" / kAscFileName).string(), mesh, reporter));
}

// ---- the reader ----

TEST(AscReader, TolerantText) {
    // A page header splits the vertex list, and Material and Smoothing lines stand between the
    // faces; the records must still land in order. Integers without a fraction, a fraction without
    // a leading digit and uneven spacing are accepted as well.
    const std::string text =
        "Ambient light color: Red=0.3 Green=0.3 Blue=0.3\r\n\r\n"
        "Named object: \"Thing\"\r\n"
        "Tri-mesh, Vertices: 3     Faces: 2\r\n"
        "Vertex list:\r\n"
        "Vertex 0:  X: -10.0     Y: 5     Z: 0.25\r\n"
        "Vertex 1:  X: 1.123456789     Y: -0     Z: .5\r\n"
        "\r\n                                     Page 1\r\n\r\n"
        "Vertex 2:  X: 3     Y: 4     Z: -5.5\r\n"
        "Face list:\r\n"
        "Face 0:    A:0 B:1 C:2 AB:1 BC:1 CA:0\r\n"
        "Material:\"GRAYCEMENT\"\r\n"
        "Smoothing:  17\r\n"
        "Face 1:    A:2 B:1 C:0 AB:1 BC:1 CA:0\r\n"
        "Material:\"r0g0b255a255\"\r\n";
    ReadResult r = readAll(text);
    ASSERT_TRUE(r.counts);
    ASSERT_EQ(r.counts->vertices, 3u);
    ASSERT_EQ(r.counts->faces, 2u);
    EXPECT_TRUE(sameFloat(r.vertices[0].x, -10.0f));
    EXPECT_TRUE(sameFloat(r.vertices[0].y, 5.0f));
    EXPECT_TRUE(sameFloat(r.vertices[0].z, 0.25f));
    EXPECT_TRUE(sameFloat(r.vertices[1].x, float(1.1234567)));
    EXPECT_TRUE(sameFloat(r.vertices[1].y, -0.0f));
    EXPECT_TRUE(sameFloat(r.vertices[1].z, 0.5f));
    EXPECT_TRUE(sameFloat(r.vertices[2].z, -5.5f));
    EXPECT_EQ(r.faces[0].a, 0u);
    EXPECT_EQ(r.faces[0].b, 1u);
    EXPECT_EQ(r.faces[0].c, 2u);
    EXPECT_EQ(r.faces[1].a, 2u);
    EXPECT_EQ(r.faces[1].c, 0u);
}

// The light between the two meshes has its own X, Y and Z values, which must not be taken for a
// vertex. The totals are 3 + 4 vertices and 1 + 2 faces.
const char* const kTwoBlocks =
    "Named object: \"A\"\r\n"
    "Tri-mesh, Vertices: 3     Faces: 1\r\n"
    "Vertex list:\r\n"
    "Vertex 0:  X: 1     Y: 0     Z: 0\r\n"
    "Vertex 1:  X: 0     Y: 1     Z: 0\r\n"
    "Vertex 2:  X: 0     Y: 0     Z: 1\r\n"
    "Face list:\r\n"
    "Face 0:    A:0 B:1 C:2 AB:1 BC:1 CA:0\r\n"
    "\r\nNamed object: \"Light01\"\r\nDirect light\r\nPosition:  X:426.1 Y:1339.4 Z:-934.5\r\n\r\n"
    "Named object: \"B\"\r\n"
    "Tri-mesh, Vertices: 4     Faces: 2\r\n"
    "Vertex list:\r\n"
    "Vertex 0:  X: 10     Y: 0     Z: 0\r\n"
    "Vertex 1:  X: 0     Y: 10     Z: 0\r\n"
    "Vertex 2:  X: 0     Y: 0     Z: 10\r\n"
    "Vertex 3:  X: 10     Y: 10     Z: 10\r\n"
    "Face list:\r\n"
    "Face 0:    A:0 B:1 C:2 AB:1 BC:1 CA:0\r\n"
    "Face 1:    A:3 B:2 C:1 AB:1 BC:1 CA:0\r\n";

// Face corners count from 0 within their own block, and the reader adds the vertices of the blocks
// before. The second block starts at 3, so its corners 3, 2, 1 become 6, 5, 4.
TEST(AscReader, EveryBlockWithOffsetFaces) {
    ReadResult r = readAll(std::string(kTwoBlocks));
    ASSERT_TRUE(r.counts);
    ASSERT_EQ(r.counts->vertices, 7u);
    ASSERT_EQ(r.counts->faces, 3u);
    EXPECT_EQ(r.vertices[3].x, 10.0f);
    EXPECT_EQ(r.vertices[6].z, 10.0f);
    EXPECT_EQ(r.faces[1].a, 3u);
    EXPECT_EQ(r.faces[1].c, 5u);
    EXPECT_EQ(r.faces[2].a, 6u);
    EXPECT_EQ(r.faces[2].c, 4u);
}

// A block with fewer lines than announced keeps its zero records and never takes the next block's lines.
TEST(AscReader, ShortBlockLeavesZeros) {
    // The first block announces 4 vertices and 3 faces but has lines for 2 and 1. Offsets follow
    // the announced counts: the second block's vertices start at 4 and its face is number 3, with
    // corner 2 read as 6. Corner 3 of the first face is accepted although that vertex has no line,
    // since it is below the announced count.
    const std::string text =
        "Tri-mesh, Vertices: 4     Faces: 3\r\n"
        "Vertex list:\r\n"
        "Vertex 0:  X: 1     Y: 2     Z: 3\r\n"
        "Vertex 1:  X: 4     Y: 5     Z: 6\r\n"
        "Face list:\r\n"
        "Face 0:    A:0 B:1 C:3 AB:1 BC:1 CA:0\r\n"
        "Tri-mesh, Vertices: 3     Faces: 1\r\n"
        "Vertex list:\r\n"
        "Vertex 0:  X: 7     Y: 8     Z: 9\r\n"
        "Vertex 1:  X: 7     Y: 8     Z: 9\r\n"
        "Vertex 2:  X: 7     Y: 8     Z: 9\r\n"
        "Face list:\r\n"
        "Face 0:    A:2 B:1 C:0 AB:1 BC:1 CA:0\r\n";
    ReadResult r = readAll(text);
    ASSERT_TRUE(r.counts);
    ASSERT_EQ(r.counts->vertices, 7u);
    ASSERT_EQ(r.counts->faces, 4u);
    EXPECT_EQ(r.vertices[1].z, 6.0f);
    for (int i : {2, 3}) EXPECT_TRUE(r.vertices[i].x == 0 && r.vertices[i].y == 0 && r.vertices[i].z == 0);
    EXPECT_EQ(r.vertices[4].x, 7.0f);
    EXPECT_EQ(r.faces[0].c, 3u);
    for (int j : {1, 2}) EXPECT_TRUE(r.faces[j].a == 0 && r.faces[j].b == 0 && r.faces[j].c == 0);
    EXPECT_EQ(r.faces[3].a, 6u);
    EXPECT_EQ(r.faces[3].c, 4u);
}

TEST(AscReader, Rejections) {
    // Corners are checked against their own block, so C:2 fails in a block of one vertex even
    // though the block before has three. A ten-digit corner must not wrap: 4294967296 cut to 32
    // bits would be a valid 0. For the size cases, 20 vertex lines need 200 bytes where the text
    // has 191, and 3 vertex with 20 face lines need 30 + 220 = 250 where it has 231.
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"no Vertices", "Tri-mesh, Verts: 3 Faces: 1\r\n"},
        {"no vertex count", "Tri-mesh, Vertices:"},
        {"no Face after the count", "Tri-mesh, Vertices: 3\r\n"},
        {"no face count", "Tri-mesh, Vertices: 3 Faces:"},
        {"corner at the vertex count",
         "Tri-mesh, Vertices: 3 Faces: 1\r\nVertex list:\r\nFace list:\r\nFace 0:    A:0 B:1 C:3\r\n"},
        {"corner in the block before",
         "Tri-mesh, Vertices: 3 Faces: 0\r\nVertex list:\r\nFace list:\r\n"
         "Tri-mesh, Vertices: 1 Faces: 1\r\nVertex list:\r\nFace list:\r\nFace 0:    A:0 B:0 C:2\r\n"},
        {"ten-digit corner", "Tri-mesh, Vertices: 3 Faces: 1\r\nFace list:\r\nFace 0:    A:0 B:1 C:4294967296\r\n"},
        {"faces without vertices", "Tri-mesh, Vertices: 0 Faces: 2\r\n"},
        {"count above the image size", "Tri-mesh, Vertices: 100000 Faces: 1\r\n"},
        // Ten bytes a vertex line, eleven a face line: these counts need more than the text holds.
        {"vertex lines the size cannot hold", "Tri-mesh, Vertices: 20 Faces: 0" + std::string(160, ' ')},
        {"face lines the size cannot hold", "Tri-mesh, Vertices: 3 Faces: 20" + std::string(200, ' ')},
        {"ten million vertices in a megabyte",
         "Tri-mesh, Vertices: 10000000 Faces: 1\r\n" + std::string(1 << 20, ' ')},
        {"count above the image size and the cap", "Tri-mesh, Vertices: 999999999 Faces: 999999999\r\n" + std::string(2000, ' ')},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(countAscObject(bytesOf(c.text), c.text.size())) << c.name;
        // The fill call must refuse by itself, with zero counts, even when a caller ignores the
        // failed count. Eight records are far too few for the larger counts, so it has to reject
        // before it writes.
        std::vector<Float3> v(8);
        std::vector<Face> f(8);
        MeshCounts counts = readAscObject(bytesOf(c.text), c.text.size(), v.data(), f.data());
        EXPECT_EQ(counts.vertices, 0u) << c.name;
        EXPECT_EQ(counts.faces, 0u) << c.name;
    }
}

// The tightest lines the scanner reads, ten bytes a vertex line: the size check never turns such a
// text away.
TEST(AscReader, TightestLinesAreRead) {
    std::string text = "Vertices 1000 Face 2 Vert ";
    for (int i = 0; i < 1000; ++i) text += "VertX" + std::to_string(i % 10) + "Y1Z2";
    text += "Face Face0 0  1  2  Face1 999  1  0";
    // Each vertex line is ten bytes, such as "VertX7Y1Z2". Keeping the whole text under eleven
    // bytes a vertex makes sure that a size check demanding one byte more would reject it and fail
    // the test.
    ASSERT_LT(text.size(), 1000u * 11);
    ReadResult r = readAll(text);
    ASSERT_TRUE(r.counts);
    EXPECT_EQ(r.counts->vertices, 1000u);
    EXPECT_EQ(r.counts->faces, 2u);
    EXPECT_EQ(r.vertices[999].x, 9.0f);
    EXPECT_EQ(r.vertices[999].z, 2.0f);
    EXPECT_EQ(r.faces[1].a, 999u);
    EXPECT_EQ(r.faces[1].c, 0u);
}

// A later "Vertices" whose counts cannot be read ends the walk; the blocks before it stand.
TEST(AscReader, TrailingBlockWithoutCounts) {
    // The same words as the first header of a text are a rejection; after two complete blocks they
    // cost nothing already counted.
    std::string text = std::string(kTwoBlocks) + "Tri-mesh, Vertices:";
    ReadResult r = readAll(text);
    ASSERT_TRUE(r.counts);
    EXPECT_EQ(r.counts->vertices, 7u);
    EXPECT_EQ(r.counts->faces, 3u);
}

// Every prefix of a real export: rejected or read within the counted arrays, never past the image.
TEST(AscReader, EveryPrefixOfAnExport) {
    std::vector<uint8_t> file = test::readFileBytes(test::dataDir() + "/corpus/asc/SecondReality__VISU__C__TESTI.ASC");
    ASSERT_FALSE(file.empty());
    for (size_t n = 0; n <= file.size(); ++n) {
        // A copy of exactly n bytes, so a read past the prefix lands outside the allocation.
        std::vector<uint8_t> prefix(file.begin(), file.begin() + n);
        ReadResult r = readAll(prefix.data(), prefix.size());
        if (!r.counts) continue;
        // A cut inside the face list leaves faces of zeros, and corner 0 is only in range if there
        // is a vertex. The rule that faces without vertices are rejected is what lets this hold
        // for every accepted prefix.
        for (const Face& f : r.faces) {
            ASSERT_LT(f.a, r.counts->vertices) << n;
            ASSERT_LT(f.b, r.counts->vertices) << n;
            ASSERT_LT(f.c, r.counts->vertices) << n;
        }
    }
}

// An independent reading of a well-formed export, line by line.
struct ExpectedMesh {
    std::vector<Float3> vertices;
    std::vector<Face> faces;
    uint32_t blocks = 0;
};

// A space in an sscanf format matches any run of white space, so the exports' varying gaps need no
// care. Headings such as "Vertex list:" fill too few fields and are skipped. Offsets come from the
// announced counts but records from the lines found, so the result is only right for complete
// blocks.
ExpectedMesh scanExport(const std::vector<uint8_t>& file) {
    ExpectedMesh m;
    std::istringstream in(std::string(file.begin(), file.end()));
    std::string line;
    uint32_t base = 0, blockVertices = 0;
    while (std::getline(in, line)) {
        unsigned v, f, i, a, b, c;
        float x, y, z;
        if (std::sscanf(line.c_str(), "Tri-mesh, Vertices: %u Faces: %u", &v, &f) == 2) {
            // The count added is that of the block just finished, which is 0 at the first header.
            // After blocks of 3 and 4 vertices, the third block's corners move up by 7.
            base += blockVertices;
            blockVertices = v;
            ++m.blocks;
        } else if (std::sscanf(line.c_str(), "Vertex %u: X: %f Y: %f Z: %f", &i, &x, &y, &z) == 4) {
            m.vertices.push_back({x, y, z});
        } else if (std::sscanf(line.c_str(), "Face %u: A:%u B:%u C:%u", &i, &a, &b, &c) == 4) {
            m.faces.push_back({base + a, base + b, base + c});
        }
    }
    return m;
}

TEST(AscReader, Corpus) {
    struct Case {
        const char* file;
        uint32_t blocks, vertices, faces;
    } cases[] = {
        {"SecondReality__3DS__CITY.ASC", 25, 610, 796},     // page headers, a light and a camera between meshes
        {"SecondReality__3DS__UUSALKU.ASC", 2, 180, 324},   // light and camera before the meshes
        {"SecondReality__VISU__C__TESTI.ASC", 3, 13, 9},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = test::readFileBytes(test::dataDir() + "/corpus/asc/" + c.file);
        ASSERT_FALSE(file.empty()) << c.file;
        ReadResult r = readAll(file.data(), file.size());
        ASSERT_TRUE(r.counts) << c.file;
        std::printf("%s: %u vertices, %u faces\n", c.file, r.counts->vertices, r.counts->faces);
        EXPECT_EQ(r.counts->vertices, c.vertices) << c.file;
        EXPECT_EQ(r.counts->faces, c.faces) << c.file;
        ExpectedMesh expected = scanExport(file);
        EXPECT_EQ(expected.blocks, c.blocks) << c.file;
        // Equal sizes are required before the loops below index both meshes together.
        ASSERT_EQ(expected.vertices.size(), r.vertices.size()) << c.file;
        ASSERT_EQ(expected.faces.size(), r.faces.size()) << c.file;
        for (size_t i = 0; i < r.vertices.size(); ++i) {
            // The reader cuts fraction digits that sscanf still uses, so the two may differ in the
            // last bits; this comparison allows four float steps.
            EXPECT_FLOAT_EQ(r.vertices[i].x, expected.vertices[i].x) << c.file << " vertex " << i;
            EXPECT_FLOAT_EQ(r.vertices[i].y, expected.vertices[i].y) << c.file << " vertex " << i;
            EXPECT_FLOAT_EQ(r.vertices[i].z, expected.vertices[i].z) << c.file << " vertex " << i;
        }
        for (size_t j = 0; j < r.faces.size(); ++j) {
            EXPECT_EQ(r.faces[j].a, expected.faces[j].a) << c.file << " face " << j;
            EXPECT_EQ(r.faces[j].b, expected.faces[j].b) << c.file << " face " << j;
            EXPECT_EQ(r.faces[j].c, expected.faces[j].c) << c.file << " face " << j;
        }
    }
}

// ---- write, then read ----

float randomCoordinate(std::mt19937& rng) {
    // The ranges stress different digits: below 1 the fraction cut matters, while near 1e7
    // neighbouring floats are a whole 1 apart. The eighths run from -125 to 125 and need at most
    // three fraction digits, so they take the short printed form.
    switch (rng() % 4) {
        case 0: return std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng);
        case 1: return std::uniform_real_distribution<float>(-2000.0f, 2000.0f)(rng);
        case 2: return float(int(rng() % 2001) - 1000) / 8.0f;  // short exact fractions
        default: return std::uniform_real_distribution<float>(-1e7f, 1e7f)(rng);
    }
}

TEST(AscRoundTrip, RandomMeshes) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 20; ++round) {
        // At least one vertex is needed, because the corners below are drawn modulo this count;
        // the face count may be zero.
        uint32_t vertexCount = 1 + rng() % 300;
        uint32_t faceCount = rng() % 500;
        std::vector<Float3> positions(vertexCount);
        for (Float3& p : positions) p = {randomCoordinate(rng), randomCoordinate(rng), randomCoordinate(rng)};
        std::vector<Face> faces(faceCount);
        for (Face& f : faces) f = {uint32_t(rng() % vertexCount), uint32_t(rng() % vertexCount), uint32_t(rng() % vertexCount)};
        std::optional<std::string> text = encodeAscText(positions.data(), vertexCount, faces.data(), faceCount);
        ASSERT_TRUE(text);
        ReadResult r = readAll(*text);
        ASSERT_TRUE(r.counts);
        ASSERT_EQ(r.counts->vertices, vertexCount);
        ASSERT_EQ(r.counts->faces, faceCount);
        for (uint32_t j = 0; j < faceCount; ++j) {
            ASSERT_EQ(r.faces[j].a, faces[j].a);
            ASSERT_EQ(r.faces[j].b, faces[j].b);
            ASSERT_EQ(r.faces[j].c, faces[j].c);
        }
        for (uint32_t i = 0; i < vertexCount; ++i) {
            const float written[3] = {positions[i].x, positions[i].y, positions[i].z};
            const float read[3] = {r.vertices[i].x, r.vertices[i].y, r.vertices[i].z};
            for (int k = 0; k < 3; ++k) {
                // Six fraction digits cut, then rounded to f32 on reading.
                float ulp = std::nextafter(std::fabs(written[k]), FLT_MAX) - std::fabs(written[k]);
                // The first term covers the cut digits and the second the rounding to a float. For
                // small values the 1e-6 decides, near 1e7 the float step of 1 does.
                ASSERT_LE(std::fabs(read[k] - written[k]), 1e-6f + ulp) << written[k];
                // The sign has to survive even when every printed digit is zero, so a tiny
                // negative value comes back as -0.0.
                ASSERT_EQ(std::signbit(read[k]), std::signbit(written[k])) << written[k];
                // The value read is the f32 of the printed decimal.
                ASSERT_FLOAT_EQ(read[k], std::strtof(formatCoordinate(written[k]).c_str(), nullptr));
            }
        }
    }
}

}  // namespace
}  // namespace vx
