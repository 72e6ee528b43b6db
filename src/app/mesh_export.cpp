/*
 * Asks for a file name and writes the Mesh there, choosing the format from the path alone. It
 * exports the view positions, not the model ones, so they must have been placed before the write.
 * Success ends in a notice, every failure in an error box.
 */
#include "app/mesh_export.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "app/presentation.h"
#include "model/mesh_formats.h"

namespace vx {

void exportMeshWithDialog(Workbench& bench) {
    SaveDialogRequest request;
    request.filters = {{"ply meshes (*.ply)", "*.ply"}, {"stl meshes (*.stl)", "*.stl"},
                       {"obj meshes (*.obj)", "*.obj"}, {"off meshes (*.off)", "*.off"},
                       {"glTF binary (*.glb)", "*.glb"}, {"All files (*.*)", "*.*"}};
    request.suggestedName = "object.ply";
    // The filter picked in the dialog is not read back, so a name typed without a known extension
    // ends as an unknown type.
    std::optional<std::string> path = bench.platform.saveFileDialog(request);
    if (path) exportCurrentMesh(bench, *path);
}

bool exportCurrentMesh(Workbench& bench, const std::string& path) {
    // Before any frame the positions are placed as a frame would place them, as "save obj." does.
    if (!bench.viewPlaced) placeViewVertices(bench);
    const Mesh& m = bench.mesh;
    // This value stands when the extension is known but a block is smaller than its count, so no
    // array is read past its end.
    ExportResult result = ExportResult::WriteFailed;
    if (!exportFormatFor(path))
        result = ExportResult::UnknownExtension;
    else if (m.viewVertices.capacity() >= m.vertexCount && m.faces.capacity() >= m.faceCount)
        result = exportMeshFile(path, m.viewVertices.data(), m.vertexCount, m.faces.data(), m.faceCount);
    if (result == ExportResult::Written) {
        std::error_code error;
        // The error_code overload does not throw, so a path problem cannot interrupt a save that
        // has already succeeded.
        const std::filesystem::path written = std::filesystem::absolute(path, error);
        const std::filesystem::path name = written.filename();
        showNotice(bench, savedNotice("Saved " + name.string(), written.parent_path().string()));
        return true;
    }
    const char* message = result == ExportResult::UnknownExtension ? kExportUnknownType
                          : result == ExportResult::NoTriangles    ? kExportNoTriangles
                                                                   : kExportWriteError;
    bench.platform.messageBox(message, MessageIcon::Error);
    return false;
}

}  // namespace vx
