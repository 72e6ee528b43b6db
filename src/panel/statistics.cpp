/*
 * Copies the mesh counts and three button states into a plain snapshot, then paints that snapshot
 * as text into a fixed-size pixel block. The drawing reads neither the mesh nor the button table,
 * so its output depends on the snapshot alone. Each draw clears the image first, so a line whose
 * flag has gone off leaves no remains.
 */
#include "panel/statistics.h"

#include "base/fill.h"
#include "model/asc_writer.h"
#include "raster/text.h"

namespace vx {

namespace {

// 400 x 140 gives 56000 pixels; the capacity check and the clear must use the same count.
constexpr uint32_t kStatisticsPixels = uint32_t(kStatisticsWidth) * kStatisticsHeight;

void drawNumber(uint32_t* image, int x, int y, uint32_t value) {
    drawText(image, kStatisticsWidth, x, y, formatUnsigned(value).c_str());
}

}  // namespace

StatisticsValues statisticsValues(const Mesh& mesh, const ButtonTable& table) {
    StatisticsValues v;
    v.edgeCount = mesh.edgeCount;
    v.faceCount = mesh.faceCount;
    v.vertexCount = mesh.vertexCount;
    v.collidedEdgeCount = mesh.collidedEdgeCount;
    v.chunkCount = mesh.chunkCount;
    v.insideVertexCount = mesh.insideVertexCount;
    // Only state 1 counts as on; any other value from buttonState hides the line.
    v.collidedEdgesOn = buttonState(table, kMarkCollidedEdges) == 1;
    v.searchChunksOn = buttonState(table, kSearchChunks) == 1;
    v.insideVerticesOn = buttonState(table, kMarkInsideVertices) == 1;
    return v;
}

void drawStatistics(Block<uint32_t>& image, const StatisticsValues& v) {
    if (image.capacity() < kStatisticsPixels) return;
    uint32_t* p = image.data();
    fillBuffer(p, kStatisticsPixels, 0);
    // Positions are fixed, so a hidden line leaves a gap instead of moving the others up.
    drawText(p, kStatisticsWidth, 5, 2, "Unique edges:");
    drawNumber(p, 5, 19, v.edgeCount);
    drawText(p, kStatisticsWidth, 5, 36, "Faces:");
    drawNumber(p, 5, 53, v.faceCount);
    drawText(p, kStatisticsWidth, 5, 70, "Vertices:");
    drawNumber(p, 5, 87, v.vertexCount);
    if (v.collidedEdgesOn) {
        drawText(p, kStatisticsWidth, 5, 104, "Collided edges:");
        drawNumber(p, 5, 121, v.collidedEdgeCount);
    }
    // Unlike its two neighbours, this line can outlive its flag: 7 chunks still show with the
    // button off.
    if (v.searchChunksOn || v.chunkCount != 0) {
        drawText(p, kStatisticsWidth, 200, 0, "Separate chunks number:");
        drawNumber(p, 200, 18, v.chunkCount);
    }
    if (v.insideVerticesOn) {
        drawText(p, kStatisticsWidth, 200, 34, "Inside vertices number:");
        drawNumber(p, 200, 51, v.insideVertexCount);
    }
}

}  // namespace vx
