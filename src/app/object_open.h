// Reading objects into the Mesh: at start-up, the in-program opens (keys N and M), and reloads.
#pragma once
#include "app/workbench.h"
#include "model/mesh_counts.h"

namespace vx {

inline constexpr const char* kObjectReadError = "Not an 3d object file or read error.";

// The filter list of the object open dialogs: 3DS first, then ASC, the imported mesh files, all.
std::vector<FileFilter> objectFileFilters();

// The counting pass of the file's kind, fresh arrays and the filling pass. The Mesh is replaced only
// when all of it succeeded; false for a rejected file or a failed allocation.
bool readMeshFromObject(Workbench& bench, const ObjectFile& object);
// Chunk detection keeping its vertex-face list, then the derived data from that list.
void completeMesh(Workbench& bench);

enum class OpenMode { Replace, Append };
struct OpenResult {
    bool cancelled = false;  // no file chosen
    bool opened = false;     // the Mesh and the current object file are the new ones
    MeshCounts added;        // what the new file brought
};
// Shows the open dialog and reads the chosen file into the Mesh, any kind start-up reads, told by
// its content. A file that cannot be read or is no object shows the read-error message; then, as
// when out of memory ("Memory fail."), the Mesh and the current object file stay as they were.
OpenResult openObjectFile(Workbench& bench, OpenMode mode);
// The same without the dialog, for a file named otherwise (dropped on the window).
OpenResult openObjectPath(Workbench& bench, const std::string& path, OpenMode mode);

// Reads the Mesh again from the current object file, then completes it.
void reloadCurrentObject(Workbench& bench);
// By "cur object": the heart, the tetrahedron, or the current object file.
void loadChosenObject(Workbench& bench);

}  // namespace vx
