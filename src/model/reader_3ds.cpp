#include "model/reader_3ds.h"

#include <bit>

#include "model/format_3ds.h"

namespace vx {

namespace {

using namespace format3ds;


// Little-endian loads; callers have checked that the bytes lie inside the image.
uint16_t loadU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t loadU32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
float loadF32(const uint8_t* p) { return std::bit_cast<float>(loadU32(p)); }

// A chunk's extent: [begin, end) with the header at begin.
struct Chunk {
    uint16_t id;
    size_t begin;
    size_t end;
};

// Steps through the sub-chunks lying in [pos, end), checking each header against that range.
struct ChunkCursor {
    const uint8_t* image;
    size_t pos;
    size_t end;
};

enum class Step { Chunk, Done, Damaged };

// The extent of a chunk written with the length 0, as the program's own "object.3ds" once wrote every
// inner chunk: a chunk that is entered reaches to the end of its parent, a list holds just its records.
// Any other chunk of length 0 has no known end.
uint64_t layoutLength(const ChunkCursor& cursor, uint16_t id) {
    const size_t room = cursor.end - cursor.pos;
    if (id == kEditorChunk || id == kNamedObject || id == kTriangleMesh) return room;
    if (id != kVertexList && id != kFaceList) return 0;
    if (room < kListHeaderBytes) return 0;
    const uint64_t count = loadU16(cursor.image + cursor.pos + kHeaderBytes);
    return kListHeaderBytes + count * (id == kVertexList ? kVertexRecordBytes : kFaceRecordBytes);
}

Step nextChunk(ChunkCursor& cursor, Chunk& chunk) {
    if (cursor.pos >= cursor.end) return Step::Done;
    if (cursor.end - cursor.pos < kHeaderBytes) return Step::Damaged;
    const uint8_t* header = cursor.image + cursor.pos;
    const uint16_t id = loadU16(header);
    uint64_t length = loadU32(header + 2);
    if (length == 0) length = layoutLength(cursor, id);
    if (length < kHeaderBytes || length > cursor.end - cursor.pos) return Step::Damaged;
    chunk = {id, cursor.pos, cursor.pos + size_t(length)};
    cursor.pos = chunk.end;
    return Step::Chunk;
}

// Where the walk writes; null destinations count only.
struct Walk {
    const uint8_t* image;
    Float3* vertexDest;
    Face* faceDest;
    uint64_t vertices = 0;
    uint64_t faces = 0;
    uint64_t objectBase = 0;  // vertices of the objects before the current one
};

bool readVertexList(Walk& walk, const Chunk& chunk) {
    if (chunk.end - chunk.begin < kListHeaderBytes) return false;
    const uint8_t* p = walk.image + chunk.begin + kHeaderBytes;
    uint32_t n = loadU16(p);
    if (n * kVertexRecordBytes > chunk.end - chunk.begin - kListHeaderBytes) return false;
    if (walk.vertexDest) {
        const uint8_t* record = p + 2;
        Float3* dest = walk.vertexDest + walk.vertices;
        for (uint32_t i = 0; i < n; ++i, record += kVertexRecordBytes)
            dest[i] = {loadF32(record), loadF32(record + 4), loadF32(record + 8)};
    }
    walk.vertices += n;
    return true;
}

bool readFaceList(Walk& walk, const Chunk& chunk) {
    if (chunk.end - chunk.begin < kListHeaderBytes) return false;
    const uint8_t* p = walk.image + chunk.begin + kHeaderBytes;
    uint32_t m = loadU16(p);
    if (m * kFaceRecordBytes > chunk.end - chunk.begin - kListHeaderBytes) return false;
    // Faces may only refer to vertices of their own object that precede the list.
    uint64_t available = walk.vertices - walk.objectBase;
    const uint8_t* record = p + 2;
    for (uint32_t i = 0; i < m; ++i, record += kFaceRecordBytes) {
        uint32_t a = loadU16(record), b = loadU16(record + 2), c = loadU16(record + 4);
        if (a >= available || b >= available || c >= available) return false;
        if (walk.faceDest) {
            uint32_t base = uint32_t(walk.objectBase);
            walk.faceDest[walk.faces + i] = {base + a, base + b, base + c};
        }
    }
    walk.faces += m;
    return true;
}

// Vertex and face lists in file order; other chunks (mapping coordinates, local axes) are skipped.
bool readTriangleMesh(Walk& walk, const Chunk& mesh) {
    ChunkCursor cursor{walk.image, mesh.begin + kHeaderBytes, mesh.end};
    Chunk chunk;
    Step step;
    while ((step = nextChunk(cursor, chunk)) == Step::Chunk) {
        if (chunk.id == kVertexList && !readVertexList(walk, chunk)) return false;
        if (chunk.id == kFaceList && !readFaceList(walk, chunk)) return false;
    }
    return step == Step::Done;
}

// A named object: its name, then sub-chunks; objects without a triangle mesh (lights, cameras) add nothing.
bool readNamedObject(Walk& walk, const Chunk& object) {
    size_t pos = object.begin + kHeaderBytes;
    while (pos < object.end && walk.image[pos] != 0) ++pos;
    if (pos >= object.end) return false;
    walk.objectBase = walk.vertices;
    ChunkCursor cursor{walk.image, pos + 1, object.end};
    Chunk chunk;
    Step step;
    while ((step = nextChunk(cursor, chunk)) == Step::Chunk)
        if (chunk.id == kTriangleMesh && !readTriangleMesh(walk, chunk)) return false;
    return step == Step::Done;
}

bool readEditor(Walk& walk, const Chunk& editor) {
    ChunkCursor cursor{walk.image, editor.begin + kHeaderBytes, editor.end};
    Chunk chunk;
    Step step;
    while ((step = nextChunk(cursor, chunk)) == Step::Chunk)
        if (chunk.id == kNamedObject && !readNamedObject(walk, chunk)) return false;
    return step == Step::Done;
}

// Both passes: the same walk, writing only when destinations are given.
std::optional<MeshCounts> walk3ds(const uint8_t* image, size_t size, Float3* vertexDest, Face* faceDest) {
    if (!image || size < kHeaderBytes) return std::nullopt;
    if (loadU16(image) != kMainChunk || loadU32(image + 2) != size) return std::nullopt;
    Walk walk{image, vertexDest, faceDest};
    ChunkCursor cursor{image, kHeaderBytes, size};
    Chunk chunk;
    Step step;
    bool editorSeen = false;
    // Every top-level chunk is checked; only the first editor chunk holds the objects.
    while ((step = nextChunk(cursor, chunk)) == Step::Chunk) {
        if (chunk.id != kEditorChunk || editorSeen) continue;
        editorSeen = true;
        if (!readEditor(walk, chunk)) return std::nullopt;
    }
    if (step == Step::Damaged || !editorSeen) return std::nullopt;
    if (walk.vertices > UINT32_MAX || walk.faces > UINT32_MAX) return std::nullopt;
    return MeshCounts{uint32_t(walk.vertices), uint32_t(walk.faces)};
}

}  // namespace

std::optional<MeshCounts> count3dsObject(const uint8_t* image, size_t size) {
    return walk3ds(image, size, nullptr, nullptr);
}

MeshCounts read3dsObject(const uint8_t* image, size_t size, Float3* vertexDest, Face* faceDest) {
    return walk3ds(image, size, vertexDest, faceDest).value_or(MeshCounts{});
}

}  // namespace vx
