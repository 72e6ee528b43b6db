/*
 * Plans the mesh as a list of objects, adds up the exact size of every chunk, then fills the image
 * in one forward pass through a moving write pointer. The size functions and the put functions
 * describe the same layout twice and have to change together: the first size the buffer, the
 * second fill it with no bounds check. The functions taking a path run the same encoders, then
 * turn a failed encoding into a report or a false result before any file is opened.
 */
#include "model/side_files.h"

#include <bit>

#include "model/format_3ds.h"
#include <new>

#include "model/file_output.h"

namespace vx {

namespace {

using namespace format3ds;

constexpr uint64_t kNameBytes = 1;  // the empty, zero-terminated name
// Objects are numbered from 0, so 0 cannot mean that no object holds the vertex.
constexpr uint32_t kUnset = 0xFFFFFFFFu;

// 16 bits are enough because an object holds at most 65535 vertices, numbered 0 to 65534.
struct LocalFace {
    uint16_t a, b, c;
};

// One object of the file: which Mesh vertices it holds, in order, and its faces in its own numbering.
struct ObjectPart {
    std::vector<uint32_t> vertexIds;
    std::vector<LocalFace> faces;
};

// Each length covers the chunk's own header and everything nested in it. With the records
// putObject writes, 3 vertices and 1 face give lists of 44 and 16 bytes, a mesh chunk of 66 and an
// object chunk of 73. The sums are 64-bit so that encode3ds can still see a total past 32 bits.
uint64_t vertexListBytes(const ObjectPart& part) { return kListHeaderBytes + kVertexRecordBytes * uint64_t(part.vertexIds.size()); }
uint64_t faceListBytes(const ObjectPart& part) { return kListHeaderBytes + kFaceRecordBytes * uint64_t(part.faces.size()); }
uint64_t meshChunkBytes(const ObjectPart& part) { return kHeaderBytes + vertexListBytes(part) + faceListBytes(part); }
uint64_t objectChunkBytes(const ObjectPart& part) { return kHeaderBytes + kNameBytes + meshChunkBytes(part); }

// The indices are unsigned, so one upper bound per corner is enough; with no vertices every face
// fails.
bool validFace(const Face& f, uint32_t vertexCount) {
    return f.a < vertexCount && f.b < vertexCount && f.c < vertexCount;
}

// A mesh within the limits: one object, vertices in their own order.
void planSingleObject(std::vector<ObjectPart>& parts, uint32_t vertexCount, const Face* faces, uint32_t faceCount) {
    // The object is added even for an empty mesh, which then gets one object with two empty lists.
    ObjectPart& part = parts.emplace_back();
    part.vertexIds.resize(vertexCount);
    for (uint32_t i = 0; i < vertexCount; ++i) part.vertexIds[i] = i;
    part.faces.reserve(faceCount);
    // The check also protects the narrowing: vertexCount is at most 65535 here, so an index that
    // passes fits 16 bits.
    for (uint32_t j = 0; j < faceCount; ++j)
        if (validFace(faces[j], vertexCount))
            part.faces.push_back({uint16_t(faces[j].a), uint16_t(faces[j].b), uint16_t(faces[j].c)});
}

// A larger mesh: faces in order fill an object until one more would pass a limit.
void planSplitObjects(std::vector<ObjectPart>& parts, uint32_t vertexCount, const Face* faces, uint32_t faceCount) {
    // Remembering only the last object is enough, because objects are filled one after another and
    // never reopened for faces. An older number therefore reads as "not in the current object",
    // and `local` counts only while `owner` equals `current`.
    std::vector<uint32_t> owner(vertexCount, kUnset);  // last object that holds the vertex
    std::vector<uint32_t> local(vertexCount, 0);       // its number there
    uint32_t current = 0;
    parts.emplace_back();
    for (uint32_t j = 0; j < faceCount; ++j) {
        const Face& f = faces[j];
        if (!validFace(f, vertexCount)) continue;
        uint32_t corners[3] = {f.a, f.b, f.c};
        // Counts the distinct corners the current object still lacks. A degenerate face (7, 7, 9)
        // with neither vertex present adds 2, not 3.
        uint32_t added = 0;
        for (int k = 0; k < 3; ++k) {
            bool repeated = (k > 0 && corners[k] == corners[0]) || (k > 1 && corners[k] == corners[1]);
            if (owner[corners[k]] != current && !repeated) ++added;
        }
        ObjectPart* part = &parts.back();
        // Tested before anything is stored, so a face is never divided between objects. With 65534
        // vertices held, a face adding 1 still fits and one adding 2 opens a new object.
        if (part->faces.size() == k3dsMaxObjectFaces || part->vertexIds.size() + added > k3dsMaxObjectVertices) {
            // The pointer has to be taken again, since growing the vector may move its elements.
            // Once `current` advances, the loop below finds no corner in the new object and adds
            // each distinct one afresh.
            part = &parts.emplace_back();
            ++current;
        }
        uint16_t ids[3];
        for (int k = 0; k < 3; ++k) {
            uint32_t v = corners[k];
            if (owner[v] != current) {
                owner[v] = current;
                // The size before the push is the index the vertex is about to get.
                local[v] = uint32_t(part->vertexIds.size());
                part->vertexIds.push_back(v);
            }
            ids[k] = uint16_t(local[v]);
        }
        part->faces.push_back({ids[0], ids[1], ids[2]});
    }
    // Vertices no face uses are kept too, in objects without faces when the last one is full.
    for (uint32_t v = 0; v < vertexCount; ++v) {
        // `owner` is not updated here because each vertex is visited just once.
        if (owner[v] != kUnset) continue;
        if (parts.back().vertexIds.size() == k3dsMaxObjectVertices) parts.emplace_back();
        parts.back().vertexIds.push_back(v);
    }
}

// Writes the low byte first whatever the host's byte order, so 0x1234 becomes 34 12, and moves the
// caller's pointer on.
void put16(uint8_t*& p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p += 2;
}

void put32(uint8_t*& p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
    p += 4;
}

// The cut to 32 bits loses nothing: encode3ds rejects a total above 0xFFFFFFFF before writing, and
// no chunk is longer than the total.
void putHeader(uint8_t*& p, uint16_t id, uint64_t length) {
    put16(p, id);
    put32(p, uint32_t(length));
}

// Parents are written before their children without patching lengths afterwards, since each length
// is computed from the part beforehand.
void putObject(uint8_t*& p, const ObjectPart& part, const Float3* vertices) {
    putHeader(p, kNamedObject, objectChunkBytes(part));
    *p++ = 0;
    putHeader(p, kTriangleMesh, meshChunkBytes(part));
    putHeader(p, kVertexList, vertexListBytes(part));
    // The planning step keeps both list counts within 65535, so neither 16-bit count field wraps.
    put16(p, uint16_t(part.vertexIds.size()));
    for (uint32_t id : part.vertexIds) {
        const Float3& v = vertices[id];
        // Coordinates are stored as their raw float bits, without rounding or conversion.
        put32(p, std::bit_cast<uint32_t>(v.x));
        put32(p, std::bit_cast<uint32_t>(v.y));
        put32(p, std::bit_cast<uint32_t>(v.z));
    }
    putHeader(p, kFaceList, faceListBytes(part));
    put16(p, uint16_t(part.faces.size()));
    for (const LocalFace& f : part.faces) {
        put16(p, f.a);
        put16(p, f.b);
        put16(p, f.c);
        put16(p, 0);
    }
}

enum class Encoded { Ok, NoMemory, TooLarge };

// Planning allocates as well as the image, so both sit inside the try block.
Encoded encode3ds(std::vector<uint8_t>& out, const Float3* vertices, uint32_t vertexCount, const Face* faces,
                  uint32_t faceCount) {
    try {
        std::vector<ObjectPart> parts;
        if (vertexCount <= k3dsMaxObjectVertices && faceCount <= k3dsMaxObjectFaces)
            planSingleObject(parts, vertexCount, faces, faceCount);
        else
            planSplitObjects(parts, vertexCount, faces, faceCount);
        uint64_t total = 2 * kHeaderBytes;
        for (const ObjectPart& part : parts) total += objectChunkBytes(part);
        // Has to come before the conversion to size_t, which could cut the total where size_t has
        // 32 bits.
        if (total > 0xFFFFFFFFu) return Encoded::TooLarge;
        out.assign(size_t(total), 0);
        uint8_t* p = out.data();
        putHeader(p, kMainChunk, total);
        // The editor chunk fills the main chunk except for the main header.
        putHeader(p, kEditorChunk, total - kHeaderBytes);
        for (const ObjectPart& part : parts) putObject(p, part, vertices);
        return Encoded::Ok;
    } catch (const std::bad_alloc&) {
        out.clear();
        return Encoded::NoMemory;
    }
}

}  // namespace

std::vector<uint8_t> encode3dsFile(const Float3* vertices, uint32_t vertexCount, const Face* faces,
                                   uint32_t faceCount) {
    std::vector<uint8_t> out;
    // Both failures become the same empty vector here; write3dsFile calls encode3ds directly
    // because it reports only the memory one.
    if (encode3ds(out, vertices, vertexCount, faces, faceCount) != Encoded::Ok) out.clear();
    return out;
}

std::vector<uint8_t> encodeChunksFile(const uint16_t* chunkIds, uint32_t faceCount) {
    std::vector<uint8_t> out;
    try {
        out.resize(size_t(faceCount) * 2);
    } catch (const std::bad_alloc&) {
        return {};
    }
    uint8_t* p = out.data();
    for (uint32_t j = 0; j < faceCount; ++j) put16(p, chunkIds[j]);
    return out;
}

bool write3dsFile(const std::string& path, const Mesh& mesh, Reporter& reporter) {
    // The encoder reads through raw pointers with these counts, so coverage is checked first.
    if (mesh.viewVertices.capacity() < mesh.vertexCount || mesh.faces.capacity() < mesh.faceCount) return false;
    std::vector<uint8_t> image;
    Encoded result = encode3ds(image, mesh.viewVertices.data(), mesh.vertexCount, mesh.faces.data(), mesh.faceCount);
    if (result == Encoded::NoMemory) reporter.reportFailure(kMemoryFail);
    if (result != Encoded::Ok) return false;
    return writeWholeFile(path, image.data(), image.size());
}

bool writeChunksFile(const std::string& path, const Mesh& mesh, Reporter& reporter) {
    if (mesh.faceChunkIds.empty()) return true;
    if (mesh.faceChunkIds.capacity() < mesh.faceCount) return false;
    std::vector<uint8_t> bytes = encodeChunksFile(mesh.faceChunkIds.data(), mesh.faceCount);
    // An empty result can also mean zero faces, so the size is compared instead: 0 faces expect 0
    // bytes and go on to the write, while 10 faces expect 20.
    if (bytes.size() != size_t(mesh.faceCount) * 2) {
        reporter.reportFailure(kMemoryFail);
        return false;
    }
    return writeWholeFile(path, bytes.data(), bytes.size());
}

}  // namespace vx
