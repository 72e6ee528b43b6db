// Band workers: the per-face (per-edge, per-vertex) dispatch between the frame and the rasterizers.
#pragma once
#include <cstdint>

#include "base/vec.h"
#include "render/shading_pass.h"

namespace vx {

// The pixels a band worker owns: rowStart <= y < rowEnd, colStart <= x < colEnd.
struct ClipWindow {
    int32_t rowStart = 0, rowEnd = 0, colStart = 0, colEnd = 0;
};

// What a band worker walks in a mode.
enum class BandWork : uint8_t { Faces, Edges, Vertices };
BandWork bandWork(int32_t drawMode);

// The window of band `index` (0..3) in a mode, with H2 = H / 2 and W2 = W / 2:
// - modes 0..8 and 10: rows index * H2 .. index * H2 + H2, all columns (band 1 also owns the last
//   row when H is odd);
// - modes 9 and 11..14: the whole image;
// - modes from 15 on (and 100): quadrants, 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right.
ClipWindow bandWindow(int32_t drawMode, int32_t index, int32_t width, int32_t height);

// A screen vertex's x and y rounded to nearest (ties to even) and saturated to -32768..32767, packed
// with x in the high half. NaN packs as -32768.
uint32_t packScreenCorner(const Float3& screen);
// The depth rounded to nearest (ties to even), its low 16 bits read as signed: values beyond +-32767
// wrap. NaN and depths beyond 32-bit integers give 0.
int16_t integerCornerDepth(float depth);

// Normal-map coordinates (round(255 n.x + 255), round(255 n.y + 255)) in extended precision: a column
// and a row of a 512 x 512 map, 0..510 for a unit normal. NaN gives INT32_MIN, values beyond 32 bits
// saturate.
struct MapCoordinates {
    int32_t column, row;
};
MapCoordinates normalMapCoordinates(const Float3& normal);
// The texel of a 512 x 512 map at these coordinates. A coordinate outside 0..511 (a normal longer than
// unit length, or NaN) reads the nearest edge texel, never outside the map.
uint32_t mapTexel(const uint32_t* map, MapCoordinates at);
// The coordinates as texture-triangle corner coordinates; outside 0..65535 they become 0xFFFF, which
// the texture triangle refuses like every coordinate of 512 and above.
uint16_t cornerTexel(int32_t coordinate);

// The face colour of the flat modes 1 and 10: the LightSphereMap texel of the average normal
// (na + nb + nc) / 3, with its top byte set to 0xFF.
uint32_t flatFaceColour(const uint32_t* lightSphereMap, const Float3& na, const Float3& nb, const Float3& nc);

// Renders the part of the frame that belongs to band `index`, in the current mode:
// 0 the spot-light Gouraud colours (corners passed in the order c, b, a), 1 flat, 2 Gouraud,
// 3 spherical environment mapping, 4 and 8 bump mapping without and with texture, 5 texture, 6 Gouraud
// with texture, 7 double texture, 9, 11 and 12 shaded and textured lines, 10 flat with float depth
// (the whole image whatever the band), 13 plain lines along the edges, 14 the vertices as points, 15
// and 16 Phong without and with texture, 17 and 18 glass without and with texture, 19 weighted
// transparency (after its pre-pass), 21 fur. Mode 20 never reaches the bands (transparency_pass.h).
// With culling, a face whose rotated normal has a clear sign bit in z (z >= +0) is skipped. Faces whose
// corners lie beyond the vertices, and counts beyond the blocks, are never read.
void renderBand(const ShadingInputs& inputs, int32_t index);

}  // namespace vx
