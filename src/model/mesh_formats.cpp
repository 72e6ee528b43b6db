#include "model/mesh_formats.h"

#include "model/child_process.h"
#include "model/file_output.h"

#include <assimp/DefaultIOSystem.h>
#include <assimp/BaseImporter.h>
#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>

namespace vx {

namespace {

std::string lowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Files a mesh file names (glTF buffers, OBJ materials) are found beside it, wherever the current
// folder is. Only regular files: opening a named pipe waits for a writer forever, and a device may
// never end.
class FolderIOSystem : public Assimp::DefaultIOSystem {
public:
    explicit FolderIOSystem(std::string folder) : folder_(std::move(folder)) {}
    bool Exists(const char* file) const override { return isRegularFile(resolve(file)); }
    Assimp::IOStream* Open(const char* file, const char* mode = "rb") override {
        std::string path = resolve(file);
        return isRegularFile(path) ? DefaultIOSystem::Open(path.c_str(), mode) : nullptr;
    }

private:
    static bool isRegularFile(const std::string& path) {
        std::error_code error;
        return std::filesystem::is_regular_file(path, error);
    }
    std::string resolve(const char* file) const {
        std::filesystem::path p(file == nullptr ? "" : file);
        if (folder_.empty() || p.is_absolute()) return p.string();
        return (std::filesystem::path(folder_) / p).string();
    }
    std::string folder_;
};

// Bits of a coordinate with -0 taken as +0, so that equal values share a key.
uint32_t coordinateKey(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return bits == 0x80000000u ? 0u : bits;
}

bool samePosition(const Float3& p, const Float3& q) {
    return coordinateKey(p.x) == coordinateKey(q.x) && coordinateKey(p.y) == coordinateKey(q.y) &&
           coordinateKey(p.z) == coordinateKey(q.z);
}

// One vertex per distinct position: an open-addressing table of indices into `vertices`.
class PositionMerger {
public:
    explicit PositionMerger(std::vector<Float3>& vertices) : vertices_(vertices) { slots_.assign(1024, kEmpty); }

    // The index of p among the vertices, appending it on first use.
    uint32_t indexOf(const Float3& p) {
        if ((vertices_.size() + 1) * 2 > slots_.size()) grow();
        size_t mask = slots_.size() - 1;
        for (size_t s = hash(p) & mask;; s = (s + 1) & mask) {
            uint32_t i = slots_[s];
            if (i == kEmpty) {
                slots_[s] = uint32_t(vertices_.size());
                vertices_.push_back(p);
                return slots_[s];
            }
            if (samePosition(vertices_[i], p)) return i;
        }
    }

private:
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;

    static size_t hash(const Float3& p) {
        uint64_t h = coordinateKey(p.x) * 0x9E3779B97F4A7C15ull;
        h ^= (h >> 29) + coordinateKey(p.y) * 0xC2B2AE3D27D4EB4Full;
        h ^= (h >> 31) + coordinateKey(p.z) * 0x165667B19E3779F9ull;
        return size_t(h ^ (h >> 32));
    }

    void grow() {
        std::vector<uint32_t> bigger(slots_.size() * 2, kEmpty);
        size_t mask = bigger.size() - 1;
        for (uint32_t i = 0; i < vertices_.size(); ++i) {
            size_t s = hash(vertices_[i]) & mask;
            while (bigger[s] != kEmpty) s = (s + 1) & mask;
            bigger[s] = i;
        }
        slots_.swap(bigger);
    }

