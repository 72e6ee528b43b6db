// The ASC text reader: a tolerant scanner that looks for a few keywords ("Vertices", "Face", "Vert",
// 'X', 'Y', 'Z') and takes the numbers after them, ignoring every other line (ambient light, names,
// materials, smoothing groups, lights, cameras, page headers of printed exports).
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/vec.h"
#include "model/mesh.h"
#include "model/mesh_counts.h"

namespace vx {

// Largest totals accepted: the biggest mesh-sized blocks they need (12 bytes per vertex, the 24-byte
// edge records per face, plus slack) stay within 2^31 bytes. Totals whose lines could not fit into
// the image (at least 10 bytes a vertex line and 11 a face line) are rejected as well, before
// anything is allocated for them.
inline constexpr uint32_t kMaxAscVertices = uint32_t(((uint64_t(1) << 31) - 65536) / 12);
inline constexpr uint32_t kMaxAscFaces = uint32_t(((uint64_t(1) << 31) - 65536) / 24);

// Totals of every "Tri-mesh" block of the text, or nullopt when the first block has no "Vertices"
// with a count followed by "Face" and a count, when the totals exceed the caps above, when there are
// faces but no vertices, or when a face line names a corner at or past the vertices of its block.
// Blocks after the first whose counts cannot be read end the walk; the blocks before them stand.
std::optional<MeshCounts> countAscObject(const uint8_t* image, size_t size);

// Fills the destinations with every block in turn: the vertices in text order, the faces offset by
// the vertices of the blocks before them. A block with fewer vertex or face lines than it announces
// leaves the rest of its records as they were (zero in fresh blocks). The image must have been
// accepted by countAscObject and the destinations must hold its totals; returns those totals
// ({0, 0} for an image the counting pass rejects, after which the destinations hold partial data).
MeshCounts readAscObject(const uint8_t* image, size_t size, Float3* vertexDest, Face* faceDest);

// The decimal run ending at text[lastDigit], read backwards. Up to nine significant digits are
// exact; a longer run (leading zeros aside) is outside the format and gives 0xFFFFFFFF.
uint32_t parseAscInteger(std::string_view text, size_t lastDigit);

// An optional '-', digits, and after a '.' up to seven fraction digits (later ones are ignored);
// no exponent. Computed in double; a magnitude beyond the f32 range gives the largest finite f32.
float parseAscFloat(std::string_view text, size_t pos);

}  // namespace vx
