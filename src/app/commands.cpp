#include "app/commands.h"

#include "app/object_open.h"
#include "app/presentation.h"
#include "app/window_proc.h"
#include "meshops/chunks.h"
#include "meshops/derived.h"
#include "meshops/tex_coords.h"
#include "model/asc_writer.h"
#include "model/side_files.h"

namespace vx {

void resetMeshAnalysis(Workbench& bench) {
    Mesh& mesh = bench.mesh;
    if (buttonState(bench.buttons, kMarkInsideVertices) == 1) {
        mesh.insideVertexMarks.reset();
        setButtonState(bench.buttons, kMarkInsideVertices, 0);
    }
    mesh.faceChunkIds.reset();
    mesh.chunkCount = 0;
    setButtonState(bench.buttons, kSearchChunks, 0);
    if (buttonState(bench.buttons, kMarkCollidedEdges) == 1) {
        mesh.collidedEdges.reset();
        setButtonState(bench.buttons, kMarkCollidedEdges, 0);
    }
}

DerivedSettings derivedSettings(const Workbench& bench) {
    DerivedSettings s;
    s.texMapping = buttonState(bench.buttons, kTexMapping);
    return s;
}

namespace {

void zoomBy(Workbench& bench, float factor) { bench.view.zoom = bench.view.zoom * factor; }

void searchChunks(Workbench& bench) {
    Mesh& mesh = bench.mesh;
    mesh.faceChunkIds.reset();
    mesh.chunkCount = 0;
    if (buttonState(bench.buttons, kSearchChunks) != 1) return;
    ChunkResult chunks = detectChunks(mesh, false, bench.reporter);
    if (chunks.ok) storeChunkResult(mesh, chunks);
}

void chooseObject(Workbench& bench) {
    bench.mesh.nextModelVertexCount = bench.mesh.nextModelFaceCount = 0;
    resetMeshAnalysis(bench);
    drawAndPresentStatistics(bench);
    drawAndPresentPanel(bench);
    loadChosenObject(bench);
}

// "save obj.": the three files into the current folder, from the last rendered frame.
void saveObject(Workbench& bench) {
    writeAscFile(kAscFileName, bench.mesh, bench.reporter);
    write3dsFile(k3dsFileName, bench.mesh, bench.reporter);
    writeChunksFile(kChunksFileName, bench.mesh, bench.reporter);
}

void afterEdit(Workbench& bench) {
    afterMeshEdit(bench.mesh, derivedSettings(bench), bench.pool, bench.reporter);
    drawAndPresentStatistics(bench);
    drawAndPresentPanel(bench);
}

}  // namespace

bool commandIsBuilt(uint16_t id) {
    switch (id) {
    case kZoomIn: case kZoomOut: case kTexMapping: case kRandomLight: case kDrawModel:
    case kSaveObject: case kCurrentObject: case kRemoveUnusedVertices: case kSearchChunks:
        return true;
    default:
        return false;
    }
}

void runPendingCommand(Workbench& bench) {
    uint16_t id = bench.buttons.pendingCommand;
    bench.buttons.pendingCommand = 0;
    Mesh& mesh = bench.mesh;
    switch (id) {
    case kZoomIn: zoomBy(bench, kZoomInFactor); break;
    case kZoomOut: zoomBy(bench, kZoomOutFactor); break;
    case kTexMapping:
        generateTexCoords(mesh.vertices.data(), mesh.vertexCount, buttonState(bench.buttons, kTexMapping),
                          mesh.texCoords.data());
        break;
    case kRandomLight:
        // The light maps that follow come with the shading modes.
        randomizeLights(bench.lights, bench.random);
        break;
    case kDrawModel:
        bench.platform.fillBackground(0, 0, bench.geometry.renderWidth, 30);
        break;
    case kSaveObject: saveObject(bench); break;
    case kCurrentObject: chooseObject(bench); break;
    case kRemoveUnusedVertices: afterEdit(bench); break;
    case kSearchChunks: searchChunks(bench); break;
    default: break;  // not built yet, or a state that is read where it is used
    }
}

}  // namespace vx
