/*
 * Draws the faces of a mesh as fur triangles inside one window of the image. The loop settles how
 * many vertices and faces the blocks can serve, drops faces by culling, corner index and screen
 * position, and hands the rest to drawFurTriangle. The view positions must already be placed on
 * the screen.
 */
#include "render/fur_faces.h"

#include <algorithm>
#include <cmath>

#include "shading/fur.h"

namespace vx {

void drawFurBand(const ShadingInputs& in, const ClipWindow& window, const RasterTarget& target) {
    if (in.lights == nullptr || in.mesh == nullptr || in.buffers == nullptr) return;
    const Mesh& mesh = *in.mesh;
    // A corner index below this limit is valid in positions, normals and texture coordinates
    // alike, so the corner lambda indexes without a check.
    const size_t vertexLimit = std::min({size_t(mesh.vertexCount), mesh.viewVertices.capacity(),
                                         mesh.viewVertexNormals.capacity(), mesh.texCoords.capacity()});
    size_t faceLimit = std::min<size_t>(mesh.faceCount, mesh.faces.capacity());
    // The face normals are read only when culling, so a short block limits nothing otherwise.
    if (in.culling) faceLimit = std::min(faceLimit, mesh.viewFaceNormals.capacity());
    const FurLayerBlock layers{in.buffers->furLayers.data(), in.buffers->furLayers.bytes()};
    const FloatClip clip{window.rowStart, window.rowEnd, window.colStart, window.colEnd};
    const Float3* screen = mesh.viewVertices.data();
    const Float3* normals = mesh.viewVertexNormals.data();
    const TexCoord* tex = mesh.texCoords.data();
    auto corner = [&](uint32_t v) {
        const Float3& n = normals[v];
        return furCorner(packScreenCorner(screen[v]), screen[v].z, n.x, n.y, n.z, uint16_t(tex[v].u),
                         uint16_t(tex[v].v));
    };
    for (size_t f = 0; f < faceLimit; ++f) {
        // Only the sign bit: +0 faces away and is skipped, -0 is drawn.
        if (in.culling && !std::signbit(mesh.viewFaceNormals[f].z)) continue;
        const Face& face = mesh.faces[f];
        if (face.a >= vertexLimit || face.b >= vertexLimit || face.c >= vertexLimit) continue;
        const uint32_t pa = packScreenCorner(screen[face.a]), pb = packScreenCorner(screen[face.b]),
                       pc = packScreenCorner(screen[face.c]);
        // Packed positions suffice here, so no attributes are gathered for a face outside the
        // window.
        if (cornersMissClip(pa, pb, pc, clip)) continue;
        drawFurTriangle(target, in.lights->prepared, layers, corner(face.a), corner(face.b), corner(face.c), clip);
    }
}

}  // namespace vx
