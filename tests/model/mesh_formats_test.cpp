// Other programs' mesh files: import by the importer library, kinds, and the one object reading.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <string>
#include <vector>

#include "model/file_output.h"
#include "model/mesh_formats.h"
#include "model/object_file.h"
#include "model/reader_3ds.h"
#include "support/support.h"

namespace vx {
namespace {

using Bytes = std::vector<uint8_t>;
using Triangle = std::array<Float3, 3>;

std::string fixture(const std::string& name) { return test::dataDir() + "/formats/" + name; }

std::string extensionOf(const std::string& name) {
    std::string ext = std::filesystem::path(name).extension().string();
    return ext.empty() ? ext : ext.substr(1);
}

std::optional<ObjectGeometry> importFixture(const std::string& name) {
    Bytes bytes = test::readFileBytes(fixture(name));
    return importMeshFile(bytes.data(), bytes.size(), extensionOf(name));
}

// Equal as floats (-0 equals +0: a text format may drop the sign of a zero).
bool same(const Float3& p, const Float3& q) { return p.x == q.x && p.y == q.y && p.z == q.z; }

std::vector<Triangle> trianglesOf(const ObjectGeometry& g) {
    std::vector<Triangle> out;
    for (const Face& f : g.faces) out.push_back({g.vertices[f.a], g.vertices[f.b], g.vertices[f.c]});
    return out;
}

void expectTriangles(const ObjectGeometry& g, const std::vector<Triangle>& want) {
    std::vector<Triangle> got = trianglesOf(g);
    ASSERT_EQ(got.size(), want.size());
    for (size_t t = 0; t < got.size(); ++t)
        for (int k = 0; k < 3; ++k)
            EXPECT_TRUE(same(got[t][k], want[t][k]))
                << "triangle " << t << " corner " << k << ": " << got[t][k].x << "," << got[t][k].y << "," << got[t][k].z;
}

// Every vertex is used by a face (or, without faces, is a point), and no two are the same position.
void expectDistinctUsedVertices(const ObjectGeometry& g) {
    std::vector<bool> used(g.vertices.size(), g.faces.empty());
    for (const Face& f : g.faces) {
        ASSERT_LT(f.a, g.vertices.size());
        ASSERT_LT(f.b, g.vertices.size());
        ASSERT_LT(f.c, g.vertices.size());
        used[f.a] = used[f.b] = used[f.c] = true;
    }
    for (size_t i = 0; i < used.size(); ++i) EXPECT_TRUE(used[i]) << "vertex " << i;
    for (size_t i = 0; i < g.vertices.size(); ++i)
        for (size_t j = i + 1; j < g.vertices.size(); ++j) {
            const Float3 &p = g.vertices[i], &q = g.vertices[j];
            EXPECT_FALSE(p.x == q.x && p.y == q.y && p.z == q.z) << i << " and " << j;
        }
}

// --- Reading each kind of file --------------------------------------------------------------------

TEST(ImportMesh, FixturesGiveTheirCountsAndTriangles) {
    struct Case {
        const char* file;
        uint32_t vertices, faces;
        std::vector<Triangle> triangles;  // empty: counts only
    } cases[] = {
        // A quad gives 2 triangles and a pentagon 3, fans from their first corner.
        {"quad_pentagon.obj", 9, 5,
         {{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}}, {{{0, 0, 0}, {1, 1, 0}, {0, 1, 0}}},
          {{{2, 0, 0}, {3, 0, 0}, {3.5f, 1, 0}}}, {{{2, 0, 0}, {3.5f, 1, 0}, {2.5f, 2, 0}}},
          {{{2, 0, 0}, {2.5f, 2, 0}, {1.5f, 1, 0}}}}},
        {"cube_binary.ply", 8, 12, {}},
        // Twelve STL corners at four positions.
        {"tetra_binary.stl", 4, 4,
         {{{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}}, {{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}},
          {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {{{0, 0, 0}, {0, 0, 1}, {0, 1, 0}}}}},
        // Corners listed twice merge; -0 is the same position as +0.
        {"duplicates.ply", 4, 2, {{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}}, {{{0, 0, 0}, {1, 1, 0}, {-0.0f, 1, 0}}}}},
        {"square.off", 4, 2, {{{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}}}, {{{0, 0, 0}, {2, 2, 0}, {0, 2, 0}}}}},
        // One triangle mesh under two nodes (moved by 10 in x; moved by 5 in z under a node scaled by 2)
        // and a quad mesh under the scaled node, in scene order: node 0, node 1, then its child.
        {"two_meshes.gltf", 10, 4,
         {{{{10, 0, 0}, {11, 0, 0}, {10, 1, 0}}}, {{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}}},
          {{{0, 0, 0}, {2, 2, 0}, {0, 2, 0}}}, {{{0, 0, 10}, {2, 0, 10}, {0, 2, 10}}}}},
        // Points without faces: one vertex per distinct point.
        {"points.ply", 3, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::optional<ObjectGeometry> g = importFixture(c.file);
        ASSERT_TRUE(g);
        EXPECT_EQ(g->vertices.size(), c.vertices);
        EXPECT_EQ(g->faces.size(), c.faces);
        if (!c.triangles.empty()) expectTriangles(*g, c.triangles);
        expectDistinctUsedVertices(*g);
    }
}

