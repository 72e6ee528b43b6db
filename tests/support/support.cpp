/*
 * Builds meshes from plain vectors, reads whole files and gives a test its own directory on disk.
 * A ScratchDir holds its directory for as long as the object lives: the constructor creates it
 * empty and the destructor removes it.
 */
#include "support/support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>

namespace vx::test {

Mesh makeMesh(const std::vector<Float3>& vertices, const std::vector<Face>& faces) {
    Mesh mesh;
    mesh.vertexCount = static_cast<uint32_t>(vertices.size());
    mesh.faceCount = static_cast<uint32_t>(faces.size());
    // The counts are set first, as the block sizes are computed from them.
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

ScratchDir::ScratchDir(const std::string& prefix) {
    static std::atomic<unsigned> counter{0};
    std::string test = "outside_a_test";
    if (const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info())
        test = std::string(info->test_suite_name()) + "." + info->name();
    // "Sizes/Load.Reads/0" becomes "Sizes_Load.Reads_0"; a slash left in would nest directories,
    // and the destructor would remove only the innermost.
    for (char& c : test)
        if (c == '/') c = '_';  // parameterised names
    path_ = std::filesystem::temp_directory_path() /
            (prefix + "_" + std::to_string(::getpid()) + "_" + test + "_" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
    // With an error_code a failed removal is dropped; an exception leaving a destructor would end
    // the process.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string dataDir() { return VEXLOR_TEST_DATA_DIR; }
std::string sourceDir() { return VEXLOR_SOURCE_DIR; }

}  // namespace vx::test
