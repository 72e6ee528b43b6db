#include "app/object_open.h"

#include <filesystem>

#include "app/commands.h"
#include "meshops/chunks.h"
#include "meshops/derived.h"
#include "meshops/unit_box.h"
#include "model/asc_reader.h"
#include "model/reader_3ds.h"
#include "procedural/shapes.h"

namespace vx {

namespace {

std::optional<MeshCounts> countObject(const ObjectFile& object) {
    const uint8_t* image = object.bytes.data();
    size_t size = object.bytes.size();
    return object.kind == ObjectKind::Model3ds ? count3dsObject(image, size) : countAscObject(image, size);
}

void fillObject(const ObjectFile& object, Mesh& mesh) {
    const uint8_t* image = object.bytes.data();
    size_t size = object.bytes.size();
    if (object.kind == ObjectKind::Model3ds)
        read3dsObject(image, size, mesh.vertices.data(), mesh.faces.data());
    else
        readAscObject(image, size, mesh.vertices.data(), mesh.faces.data());
}

// Moves the new geometry into the workbench's Mesh; the analysis results of the old one go with it.
void adoptMesh(Workbench& bench, Mesh&& fresh) {
    fresh.nextModelVertexCount = bench.mesh.nextModelVertexCount;
    fresh.nextModelFaceCount = bench.mesh.nextModelFaceCount;
    bench.mesh = std::move(fresh);
}


}  // namespace

bool readMeshFromObject(Workbench& bench, const ObjectFile& object) {
    std::optional<MeshCounts> counts = countObject(object);
    if (!counts) return false;
    Mesh fresh;
    fresh.vertexCount = counts->vertices;
    fresh.faceCount = counts->faces;
    if (!allocateMeshArrays(fresh, AllocMode::All, bench.reporter)) return false;
    fillObject(object, fresh);
    adoptMesh(bench, std::move(fresh));
    return true;
}

void completeMesh(Workbench& bench) {
    ChunkResult chunks = detectChunks(bench.mesh, true, bench.reporter);
    if (chunks.ok) {
        storeChunkResult(bench.mesh, chunks);
        rebuildDerivedData(bench.mesh, 3, &chunks.list, derivedSettings(bench), bench.pool, bench.reporter);
    } else {
        // Without the list the rebuild runs its own detection.
        rebuildDerivedData(bench.mesh, 1, nullptr, derivedSettings(bench), bench.pool, bench.reporter);
    }
}

MeshCounts openObjectFile(Workbench& bench, OpenMode mode) {
    OpenDialogRequest request;
    request.filters = {{"3ds objects (*.3ds)", "*.3ds"}, {"asc objects (*.asc)", "*.asc"}, {"All files (*.*)", "*.*"}};
    request.nameBuffer = &bench.fileNameBuffer;
    std::optional<std::string> path = bench.platform.openFileDialog(request);
    if (!path) return {};
    std::optional<std::vector<uint8_t>> bytes = readWholeFile(*path);
    if (!bytes || objectKindOf(*bytes) != ObjectKind::Model3ds) return {};
    std::optional<MeshCounts> counts = count3dsObject(bytes->data(), bytes->size());
    if (!counts) return {};

    Mesh& old = bench.mesh;
    uint32_t oldVertices = mode == OpenMode::Append ? old.vertexCount : 0;
    uint32_t oldFaces = mode == OpenMode::Append ? old.faceCount : 0;
    uint64_t vertexTotal = uint64_t(oldVertices) + counts->vertices;
    uint64_t faceTotal = uint64_t(oldFaces) + counts->faces;
    if (vertexTotal > 0xFFFFFFFFu || faceTotal > 0xFFFFFFFFu) return {};

    Mesh fresh;
    fresh.vertexCount = uint32_t(vertexTotal);
    fresh.faceCount = uint32_t(faceTotal);
    // Out of memory here shows nothing, like every other failure of this open.
    SilentReporter silent;
    if (!allocateMeshArrays(fresh, AllocMode::All, silent)) return {};
    if (mode == OpenMode::Append) {
        std::copy(old.vertices.data(), old.vertices.data() + oldVertices, fresh.vertices.data());
        std::copy(old.faces.data(), old.faces.data() + oldFaces, fresh.faces.data());
        if (oldVertices >= 2) fitUnitBox(fresh.vertices.data(), oldVertices);
    }
    read3dsObject(bytes->data(), bytes->size(), fresh.vertices.data() + oldVertices, fresh.faces.data() + oldFaces);
    if (counts->vertices >= 2) fitUnitBox(fresh.vertices.data() + oldVertices, counts->vertices);
    for (uint32_t f = oldFaces; f < fresh.faceCount; ++f) {
        fresh.faces[f].a += oldVertices;
        fresh.faces[f].b += oldVertices;
        fresh.faces[f].c += oldVertices;
    }
    adoptMesh(bench, std::move(fresh));
    bench.currentObject.bytes = std::move(*bytes);
    bench.currentObject.kind = ObjectKind::Model3ds;
    bench.platform.requestRepaint();
    return *counts;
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
