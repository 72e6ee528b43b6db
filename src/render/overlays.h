// Overlays drawn over the shaded frame: normals and the triangulation area with its corner handles.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/block.h"
#include "model/mesh.h"
#include "procedural/bezier.h"

namespace vx {

// The screen rectangle that triangulation works in, in render-area pixels. Corner 2 follows the
// bottom-right corner of the render area on every resize.
struct TriangulationArea {
    float corner1[2] = {7.0f, 7.0f};
    float corner2[2] = {0.0f, 0.0f};
};

inline constexpr uint32_t kOverlayGreen = 0x0000FF00;
inline constexpr uint32_t kNormalColour = 0x0000FFFF;
inline constexpr uint32_t kHandleColour = 0x00FFFF00;
inline constexpr float kNormalLength = 30.0f;  // pixels, whatever the zoom

// "Draw norm." "tri.": a line from every face's centroid along its view normal, both ends more than
// 4 pixels inside the image (W x H, pitch W).
void drawFaceNormals(const Mesh& mesh, uint32_t* frame, int width, int height);
// "Draw norm." "vert": the same from every vertex along its view normal.
void drawVertexNormals(const Mesh& mesh, uint32_t* frame, int width, int height);

// "Ma Coll Ed" "on": every edge whose collided bit is set as a green line between the rounded screen
// positions of its ends. Bits past the block, or past the edges, are never read.
void drawCollidedEdges(const Mesh& mesh, uint32_t* frame, int width, int height);

// The AreaHandleMask holds two bits per pixel p = y * W + x in one little-endian bit string:
// bit 2p + 2 under the handle of corner 1, bit 2p + 1 under that of corner 2 (bit 0 unused).
inline size_t areaHandleBit(size_t pixel, int corner) { return 2 * pixel + (corner == 1 ? 2 : 1); }
// False for a bit beyond the mask.
bool areaHandleBitSet(const Block<uint8_t>& mask, size_t bit);

// "set t.area" "on": clears the mask for the W x H area, draws the rectangle between the rounded
// corners in green and a 6 x 6 yellow handle at each corner (corner 1 first) that lies more than
// 5 pixels inside the image, marking the handle's pixels in the mask.
void drawAreaOverlay(const TriangulationArea& area, uint32_t* frame, Block<uint8_t>& mask, int width, int height);

// "b.der.edit" on a Bezier object: the PickBuffer (W x H entries) filled with 0, then the net of
// every patch (green lines between row and column neighbours whose rounded ends lie inside
// 0 < x <= W - 1, 0 < y <= H - 1), then a yellow handle for every entry of every patch carrying the
// entry's point number. viewPoints are the object's points on the screen; the point of a drag in
// progress is drawn moved by the cursor's travel since the press, without changing viewPoints.
void drawBezierOverlay(const BezierObject& object, const std::vector<Float3>& viewPoints, const BezierDrag& drag,
                       uint32_t* frame, uint32_t* pick, int width, int height);

// "edit mesh." in state 1 (vertices), 2 (face centres) or 3 (edge midpoints): a yellow handle on
// every item, carrying its number (0-based) in the PickBuffer. Vertex and face handles need
// 4 < x < W - 4 and 4 < y < H - 4, edge handles 5 < x <= W - 4 and 5 < y <= H - 4.
void drawMeshEditOverlay(const Mesh& mesh, int editMode, uint32_t* frame, uint32_t* pick, int width, int height);

}  // namespace vx