// Lines and points are no faces, and their vertices are not taken; degenerate triangles (collinear
// corners, or two corners at one position) are kept for the cleanup commands to find.
TEST(ImportMesh, LinesAndPointsAreNoFacesDegenerateTrianglesStay) {
    struct Case {
        const char* extension;
        std::string text;
        std::vector<Triangle> triangles;
    } cases[] = {
        {"obj",
         "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 5 5 5\nv 6 6 6\nv 1 0 0\nv 7 7 7\nv 2 0 0\n"
         "f 1 2 3\nl 4 5\np 7\nf 1 2 6\nf 1 2 8\n",
         {{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}, {{{0, 0, 0}, {1, 0, 0}, {1, 0, 0}}},
          {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}}}},
        {"ply",
         "ply\nformat ascii 1.0\nelement vertex 5\nproperty float x\nproperty float y\nproperty float z\n"
         "element face 3\nproperty list uchar int vertex_indices\nend_header\n"
         "0 0 0\n1 0 0\n0 1 0\n9 9 9\n1 0 0\n3 0 1 2\n2 0 3\n3 0 1 4\n",
         {{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}, {{{0, 0, 0}, {1, 0, 0}, {1, 0, 0}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        std::optional<ObjectGeometry> g =
            importMeshFile(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size(), c.extension);
        ASSERT_TRUE(g);
        expectTriangles(*g, c.triangles);
        expectDistinctUsedVertices(*g);
    }
}

TEST(ImportMesh, RejectsEmptyDamagedAndOutOfRangeFiles) {
    for (const char* file : {"empty.obj", "bad_index.obj", "bad_index.ply", "bad_index.off"}) {
        SCOPED_TRACE(file);
        EXPECT_FALSE(importFixture(file));
    }
    const std::string notMesh = "this is no mesh file at all\n";
    EXPECT_FALSE(importMeshFile(reinterpret_cast<const uint8_t*>(notMesh.data()), notMesh.size(), ""));
    EXPECT_FALSE(importMeshFile(nullptr, 0, "ply"));
}

// Counts the file cannot hold are rejected before the importer allocates for them.
TEST(ImportMesh, RejectsCountsTheFileCannotHold) {
    const std::string header = "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\n"
                               "property float y\nproperty float z\nelement face 1\n"
                               "property list uchar int vertex_indices\nend_header\n";
    std::string data(36, '\0');
    data += std::string("\x03\0\0\0\0\x01\0\0\0\x02\0\0\0", 13);
    struct Case {
        std::string text;
        const char* extension;
        bool read;
    } cases[] = {
        {header + data, "ply", true},
        {header + data.substr(0, 48), "ply", false},
        {"ply\nformat ascii 1.0\nelement vertex 4000000000\nproperty float x\nproperty float y\n"
         "property float z\nend_header\n0 0 0\n1 0 0\n0 1 0\n", "ply", false},
        {"OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", "off", true},
        {"OFF\n44444444444444444444444 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", "off", false},
        {"OFF\n3 900000000 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", "off", false},
    };
    for (const Case& c : cases) {
        std::optional<ObjectGeometry> g =
            importMeshFile(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size(), c.extension);
        EXPECT_EQ(bool(g), c.read) << c.text.substr(0, 60);
    }
}

// Headers the importer's PLY reader cannot follow (it once looped on them for ever) are rejected.
TEST(ImportMesh, RejectsPlyHeadersOfUnknownLines) {
    const std::string body = "element vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
                             "element face 1\nproperty list uchar int vertex_indices\nend_header\n"
                             "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
    struct Case {
        std::string text;
        bool read;
    } cases[] = {
        {"ply\nformat ascii 1.0\ncomment made by hand\n" + body, true},
        {"PLY\r\nformat ascii 1.0\r\n" + body, true},
        {"ply\nformat ascii 1.0\nelemend_header4 2 0\n0 0 0\n1 0 0\n", false},
        {"ply\nformat ascii 1.0\nelement vertex 3\n", false},
        {"ply\nformat ascii 2.0 extra\nmystery line\n" + body, false},
        {"ply\nformat text 1.0\n" + body, false},
        {"ply\nformat ascii 1.0\nelement vertex 3\nproperty quad x\nend_header\n0\n0\n0\n", false},
        {"ply\nformat ascii 1.0\nelement vertex three\nend_header\n", false},
        {"plyx\nformat ascii 1.0\n" + body, false},
    };
    for (const Case& c : cases) {
        std::optional<ObjectGeometry> g =
            importMeshFile(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size(), "");
        EXPECT_EQ(bool(g), c.read) << c.text.substr(0, 60);
        if (g) {
            EXPECT_EQ(g->faces.size(), 1u);
        }
    }
}

// Only the formats the program names are imported, by name or by content: a DirectX mesh that the
// library could read is refused, and a damaged Quick3D file (which once made it allocate without
// bound) never reaches that reader.
TEST(ImportMesh, OnlyTheNamedFormatsAreImported) {
    const std::string directX = "xof 0303txt 0032\nMesh tri {\n3;\n0.0;0.0;0.0;,\n1.0;0.0;0.0;,\n0.0;1.0;0.0;;\n"
                                "1;\n3;0,1,2;;\n}\n";
    const std::string quick3d = "quick3dsOFF\n8 40  0\n 00\n1 0777777777777777777777777\n1 1 0\n";
    for (const char* extension : {"", "x"}) {
        EXPECT_FALSE(importMeshFile(reinterpret_cast<const uint8_t*>(directX.data()), directX.size(), extension));
        EXPECT_FALSE(importMeshFile(reinterpret_cast<const uint8_t*>(quick3d.data()), quick3d.size(), extension));
    }
    struct Case {
        const char* extension;
        bool imported;
    } cases[] = {{"obj", true}, {"PLY", true}, {"stl", true}, {"off", true}, {"gltf", true}, {"glb", true},
                 {"x", false},  {"dae", false}, {"fbx", false}, {"3ds", false}, {"asc", false}, {"", false}};
    for (const Case& c : cases) EXPECT_EQ(isImportExtension(c.extension), c.imported) << c.extension;
}

// OFF is read here, not by the importer: header flags, comments, counts on the header line, colours
// after a face, long polygons and points; damaged and truncated texts are rejected.
TEST(ImportMesh, ReadsOffTextsAndRejectsDamagedOnes) {
    const std::string square = "0 0 0\n2 0 0\n2 2 0\n0 2 0\n";
    std::string decagon = "OFF\n10 1 0\n";
    for (int i = 0; i < 10; ++i) {
        decagon += std::to_string(i);
        decagon += ' ';
        decagon += std::to_string(i * i);
        decagon += " 1\n";
    }
    decagon += "10 0 1 2 3 4 5 6 7 8 9\n";
    struct Case {
        std::string text;
        const char* extension;
        int vertices, faces;  // -1: rejected
    } cases[] = {
        {"OFF\n4 2 0\n" + square + "3 0 1 2\n3 0 2 3\n", "", 4, 2},
        {"# comment\nOFF 4 1 0 # counts here\n\n" + square + "4 0 1 2 3 255 0 0\n", "off", 4, 2},
        {"COFF\n3 1 0\n0 0 0 255 0 0 255\n1 0 0 0 255 0 255\n0 1 0 0 0 255 255\n3 0 1 2\n", "", 3, 1},
        {decagon, "off", 10, 8},
        {"OFF\n4 2 0\n0 0 0\n1 0 0\n1 0 0\n0 1 0\n3 0 1 2\n3 0 2 3\n", "", 3, 2},
        {"OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n2 0 1\n", "", 3, 0},
        {"OFF\n2 0 0\n+1e40 -inf nan\n1.5 -0 0\n", "", 2, 0},
        {"OFF\n4 2 0\n" + square + "3 0 1 2\n3 0 2 4\n", "", -1, -1},
        {"OFF\n4 2 0\n" + square + "3 0 1 2\n", "", -1, -1},
        {"OFF\n5 1 0\n" + square + "3 0 1 2\n", "", -1, -1},
        {"OFF\n4 1 0\n0 0 x\n2 0 0\n2 2 0\n0 2 0\n3 0 1 2\n", "", -1, -1},
        {"OFF\n0 0 0\n", "", -1, -1},
        {"4 1 0\n" + square + "3 0 1 2\n", "off", -1, -1},
        {"off\n4 1 0\n" + square + "3 0 1 2\n", "", -1, -1},
        {"4OFF\n1 0 0\n0 0 0 0\n", "", -1, -1},
        {"OFF BINARY\n", "", -1, -1},
        {"OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n4000000000 0 1 2\n", "", -1, -1},
        // Once read outside the importer's arrays.
        {std::string("OFF\n4 2 0\n0 0 04 4 0\n0 0 0\n1 0 0\n1 1 0\n0 1\n1 0 0\xda" "1 1 0*\n"), "", 4, 0},
    };
    for (const Case& c : cases) {
        std::optional<ObjectGeometry> g =
            importMeshFile(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size(), c.extension);
        SCOPED_TRACE(c.text.substr(0, 60));
        ASSERT_EQ(bool(g), c.vertices >= 0);
        if (!g) continue;
        EXPECT_EQ(g->vertices.size(), size_t(c.vertices));
        EXPECT_EQ(g->faces.size(), size_t(c.faces));
        if (!g->faces.empty()) expectDistinctUsedVertices(*g);
    }
}

// Every proper prefix of a binary PLY and STL is rejected (the importer's PLY reader once never
// returned on a header without its end).
TEST(ImportMesh, TruncatedBinaryFilesAreRejected) {
    for (const char* file : {"cube_binary.ply", "tetra_binary.stl"}) {
        SCOPED_TRACE(file);
        Bytes whole = test::readFileBytes(fixture(file));
        ASSERT_FALSE(whole.empty());
        ASSERT_TRUE(importMeshFile(whole.data(), whole.size(), extensionOf(file)));
        for (size_t n = 0; n < whole.size(); ++n) {
            Bytes part(whole.begin(), whole.begin() + long(n));
            EXPECT_FALSE(importMeshFile(part.data(), part.size(), extensionOf(file))) << n << " bytes";
        }
    }
}

// A transform moves coordinates; an identity leaves even non-finite ones as they stand.
TEST(ImportMesh, NonFiniteCoordinatesStayAsTheyAre) {
    const std::string text = "v inf 0 0\nv 0 nan 0\nv 0 0 1\nf 1 2 3\n";
    std::optional<ObjectGeometry> g =
        importMeshFile(reinterpret_cast<const uint8_t*>(text.data()), text.size(), "obj");
    ASSERT_TRUE(g);
    ASSERT_EQ(g->vertices.size(), 3u);
    EXPECT_TRUE(std::isinf(g->vertices[0].x));
    EXPECT_EQ(g->vertices[0].y, 0.0f);
    EXPECT_TRUE(std::isnan(g->vertices[1].y));
    EXPECT_EQ(g->vertices[1].x, 0.0f);
}

// --- Export and reading back ----------------------------------------------------------------------

TEST(ExportMesh, FormatByExtension) {
    struct Case {
        const char* path;
        std::optional<ExportFormat> format;
    } cases[] = {
        {"a.ply", ExportFormat::PlyBinary}, {"dir.x/a.STL", ExportFormat::StlBinary}, {"a.Obj", ExportFormat::Obj},
        {"a.off", ExportFormat::Off},       {"a.glb", ExportFormat::Glb},            {"a.gltf", std::nullopt},
        {"a.3ds", std::nullopt},            {"ply", std::nullopt},                   {"a.ply.txt", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(exportFormatFor(c.path), c.format) << c.path;
}

// Each format written and read back gives the same counts and the same triangles, to float precision.
TEST(ExportMesh, EveryFormatReadsBackTheSameTriangles) {
    ObjectGeometry mesh;
    mesh.vertices = {{0.1f, -2.5f, 3e-5f}, {1234.567f, 0, -0.75f}, {-1e6f, 7.0f, 0.3333333f},
                     {5.5f, 5.5f, 5.5f},   {-0.0f, 1e-30f, 2.0f}};
    mesh.faces = {{0, 1, 2}, {0, 2, 3}, {1, 3, 4}, {4, 3, 0}, {2, 1, 4}};
    const std::pair<ExportFormat, const char*> formats[] = {
        {ExportFormat::PlyBinary, "ply"}, {ExportFormat::StlBinary, "stl"}, {ExportFormat::Obj, "obj"},
        {ExportFormat::Off, "off"},       {ExportFormat::Glb, "glb"},
    };
    for (const auto& [format, ext] : formats) {
        SCOPED_TRACE(ext);
        std::optional<Bytes> file = encodeMeshFile(mesh.vertices.data(), uint32_t(mesh.vertices.size()),
                                                   mesh.faces.data(), uint32_t(mesh.faces.size()), format);
        ASSERT_TRUE(file);
        std::optional<ObjectGeometry> back = importMeshFile(file->data(), file->size(), ext);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->vertices.size(), mesh.vertices.size());
        EXPECT_EQ(back->faces.size(), mesh.faces.size());
        expectTriangles(*back, trianglesOf(mesh));
    }
}

// Points read back as points from every format that holds them; STL holds none, so a mesh without
// faces is not saved as STL (a file that would not open again), and an older file stays.
TEST(ExportMesh, PointsReadBackAsPoints) {
    std::vector<Float3> points = {{0, 0, 0}, {1, 2, 3}, {-4, 5, 0.5f}};
    const std::pair<ExportFormat, const char*> formats[] = {
        {ExportFormat::PlyBinary, "ply"}, {ExportFormat::Obj, "obj"}, {ExportFormat::Off, "off"}, {ExportFormat::Glb, "glb"}};
    for (const auto& [format, extension] : formats) {
        SCOPED_TRACE(extension);
        std::optional<Bytes> file = encodeMeshFile(points.data(), 3, nullptr, 0, format);
        ASSERT_TRUE(file);
        std::optional<ObjectGeometry> back = importMeshFile(file->data(), file->size(), extension);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->vertices.size(), 3u);
        EXPECT_TRUE(back->faces.empty());
    }
    test::ScratchDir dir("vexlor_points");
    const std::string target = (dir.path() / "points.stl").string();
    std::ofstream(target, std::ios::binary) << "older";
    EXPECT_EQ(exportMeshFile(target, points.data(), 3, nullptr, 0), ExportResult::NoTriangles);
    Bytes kept = test::readFileBytes(target);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "older");
}

std::vector<std::string> filesIn(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void writeText(const std::filesystem::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string readText(const std::filesystem::path& path) {
    Bytes b = test::readFileBytes(path.string());
    return std::string(b.begin(), b.end());
}

// A file size limit makes the write itself fail part-way, as a full disk would.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        active_ = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() {
        if (active_) setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    bool active() const { return active_; }

private:
    rlimit saved_{};
    bool active_ = false;
    void (*oldHandler_)(int) = nullptr;
};

TEST(ExportMesh, WritesThroughATemporaryFileBesideTheTarget) {
    test::ScratchDir dir("vexlor_export");
    const std::filesystem::path target = dir.path() / "mesh.ply";
    std::vector<Float3> v(3000);
    std::vector<Face> f(1000);
    for (uint32_t i = 0; i < 3000; ++i) v[i] = {float(i), float(i % 7), 0.5f};
    for (uint32_t i = 0; i < 1000; ++i) f[i] = {3 * i, 3 * i + 1, 3 * i + 2};

    // A write that fails part-way leaves the old file as it was and no temporary file behind.
    writeText(target, "the older file");
    {
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.active());
        EXPECT_EQ(exportMeshFile(target.string(), v.data(), 3000, f.data(), 1000), ExportResult::WriteFailed);
    }
    EXPECT_EQ(readText(target), "the older file");
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"mesh.ply"});

    // An unknown extension writes nothing; a missing folder fails without touching anything.
    writeText(dir.path() / "mesh.gltf", "kept");
    EXPECT_EQ(exportMeshFile((dir.path() / "mesh.gltf").string(), v.data(), 3000, f.data(), 1000),
              ExportResult::UnknownExtension);
    EXPECT_EQ(readText(dir.path() / "mesh.gltf"), "kept");
    EXPECT_EQ(exportMeshFile((dir.path() / "no" / "mesh.ply").string(), v.data(), 3000, f.data(), 1000),
              ExportResult::WriteFailed);
    // The target a directory: the rename fails, the temporary file goes.
    std::filesystem::create_directory(dir.path() / "folder.stl");
    EXPECT_EQ(exportMeshFile((dir.path() / "folder.stl").string(), v.data(), 3000, f.data(), 1000),
              ExportResult::WriteFailed);
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"folder.stl", "mesh.gltf", "mesh.ply"}));

    // A good write replaces the old file whole.
    EXPECT_EQ(exportMeshFile(target.string(), v.data(), 3000, f.data(), 1000), ExportResult::Written);
    Bytes written = test::readFileBytes(target.string());
    std::optional<ObjectGeometry> back = importMeshFile(written.data(), written.size(), "ply");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->faces.size(), 1000u);
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"folder.stl", "mesh.gltf", "mesh.ply"}));

    // The temporary file is private; the saved one is not: a new file gets the mode the umask
    // gives, a replaced one keeps its own.
    auto modeOf = [](const std::filesystem::path& path) {
        struct stat s {};
        stat(path.c_str(), &s);
        return s.st_mode & 07777;
    };
    mode_t oldMask = umask(022);
    EXPECT_EQ(exportMeshFile((dir.path() / "new.obj").string(), v.data(), 3000, f.data(), 1000), ExportResult::Written);
    EXPECT_EQ(modeOf(dir.path() / "new.obj"), 0644u);
    std::filesystem::permissions(target, std::filesystem::perms(0640));
    EXPECT_EQ(exportMeshFile(target.string(), v.data(), 3000, f.data(), 1000), ExportResult::Written);
    EXPECT_EQ(modeOf(target), 0640u);
    umask(oldMask);
}

