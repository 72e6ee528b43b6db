#include "app/commands.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/bezier_editor.h"
#include "app/mouse.h"
#include "app/object_open.h"
#include "app/pipe_editor.h"
#include "app/presentation.h"
#include "app/undo.h"
#include "app/window_proc.h"
#include "meshops/chunks.h"
#include "meshops/clip_faces.h"
#include "meshops/collided_edges.h"
#include "meshops/cracks.h"
#include "meshops/derived.h"
#include "meshops/displacement.h"
#include "meshops/inside_faces.h"
#include "meshops/inner_vertices.h"
#include "meshops/inside_vertices.h"
#include "meshops/redundant_vertices.h"
#include "meshops/tex_coords.h"
#include "meshops/triangulate.h"
#include "meshops/unit_box.h"
#include "meshops/unused_vertices.h"
#include "model/asc_writer.h"
#include "model/side_files.h"
#include "render/ray_shadows.h"
#include "render/spot_shadow.h"

namespace vx {

void resetMeshAnalysis(Workbench& bench) {
    Mesh& mesh = bench.mesh;
    if (buttonState(bench.buttons, kMarkInsideVertices) == 1) {
        mesh.insideVertexMarks.reset();
        mesh.insideVertexCount = 0;
        setButtonState(bench.buttons, kMarkInsideVertices, 0);
    }
    mesh.faceChunkIds.reset();
    mesh.chunkCount = 0;
    setButtonState(bench.buttons, kSearchChunks, 0);
    dropCollidedEdgeAnalysis(bench);
}

void dropCollidedEdgeAnalysis(Workbench& bench) {
    dropCollidedEdges(bench.mesh);
    setButtonState(bench.buttons, kMarkCollidedEdges, 0);
}

DerivedSettings derivedSettings(const Workbench& bench) {
    DerivedSettings s;
    s.texMapping = buttonState(bench.buttons, kTexMapping);
    return s;
}

namespace {

// FNV-1a over the face count and the faces: any command that changes a face changes it.
uint64_t faceFingerprint(const Mesh& mesh) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint32_t w) {
        for (int k = 0; k < 4; ++k) h = (h ^ ((w >> (8 * k)) & 0xFF)) * 1099511628211ull;
    };
    mix(mesh.faceCount);
    const size_t n = std::min<size_t>(mesh.faceCount, mesh.faces.capacity());
    const Face* f = mesh.faces.data();
    for (size_t i = 0; i < n; ++i) {
        mix(f[i].a);
        mix(f[i].b);
        mix(f[i].c);
    }
    return h;
}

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

// "texture": stripes, XOR or white, and the bump map again since it may follow the texture.
void chooseTexture(Workbench& bench) {
    switch (buttonState(bench.buttons, kTexture)) {
    case 0: makeStripeTexture(bench.textures, bench.pool); break;
    case 1: makeXorTexture(bench.textures, bench.pool); break;
    default: makeWhiteTexture(bench.textures, bench.pool); break;
    }
    buildBumpMap(bench.textures, buttonState(bench.buttons, kBumps), bench.random);
}

// "save obj.": the three files into the current folder, from the last rendered frame. A Mesh that
// no frame has placed yet is placed first, so the text never holds the zeros of fresh view arrays.
void saveObject(Workbench& bench) {
    if (!bench.viewPlaced) placeViewVertices(bench);
    const bool asc = writeAscFile(kAscFileName, bench.mesh, bench.reporter);
    const bool model3ds = write3dsFile(k3dsFileName, bench.mesh, bench.reporter);
    const bool chunks = writeChunksFile(kChunksFileName, bench.mesh, bench.reporter);
    std::error_code error;
    const std::string folder = std::filesystem::current_path(error).string();
    std::string what;
    if (asc && model3ds && chunks) {
        what = "Saved object.asc/.3ds, chunks.bin";
    } else if (asc || model3ds || chunks) {
        what = "Saved only";
        if (asc) what += " object.asc";
        if (model3ds) what += " object.3ds";
        if (chunks) what += " chunks.bin";
    } else {
        what = "Nothing saved";
    }
    showNotice(bench, savedNotice(what, folder));
}

