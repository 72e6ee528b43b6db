/*
 * Turns an object file, or one of two built shapes, into the workbench's Mesh. File geometry is
 * first copied into fresh arrays, which replace the old Mesh in one move at the end, so a failed
 * read or allocation leaves the old one in place. Reading and completing are separate steps:
 * readMeshFromObject and openObjectPath do not compute chunks or derived data, which is the work
 * of completeMesh afterwards.
 */
#include "app/object_open.h"

#include <filesystem>

#include "app/commands.h"
#include "meshops/chunks.h"
#include "meshops/derived.h"
#include "meshops/unit_box.h"
#include "model/object_file.h"
#include "procedural/shapes.h"

namespace vx {

namespace {

// Fresh blocks for the geometry's counts, the geometry copied in; false when memory runs out.
bool meshFromGeometry(const ObjectGeometry& g, Mesh& fresh, Reporter& reporter) {
    fresh.vertexCount = uint32_t(g.vertices.size());
    fresh.faceCount = uint32_t(g.faces.size());
    // Both counts must be set before this call, since the Mesh is its only source for the array
    // sizes.
    if (!allocateMeshArrays(fresh, AllocMode::All, reporter)) return false;
    std::copy(g.vertices.begin(), g.vertices.end(), fresh.vertices.data());
    std::copy(g.faces.begin(), g.faces.end(), fresh.faces.data());
    return true;
}

// Moves the new geometry into the workbench's Mesh; the analysis results of the old one go with it.
void adoptMesh(Workbench& bench, Mesh&& fresh) {
    // These two counts describe the next model, not the object being replaced. Without the copy
    // the move would overwrite them with those of the fresh Mesh.
    fresh.nextModelVertexCount = bench.mesh.nextModelVertexCount;
    fresh.nextModelFaceCount = bench.mesh.nextModelFaceCount;
    bench.mesh = std::move(fresh);
}


}  // namespace

bool readMeshFromObject(Workbench& bench, const ObjectFile& object) {
    std::optional<ObjectGeometry> g = readObjectGeometry(object);
    if (!g) return false;
    Mesh fresh;
    if (!meshFromGeometry(*g, fresh, bench.reporter)) return false;
    adoptMesh(bench, std::move(fresh));
    return true;
}

void completeMesh(Workbench& bench) {
    ChunkResult chunks = detectChunks(bench.mesh, true, bench.reporter);
    // The rebuild gets a pointer to the list inside chunks, so chunks has to stay alive until it
    // returns.
    if (chunks.ok) {
        storeChunkResult(bench.mesh, chunks);
        rebuildDerivedData(bench.mesh, 3, &chunks.list, derivedSettings(bench), bench.pool, bench.reporter);
    } else {
        // Without the list the rebuild runs its own detection.
        rebuildDerivedData(bench.mesh, 1, nullptr, derivedSettings(bench), bench.pool, bench.reporter);
    }
}

std::vector<FileFilter> objectFileFilters() {
    return {{"3ds objects (*.3ds)", "*.3ds"},
            {"asc objects (*.asc)", "*.asc"},
            {"mesh files (*.obj *.ply *.stl *.off *.gltf *.glb)", "*.obj;*.ply;*.stl;*.off;*.gltf;*.glb"},
            {"All files (*.*)", "*.*"}};
}

OpenResult openObjectFile(Workbench& bench, OpenMode mode) {
    OpenDialogRequest request;
    request.filters = objectFileFilters();
    request.nameBuffer = &bench.fileNameBuffer;
    std::optional<std::string> path = bench.platform.openFileDialog(request);
    // Closing the dialog is told apart from a failed read, which leaves both cancelled and opened
    // false.
    if (!path) {
        OpenResult cancelled;
        cancelled.cancelled = true;
        return cancelled;
    }
    return openObjectPath(bench, *path, mode);
}

OpenResult openObjectPath(Workbench& bench, const std::string& path, OpenMode mode) {
    OpenResult result;
    std::optional<ObjectFile> object = loadObjectFile(path);
    std::optional<ObjectGeometry> g;
    if (object) g = readObjectGeometry(*object);
    // An empty g covers a file that did not load as well as one without usable geometry. Past this
    // test object holds a value, which the move into currentObject relies on.
    if (!g) {
        bench.platform.messageBox(kObjectReadError, MessageIcon::None);
        return result;
    }
    const MeshCounts counts{uint32_t(g->vertices.size()), uint32_t(g->faces.size())};

    Mesh& old = bench.mesh;
    // Replace counts as appending to nothing: with both offsets 0 the copies below start at the
    // front and the index shift adds 0.
    uint32_t oldVertices = mode == OpenMode::Append ? old.vertexCount : 0;
    uint32_t oldFaces = mode == OpenMode::Append ? old.faceCount : 0;
    // The sums are 64 bits wide so that they cannot wrap below the limits: 4,000,000,000 +
    // 500,000,000 would come out as 205,032,704 in 32 bits.
    uint64_t vertexTotal = uint64_t(oldVertices) + counts.vertices;
    uint64_t faceTotal = uint64_t(oldFaces) + counts.faces;
    Mesh fresh;
    if (vertexTotal > kMaxImportVertices || faceTotal > kMaxImportFaces) {
        bench.reporter.reportFailure(kMemoryFail);
        return result;
    }
    fresh.vertexCount = uint32_t(vertexTotal);
    fresh.faceCount = uint32_t(faceTotal);
    if (!allocateMeshArrays(fresh, AllocMode::All, bench.reporter)) return result;
    if (mode == OpenMode::Append) {
        std::copy(old.vertices.data(), old.vertices.data() + oldVertices, fresh.vertices.data());
        std::copy(old.faces.data(), old.faces.data() + oldFaces, fresh.faces.data());
        // The old and the new part are each fitted on their own, so their file units do not
        // matter. The fit works on the copy, and a lone point is left as it is.
        if (oldVertices >= 2) fitUnitBox(fresh.vertices.data(), oldVertices);
    }
    std::copy(g->vertices.begin(), g->vertices.end(), fresh.vertices.data() + oldVertices);
    std::copy(g->faces.begin(), g->faces.end(), fresh.faces.data() + oldFaces);
    if (counts.vertices >= 2) fitUnitBox(fresh.vertices.data() + oldVertices, counts.vertices);
    // Face indices count from the start of their own object. Appended to 8 vertices, the face 0,
    // 1, 2 becomes 8, 9, 10.
    for (uint32_t f = oldFaces; f < fresh.faceCount; ++f) {
        fresh.faces[f].a += oldVertices;
        fresh.faces[f].b += oldVertices;
        fresh.faces[f].c += oldVertices;
    }
    adoptMesh(bench, std::move(fresh));
    // After an append this is the added file alone, so a later reload brings back that file and
    // not the joined Mesh.
    bench.currentObject = std::move(*object);
    bench.platform.requestRepaint();
    result.opened = true;
    result.added = counts;
    return result;
}

void reloadCurrentObject(Workbench& bench) {
    if (readMeshFromObject(bench, bench.currentObject)) completeMesh(bench);
}

void loadChosenObject(Workbench& bench) {
    switch (buttonState(bench.buttons, kCurrentObject)) {
    case 1:
        if (buildHeart(bench.mesh, bench.reporter))
            rebuildDerivedData(bench.mesh, 0, nullptr, derivedSettings(bench), bench.pool, bench.reporter);
        break;
    case 2:
        if (buildTetrahedron(bench.mesh, bench.reporter))
            rebuildDerivedData(bench.mesh, 0, nullptr, derivedSettings(bench), bench.pool, bench.reporter);
        break;
    default:
        reloadCurrentObject(bench);
        break;
    }
}

}  // namespace vx
