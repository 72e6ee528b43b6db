/*
 * Draws the editing aids over a finished image: normals, handles, the Bezier net, marked edges and
 * the area rectangle. The mesh overlays read view positions already placed on the screen, limit
 * their counts to what the blocks hold and skip elements whose vertex indices fall outside. Points
 * are rounded to pixels, and most shapes must pass a margin test before they are drawn. The handle
 * overlays also record what they drew, in the pick buffer or in a bit mask, so that a pixel can be
 * traced back to its element.
 */
#include "render/overlays.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "raster/handle.h"
#include "raster/line.h"

namespace vx {

namespace {

// Round to nearest, ties to even. NaN and values beyond 32 bits become INT32_MIN, which every
// bounds test here rejects.
int32_t roundToInt(float v) {
    // The test is written as a negated range because comparisons with NaN are false, so NaN takes
    // this exit too.
    if (!(v >= -2147483648.0f && v < 2147483648.0f)) return INT32_MIN;
    return static_cast<int32_t>(std::lrintf(v));
}

// A count limited to what its block holds, so a stale count never reads past the block.
uint32_t fitting(uint32_t count, size_t capacity) {
    return count <= capacity ? count : static_cast<uint32_t>(capacity);
}

// Both ends more than 4 pixels inside the image (at most W - 4 and H - 4).
bool insideNormalMargin(int32_t x, int32_t y, int width, int height) {
    return 4 < x && x <= width - 4 && 4 < y && y <= height - 4;
}

// Projects the normal by ignoring its z, so one pointing at the viewer shrinks to a dot. A line
// with either end outside the margin is dropped whole, not clipped.
void drawNormal(Float3 from, Float3 normal, uint32_t* frame, int width, int height) {
    const int32_t x1 = roundToInt(from.x), y1 = roundToInt(from.y);
    const int32_t x2 = roundToInt(from.x + kNormalLength * normal.x);
    const int32_t y2 = roundToInt(from.y + kNormalLength * normal.y);
    if (insideNormalMargin(x1, y1, width, height) && insideNormalMargin(x2, y2, width, height))
        drawLine(frame, width, width, height, x1, y1, x2, y2, kNormalColour);
}

// Bits count from the lowest of each byte: bit 10 is byte 1, value 4. areaHandleBitSet reads them
// in the same order.
void setBit(uint8_t* mask, size_t bit) { mask[bit >> 3] |= static_cast<uint8_t>(1u << (bit & 7)); }

void drawAreaHandle(float cx, float cy, int corner, uint32_t* frame, uint8_t* mask, int width, int height) {
    const int32_t x = roundToInt(cx), y = roundToInt(cy);
    // The block reaches 3 pixels left and up but 2 right and down. With x at least 6 and at most
    // width - 5, its columns stay within 3 .. width - 3, so the writes below need no test of their
    // own.
    if (!(5 < x && x < width - 4 && 5 < y && y < height - 4)) return;
    for (int32_t r = y - 3; r <= y + 2; ++r)
        for (int32_t c = x - 3; c <= x + 2; ++c) {
            const size_t p = size_t(r) * size_t(width) + size_t(c);
            frame[p] = kHandleColour;
            setBit(mask, areaHandleBit(p, corner));
        }
}

// Stricter than insideNormalMargin at the far side: width - 4 and height - 4 themselves are
// refused here.
bool inEditMargin(int32_t x, int32_t y, int width, int height) {
    return 4 < x && x < width - 4 && 4 < y && y < height - 4;
}

// Where entry `number` of the Bezier object is drawn: its screen point, moved by the drag.
bool bezierScreenPoint(const std::vector<Float3>& viewPoints, const BezierDrag& drag, uint16_t number, Float3* out) {
    // Entries are numbered from 1, so entry 1 reads viewPoints[0]. On a number of 0 or past the
    // end, the output is left unwritten and the caller must skip the point.
    if (number == 0 || number > viewPoints.size()) return false;
    *out = viewPoints[number - 1];
    if (drag.dragging && number == drag.point) {
        // Widening before the subtraction keeps leftward and upward drags negative: a press at 300
        // and a current position of 280 move the point by -20.
        out->x += static_cast<float>(int32_t(drag.current[0]) - int32_t(drag.press[0]));
        out->y += static_cast<float>(int32_t(drag.current[1]) - int32_t(drag.press[1]));
    }
    return true;
}

// Row 0 and column 0 count as outside, while the last row and column are allowed.
bool insideNet(int32_t x, int32_t y, int width, int height) { return 0 < x && x <= width - 1 && 0 < y && y <= height - 1; }

void drawNetLine(const std::vector<Float3>& viewPoints, const BezierDrag& drag, uint16_t a, uint16_t b,
                 uint32_t* frame, int width, int height) {
    Float3 p, q;
    if (!bezierScreenPoint(viewPoints, drag, a, &p) || !bezierScreenPoint(viewPoints, drag, b, &q)) return;
    const int32_t x1 = roundToInt(p.x), y1 = roundToInt(p.y), x2 = roundToInt(q.x), y2 = roundToInt(q.y);
    if (insideNet(x1, y1, width, height) && insideNet(x2, y2, width, height))
        drawLine(frame, width, width, height, x1, y1, x2, y2, kOverlayGreen);
}

}  // namespace

void drawBezierOverlay(const BezierObject& object, const std::vector<Float3>& viewPoints, const BezierDrag& drag,
                       uint32_t* frame, uint32_t* pick, int width, int height) {
    if (width <= 0 || height <= 0) return;
    // Zero can stand for no handle, since bezierScreenPoint refuses entry number 0 and no handle
    // is drawn with it.
    std::fill(pick, pick + size_t(width) * size_t(height), 0u);
    for (uint32_t p = 0; p < object.patchCount; ++p) {
        // A patch is 16 consecutive entries, read as four rows of four; patch 2 starts at entry
        // 32. The two loops join neighbours along the rows (e[0] to e[1]) and down the columns
        // (e[0] to e[4]), 12 lines each.
        const uint16_t* e = object.patches + 16 * size_t(p);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c) drawNetLine(viewPoints, drag, e[4 * r + c], e[4 * r + c + 1], frame, width, height);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) drawNetLine(viewPoints, drag, e[4 * r + c], e[4 * r + c + 4], frame, width, height);
    }
    // Handles come after the nets of all patches, so no net line is drawn over a handle. An entry
    // shared by patches is drawn again at the same point with the same number.
    for (size_t k = 0; k < size_t(object.patchCount) * 16; ++k) {
        Float3 s;
        if (!bezierScreenPoint(viewPoints, drag, object.patches[k], &s)) continue;
        drawHandle(frame, pick, width, s.x, s.y, kHandleColour, object.patches[k], width - 4, height - 4);
    }
}

