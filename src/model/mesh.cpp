#include "model/mesh.h"

#include <algorithm>
#include <utility>

namespace vx {

namespace {

// The per-face and per-vertex arrays that every rebuild reallocates, in allocation order.
struct SideArrays {
    Block<Edge> edges;
    Block<Float3> faceNormals;
    Block<Float3> viewFaceNormals;
    Block<Float3> vertexNormals;
    Block<Float3> viewVertexNormals;
    Block<Float3> viewVertices;
    Block<TexCoord> texCoords;
};

// Builds every side block for the counts; false (and nothing kept) as soon as one cannot be had.
bool buildSideArrays(uint32_t vertexCount, uint32_t faceCount, SideArrays& side) {
    side.edges = Block<Edge>::allocate(edgeBlockBytes(faceCount));
    if (!side.edges) return false;
    side.faceNormals = Block<Float3>::allocate(faceSideBlockBytes(faceCount));
    if (!side.faceNormals) return false;
    side.viewFaceNormals = Block<Float3>::allocate(faceSideBlockBytes(faceCount));
    if (!side.viewFaceNormals) return false;
    side.vertexNormals = Block<Float3>::allocate(vertexSideBlockBytes(vertexCount));
    if (!side.vertexNormals) return false;
    side.viewVertexNormals = Block<Float3>::allocate(vertexSideBlockBytes(vertexCount));
    if (!side.viewVertexNormals) return false;
    side.viewVertices = Block<Float3>::allocate(vertexSideBlockBytes(vertexCount));
    if (!side.viewVertices) return false;
    side.texCoords = Block<TexCoord>::allocate(texCoordBlockBytes(vertexCount));
    return static_cast<bool>(side.texCoords);
}

void installSideArrays(Mesh& mesh, SideArrays& side) {
    mesh.edges = std::move(side.edges);
    mesh.faceNormals = std::move(side.faceNormals);
    mesh.viewFaceNormals = std::move(side.viewFaceNormals);
    mesh.vertexNormals = std::move(side.vertexNormals);
    mesh.viewVertexNormals = std::move(side.viewVertexNormals);
    mesh.viewVertices = std::move(side.viewVertices);
    mesh.texCoords = std::move(side.texCoords);
}

}  // namespace

bool allocateMeshArrays(Mesh& mesh, AllocMode mode, Reporter& reporter) {
    // Everything new is built before anything old is let go, so a failure leaves the previous
    // Mesh whole; the blocks already built are freed when they go out of scope.
    const bool geometry = mode != AllocMode::SideOnly;
    Block<Float3> vertices;
    Block<Face> faces;
    SideArrays side;
    bool ok = true;
    if (geometry) {
        vertices = Block<Float3>::allocate(vertexBlockBytes(mesh.vertexCount));
        ok = static_cast<bool>(vertices);
        if (ok) {
            faces = Block<Face>::allocate(faceBlockBytes(mesh.faceCount));
            ok = static_cast<bool>(faces);
        }
    }
    if (ok) ok = buildSideArrays(mesh.vertexCount, mesh.faceCount, side);
    if (!ok) {
        reporter.reportFailure(kMemoryFail);
        return false;
    }

    if (geometry) {
        // Releasing everything first and allocating afresh gives exactly this result, with or
        // without the caller having released the old arrays already.
        freeMeshArrays(mesh, FreeMode::All);
        mesh.vertices = std::move(vertices);
        mesh.faces = std::move(faces);
    }
    installSideArrays(mesh, side);
    return true;
}

void freeMeshArrays(Mesh& mesh, FreeMode mode) {
    mesh.edges.reset();
    mesh.faceNormals.reset();
    mesh.viewFaceNormals.reset();
    mesh.vertexNormals.reset();
    mesh.viewVertexNormals.reset();
    mesh.viewVertices.reset();
    mesh.texCoords.reset();
    mesh.faceChunkIds.reset();
    if (mode != FreeMode::KeepGeometry) {
        mesh.vertices.reset();
        mesh.faces.reset();
    }
}

void removeDeadFaces(Mesh& mesh) {
    constexpr uint32_t kDead = 0xFFFFFFFFu;
    // A count larger than the block (or no block at all) is never walked past the block's end.
    const size_t n = std::min<size_t>(mesh.faceCount, mesh.faces.capacity());
    Face* faces = mesh.faces.data();
    for (size_t i = 0; i < n; ++i) {
        Face& f = faces[i];
        if (f.a == f.b || f.a == f.c || f.b == f.c) f = {kDead, kDead, kDead};
    }
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        if (faces[i].a != kDead) faces[kept++] = faces[i];
    }
    mesh.faceCount = static_cast<uint32_t>(kept);
}

}  // namespace vx