    std::vector<Float3>& vertices_;
    std::vector<uint32_t> slots_;
};

// A mesh of the scene under the product of the transforms of its node and the node's ancestors.
struct PlacedMesh {
    const aiMesh* mesh;
    double m[3][4];
    bool identity;
};

void placeNode(const aiScene& scene, const aiNode& node, const double (&parent)[3][4], int depth,
               std::vector<PlacedMesh>& out) {
    const aiMatrix4x4& t = node.mTransformation;
    const float local[3][4] = {{t.a1, t.a2, t.a3, t.a4}, {t.b1, t.b2, t.b3, t.b4}, {t.c1, t.c2, t.c3, t.c4}};
    PlacedMesh placed{nullptr, {}, true};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) {
            double v = parent[r][0] * local[0][c] + parent[r][1] * local[1][c] + parent[r][2] * local[2][c];
            if (c == 3) v += parent[r][3];
            placed.m[r][c] = v;
            if (v != (r == c ? 1.0 : 0.0)) placed.identity = false;
        }
    for (unsigned i = 0; i < node.mNumMeshes; ++i) {
        unsigned id = node.mMeshes[i];
        if (id >= scene.mNumMeshes || scene.mMeshes[id] == nullptr) continue;
        placed.mesh = scene.mMeshes[id];
        out.push_back(placed);
    }
    // A scene graph deeper than this is damage (or a cycle), not a model.
    if (depth >= 256) return;
    for (unsigned i = 0; i < node.mNumChildren; ++i)
        if (node.mChildren[i] != nullptr) placeNode(scene, *node.mChildren[i], placed.m, depth + 1, out);
}

std::vector<PlacedMesh> placeMeshes(const aiScene& scene) {
    std::vector<PlacedMesh> placed;
    const double identity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    if (scene.mRootNode != nullptr) placeNode(scene, *scene.mRootNode, identity, 0, placed);
    return placed;
}

// An identity transform leaves a coordinate as it stands, infinities and NaNs included.
Float3 placedPosition(const PlacedMesh& p, const aiVector3D& v) {
    if (p.identity) return {v.x, v.y, v.z};
    const double(&m)[3][4] = p.m;
    return {float(m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z + m[0][3]),
            float(m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z + m[1][3]),
            float(m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z + m[2][3])};
}

// Faces at or past their mesh's vertices reject the file; totals above the caps as well.
bool checkScene(const std::vector<PlacedMesh>& placed, uint64_t* triangles, uint64_t* positions) {
    *triangles = 0;
    *positions = 0;
    for (const PlacedMesh& p : placed) {
        const aiMesh& mesh = *p.mesh;
        if (mesh.mNumVertices > 0 && mesh.mVertices == nullptr) return false;
        if (mesh.mNumFaces > 0 && mesh.mFaces == nullptr) return false;
        *positions += mesh.mNumVertices;
        for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
            const aiFace& face = mesh.mFaces[f];
            if (face.mNumIndices > 0 && face.mIndices == nullptr) return false;
            for (unsigned k = 0; k < face.mNumIndices; ++k)
                if (face.mIndices[k] >= mesh.mNumVertices) return false;
            if (face.mNumIndices >= 3) *triangles += face.mNumIndices - 2;
        }
        if (*triangles > kMaxImportFaces) return false;
    }
    return true;
}

ObjectGeometry collectTriangles(const std::vector<PlacedMesh>& placed, uint64_t triangles) {
    ObjectGeometry g;
    g.faces.reserve(size_t(triangles));
    PositionMerger merger(g.vertices);
    std::vector<uint32_t> local;  // a mesh's vertex -> merged index, ~0 until used
    for (const PlacedMesh& p : placed) {
        const aiMesh& mesh = *p.mesh;
        local.assign(mesh.mNumVertices, 0xFFFFFFFFu);
        auto merged = [&](unsigned i) {
            if (local[i] == 0xFFFFFFFFu) local[i] = merger.indexOf(placedPosition(p, mesh.mVertices[i]));
            return local[i];
        };
        for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
            const aiFace& face = mesh.mFaces[f];
            if (face.mNumIndices < 3) continue;
            uint32_t first = merged(face.mIndices[0]);
            uint32_t previous = merged(face.mIndices[1]);
            for (unsigned k = 2; k < face.mNumIndices; ++k) {
                uint32_t next = merged(face.mIndices[k]);
                g.faces.push_back({first, previous, next});
                previous = next;
            }
        }
    }
    return g;
}

ObjectGeometry collectPoints(const std::vector<PlacedMesh>& placed) {
    ObjectGeometry g;
    PositionMerger merger(g.vertices);
    for (const PlacedMesh& p : placed)
        for (unsigned i = 0; i < p.mesh->mNumVertices; ++i) merger.indexOf(placedPosition(p, p.mesh->mVertices[i]));
    return g;
}