// "Rm red ver": merge vertices closer than the "set ap tol" tolerance.
void removeRedundant(Workbench& bench) {
    uint8_t state = buttonState(bench.buttons, kApproxTolerance);
    float tolerance = kApproxTolerances[state < 7 ? state : 1];
    uint32_t vertices = bench.mesh.vertexCount, faces = bench.mesh.faceCount;
    bool normalCare = buttonState(bench.buttons, kNormalCare) == 1;
    if (!removeRedundantVertices(bench.mesh, tolerance, normalCare, bench.reporter)) return;
    // Dead faces go too even when nothing merges, and the side arrays must follow the faces.
    if (bench.mesh.vertexCount != vertices || bench.mesh.faceCount != faces)
        rebuildDerivedData(bench.mesh, 0, nullptr, derivedSettings(bench), bench.pool, bench.reporter);
}

// "Rm dead tr": dead faces, then the vertices no face uses any more.
void removeDead(Workbench& bench) {
    Mesh& mesh = bench.mesh;
    removeDeadFaces(mesh);
    mesh.vertexCount = removeUnusedVertices(mesh.faces.data(), mesh.vertices.data(), mesh.faceCount, mesh.vertexCount,
                                            bench.reporter);
    rebuildDerivedData(mesh, 0, nullptr, derivedSettings(bench), bench.pool, bench.reporter);
    resetMeshAnalysis(bench);
    drawAndPresentStatistics(bench);
}

// "Ray shdows" on: one frame in the ray-cast mode, under its banner; the draw mode stays as it was.
// The frame loop then shows this image until the button is off again.
void rayShadowFrame(Workbench& bench) {
    const uint8_t mode = buttonState(bench.buttons, kDrawModel);
    bench.reporter.showProgress(kRayShadowProgress);
    setButtonState(bench.buttons, kDrawModel, uint8_t(kRayShadowMode));
    FrameContext ctx{bench.mesh,   bench.buffers, bench.geometry, bench.view, bench.buttons,
                     bench.lights, bench.random,  bench.pool,     {}};
    ctx.triangulationArea = &bench.triangulationArea;
    ctx.shadingPass = bench.shadingPass;
    renderFrame(ctx);
    setButtonState(bench.buttons, kDrawModel, mode);
    bench.reporter.clearProgress();
}

// "Ma Coll Ed": the old bits go; "on" finds the edges again.
void markCollided(Workbench& bench) {
    markCollidedEdges(bench.mesh, buttonState(bench.buttons, kMarkCollidedEdges) == 1, bench.pool, bench.reporter);
}

// "Sm ins edg": the penetrating edges' ends pulled behind the faces they pierce, then the rebuild.
void smoothEdges(Workbench& bench) {
    if (smoothInsideEdges(bench.mesh, bench.pool, bench.reporter))
        rebuildDerivedData(bench.mesh, 0, nullptr, derivedSettings(bench), bench.pool, bench.reporter);
}

void afterEdit(Workbench& bench) {
    afterMeshEdit(bench.mesh, derivedSettings(bench), bench.pool, bench.reporter);
    drawAndPresentStatistics(bench);
    drawAndPresentPanel(bench);
}

bool countsChanged(const Mesh& mesh, uint32_t vertices, uint32_t faces) {
    return mesh.vertexCount != vertices || mesh.faceCount != faces;
}

// The next model is the last vertices and faces; once the counts change they are no longer its.
void dropNextModel(Mesh& mesh) { mesh.nextModelVertexCount = mesh.nextModelFaceCount = 0; }

// The analysis results and the next model's share describe the mesh as it was before a command
// changed its counts: they go, so that no overlay reads past its bits and no count underflows.
void forgetAnalysisIfCountsChanged(Workbench& bench, uint32_t vertices, uint32_t faces) {
    if (!countsChanged(bench.mesh, vertices, faces)) return;
    resetMeshAnalysis(bench);
    dropNextModel(bench.mesh);
}