// The handles carry zero-based element indices, so 0 is a real element here, unlike in
// drawBezierOverlay. The pick buffer is not cleared first, and an edit mode other than 1, 2 or 3
// draws nothing.
void drawMeshEditOverlay(const Mesh& mesh, int editMode, uint32_t* frame, uint32_t* pick, int width, int height) {
    const uint32_t vertices = fitting(mesh.vertexCount, mesh.viewVertices.capacity());
    const Float3* view = mesh.viewVertices.data();
    if (editMode == 1) {
        for (uint32_t i = 0; i < vertices; ++i) {
            const int32_t x = roundToInt(view[i].x), y = roundToInt(view[i].y);
            if (inEditMargin(x, y, width, height)) fillHandle(frame, pick, width, x, y, kHandleColour, i);
        }
    } else if (editMode == 2) {
        const uint32_t faces = fitting(mesh.faceCount, mesh.faces.capacity());
        for (uint32_t f = 0; f < faces; ++f) {
            const Face& face = mesh.faces[f];
            if (face.a >= vertices || face.b >= vertices || face.c >= vertices) continue;
            const Float3 p0 = view[face.a], p1 = view[face.b], p2 = view[face.c];
            const int32_t x = roundToInt((p0.x + p1.x + p2.x) / 3.0f), y = roundToInt((p0.y + p1.y + p2.y) / 3.0f);
            if (inEditMargin(x, y, width, height)) fillHandle(frame, pick, width, x, y, kHandleColour, f);
        }
    } else if (editMode == 3) {
        const uint32_t edges = fitting(mesh.edgeCount, mesh.edges.capacity());
        for (uint32_t e = 0; e < edges; ++e) {
            const Edge& edge = mesh.edges[e];
            if (edge.lo >= vertices || edge.hi >= vertices) continue;
            const Float3 a = view[edge.lo], b = view[edge.hi];
            // The midpoint goes in unrounded, and the limits passed along take the place of the
            // inEditMargin test of the other two modes.
            drawHandle(frame, pick, width, (a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f, kHandleColour, e, width - 4,
                       height - 4);
        }
    }
}

void drawFaceNormals(const Mesh& mesh, uint32_t* frame, int width, int height) {
    const uint32_t vertices = fitting(mesh.vertexCount, mesh.viewVertices.capacity());
    const uint32_t faces = fitting(fitting(mesh.faceCount, mesh.faces.capacity()), mesh.viewFaceNormals.capacity());
    const Float3* view = mesh.viewVertices.data();
    for (uint32_t f = 0; f < faces; ++f) {
        const Face& face = mesh.faces[f];
        if (face.a >= vertices || face.b >= vertices || face.c >= vertices) continue;
        const Float3 p0 = view[face.a], p1 = view[face.b], p2 = view[face.c];
        // The normal starts at the mean of the corners: (0, 0), (30, 0) and (0, 60) give (10, 20).
        const Float3 centre{(p0.x + p1.x + p2.x) / 3.0f, (p0.y + p1.y + p2.y) / 3.0f, (p0.z + p1.z + p2.z) / 3.0f};
        drawNormal(centre, mesh.viewFaceNormals[f], frame, width, height);
    }
}

void drawVertexNormals(const Mesh& mesh, uint32_t* frame, int width, int height) {
    const uint32_t vertices =
        fitting(fitting(mesh.vertexCount, mesh.viewVertices.capacity()), mesh.viewVertexNormals.capacity());
    for (uint32_t i = 0; i < vertices; ++i)
        drawNormal(mesh.viewVertices[i], mesh.viewVertexNormals[i], frame, width, height);
}

void drawCollidedEdges(const Mesh& mesh, uint32_t* frame, int width, int height) {
    const uint32_t vertices = fitting(mesh.vertexCount, mesh.viewVertices.capacity());
    // The block holds eight edges per byte. The capacity is compared before it is multiplied, so
    // the product cannot wrap, and a larger block simply counts as UINT32_MAX.
    const uint32_t edges = fitting(fitting(mesh.edgeCount, mesh.edges.capacity()),
                                   mesh.collidedEdges.capacity() > UINT32_MAX / 8 ? UINT32_MAX
                                                                                   : mesh.collidedEdges.capacity() * 8);
    const Float3* view = mesh.viewVertices.data();
    for (uint32_t e = 0; e < edges; ++e) {
        // Edge 10 is bit 2 of byte 1; a clear bit means the edge is not marked.
        if (((mesh.collidedEdges[e / 8] >> (e % 8)) & 1) == 0) continue;
        const Edge& edge = mesh.edges[e];
        if (edge.lo >= vertices || edge.hi >= vertices) continue;
        const Float3 a = view[edge.lo], b = view[edge.hi];
        drawLine(frame, width, width, height, roundToInt(a.x), roundToInt(a.y), roundToInt(b.x), roundToInt(b.y),
                 kOverlayGreen);
    }
}

bool areaHandleBitSet(const Block<uint8_t>& mask, size_t bit) {
    // A bit beyond the block reads as not set, so an empty mask reports no handle anywhere.
    if ((bit >> 3) >= mask.capacity()) return false;
    return (mask[bit >> 3] >> (bit & 7)) & 1;
}

void drawAreaOverlay(const TriangulationArea& area, uint32_t* frame, Block<uint8_t>& mask, int width, int height) {
    if (width <= 0 || height <= 0) return;
    const size_t pixels = size_t(width) * size_t(height);
    // Bit 2p + 2 of the last pixel lies one bit past W * H / 4 bytes: clear that byte too.
    const size_t maskBytes = pixels / 4 + 1;
    // With too small a mask the rectangle is left out as well, so no handle is shown that the mask
    // cannot record.
    if (mask.capacity() < maskBytes) return;
    std::memset(mask.data(), 0, maskBytes);
    drawRectangle(frame, width, height, kOverlayGreen, roundToInt(area.corner1[0]), roundToInt(area.corner1[1]),
                  roundToInt(area.corner2[0]), roundToInt(area.corner2[1]));
    drawAreaHandle(area.corner1[0], area.corner1[1], 1, frame, mask.data(), width, height);
    drawAreaHandle(area.corner2[0], area.corner2[1], 2, frame, mask.data(), width, height);
}

}  // namespace vx