// A one-mesh scene of these positions and triangles (or points, without faces), owned by aiScene.
std::unique_ptr<aiScene> sceneOf(const Float3* vertices, uint32_t vertexCount, const Face* faces, uint32_t faceCount) {
    auto scene = std::make_unique<aiScene>();
    scene->mRootNode = new aiNode("Object01");
    scene->mRootNode->mNumMeshes = 1;
    scene->mRootNode->mMeshes = new unsigned[1]{0};
    scene->mNumMaterials = 1;
    scene->mMaterials = new aiMaterial*[1]{new aiMaterial()};
    scene->mNumMeshes = 1;
    scene->mMeshes = new aiMesh*[1]{new aiMesh()};
    aiMesh& mesh = *scene->mMeshes[0];
    mesh.mMaterialIndex = 0;
    mesh.mPrimitiveTypes = faceCount > 0 ? aiPrimitiveType_TRIANGLE : aiPrimitiveType_POINT;
    mesh.mNumVertices = vertexCount;
    mesh.mVertices = new aiVector3D[vertexCount];
    for (uint32_t i = 0; i < vertexCount; ++i) mesh.mVertices[i] = aiVector3D(vertices[i].x, vertices[i].y, vertices[i].z);
    if (faceCount > 0) {
        mesh.mNumFaces = faceCount;
        mesh.mFaces = new aiFace[faceCount];
        for (uint32_t f = 0; f < faceCount; ++f) {
            mesh.mFaces[f].mNumIndices = 3;
            mesh.mFaces[f].mIndices = new unsigned[3]{faces[f].a, faces[f].b, faces[f].c};
        }
    } else {
        // Points: one single-index face per vertex, the importer's own form of a point cloud.
        mesh.mNumFaces = vertexCount;
        mesh.mFaces = new aiFace[vertexCount];
        for (uint32_t i = 0; i < vertexCount; ++i) {
            mesh.mFaces[i].mNumIndices = 1;
            mesh.mFaces[i].mIndices = new unsigned[1]{i};
        }
    }
    return scene;
}

const char* exporterId(ExportFormat format) {
    switch (format) {
    case ExportFormat::PlyBinary: return "plyb";
    case ExportFormat::StlBinary: return "stlb";
    case ExportFormat::Glb: return "glb2";
    case ExportFormat::Obj:
    case ExportFormat::Off: break;
    }
    return nullptr;
}

// Text lines without '#' comments and surrounding blanks, empty ones skipped.
class TextLines {
public:
    TextLines(const uint8_t* bytes, size_t size) : text_(reinterpret_cast<const char*>(bytes), size) {}

    bool next(std::string_view& line) {
        while (pos_ < text_.size()) {
            size_t end = text_.find('\n', pos_);
            if (end == std::string_view::npos) end = text_.size();
            line = text_.substr(pos_, end - pos_);
            pos_ = end + 1;
            line = line.substr(0, line.find('#'));
            while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) line.remove_prefix(1);
            while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.remove_suffix(1);
            if (!line.empty()) return true;
        }
        return false;
    }

private:
    std::string_view text_;
    size_t pos_ = 0;
};

// The leading unsigned decimal of `text`, which is advanced past it and its trailing blanks.
bool takeUnsigned(std::string_view& text, uint64_t& value) {
    size_t i = 0;
    value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && value < (uint64_t(1) << 40))
        value = value * 10 + uint64_t(text[i++] - '0');
    if (i == 0) return false;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    text.remove_prefix(i);
    return true;
}

// A coordinate token: a decimal, "inf" or "nan", correctly rounded to float.
bool parseCoordinate(std::string_view token, float& value) {
    if (!token.empty() && token.front() == '+') token.remove_prefix(1);
    const char* end = token.data() + token.size();
    std::from_chars_result r = std::from_chars(token.data(), end, value);
    if (r.ec == std::errc::result_out_of_range) {
        // Overflow and underflow keep their sign, as the 3DS reader's floats would.
        double wide = 0;
        r = std::from_chars(token.data(), end, wide);
        if (r.ptr != end) return false;
        value = float(wide);
        return true;
    }
    return r.ec == std::errc() && r.ptr == end;
}

