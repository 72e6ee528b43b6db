// The ASC text writer: "object.asc" in the fixed layout of the program's exports, CR LF line ends.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "base/report.h"
#include "base/vec.h"
#include "model/mesh.h"

namespace vx {

inline constexpr const char* kAscFileName = "object.asc";

// Unsigned decimal, no sign, no leading zeros.
std::string formatUnsigned(uint32_t value);

// The integer part of |v|, a point and one to six fraction digits (cut, not rounded; trailing zeros
// only when all six are written), with a '-' in front when the sign bit is set (also for -0.0).
// Values the text cannot hold are written as finite numbers: NaN as 0.0, an infinity as the largest
// finite f32 of its sign.
std::string formatCoordinate(float v);

// The whole text for these positions and faces, or nullopt when its buffer cannot be obtained.
std::optional<std::string> encodeAscText(const Float3* positions, uint32_t vertexCount, const Face* faces,
                                         uint32_t faceCount);

// Writes the Mesh as `path`: the positions of the last rendered frame (`viewVertices`, screen
// units) and `faces`. False when nothing was written: a view array that does not cover the vertices,
// a buffer that cannot be obtained (reported as "Memory fail."), or a file that cannot be created or
// written (not reported).
bool writeAscFile(const std::string& path, const Mesh& mesh, Reporter& reporter);

}  // namespace vx
