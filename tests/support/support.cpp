#include "support/support.h"

#include <fstream>
#include <iterator>

namespace vx::test {

Mesh makeMesh(const std::vector<Float3>& vertices, const std::vector<Face>& faces) {
    Mesh mesh;
    mesh.vertexCount = static_cast<uint32_t>(vertices.size());
    mesh.faceCount = static_cast<uint32_t>(faces.size());
    mesh.vertices = Block<Float3>::allocate(vertexBlockBytes(mesh.vertexCount));
    mesh.faces = Block<Face>::allocate(faceBlockBytes(mesh.faceCount));
    for (size_t i = 0; i < vertices.size(); ++i) mesh.vertices[i] = vertices[i];
    for (size_t i = 0; i < faces.size(); ++i) mesh.faces[i] = faces[i];
    return mesh;
}

std::vector<uint8_t> readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string sharedDir() { return VEXLOR_SHARED_DIR; }
std::string sourceDir() { return VEXLOR_SOURCE_DIR; }

}  // namespace vx::test
