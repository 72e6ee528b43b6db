// The binary files written beside "object.asc": "object.3ds" (the Mesh as a minimal 3DS file) and
// "chunks.bin" (the chunk number of every face).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/report.h"
#include "base/vec.h"
#include "model/mesh.h"

namespace vx {

inline constexpr const char* k3dsFileName = "object.3ds";
inline constexpr const char* kChunksFileName = "chunks.bin";

// The format counts and indexes with unsigned 16 bits.
inline constexpr uint32_t k3dsMaxObjectVertices = 65535;
inline constexpr uint32_t k3dsMaxObjectFaces = 65535;

// The 3DS image: main chunk, editor chunk, then unnamed objects of a triangle mesh with a vertex list
// and a face list (flags 0), every chunk with its real length. A mesh within the limits above is one
// object holding the vertices in order; a larger one is split, in face order, into objects of at most
// 65535 vertices and faces, a vertex used by faces of several objects repeated in each, the vertices
// no face uses in the last objects, so the file reads back to the same triangles. Faces naming a
// vertex past the vertices are left out. Empty when the image cannot be built (no memory, or more
// than the 32-bit main chunk length can hold).
std::vector<uint8_t> encode3dsFile(const Float3* vertices, uint32_t vertexCount, const Face* faces,
                                   uint32_t faceCount);

// The face chunk ids as little-endian u16 values, no header.
std::vector<uint8_t> encodeChunksFile(const uint16_t* chunkIds, uint32_t faceCount);

// Writes the Mesh as `path`: the positions of the last rendered frame (`viewVertices`) and `faces`.
// False when nothing was written: a view array that does not cover the vertices, no memory for the
// image (reported as "Memory fail."), or a file that cannot be created or written (not reported).
bool write3dsFile(const std::string& path, const Mesh& mesh, Reporter& reporter);

// Writes `faceChunkIds` as `path` when the Mesh holds them; without them the file is not touched and
// the result is true. False when ids are held but not written: a block that does not cover the faces,
// no memory (reported as "Memory fail."), or a file that cannot be written (not reported).
bool writeChunksFile(const std::string& path, const Mesh& mesh, Reporter& reporter);

}  // namespace vx