// "do displ.": along the normals by the texture's brightness, then everything derived again.
void doDisplacement(Workbench& bench) {
    const Block<uint32_t>& texture = bench.textures.texture;
    DisplacementInput input;
    input.texture = texture.capacity() >= 512 * 512 ? texture.data() : nullptr;
    input.keyColour = bench.displacement.keyColour;
    input.divisor = bench.displacement.divisor;
    input.facingOnly = buttonState(bench.buttons, kTexDisplacementMode) == 1;
    if (!displaceMesh(bench.mesh, input, bench.reporter)) return;
    rebuildDerivedData(bench.mesh, 1, nullptr, derivedSettings(bench), bench.pool, bench.reporter);
}

// "do triang.": split inside the area, then close the cracks this leaves and drop the midpoints no
// face took. It ends with the derived data of the final mesh, so the edge table, normals, chunk ids
// and texture coordinates describe what is drawn and what a second press splits.
void doTriangulation(Workbench& bench) {
    Mesh& mesh = bench.mesh;
    const uint32_t vertices = mesh.vertexCount, faces = mesh.faceCount;
    TriangulationInput input;
    for (int a = 0; a < 2; ++a) {
        input.corner1[a] = bench.triangulationArea.corner1[a];
        input.corner2[a] = bench.triangulationArea.corner2[a];
        input.centre[a] = static_cast<float>(bench.geometry.screenCentre[a]);
    }
    input.viewMatrix = bench.view.viewMatrix;
    input.facingOnly = buttonState(bench.buttons, kTexDisplacementMode) == 1;
    const DerivedSettings settings = derivedSettings(bench);
    if (!triangulateAndClean(mesh, input, settings, bench.pool, bench.reporter)) return;
    forgetAnalysisIfCountsChanged(bench, vertices, faces);
    rebuildDerivedData(mesh, 0, nullptr, settings, bench.pool, bench.reporter);
    drawAndPresentStatistics(bench);
    drawAndPresentPanel(bench);
}

// "Rm cracks ".
void removeCracksCommand(Workbench& bench) {
    Mesh& mesh = bench.mesh;
    const uint32_t vertices = mesh.vertexCount, faces = mesh.faceCount;
    resetMeshAnalysis(bench);
    removeCracks(mesh, bench.pool, bench.reporter);
    if (countsChanged(mesh, vertices, faces)) dropNextModel(mesh);
    afterEdit(bench);
}

// An edit that has changed the faces, then the follow-up; the analysis goes when the counts changed,
// also by the follow-up's closing of gaps in the vertex numbering.
void afterCountingEdit(Workbench& bench, uint32_t vertices, uint32_t faces) {
    forgetAnalysisIfCountsChanged(bench, vertices, faces);
    const uint32_t editedVertices = bench.mesh.vertexCount, editedFaces = bench.mesh.faceCount;
    afterEdit(bench);
    forgetAnalysisIfCountsChanged(bench, editedVertices, editedFaces);
}

// "Rm ins fac": only the faces seen from the views around the object stay.
void removeInside(Workbench& bench) {
    const uint32_t vertices = bench.mesh.vertexCount, faces = bench.mesh.faceCount;
    if (!removeInsideFaces(bench.mesh, bench.pool, bench.reporter)) return;
    afterCountingEdit(bench, vertices, faces);
}

// "Clip faces": only the faces whose corners lie on screen inside the triangulation area stay. The
// screen positions are computed here, so the command needs no frame before it.
void clipToArea(Workbench& bench) {
    Mesh& mesh = bench.mesh;
    const uint32_t vertices = mesh.vertexCount, faces = mesh.faceCount;
    if (mesh.viewVertices.capacity() < mesh.vertexCount) return;
    computeScreenPositions(mesh, bench.view, bench.geometry, bench.pool);
    const TriangulationArea& area = bench.triangulationArea;
    if (!clipFaces(mesh, mesh.viewVertices.data(), area.corner1[0], area.corner1[1], area.corner2[0],
                   area.corner2[1], bench.reporter))
        return;
    afterCountingEdit(bench, vertices, faces);
}

// "Crop front": only the faces seen from the views close to the current one stay.
void cropToFront(Workbench& bench) {
    Mesh& mesh = bench.mesh;
    const uint32_t vertices = mesh.vertexCount, faces = mesh.faceCount;
    if (mesh.viewVertices.capacity() < mesh.vertexCount) return;
    computeScreenPositions(mesh, bench.view, bench.geometry, bench.pool);
    fitUnitBox(mesh.viewVertices.data(), mesh.vertexCount);
    if (!cropFront(mesh, bench.pool, bench.reporter)) return;
    afterCountingEdit(bench, vertices, faces);
}