std::string_view nextWord(std::string_view& line) {
    size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string_view::npos) return line = {}, std::string_view();
    size_t end = line.find_first_of(" \t\r", start);
    if (end == std::string_view::npos) end = line.size();
    std::string_view word = line.substr(start, end - start);
    line.remove_prefix(end);
    return word;
}

// The header word of an OFF text: "OFF" after any of the flags of per-vertex extras (ST, C, N),
// whose values come after the position on a vertex line and are not read. 4OFF, nOFF and binary
// files are not taken.
bool isOffHeader(std::string_view word) {
    if (word.size() < 3 || word.substr(word.size() - 3) != "OFF") return false;
    return word.substr(0, word.size() - 3).find_first_not_of("STCN") == std::string_view::npos;
}

// Whether the importer would take this as OFF (by its name or its first three letters) or its first
// line is an OFF header. Such files are read here instead, since the importer's OFF reader fails on
// damaged ones by reading outside its arrays, and moves a corner index past the vertices onto the
// last vertex.
bool looksLikeOff(const uint8_t* bytes, size_t size, std::string_view extension) {
    if (lowerCase(extension) == "off") return true;
    if (size >= 3 && std::tolower(bytes[0]) == 'o' && std::tolower(bytes[1]) == 'f' && std::tolower(bytes[2]) == 'f')
        return true;
    TextLines lines(bytes, size);
    std::string_view line;
    return lines.next(line) && isOffHeader(nextWord(line));
}

// OFF text: the header, the vertex and face counts (on the header line or the next), a line a vertex
// (its position first), a line a face (its corner count, then the corners; a colour may follow).
// '#' starts a comment. Faces of fewer than three corners are not faces. Like the importer's other
// formats: polygons become fans, equal positions one vertex by first use, and a file without
// triangles gives its points. Nothing for a damaged or truncated file or a corner past the vertices.
std::optional<ObjectGeometry> readOffText(const uint8_t* bytes, size_t size) {
    TextLines lines(bytes, size);
    std::string_view line;
    if (!lines.next(line) || !isOffHeader(nextWord(line))) return std::nullopt;
    std::string_view counts = line;
    while (!counts.empty() && std::isspace(static_cast<unsigned char>(counts.front()))) counts.remove_prefix(1);
    if (counts.empty() && !lines.next(counts)) return std::nullopt;
    uint64_t vertexCount = 0, faceCount = 0;
    if (!takeUnsigned(counts, vertexCount) || !takeUnsigned(counts, faceCount) || vertexCount == 0)
        return std::nullopt;
    // The shortest lines ("0 0 0" a vertex, "0" a face) must fit into the text before anything is sized.
    if (vertexCount > kMaxImportVertices || vertexCount * 6 + faceCount * 2 > size) return std::nullopt;

    std::vector<Float3> positions(static_cast<size_t>(vertexCount));
    for (Float3& p : positions) {
        if (!lines.next(line)) return std::nullopt;
        if (!parseCoordinate(nextWord(line), p.x) || !parseCoordinate(nextWord(line), p.y) ||
            !parseCoordinate(nextWord(line), p.z))
            return std::nullopt;
    }

    ObjectGeometry g;
    PositionMerger merger(g.vertices);
    std::vector<uint32_t> merged(positions.size(), 0xFFFFFFFFu);
    auto vertexOf = [&](uint64_t i) {
        if (merged[i] == 0xFFFFFFFFu) merged[i] = merger.indexOf(positions[i]);
        return merged[i];
    };
    std::vector<uint32_t> corners;
    for (uint64_t f = 0; f < faceCount; ++f) {
        uint64_t n = 0, index = 0;
        if (!lines.next(line) || !takeUnsigned(line, n) || n > line.size()) return std::nullopt;
        corners.clear();
        for (uint64_t k = 0; k < n; ++k) {
            if (!takeUnsigned(line, index) || index >= vertexCount) return std::nullopt;
            corners.push_back(uint32_t(index));
        }
        if (n < 3) continue;
        if (g.faces.size() + (n - 2) > kMaxImportFaces) return std::nullopt;
        uint32_t first = vertexOf(corners[0]), previous = vertexOf(corners[1]);
        for (uint64_t k = 2; k < n; ++k) {
            uint32_t next = vertexOf(corners[k]);
            g.faces.push_back({first, previous, next});
            previous = next;
        }
    }
    if (g.faces.empty())
        for (const Float3& p : positions) merger.indexOf(p);
    return g;
}

