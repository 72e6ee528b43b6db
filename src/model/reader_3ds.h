// The 3DS chunk reader: a counting pass and a filling pass over a whole file image in memory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/vec.h"
#include "model/mesh.h"
#include "model/mesh_counts.h"

namespace vx {

// Totals of every triangle mesh in the file's editor chunk, or nullopt for a damaged or foreign image:
// main chunk length not the image size, no editor chunk, a chunk shorter than its header or running past
// its parent, an unterminated object name, a list running past its chunk, a face index past the vertices
// of its object read so far. An editor chunk without mesh objects is accepted with counts 0. An editor,
// named object, triangle mesh or list chunk of length 0 (the inner chunks of the program's own older
// "object.3ds") is read by its layout; any other chunk of length 0 is damage.
std::optional<MeshCounts> count3dsObject(const uint8_t* image, size_t size);

// Copies the vertices in file order and the faces, offset by the vertices of the objects before them.
// The image must have been accepted by count3dsObject and the destinations must hold its totals;
// returns those totals ({0, 0} for an image the counting pass rejects).
MeshCounts read3dsObject(const uint8_t* image, size_t size, Float3* vertexDest, Face* faceDest);

}  // namespace vx