// "Mark in vr" on: the inside vertices of the current mesh. A failed marking turns the button off.
void markInside(Workbench& bench) {
    Mesh& mesh = bench.mesh;
    if (buttonState(bench.buttons, kMarkInsideVertices) != 1) return;
    mesh.insideVertexMarks.reset();
    mesh.insideVertexCount = 0;
    InsideVertexMarks marks = markInsideVertices(mesh, bench.pool, bench.reporter);
    if (marks.ok) {
        mesh.insideVertexMarks = std::move(marks.marks);
        mesh.insideVertexCount = marks.insideCount;
    } else {
        setButtonState(bench.buttons, kMarkInsideVertices, 0);
        drawAndPresentPanel(bench);
    }
    drawAndPresentStatistics(bench);
}

// "Tes TIV IE" and "Rm TIV NIE" work on the marks and the collided edges of the current mesh.
bool innerVertexAnalysisOn(const Workbench& bench) {
    return buttonState(bench.buttons, kMarkInsideVertices) == 1 && buttonState(bench.buttons, kMarkCollidedEdges) == 1 &&
           !bench.mesh.insideVertexMarks.empty() && !bench.mesh.collidedEdges.empty();
}

// "Tes TIV IE": the faces at the collided edges of inside vertices split in four, then the cracks
// this leaves closed. It ends with the derived data of the final mesh.
void tessellateInside(Workbench& bench) {
    Mesh& mesh = bench.mesh;
    if (!innerVertexAnalysisOn(bench)) return;
    const uint32_t vertices = mesh.vertexCount, faces = mesh.faceCount;
    if (!tessellateInnerVertices(mesh, bench.reporter)) return;
    forgetAnalysisIfCountsChanged(bench, vertices, faces);
    afterMeshEdit(mesh, derivedSettings(bench), bench.pool, bench.reporter);
    removeCracks(mesh, bench.pool, bench.reporter);
    removeDeadFaces(mesh);
    rebuildDerivedData(mesh, 0, nullptr, derivedSettings(bench), bench.pool, bench.reporter);
    drawAndPresentStatistics(bench);
    drawAndPresentPanel(bench);
}

// "Rm TIV NIE": the faces around inside vertices without a collided edge go, then the vertices no
// face uses any more.
void removeInsideVertexFaces(Workbench& bench) {
    Mesh& mesh = bench.mesh;
    if (!innerVertexAnalysisOn(bench)) return;
    const uint32_t vertices = mesh.vertexCount, faces = mesh.faceCount;
    if (!removeInnerVertexFaces(mesh, bench.reporter)) return;
    mesh.vertexCount = removeUnusedVertices(mesh.faces.data(), mesh.vertices.data(), mesh.faceCount, mesh.vertexCount,
                                            bench.reporter);
    rebuildDerivedData(mesh, 0, nullptr, derivedSettings(bench), bench.pool, bench.reporter);
    if (countsChanged(mesh, vertices, faces)) dropNextModel(mesh);
    resetMeshAnalysis(bench);
    drawAndPresentStatistics(bench);
    drawAndPresentPanel(bench);
}

}  // namespace

void loadRawTextureWithDialog(Workbench& bench) {
    OpenDialogRequest request;
    request.filters = {{"raw file 512X512 (*.raw)", "*.raw"}, {"All files (*.*)", "*.*"}};
    request.nameBuffer = &bench.textureNameBuffer;
    std::optional<std::string> path = bench.platform.openFileDialog(request);
    if (!path) return;
    std::optional<std::vector<uint8_t>> bytes = readWholeFile(*path);
    if (!bytes || !loadRawTexture(bench.textures, bytes->data(), bytes->size())) {
        bench.platform.messageBox("Not an RAW 512X512 file or read error.", MessageIcon::None);
        return;
    }
    bench.platform.requestRepaint();
}

