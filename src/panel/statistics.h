// The statistics image under the panel: the sizes of the Mesh and the results of the analyses.
#pragma once
#include <cstdint>

#include "base/block.h"
#include "model/mesh.h"
#include "panel/buttons.h"

namespace vx {

inline constexpr int kStatisticsWidth = 400;
inline constexpr int kStatisticsHeight = 140;

// What the image shows; the three flags say which optional lines appear.
struct StatisticsValues {
    uint32_t edgeCount = 0, faceCount = 0, vertexCount = 0;
    uint32_t collidedEdgeCount = 0, chunkCount = 0, insideVertexCount = 0;
    bool collidedEdgesOn = false;   // "Ma Coll Ed" is "on"
    bool searchChunksOn = false;    // "Srch Chunk" is "on"
    bool insideVerticesOn = false;  // "Mark in vr" is "on"
};

StatisticsValues statisticsValues(const Mesh& mesh, const ButtonTable& table);

// The image (kStatisticsWidth x kStatisticsHeight, 0x00RRGGBB), black with white texts. The chunk line is
// shown while "Srch Chunk" is on or a chunk count is left. Does nothing to a block that is too small.
void drawStatistics(Block<uint32_t>& image, const StatisticsValues& values);

}  // namespace vx
