/*
 * Builds small 3DS images in memory, runs them through the reader and checks the counts, vertices
 * and faces that come back. The writer functions nest like the format: lists go into a mesh,
 * meshes into a named object, objects into the editor and that into the main chunk. Tests hand the
 * bytes to load, which counts first, sizes the output from the counts and then fills it. Rejection
 * tests patch length fields of a valid image at fixed offsets, so those offsets depend on the
 * writers' layout. A second, simpler walk acts as a reference for generated images and for files
 * on disk. The last tests cover telling file kinds apart and reading whole files.
 */
#include "model/reader_3ds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

#include "model/object_file.h"
#include "support/support.h"

namespace vx {
namespace {

using Bytes = std::vector<uint8_t>;
using Corners = std::array<uint16_t, 3>;

// --- A tiny chunk writer --------------------------------------------------------------------------

void putU16(Bytes& out, uint16_t v) {
    // Low byte first, so 0x4D3C would go out as 3C 4D. The cast drops the upper half, which the
    // second push then supplies.
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void putU32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void putF32(Bytes& out, float f) {
    // The bits are copied, not converted, so signed zeros and fractions survive exactly: 1.0f is
    // 0x3F800000 and goes out as 00 00 80 3F.
    uint32_t v;
    std::memcpy(&v, &f, 4);
    putU32(out, v);
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The stored length counts the 6 header bytes as well as the content, so an empty chunk has length
// 6. A list of three vertices has 2 + 36 bytes of content and gets length 44.
Bytes chunk(uint16_t id, const Bytes& content) {
    Bytes out;
    putU16(out, id);
    putU32(out, uint32_t(content.size() + 6));
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

// The count field has 16 bits, so a list of more than 65535 vertices would store a wrapped count
// while its length still covers every record.
Bytes vertexList(const std::vector<Float3>& vs) {
    Bytes c;
    putU16(c, uint16_t(vs.size()));
    for (Float3 v : vs) {
        putF32(c, v.x);
        putF32(c, v.y);
        putF32(c, v.z);
    }
    return chunk(0x4110, c);
}

// Each record takes 8 bytes: three 16-bit indices and a flags word. Sub-chunks follow the last
// record; they add to the chunk's length but not to the face count, so the two disagree on purpose
// when groups are present.
Bytes faceList(const std::vector<Corners>& fs, const Bytes& subChunks = {}) {
    Bytes c;
    putU16(c, uint16_t(fs.size()));
    for (const Corners& f : fs) {
        for (uint16_t i : f) putU16(c, i);
        // A nonzero value here shows up if a reader takes the flags for an index: in a mesh of
        // three vertices, 7 is out of range.
        putU16(c, 7);  // flags, not kept
    }
    c.insert(c.end(), subChunks.begin(), subChunks.end());
    return chunk(0x4120, c);
}

Bytes triMesh(std::initializer_list<Bytes> children) { return chunk(0x4100, cat(children)); }

Bytes named(const char* name, std::initializer_list<Bytes> children) {
    // The terminating zero is part of the content, hence the + 1. The name \"A\" therefore takes 2
    // bytes, and the first child starts 8 bytes after the object's own header starts.
    Bytes c(name, name + std::strlen(name) + 1);
    Bytes rest = cat(children);
    c.insert(c.end(), rest.begin(), rest.end());
    return chunk(0x4000, c);
}

// The zero bytes only give the inner chunk a size to step over; the tests rely on its id and
// length, not on its content.
Bytes light() { return named("Light01", {chunk(0x4600, Bytes(12, 0))}); }
Bytes camera() { return named("Camera01", {chunk(0x4700, Bytes(32, 0))}); }
Bytes editor(std::initializer_list<Bytes> children) { return chunk(0x3D3D, cat(children)); }
Bytes mainChunk(std::initializer_list<Bytes> children) { return chunk(0x4D4D, cat(children)); }

// Each vertex differs from its neighbours in all three coordinates, so a swapped or shifted record
// is noticed. ramp(4, 100)[2] is {102, -2, 1}. The first y is -0.0f, which the bitwise comparison
// tells apart from 0.0f.
std::vector<Float3> ramp(int n, float start) {
    std::vector<Float3> vs;
    for (int i = 0; i < n; ++i) vs.push_back({start + i, -float(i), 0.5f * i});
    return vs;
}

// An object with n vertices and a fan of faces over them.
Bytes meshObject(const char* name, const std::vector<Float3>& vs) {
    std::vector<Corners> fs;
    // Every face shares corner 0, so n vertices give n - 2 faces: eight vertices give {0, 1, 2} up
    // to {0, 6, 7}, six in all. Writing the test as i + 1 < size avoids an unsigned underflow for
    // an empty list.
    for (uint16_t i = 1; size_t(i) + 1 < vs.size(); ++i) fs.push_back({0, i, uint16_t(i + 1)});
    return named(name, {triMesh({vertexList(vs), chunk(0x4140, Bytes(2, 0)), faceList(fs)})});
}

// Both passes over a heap copy of exactly the image's size, so a read past it is caught by the sanitizer.
struct Loaded {
    // Empty when the reader rejects the image; both vectors then stay empty too. An accepted image
    // without geometry has counts of zero instead, so the two outcomes can be told apart.
    std::optional<MeshCounts> counts;
    std::vector<Float3> vertices;
    std::vector<Face> faces;
};

// Many tests use this as their only check, since its expectations run for whatever image is
// accepted. Tests must look at counts before they index the vectors.
Loaded load(const Bytes& image) {
    size_t size = image.size();
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (size) std::memcpy(copy.get(), image.data(), size);
    Loaded out;
    out.counts = count3dsObject(copy.get(), size);
    if (!out.counts) return out;
    // The second pass gets bare pointers and no capacities, so the counts of the first pass are
    // all that sizes its output. If the passes disagreed, the fill could run past these arrays.
    out.vertices.resize(out.counts->vertices);
    out.faces.resize(out.counts->faces);
    MeshCounts filled = read3dsObject(copy.get(), size, out.vertices.data(), out.faces.data());
    EXPECT_EQ(filled.vertices, out.counts->vertices);
    EXPECT_EQ(filled.faces, out.counts->faces);
    // Indices in the result refer to the one shared vertex list, so the limit is the total over
    // all objects, not the size of one object.
    for (const Face& f : out.faces) {
        EXPECT_LT(f.a, filled.vertices);
        EXPECT_LT(f.b, filled.vertices);
        EXPECT_LT(f.c, filled.vertices);
    }
    return out;
}

// Compares bits rather than values, so -0.0f and 0.0f differ. The reader is expected to hand
// coordinates through unchanged, which makes exact equality the right test.
bool sameFloat3(Float3 a, Float3 b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// --- Reading --------------------------------------------------------------------------------------

TEST(Read3ds, TwoMeshObjectsShareOneVertexList) {
    auto first = ramp(8, 0), second = ramp(4, 100);
    Loaded r = load(mainChunk({editor({meshObject("A", first), meshObject("B", second)})}));
    ASSERT_TRUE(r.counts);
    EXPECT_EQ(r.counts->vertices, 12u);
    EXPECT_EQ(r.counts->faces, 6u + 2u);
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(sameFloat3(r.vertices[i], first[i])) << i;
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(sameFloat3(r.vertices[8 + i], second[i])) << i;
    // The first object starts at vertex 0, so its fan is unchanged. The second one's faces {0, 1,
    // 2} and {0, 2, 3} are moved up by the 8 vertices before them, to {8, 9, 10} and {8, 10, 11}.
    EXPECT_EQ(r.faces[0].a, 0u);
    EXPECT_EQ(r.faces[5].c, 7u);
    for (int i = 6; i < 8; ++i) {
        for (uint32_t v : {r.faces[i].a, r.faces[i].b, r.faces[i].c}) {
            EXPECT_GE(v, 8u);
            EXPECT_LE(v, 11u);
        }
    }
    EXPECT_EQ(r.faces[6].a, 8u);
    EXPECT_EQ(r.faces[6].b, 9u);
    EXPECT_EQ(r.faces[6].c, 10u);
}

// Lights and cameras are objects without a triangle mesh: skipped, and the walk goes on.
TEST(Read3ds, ObjectsWithoutTriangleMeshAreSkipped) {
    struct Case {
        const char* name;
        Bytes image;
        uint32_t vertices, faces;
    };
    // Expected totals follow from the fans: 4 + 3 vertices with a camera between them give 2 + 1
    // faces. The second entry is used again by its index below, so the order of the entries
    // matters.
    const Case cases[] = {
        {"light first", mainChunk({editor({light(), meshObject("A", ramp(5, 0))})}), 5, 3},
        {"camera between", mainChunk({editor({meshObject("A", ramp(4, 0)), camera(), meshObject("B", ramp(3, 9))})}),
         7, 3},
        {"light and camera first, keyframer after",
         mainChunk({chunk(0x0002, Bytes(4, 3)), editor({light(), camera(), meshObject("A", ramp(6, 0))}),
                    chunk(0xB000, Bytes(40, 0x41))}),
         6, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded r = load(c.image);
        ASSERT_TRUE(r.counts);
        EXPECT_EQ(r.counts->vertices, c.vertices);
        EXPECT_EQ(r.counts->faces, c.faces);
    }
    Loaded between = load(cases[1].image);
    EXPECT_EQ(between.faces.back().a, 4u);  // the object after the camera is offset by the first one
    EXPECT_EQ(between.faces.back().c, 6u);
}

TEST(Read3ds, EmptyFaceListGivesVerticesOnly) {
    Loaded r = load(mainChunk({editor({named("A", {triMesh({vertexList(ramp(3, 0)), faceList({})})})})}));
    ASSERT_TRUE(r.counts);
    EXPECT_EQ(r.counts->vertices, 3u);
    EXPECT_EQ(r.counts->faces, 0u);
}

// Not much to draw, but a well-formed file: the caller decides what an empty object means.
TEST(Read3ds, EditorWithoutObjectsIsAcceptedEmpty) {
    // The second image holds an unknown chunk and a light inside the editor. Both are stepped
    // over, and the result is a pair of zero counts, not a rejection.
    for (const Bytes& image : {mainChunk({editor({})}), mainChunk({editor({chunk(0xAFFF, Bytes(10, 0)), light()})})}) {
        Loaded r = load(image);
        ASSERT_TRUE(r.counts);
        EXPECT_EQ(r.counts->vertices, 0u);
        EXPECT_EQ(r.counts->faces, 0u);
    }
}

// Several lists in one object are read in order; face indices count from the object's first vertex.
TEST(Read3ds, SeveralListsInOneObjectAreReadInOrder) {
    // Object B spreads five vertices over three lists and two meshes. Its second mesh has one
    // vertex of its own, yet its face uses index 4, because indices run over all the object's
    // vertices read so far.
    Bytes image = mainChunk({editor({
        meshObject("A", ramp(3, 0)),
        named("B", {triMesh({vertexList(ramp(2, 10)), vertexList(ramp(2, 20)), faceList({{0, 2, 3}})}),
                    triMesh({vertexList(ramp(1, 30)), faceList({{4, 1, 0}})})}),
    })});
    Loaded r = load(image);
    ASSERT_TRUE(r.counts);
    EXPECT_EQ(r.counts->vertices, 3u + 5u);
    ASSERT_EQ(r.counts->faces, 1u + 2u);
    // B starts at vertex 3. Its second list begins two further on, at 5, and its third at 7. The
    // face {0, 2, 3} thus becomes {3, 5, 6}, and {4, 1, 0} becomes {7, 4, 3}.
    EXPECT_EQ(r.vertices[5].x, 20.0f);
    EXPECT_EQ(r.vertices[7].x, 30.0f);
    EXPECT_EQ(r.faces[1].a, 3u);
    EXPECT_EQ(r.faces[1].c, 6u);
    EXPECT_EQ(r.faces[2].a, 7u);
    EXPECT_EQ(r.faces[2].c, 3u);
}

TEST(Read3ds, FaceListSubChunksAreSkipped) {
    // These sit behind the face records inside the same chunk. The reader has to take the number
    // of faces from the count and the place of the next chunk from the length; object B after it
    // shows that the walk lands correctly.
    Bytes groups = cat({chunk(0x4130, Bytes{'M', 0, 1, 0, 0, 0}), chunk(0x4150, Bytes(4, 0))});
    Loaded r = load(mainChunk({editor({named("A", {triMesh({vertexList(ramp(3, 0)), faceList({{0, 1, 2}}, groups)})}),
                                       meshObject("B", ramp(3, 5))})}));
    ASSERT_TRUE(r.counts);
    EXPECT_EQ(r.counts->vertices, 6u);
    EXPECT_EQ(r.counts->faces, 2u);
}

// --- Rejection ------------------------------------------------------------------------------------

Bytes withU32(Bytes b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
    return b;
}

// Main(6) Editor(6) Object(6) "A\0"(2) TriMesh(6) => the vertex list header starts at 26.
constexpr size_t kVertexListAt = 26;

// The image is 86 bytes long: 26 up to the vertex list, 44 for that list and 16 for the face list.
Bytes goodImage() {
    return mainChunk({editor({named("A", {triMesh({vertexList(ramp(3, 0)), faceList({{0, 1, 2}})})})})});
}

TEST(Read3ds, DamagedFilesAreRejected) {
    Bytes good = goodImage();
    ASSERT_TRUE(load(good).counts);
    // Skips the vertex list's header and count (8 bytes) and its three records of 12 bytes each,
    // which puts the face list at 70.
    const size_t faceListAt = kVertexListAt + 8 + 36;
    Bytes noTerminator = mainChunk({editor({chunk(0x4000, Bytes{'A', 'B', 'C'})})});
    Bytes longer = good;
    longer.push_back(0);
    struct Case {
        const char* name;
        Bytes image;
    };
    // Apart from the wholly malformed entries, each one breaks a single rule. Several miss by one:
    // 8 + 35 is a byte short of three vertices, and 8 + 7 a byte short of one face. Length 0 is
    // refused on a chunk that is skipped, since nothing else tells where it ends. A face index
    // must lie below the vertex count its own object has reached so far; index 4 is refused in an
    // object of three even though another object follows.
    const Case cases[] = {
        {"empty file", {}},
        {"header only, wrong id", Bytes{0x4D, 0x4C, 6, 0, 0, 0}},
        {"main length above size", withU32(good, 2, uint32_t(good.size() + 1))},
        {"main length below size", withU32(good, 2, uint32_t(good.size() - 1))},
        {"bytes after the main chunk", withU32(longer, 2, uint32_t(good.size()))},
        {"no editor chunk", mainChunk({chunk(0x0002, Bytes(4, 0)), chunk(0xB000, Bytes(10, 0))})},
        {"trailing partial header in main", withU32(longer, 2, uint32_t(longer.size()))},
        {"editor length 5", withU32(good, 8, 5)},
        {"editor past main", withU32(good, 8, uint32_t(good.size()))},
        {"object past editor", withU32(good, 14, uint32_t(good.size()))},
        {"vertex list past its mesh", withU32(good, kVertexListAt + 2, 200)},
        {"vertex list of length 0 past its mesh", withU32(withU32(good, kVertexListAt + 2, 0), kVertexListAt + 6, 9)},
        {"skipped chunk of length 0",
         mainChunk({editor({named("A", {triMesh({vertexList(ramp(3, 0)), withU32(chunk(0x4140, Bytes(2, 0)), 2, 0),
                                                 faceList({{0, 1, 2}})})})})})},
        {"light of length 0", withU32(mainChunk({editor({light(), meshObject("A", ramp(3, 0))})}), 12 + 6 + 8 + 2, 0)},
        {"vertex list without count", withU32(good, kVertexListAt + 2, 7)},
        {"vertex records past the list", withU32(good, kVertexListAt + 2, 8 + 35)},
        {"face records past the list", withU32(good, faceListAt + 2, 8 + 7)},
        {"vertex count past the list", mainChunk({editor({named("A", {triMesh({chunk(0x4110, Bytes{4, 0}),
                                                                               faceList({})})})})})},
        {"name without terminator", noTerminator},
        {"face index at vertex count", mainChunk({editor({named("A", {triMesh({vertexList(ramp(3, 0)),
                                                                               faceList({{0, 1, 3}})})})})})},
        {"face index into the next object",
         mainChunk({editor({named("A", {triMesh({vertexList(ramp(3, 0)), faceList({{0, 1, 4}})})}),
                            meshObject("B", ramp(3, 0))})})},
        {"face index past its own object",
         mainChunk({editor({meshObject("A", ramp(8, 0)),
                            named("B", {triMesh({vertexList(ramp(2, 0)), faceList({{0, 1, 5}})})})})})},
        {"faces without vertices", mainChunk({editor({named("A", {triMesh({faceList({{0, 0, 0}})})})})})},
        {"faces before their vertices",
         mainChunk({editor({named("A", {triMesh({faceList({{0, 1, 2}}), vertexList(ramp(3, 0))})})})})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(load(c.image).counts);
        // Null outputs are fine only because a rejected image must be recognised before anything
        // is written. The fill pass therefore has to reject on its own, without relying on an
        // earlier count.
        EXPECT_EQ(read3dsObject(c.image.data(), c.image.size(), nullptr, nullptr).vertices, 0u);
    }
}

// The program's own older "object.3ds": only the main chunk carries its length, every inner chunk has
// the length 0 and is found where its layout puts it.
Bytes zeroLengthLayout(const std::vector<Float3>& vs, const std::vector<Corners>& fs) {
    Bytes b;
    putU16(b, 0x4D4D);
    putU32(b, uint32_t(41 + 12 * vs.size() + 8 * fs.size()));
    for (uint16_t id : {0x3D3D, 0x4000}) {
        putU16(b, id);
        putU32(b, 0);
    }
    // An empty object name is just its terminator, so the mesh header follows one byte later.
    b.push_back(0);
    for (uint16_t id : {0x4100, 0x4110}) {
        putU16(b, id);
        putU32(b, 0);
    }
    putU16(b, uint16_t(vs.size()));
    for (Float3 v : vs) {
        putF32(b, v.x);
        putF32(b, v.y);
        putF32(b, v.z);
    }
    putU16(b, 0x4120);
    putU32(b, 0);
    putU16(b, uint16_t(fs.size()));
    for (const Corners& f : fs) {
        for (uint16_t i : f) putU16(b, i);
        putU16(b, 0);
    }
    return b;
}

// A chunk that is entered with the length 0 reaches to the end of its parent; a list holds its records.
TEST(Read3ds, ZeroLengthsAreReadByTheLayout) {
    const std::vector<Corners> tetraFaces = {{0, 1, 2}, {2, 3, 0}, {2, 1, 3}, {1, 0, 3}};
    const Bytes tetra = zeroLengthLayout(ramp(4, 0), tetraFaces);
    ASSERT_EQ(tetra.size(), 121u);
    Bytes good = goodImage();
    struct Case {
        const char* name;
        Bytes image;
        uint32_t vertices, faces;
    };
    // The last five entries clear one length each in an otherwise normal image, so every kind of
    // chunk that is entered below the main one is tried by itself.
    const Case cases[] = {
        {"older object.3ds of a tetrahedron", tetra, 4, 4},
        {"older object.3ds without faces", zeroLengthLayout(ramp(3, 0), {}), 3, 0},
        {"editor length 0", withU32(good, 8, 0), 3, 1},
        {"object length 0", withU32(good, 14, 0), 3, 1},
        {"mesh length 0", withU32(good, 22, 0), 3, 1},
        {"vertex list length 0", withU32(good, kVertexListAt + 2, 0), 3, 1},
        {"face list length 0", withU32(good, kVertexListAt + 8 + 36 + 2, 0), 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded r = load(c.image);
        ASSERT_TRUE(r.counts);
        EXPECT_EQ(r.counts->vertices, c.vertices);
        EXPECT_EQ(r.counts->faces, c.faces);
    }
    // The table above compares only totals; this pass checks that the records themselves were
    // found at the right places.
    Loaded r = load(tetra);
    ASSERT_TRUE(r.counts);
    const std::vector<Float3> vs = ramp(4, 0);
    for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(sameFloat3(r.vertices[i], vs[i])) << i;
    for (size_t j = 0; j < 4; ++j) {
        EXPECT_EQ(r.faces[j].a, tetraFaces[j][0]);
        EXPECT_EQ(r.faces[j].b, tetraFaces[j][1]);
        EXPECT_EQ(r.faces[j].c, tetraFaces[j][2]);
    }
}

// A reference of the linear walk of the plain format description (reads checked against the image,
// a search stops at the end of the file or at a zero length). It loses objects after a light or camera.
struct LinearWalk {
    std::vector<Float3> vertices;
    std::vector<Face> faces;
};

// The walk is flat: entering a chunk means stepping over its 6-byte header, and leaving one is not
// tracked. After a light's name, the search for a mesh steps over the light data and then over
// whole objects that follow, which is how it loses them.
LinearWalk linearWalk(const Bytes& b) {
    LinearWalk out;
    const size_t end = b.size();
    // Reads beyond the end give zero instead of failing, so a truncated record yields zeros and
    // the loops still end, being bounded by 16-bit counts.
    auto u16 = [&](size_t p) { return p + 2 <= end ? uint16_t(b[p] | (b[p + 1] << 8)) : uint16_t(0); };
    auto u32 = [&](size_t p) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= p + i < end ? uint32_t(b[p + i]) << (8 * i) : 0;
        return v;
    };
    // Moves pos to the next chunk with this id, jumping by stored lengths. A zero length on a
    // chunk that does not match would leave pos in place forever, so the search gives up there.
    auto seek = [&](size_t& pos, uint16_t id) {
        while (pos < end && u16(pos) != id) {
            uint32_t len = u32(pos + 2);
            if (len == 0) return false;
            pos += len;
        }
        return pos < end;
    };
    size_t pos = 6;
    if (!seek(pos, 0x3D3D)) return out;
    pos += 6;
    while (seek(pos, 0x4000)) {
        pos += 6;
        while (pos < end && b[pos] != 0) ++pos;
        ++pos;
        if (!seek(pos, 0x4100)) break;
        pos += 6;
        if (!seek(pos, 0x4110)) break;
        // Taken before this object's vertices are added, so it is the amount by which the object's
        // face indices must be raised.
        uint32_t base = uint32_t(out.vertices.size());
        uint32_t n = u16(pos + 6);
        for (uint32_t i = 0; i < n; ++i) {
            size_t r = pos + 8 + 12 * i;
            out.vertices.push_back({std::bit_cast<float>(u32(r)), std::bit_cast<float>(u32(r + 4)),
                                    std::bit_cast<float>(u32(r + 8))});
        }
        // Continues right behind the records rather than at the stored end of the chunk. Behind
        // the faces this means that any sub-chunks are passed over by the next search.
        pos += 8 + 12 * n;
        if (!seek(pos, 0x4120)) break;
        uint32_t m = u16(pos + 6);
        for (uint32_t i = 0; i < m; ++i) {
            size_t r = pos + 8 + 8 * i;
            out.faces.push_back({base + u16(r), base + u16(r + 2), base + u16(r + 4)});
        }
        pos += 8 + 8 * m;
    }
    return out;
}

// The linear walk's result is always the start of ours: it stops at the first object without a mesh.
void expectLinearWalkIsPrefix(const Bytes& image, const Loaded& r, bool whole) {
    LinearWalk plain = linearWalk(image);
    ASSERT_LE(plain.vertices.size(), r.vertices.size());
    ASSERT_LE(plain.faces.size(), r.faces.size());
    for (size_t i = 0; i < plain.vertices.size(); ++i)
        ASSERT_TRUE(sameFloat3(plain.vertices[i], r.vertices[i])) << "vertex " << i;
    for (size_t i = 0; i < plain.faces.size(); ++i) {
        ASSERT_EQ(plain.faces[i].a, r.faces[i].a) << "face " << i;
        ASSERT_EQ(plain.faces[i].b, r.faces[i].b) << "face " << i;
        ASSERT_EQ(plain.faces[i].c, r.faces[i].c) << "face " << i;
    }
    if (whole) {
        EXPECT_EQ(plain.vertices.size(), r.vertices.size());
        EXPECT_EQ(plain.faces.size(), r.faces.size());
    }
}

// The camera comes last, so the walk has collected both meshes by the time it enters the camera,
// finds no mesh behind it and stops. That is why equal totals can be demanded.
TEST(Read3ds, MatchesLinearWalkWithoutLightsBeforeMeshes) {
    Bytes plain = mainChunk({chunk(0x0002, Bytes(4, 0)), editor({meshObject("A", ramp(8, 0)), meshObject("B", ramp(4, 1)),
                                                                camera()}),
                             chunk(0xB000, Bytes(30, 0))});
    Loaded r = load(plain);
    ASSERT_TRUE(r.counts);
    expectLinearWalkIsPrefix(plain, r, true);

    Bytes lightFirst = mainChunk({editor({light(), meshObject("A", ramp(8, 0))})});
    // An empty result is also a valid prefix, so the prefix check alone would not show this
    // difference; both sides are pinned here.
    EXPECT_TRUE(linearWalk(lightFirst).vertices.empty());
    EXPECT_EQ(load(lightFirst).counts->vertices, 8u);
}

// --- Robustness -----------------------------------------------------------------------------------

// Damaged copies of a valid file: single byte changes and cuts with the main length patched to match.
// Each is read or rejected, count and fill agree, and nothing is read outside the image.
TEST(Read3ds, DamagedCopiesNeverReadOutside) {
    Bytes base = mainChunk({editor({light(), meshObject("A", ramp(6, 0)), camera(), meshObject("B", ramp(5, 2))}),
                            chunk(0xB000, Bytes(12, 0))});
    // Starts at 6 because the length field fills bytes 2 to 5 and must exist before it can be
    // patched. The results are dropped: the checks are those inside load.
    for (size_t cut = 6; cut < base.size(); ++cut) {
        Bytes b(base.begin(), base.begin() + cut);
        load(withU32(b, 2, uint32_t(cut)));
    }
    // A fixed seed gives the same damage on every run, so a failing trial can be repeated.
    std::mt19937 rng(1234);
    for (int trial = 0; trial < 4000; ++trial) {
        Bytes b = base;
        int changes = 1 + int(rng() % 3);
        for (int k = 0; k < changes; ++k) b[rng() % b.size()] = uint8_t(rng());
        if (trial % 2) b = withU32(b, 2, uint32_t(b.size()));  // keep the main chunk valid half the time
        load(b);
    }
}

// Every file of the corpus is read or rejected; a read one gives the same totals in both passes.
TEST(Read3ds, CorpusFilesAreReadOrRejected) {
    // Files with no light or camera before a mesh object: these read exactly as the linear walk does.
    const std::vector<std::string> plainFiles = {
        "test__models__3DS__CameraRollAnim.3ds", "test__models__3DS__RotatingCube.3DS",
        "test__models__3DS__TargetCameraAnim.3ds", "test__models__3DS__cube_with_diffuse_texture.3DS",
        "test__models__3DS__cubes_with_alpha.3DS", "test__models__3DS__fels.3ds", "test__models__3DS__test1.3ds"};
    std::filesystem::path dir = std::filesystem::path(test::dataDir()) / "corpus" / "3ds";
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.is_regular_file()) files.push_back(entry.path());
    // Directory iteration has no defined order; sorting keeps the printed list the same between
    // runs.
    std::sort(files.begin(), files.end());
    // Without this, an empty directory would pass the test without reading anything.
    ASSERT_FALSE(files.empty());
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        std::optional<Bytes> bytes = readWholeFile(path.string());
        ASSERT_TRUE(bytes);
        Loaded r = load(*bytes);
        if (r.counts) {
            std::printf("  %-56s read: %u vertices, %u faces\n", path.filename().c_str(), r.counts->vertices,
                        r.counts->faces);
            // Listed names must match the file name exactly, including case. For them the totals
            // must equal the walk's; other accepted files need only contain its result as a
            // prefix. A rejected file is printed and does not fail the test.
            bool plain = std::find(plainFiles.begin(), plainFiles.end(), path.filename()) != plainFiles.end();
            expectLinearWalkIsPrefix(*bytes, r, plain);
        } else {
            std::printf("  %-56s rejected\n", path.filename().c_str());
        }
    }
}

// --- Whole files and their kind -------------------------------------------------------------------

TEST(ObjectFile, KindFromTheFirstTwoBytes) {
    struct Case {
        Bytes bytes;
        ObjectKind kind;
    };
    // Two bytes of 0x4D are enough, whatever follows. Anything else falls back to Asc, including
    // an empty file and one that ends after the first byte.
    const Case cases[] = {
        {{}, ObjectKind::Asc},
        {{0x4D}, ObjectKind::Asc},
        {{0x4D, 0x4D}, ObjectKind::Model3ds},
        {{0x4D, 0x4D, 0, 0, 0, 0}, ObjectKind::Model3ds},
        {{0x4D, 0x4C, 0x4D}, ObjectKind::Asc},
        {{'A', 'm', 'b'}, ObjectKind::Asc},
    };
    for (const Case& c : cases) EXPECT_EQ(objectKindOf(c.bytes), c.kind) << c.bytes.size();
}

class ReadWholeFile : public ::testing::Test {
protected:
    std::string write(const char* name, const Bytes& bytes) {
        std::filesystem::path p = dir / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the caller opens the path for reading.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return p.string();
    }
    // Must stay declared before dir, which is a reference initialised from it; members are
    // constructed in declaration order.
    test::ScratchDir scratch{"vexlor_object_file"};
    const std::filesystem::path& dir = scratch.path();
};

TEST_F(ReadWholeFile, ReadsTheWholeContent) {
    Bytes image = goodImage();
    image.push_back(0);  // a zero byte at the end must survive
    auto read = readWholeFile(write("a.3ds", image));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, image);
    // An empty file is a success with no bytes, unlike a missing one, which gives no value.
    auto empty = readWholeFile(write("empty", {}));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

// A missing path, a directory and an empty path all have to give an empty optional rather than an
// empty buffer.
TEST_F(ReadWholeFile, RejectsWhatIsNotARegularFile) {
    EXPECT_FALSE(readWholeFile((dir / "missing").string()));
    EXPECT_FALSE(readWholeFile(dir.string()));
    EXPECT_FALSE(readWholeFile(""));
}

}  // namespace
}  // namespace vx
