// Small fixtures shared by the test folders.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "model/mesh.h"

namespace vx::test {

// A mesh with exactly these vertices and faces (blocks sized as the program sizes them).
Mesh makeMesh(const std::vector<Float3>& vertices, const std::vector<Face>& faces);
std::vector<uint8_t> readFileBytes(const std::string& path);
std::string sharedDir();  // ../shared beside the repository
std::string sourceDir();  // the repository

}  // namespace vx::test
