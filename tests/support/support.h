// Small fixtures shared by the test folders.
#pragma once
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "model/mesh.h"

namespace vx::test {

// A mesh with exactly these vertices and faces (blocks sized as the program sizes them).
Mesh makeMesh(const std::vector<Float3>& vertices, const std::vector<Face>& faces);
std::vector<uint8_t> readFileBytes(const std::string& path);
std::string dataDir();    // tests/data: the corpus and the fixtures the tests read
std::string sourceDir();  // the repository

// A fresh directory for one test, removed with all it holds when the test ends. The name joins the
// process, the test and a counter: ctest runs tests side by side, and no two may share a directory.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& prefix);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A 512 x 512 map of random texels, each kept to the bits of `keep`.
inline std::vector<uint32_t> randomMap(std::mt19937& rng, uint32_t keep = ~0u) {
    std::vector<uint32_t> m(512 * 512);
    for (uint32_t& t : m) t = rng() & keep;
    return m;
}
inline std::vector<uint32_t> randomMap(uint32_t seed, uint32_t keep = ~0u) {
    std::mt19937 rng(seed);
    return randomMap(rng, keep);
}

}  // namespace vx::test