namespace {

void runCommand(Workbench& bench, uint16_t id) {
    Mesh& mesh = bench.mesh;
    // Collided-edge bits describe the faces they were found on; a command that changes the faces
    // drops them (the overlay and the inside-vertex operations would read the wrong edges).
    const uint64_t facesBefore = faceFingerprint(mesh);
    switch (id) {
    case kZoomIn: zoomBy(bench, kZoomInFactor); break;
    case kZoomOut: zoomBy(bench, kZoomOutFactor); break;
    case kTexMapping:
        generateTexCoords(mesh.vertices.data(), mesh.vertexCount, buttonState(bench.buttons, kTexMapping),
                          mesh.texCoords.data());
        break;
    case kRandomLight:
        randomizeLights(bench.lights, bench.random);
        buildLightSphereMap(bench.textures, bench.lights, bench.pool);
        buildEnvironmentMap(bench.textures, bench.lights, bench.pool);
        break;
    case kDrawModel:
        bench.platform.fillBackground(0, 0, bench.geometry.renderWidth, 30);
        if (drawMode(bench.buttons) == 1) buildLightSphereMap(bench.textures, bench.lights, bench.pool);
        break;
    case kRandomShadow: randomizeShadow(bench.lights, bench.random); break;
    case kBumps: buildBumpMap(bench.textures, buttonState(bench.buttons, kBumps), bench.random); break;
    case kTexture: chooseTexture(bench); break;
    case kSaveObject: saveObject(bench); break;
    case kDoDisplacement: doDisplacement(bench); break;
    case kDoTriangulation: doTriangulation(bench); break;
    case kCurrentObject: chooseObject(bench); break;
    case kSetTriangulationColour:
        bench.displacement.keyColour = buttonState(bench.buttons, kSetTriangulationColour) == 0 ? 0x00FFFFFFu : 0u;
        break;
    case kDisplacementFactor: {
        // The start-up divisor (5800) is none of these: a full cycle of the button ends on 6800.
        static constexpr uint32_t kDivisors[4] = {6800, 13000, 30000, 60000};
        bench.displacement.divisor = kDivisors[buttonState(bench.buttons, kDisplacementFactor) & 3];
        break;
    }
    case kNextModelEdit: drawAndPresentNextModelEditor(bench); break;
    case kRemoveRedundantVertices: removeRedundant(bench); break;
    case kRemoveDeadFaces: removeDead(bench); break;
    case kRemoveCracks: removeCracksCommand(bench); break;
    case kRemoveUnusedVertices: afterEdit(bench); break;
    case kSearchChunks: searchChunks(bench); break;
    case kBezierSurface: runBezierCommand(bench); break;
    case kMarkCollidedEdges: markCollided(bench); break;
    case kSmoothInsideEdges: smoothEdges(bench); break;
    case kRayShadows:
        if (buttonState(bench.buttons, kRayShadows) == 1) rayShadowFrame(bench);
        break;
    case kRemoveInsideFaces: removeInside(bench); break;
    case kClipFaces: clipToArea(bench); break;
    case kCropFront: cropToFront(bench); break;
    case kMarkInsideVertices: markInside(bench); break;
    case kTessellateInsideVertices: tessellateInside(bench); break;
    case kRemoveInsideVertexFaces: removeInsideVertexFaces(bench); break;
    case kLongPipe: runLongPipeCommand(bench); break;
    case kPipeSegments: runPipeSegmentsCommand(bench); break;
    case kPipeQuality: runPipeQualityCommand(bench); break;
    default: break;  // not built yet, or a state that is read where it is used
    }
    forgetReplacedBezier(bench);
    if (faceFingerprint(mesh) != facesBefore) dropCollidedEdgeAnalysis(bench);
}

}  // namespace

void runPendingCommand(Workbench& bench) {
    const uint16_t id = bench.buttons.pendingCommand;
    bench.buttons.pendingCommand = 0;
    if (id == 0) return;
    const ButtonStates before = buttonStates(bench.buttons);
    const bool step = changesMesh(id);
    if (step) beginCommandStep(bench, id);
    runCommand(bench, id);
    if (step) endMeshStep(bench);
    // A command that changed other buttons (the analysis reset, for one) shows it at once.
    if (buttonStates(bench.buttons) != before) drawAndPresentPanel(bench);
}

}  // namespace vx