// Bytes of one binary PLY value of this type; 0 for a name that is not a type.
uint64_t plyTypeBytes(std::string_view type) {
    static const std::pair<std::string_view, uint64_t> types[] = {
        {"char", 1},  {"uchar", 1}, {"int8", 1},   {"uint8", 1},   {"short", 2},   {"ushort", 2},
        {"int16", 2}, {"uint16", 2}, {"int", 4},   {"uint", 4},    {"int32", 4},   {"uint32", 4},
        {"float", 4}, {"float32", 4}, {"double", 8}, {"float64", 8},
    };
    for (const auto& [name, bytes] : types)
        if (type == name) return bytes;
    return 0;
}


bool startsWithPlyMagic(std::string_view text) {
    if (text.size() < 3) return false;
    for (size_t i = 0; i < 3; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != "ply"[i]) return false;
    return true;
}

// The importer's PLY reader loops forever on some headers it cannot follow (no "end_header" line,
// a line it does not know), and sizes its arrays by the element counts before it reads the data.
// So a header must be made of the lines a PLY header holds, end with "end_header", and the smallest
// data its elements describe (each value at least its binary size, or two characters of text) must
// fit into what follows it. Files that start otherwise are not PLY to the importer.
bool plyHeaderFits(const uint8_t* bytes, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(bytes), size);
    if (!startsWithPlyMagic(text)) return true;
    bool ascii = false, ended = false, first = true;
    uint64_t least = 0, count = 0, perElement = 0, dataBytes = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t lineEnd = text.find('\n', pos);
        if (lineEnd == std::string_view::npos) lineEnd = text.size();
        std::string_view line = text.substr(pos, lineEnd - pos);
        pos = lineEnd + 1;
        std::string_view key = nextWord(line);
        if (first) {
            if (key.size() != 3 || !nextWord(line).empty()) return false;
            first = false;
        } else if (key == "end_header") {
            ended = true;
            dataBytes = pos < size ? size - pos : 0;
            break;
        } else if (key == "format") {
            std::string_view kind = nextWord(line);
            if (kind != "ascii" && kind != "binary_little_endian" && kind != "binary_big_endian") return false;
            ascii = kind == "ascii";
        } else if (key == "element") {
            least += count * perElement;
            nextWord(line);
            std::string_view n = nextWord(line);
            if (!takeUnsigned(n, count) || !n.empty()) return false;
            perElement = 0;
        } else if (key == "property") {
            std::string_view type = nextWord(line);
            // A list holds at least its length.
            const bool list = type == "list";
            if (list) type = nextWord(line);
            const uint64_t bytes = plyTypeBytes(type);
            if (bytes == 0 || (list && plyTypeBytes(nextWord(line)) == 0) || nextWord(line).empty()) return false;
            perElement += ascii ? 2 : bytes;
        } else if (key != "comment" && key != "obj_info" && !key.empty()) {
            return false;
        }
        if (least > size) return false;
    }
    least += count * perElement;
    return ended && least <= dataBytes;
}

// The importer's readers that are taken: the formats other programs' meshes come in. The importer's
// many other readers fail on damaged files by allocating without bound or reading past their
// arrays, and an object file is outside input. OFF is read here.
constexpr std::string_view kImportedExtensions[] = {"obj", "ply", "stl", "gltf", "glb"};

bool isTakenExtension(std::string_view extension) {
    for (std::string_view taken : kImportedExtensions)
        if (extension == taken) return true;
    return false;
}

// A reader is kept when one of the extensions it lists is taken.
bool isTakenReader(const aiImporterDesc* desc) {
    if (desc == nullptr || desc->mFileExtensions == nullptr) return false;
    std::string_view list = desc->mFileExtensions;
    for (std::string_view word = nextWord(list); !word.empty(); word = nextWord(list))
        if (isTakenExtension(lowerCase(word))) return true;
    return false;
}

