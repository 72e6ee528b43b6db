// Saving the Mesh as another program's mesh file: Ctrl+S in the window, `export:` in the batch tool.
#pragma once
#include <string>

#include "app/workbench.h"

namespace vx {

inline constexpr const char* kExportUnknownType = "Unknown file type: save as .ply, .stl, .obj, .off or .glb.";
inline constexpr const char* kExportWriteError = "The file could not be written.";
inline constexpr const char* kExportNoTriangles = "An STL file holds triangles only: this mesh has none.";

// The save dialog, then exportCurrentMesh on the chosen path; cancelling does nothing.
void exportMeshWithDialog(Workbench& bench);

// The Mesh in its current positions (those of the last rendered frame, or placed as a frame would
// place them before the first one, as "save obj." writes them)
// in the format of the path's extension. An unknown extension or a failed write shows its message
// and leaves any file at `path` untouched; false then.
bool exportCurrentMesh(Workbench& bench, const std::string& path);

}  // namespace vx
