/*
 * Brings a mesh's derived arrays back in line with its vertices and faces, running the steps in a
 * fixed order and stopping at the first one that returns failure. afterMeshEdit prepares the
 * chunks and side arrays itself, then enters rebuildDerivedData in mode 3 so that detection does
 * not run twice. The unit-box fit changes positions, so it comes before the normals, texture
 * coordinates and edges.
 */
#include "meshops/derived.h"

#include "meshops/edges.h"
#include "meshops/normals.h"
#include "meshops/tex_coords.h"
#include "meshops/unit_box.h"

namespace vx {

namespace {

// Compares capacities, so blocks larger than needed are kept. Edges are left out because
// tryBuildEdgeTable allocates its own block.
bool sideArraysFit(const Mesh& m) {
    return m.faceNormals.capacity() >= m.faceCount && m.viewFaceNormals.capacity() >= m.faceCount &&
           m.vertexNormals.capacity() >= m.vertexCount && m.viewVertexNormals.capacity() >= m.vertexCount &&
           m.viewVertices.capacity() >= m.vertexCount && m.texCoords.capacity() >= m.vertexCount;
}

}  // namespace

bool rebuildDerivedData(Mesh& mesh, int mode, VertexFaceList* list, const DerivedSettings& settings,
                        WorkerPool& pool, Reporter& reporter) {
    ChunkResult chunks;
    if (mode != 3) {
        chunks = detectChunks(mesh, true, reporter);
        if (!chunks.ok) return false;
        storeChunkResult(mesh, chunks);
        // Outside mode 3 the caller's list is ignored.
        list = &chunks.list;
    }
    if (!sideArraysFit(mesh) && !allocateMeshArrays(mesh, AllocMode::SideOnly, reporter)) {
        // This exit comes before computeVertexNormals receives the list, so it is released here.
        if (list) list->release();
        return false;
    }
    // Fewer than two vertices (an operation left nothing) span no box to fit into.
    if (mesh.vertexCount >= 2) fitUnitBox(mesh.vertices.data(), mesh.vertexCount);
    computeFaceNormals(mesh, pool, reporter);
    if (!computeVertexNormals(mesh, list, pool, reporter)) return false;
    generateTexCoords(mesh.vertices.data(), mesh.vertexCount, settings.texMapping, mesh.texCoords.data());
    return tryBuildEdgeTable(mesh, reporter);
}

bool afterMeshEdit(Mesh& mesh, const DerivedSettings& settings, WorkerPool& pool, Reporter& reporter) {
    removeDeadFaces(mesh);
    ChunkResult chunks = detectChunks(mesh, true, reporter);
    if (!chunks.ok) return false;
    if (!allocateMeshArrays(mesh, AllocMode::SideOnly, reporter)) return false;
    // Stored only after the allocation succeeded.
    storeChunkResult(mesh, chunks);
    return rebuildDerivedData(mesh, 3, &chunks.list, settings, pool, reporter);
}

}  // namespace vx
