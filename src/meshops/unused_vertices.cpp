#include "meshops/unused_vertices.h"

namespace vx {

uint32_t removeUnusedVertices(Face* faces, Float3* vertices, uint32_t faceCount, uint32_t vertexCount,
                              Reporter& reporter) {
    reporter.showProgress("Remove unused vertices ..");
    // number[v]: 0 while v is unused, then 1 + its new number.
    Block<uint32_t> number = Block<uint32_t>::allocate(size_t(vertexCount) * sizeof(uint32_t));
    if (!number) {
        reporter.clearProgress();
        return vertexCount;
    }
    uint32_t* n = number.data();
    // Marking first, so that a damaged index is found before anything is written.
    for (uint32_t f = 0; f < faceCount; ++f) {
        const Face& x = faces[f];
        if (x.a >= vertexCount || x.b >= vertexCount || x.c >= vertexCount) {
            reporter.clearProgress();
            return vertexCount;
        }
        n[x.a] = n[x.b] = n[x.c] = 1;
    }
    uint32_t kept = 0;
    for (uint32_t v = 0; v < vertexCount; ++v) {
        if (n[v] == 0) continue;
        vertices[kept] = vertices[v];  // kept <= v: never overwrites a vertex still to be read
        n[v] = ++kept;
    }
    for (uint32_t f = 0; f < faceCount; ++f) {
        Face& x = faces[f];
        x = {n[x.a] - 1, n[x.b] - 1, n[x.c] - 1};
    }
    reporter.clearProgress();
    return kept;
}

}  // namespace vx