// An importer with only the taken readers registered; the others are unregistered and deleted.
void keepTakenReaders(Assimp::Importer& importer) {
    for (size_t i = importer.GetImporterCount(); i-- > 0;) {
        if (isTakenReader(importer.GetImporterInfo(i))) continue;
        Assimp::BaseImporter* reader = importer.GetImporter(i);
        if (importer.UnregisterLoader(reader) == aiReturn_SUCCESS) delete reader;
    }
}

}  // namespace

bool isImportExtension(std::string_view extension) {
    const std::string lower = lowerCase(extension);
    return lower == "off" || isTakenExtension(lower);
}

namespace {

std::optional<ObjectGeometry> importWithAssimp(const uint8_t* bytes, size_t size, std::string_view extension,
                                               const std::string& folder) {
    try {
        Assimp::Importer importer;
        keepTakenReaders(importer);
        importer.SetIOHandler(new FolderIOSystem(folder));  // the importer owns it
        std::string hint = lowerCase(extension);
        const aiScene* scene = importer.ReadFileFromMemory(bytes, size, 0, hint.c_str());
        if (scene == nullptr) return std::nullopt;
        std::vector<PlacedMesh> placed = placeMeshes(*scene);
        uint64_t triangles = 0, positions = 0;
        if (!checkScene(placed, &triangles, &positions) || positions == 0) return std::nullopt;
        ObjectGeometry g = triangles > 0 ? collectTriangles(placed, triangles) : collectPoints(placed);
        if (g.vertices.size() > kMaxImportVertices) return std::nullopt;
        return g;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The geometry as the child process sends it: the two counts, then the positions and the faces.
void packGeometry(const ObjectGeometry& g, std::vector<uint8_t>& out) {
    const uint64_t counts[2] = {g.vertices.size(), g.faces.size()};
    const size_t vertexBytes = g.vertices.size() * sizeof(Float3), faceBytes = g.faces.size() * sizeof(Face);
    out.resize(sizeof counts + vertexBytes + faceBytes);
    std::memcpy(out.data(), counts, sizeof counts);
    if (vertexBytes > 0) std::memcpy(out.data() + sizeof counts, g.vertices.data(), vertexBytes);
    if (faceBytes > 0) std::memcpy(out.data() + sizeof counts + vertexBytes, g.faces.data(), faceBytes);
}

std::optional<ObjectGeometry> unpackGeometry(const ChildOutput& in) {
    uint64_t counts[2];
    if (in.size() < sizeof counts) return std::nullopt;
    std::memcpy(counts, in.data(), sizeof counts);
    if (counts[0] > kMaxImportVertices || counts[1] > kMaxImportFaces ||
        in.size() != sizeof counts + counts[0] * sizeof(Float3) + counts[1] * sizeof(Face))
        return std::nullopt;
    ObjectGeometry g;
    g.vertices.resize(size_t(counts[0]));
    g.faces.resize(size_t(counts[1]));
    const uint8_t* p = in.data() + sizeof counts;
    if (counts[0] > 0) std::memcpy(g.vertices.data(), p, g.vertices.size() * sizeof(Float3));
    if (counts[1] > 0) std::memcpy(g.faces.data(), p + g.vertices.size() * sizeof(Float3), g.faces.size() * sizeof(Face));
    return g;
}

// Seconds an import may take: the importer reads tens of megabytes a second; damaged small files
// that keep it busy longer are taken as unreadable.
unsigned importSeconds(size_t size) { return unsigned(10 + size / (1u << 20)); }

}  // namespace

std::optional<ObjectGeometry> importMeshFile(const uint8_t* bytes, size_t size, std::string_view extension,
                                             const std::string& folder) {
    if (bytes == nullptr || size == 0) return std::nullopt;
    if (looksLikeOff(bytes, size, extension)) return readOffText(bytes, size);
    if (!plyHeaderFits(bytes, size)) return std::nullopt;
    // The importer crashes, loops or allocates without bound on some damaged files: it runs in a child
    // process, and the face indices it gives are checked here again.
    std::optional<ChildOutput> sent = runInChild(
        [&](std::vector<uint8_t>& out) {
            std::optional<ObjectGeometry> g = importWithAssimp(bytes, size, extension, folder);
            if (g) packGeometry(*g, out);
            return bool(g);
        },
        importSeconds(size));
    if (!sent) return std::nullopt;
    std::optional<ObjectGeometry> g = unpackGeometry(*sent);
    if (!g) return std::nullopt;
    for (const Face& f : g->faces)
        if (f.a >= g->vertices.size() || f.b >= g->vertices.size() || f.c >= g->vertices.size()) return std::nullopt;
    return g;
}

std::optional<ExportFormat> exportFormatFor(const std::string& path) {
    std::string ext = lowerCase(std::filesystem::path(path).extension().string());
    if (ext == ".ply") return ExportFormat::PlyBinary;
    if (ext == ".stl") return ExportFormat::StlBinary;
    if (ext == ".obj") return ExportFormat::Obj;
    if (ext == ".off") return ExportFormat::Off;
    if (ext == ".glb") return ExportFormat::Glb;
    return std::nullopt;
}

std::vector<uint8_t> encodeMeshText(const Float3* vertices, uint32_t vertexCount, const Face* faces,
                                    uint32_t faceCount, ExportFormat format) {
    const bool obj = format == ExportFormat::Obj;
    std::vector<uint8_t> text;
    char line[96];
    auto add = [&](int n) { text.insert(text.end(), line, line + n); };
    if (!obj) add(std::snprintf(line, sizeof line, "OFF\n%u %u 0\n", vertexCount, faceCount));
    for (uint32_t i = 0; i < vertexCount; ++i) {
        const Float3& v = vertices[i];
        add(obj ? std::snprintf(line, sizeof line, "v %.9g %.9g %.9g\n", v.x, v.y, v.z)
                : std::snprintf(line, sizeof line, "%.9g %.9g %.9g\n", v.x, v.y, v.z));
    }
    for (uint32_t f = 0; f < faceCount; ++f) {
        const Face& t = faces[f];
        // OBJ numbers its vertices from 1.
        add(obj ? std::snprintf(line, sizeof line, "f %llu %llu %llu\n", t.a + 1ull, t.b + 1ull, t.c + 1ull)
                : std::snprintf(line, sizeof line, "3 %u %u %u\n", t.a, t.b, t.c));
    }
    // Without faces an OBJ file names its points, or the importer finds nothing in it.
    for (uint32_t i = 0; obj && faceCount == 0 && i < vertexCount; ++i)
        add(std::snprintf(line, sizeof line, "p %llu\n", i + 1ull));
    return text;
}

std::optional<std::vector<uint8_t>> encodeMeshFile(const Float3* vertices, uint32_t vertexCount, const Face* faces,
                                                   uint32_t faceCount, ExportFormat format) {
    try {
        if (format == ExportFormat::Off || format == ExportFormat::Obj) {
            return encodeMeshText(vertices, vertexCount, faces, faceCount, format);
        }
        std::unique_ptr<aiScene> scene = sceneOf(vertices, vertexCount, faces, faceCount);
        Assimp::Exporter exporter;
        const aiExportDataBlob* blob = exporter.ExportToBlob(scene.get(), exporterId(format), 0);
        if (blob == nullptr || blob->data == nullptr) return std::nullopt;
        const uint8_t* data = static_cast<const uint8_t*>(blob->data);
        return std::vector<uint8_t>(data, data + blob->size);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

ExportResult exportMeshFile(const std::string& path, const Float3* vertices, uint32_t vertexCount, const Face* faces,
                            uint32_t faceCount) {
    std::optional<ExportFormat> format = exportFormatFor(path);
    if (!format) return ExportResult::UnknownExtension;
    if (*format == ExportFormat::StlBinary && faceCount == 0) return ExportResult::NoTriangles;
    std::optional<std::vector<uint8_t>> bytes = encodeMeshFile(vertices, vertexCount, faces, faceCount, *format);
    if (!bytes || !replaceFileWith(path, bytes->data(), bytes->size())) return ExportResult::WriteFailed;
    return ExportResult::Written;
}

}  // namespace vx
