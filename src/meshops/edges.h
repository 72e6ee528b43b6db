// The table of unique edges, ordered by (lower index, higher index); an edge's number is its
// position in the table.
#pragma once
#include <cstdint>

#include "base/report.h"
#include "model/mesh.h"

namespace vx {

// Builds the table in a new edges block, swaps it in and stores edgeCount; returns edgeCount.
// When the block cannot be obtained, reports "Memory fail." and keeps the old table and count.
uint32_t buildEdgeTable(Mesh& mesh, Reporter& reporter);
// The same; false after a memory failure.
bool tryBuildEdgeTable(Mesh& mesh, Reporter& reporter);

}  // namespace vx
