// A closed cube of half side `half` around the origin, and a smaller one inside a larger one.
#pragma once
#include <vector>

#include "model/mesh.h"

namespace vx::test {

inline void appendCube(std::vector<Float3>& vertices, std::vector<Face>& faces, float half) {
    const uint32_t b = static_cast<uint32_t>(vertices.size());
    for (int i = 0; i < 8; ++i)
        vertices.push_back({(i & 1) ? half : -half, (i & 2) ? half : -half, (i & 4) ? half : -half});
    // Two triangles per side, wound outwards.
    const uint32_t sides[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& s : sides) {
        faces.push_back({b + s[0], b + s[1], b + s[2]});
        faces.push_back({b + s[0], b + s[2], b + s[3]});
    }
}

// The outer cube first (vertices 0..7, faces 0..11), then the inner one.
inline void nestedCubes(std::vector<Float3>& vertices, std::vector<Face>& faces, float outer = 1.0f,
                        float inner = 0.4f) {
    appendCube(vertices, faces, outer);
    appendCube(vertices, faces, inner);
}

}  // namespace vx::test
