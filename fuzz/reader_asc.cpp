// Both passes of the ASC reader on arbitrary text: they must agree and give faces inside the vertices.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "model/asc_reader.h"

namespace {

// Larger totals are valid but only make the fuzzer slow; the counting pass still ran on them.
constexpr uint32_t kCountCap = 1u << 22;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::optional<vx::MeshCounts> counts = vx::countAscObject(data, size);
    if (!counts || counts->vertices > kCountCap || counts->faces > kCountCap) return 0;
    // Exactly the counted records, so a write past them is caught.
    std::vector<vx::Float3> vertices(counts->vertices);
    std::vector<vx::Face> faces(counts->faces);
    vx::MeshCounts filled = vx::readAscObject(data, size, vertices.data(), faces.data());
    if (filled.vertices != counts->vertices || filled.faces != counts->faces) std::abort();
    for (const vx::Face& f : faces)
        if (f.a >= filled.vertices || f.b >= filled.vertices || f.c >= filled.vertices) std::abort();
    return 0;
}