// --- The kind of an object file and the one reading -----------------------------------------------

TEST(ObjectKindFor, ContentFirstThenName) {
    const std::string asc = "Tri-mesh, Vertices: 3 Faces: 1\nVertex list:\nVertex 0: X: 0 Y: 0 Z: 0\n"
                            "Vertex 1: X: 1 Y: 0 Z: 0\nVertex 2: X: 0 Y: 1 Z: 0\nFace list:\nFace 0: A:0 B:1 C:2\n";
    const Bytes ascBytes(asc.begin(), asc.end());
    const Bytes model3ds = {0x4D, 0x4D, 6, 0, 0, 0};
    const Bytes ply = test::readFileBytes(fixture("cube_binary.ply"));
    struct Case {
        const Bytes* bytes;
        const char* extension;
        ObjectKind kind;
    } cases[] = {
        {&model3ds, "obj", ObjectKind::Model3ds}, {&model3ds, "", ObjectKind::Model3ds},
        {&ascBytes, "asc", ObjectKind::Asc},      {&ascBytes, "", ObjectKind::Asc},
        {&ascBytes, "txt", ObjectKind::Asc},      {&ascBytes, "OBJ", ObjectKind::Imported},
        {&ply, "", ObjectKind::Imported},         {&ply, "ply", ObjectKind::Imported},
    };
    for (const Case& c : cases) EXPECT_EQ(objectKindFor(*c.bytes, c.extension), c.kind) << c.extension;

    // A PLY file without an extension is found by its content.
    ObjectFile file{ply, objectKindFor(ply, ""), "", ""};
    std::optional<ObjectGeometry> g = readObjectGeometry(file);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->faces.size(), 12u);
}

