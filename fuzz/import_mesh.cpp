// The object reading on arbitrary bytes, as start-up and the open keys run it: the kind by content
// and name, then the reader of that kind (the importer for the mesh formats of other programs).
// The first byte picks the file name's extension; the rest is the file. A read mesh has its faces
// inside its vertices, and an imported one uses every vertex it holds.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "model/object_file.h"

namespace {

const char* const kExtensions[] = {"", "obj", "ply", "stl", "off", "gltf", "glb", "3ds", "asc"};
constexpr size_t kExtensionCount = sizeof kExtensions / sizeof kExtensions[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    vx::ObjectFile file;
    file.extension = kExtensions[data[0] % kExtensionCount];
    file.bytes.assign(data + 1, data + size);
    file.kind = vx::objectKindFor(file.bytes, file.extension);
    std::optional<vx::ObjectGeometry> g = vx::readObjectGeometry(file);
    if (!g) return 0;
    const size_t n = g->vertices.size();
    std::vector<bool> used(n, g->faces.empty());
    for (const vx::Face& f : g->faces) {
        if (f.a >= n || f.b >= n || f.c >= n) std::abort();
        used[f.a] = used[f.b] = used[f.c] = true;
    }
    if (file.kind == vx::ObjectKind::Imported)
        for (bool u : used)
            if (!u) std::abort();
    return 0;
}
