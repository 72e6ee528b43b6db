/*
 * Counts the faces with all three corners inside the rectangle, then copies just those, in their
 * old order, into a new block that replaces the mesh's.
 */
#include "meshops/clip_faces.h"

#include <utility>

namespace vx {

bool clipFaces(Mesh& mesh, const Float3* screen, float x1, float y1, float x2, float y2, Reporter& reporter) {
    if (!screen || mesh.faces.capacity() < mesh.faceCount) return false;
    auto inside = [&](uint32_t v) {
        // The index test comes first, so screen is never read past vertexCount.
        return v < mesh.vertexCount && betweenBounds(screen[v].x, x1, x2) && betweenBounds(screen[v].y, y1, y2);
    };
    for (uint32_t f = 0; f < mesh.faceCount; ++f) {
        const Face& face = mesh.faces[f];
        if (face.a >= mesh.vertexCount || face.b >= mesh.vertexCount || face.c >= mesh.vertexCount) return false;
    }
    uint32_t kept = 0;
    for (uint32_t f = 0; f < mesh.faceCount; ++f) {
        const Face& face = mesh.faces[f];
        kept += inside(face.a) && inside(face.b) && inside(face.c);
    }
    // Also taken by a mesh without faces, where both counts are 0.
    if (kept == mesh.faceCount) return false;
    Block<Face> faces = Block<Face>::allocate(faceBlockBytes(kept));
    if (!faces) {
        reporter.reportFailure(kMemoryFail);
        return false;
    }
    uint32_t n = 0;
    for (uint32_t f = 0; f < mesh.faceCount; ++f) {
        const Face& face = mesh.faces[f];
        // Same test as the counting pass over unchanged data, so n ends exactly at kept.
        if (inside(face.a) && inside(face.b) && inside(face.c)) faces[n++] = face;
    }
    mesh.faces = std::move(faces);
    mesh.faceCount = kept;
    return true;
}

}  // namespace vx