// A glTF file whose buffer is a file beside it reads wherever the current folder is.
TEST(ReadObjectGeometry, FilesANamedFileNamesAreFoundBesideIt) {
    test::ScratchDir dir("vexlor_gltf");
    std::string text = readText(fixture("two_meshes.gltf"));
    const std::string tag = "data:application/octet-stream;base64,";
    size_t start = text.find(tag);
    ASSERT_NE(start, std::string::npos);
    size_t end = text.find('"', start);
    // The fixture's buffer, decoded.
    std::string encoded = text.substr(start + tag.size(), end - start - tag.size());
    std::string buffer;
    uint32_t bits = 0;
    int held = 0;
    for (char c : encoded) {
        const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char* at = std::strchr(digits, c);
        if (c == '=' || at == nullptr) break;
        bits = (bits << 6) | uint32_t(at - digits);
        held += 6;
        if (held >= 8) {
            held -= 8;
            buffer += char((bits >> held) & 0xFF);
        }
    }
    writeText(dir.path() / "buffer.bin", buffer);
    writeText(dir.path() / "outside.gltf", text.substr(0, start) + "buffer.bin" + text.substr(end));
    ASSERT_NE(std::filesystem::current_path(), dir.path());
    std::optional<ObjectFile> file = loadObjectFile((dir.path() / "outside.gltf").string());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->kind, ObjectKind::Imported);
    std::optional<ObjectGeometry> g = readObjectGeometry(*file);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->vertices.size(), 10u);
    EXPECT_EQ(g->faces.size(), 4u);
    std::filesystem::remove(dir.path() / "buffer.bin");
    EXPECT_FALSE(readObjectGeometry(*file));

    // A named pipe or a folder in the buffer's place is no file: rejected. A pipe without a writer
    // once kept the reading waiting for ever (the child process is ended if it does).
    ASSERT_EQ(mkfifo((dir.path() / "buffer.bin").c_str(), 0600), 0);
    EXPECT_EXIT(
        {
            alarm(30);
            std::exit(readObjectGeometry(*file) ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
    std::filesystem::remove(dir.path() / "buffer.bin");
    std::filesystem::create_directory(dir.path() / "buffer.bin");
    EXPECT_FALSE(readObjectGeometry(*file));
}

// The 3DS and ASC readers behind the one reading give exactly what they give on their own.
TEST(ReadObjectGeometry, ThreeDsAndAscAsTheirReaders) {
    const std::string dir = test::dataDir() + "/corpus/";
    for (const char* name : {"3ds/test__models__3DS__test1.3ds", "asc/SecondReality__3DS__CITY.ASC"}) {
        SCOPED_TRACE(name);
        std::optional<ObjectFile> file = loadObjectFile(dir + name);
        ASSERT_TRUE(file);
        std::optional<ObjectGeometry> g = readObjectGeometry(*file);
        ASSERT_TRUE(g);
        if (file->kind == ObjectKind::Model3ds) {
            std::optional<MeshCounts> counts = count3dsObject(file->bytes.data(), file->bytes.size());
            ASSERT_TRUE(counts);
            std::vector<Float3> v(counts->vertices);
            std::vector<Face> f(counts->faces);
            read3dsObject(file->bytes.data(), file->bytes.size(), v.data(), f.data());
            ASSERT_EQ(g->vertices.size(), v.size());
            ASSERT_EQ(g->faces.size(), f.size());
            EXPECT_EQ(std::memcmp(g->vertices.data(), v.data(), v.size() * sizeof(Float3)), 0);
            EXPECT_EQ(std::memcmp(g->faces.data(), f.data(), f.size() * sizeof(Face)), 0);
        } else {
            EXPECT_EQ(file->kind, ObjectKind::Asc);
            EXPECT_EQ(g->vertices.size(), 610u);
            EXPECT_EQ(g->faces.size(), 796u);
        }
    }
    ObjectFile empty{{}, ObjectKind::Model3ds, "3ds", ""};
    EXPECT_FALSE(readObjectGeometry(empty));
}

}  // namespace
}  // namespace vx
