#pragma once
#include <cstdint>

namespace vx {

// What a counting pass finds in an object file.
struct MeshCounts {
    uint32_t vertices = 0;
    uint32_t faces = 0;
};

}  // namespace vx
