// Mesh files of other programs (OBJ, PLY, STL, glTF and GLB read and written through libassimp, OFF
// read and written here). Only mesh_formats.cpp sees that library.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/vec.h"
#include "model/mesh.h"

namespace vx {

// Positions and triangles as a reader hands them over, before they go into Mesh blocks.
struct ObjectGeometry {
    std::vector<Float3> vertices;
    std::vector<Face> faces;
};

// Largest totals an import may give: the biggest blocks they need (12 bytes a vertex, the 24-byte
// edge records a face, plus slack) stay within 2^31 bytes, as for the ASC reader.
inline constexpr uint32_t kMaxImportVertices = uint32_t(((uint64_t(1) << 31) - 65536) / 12);
inline constexpr uint32_t kMaxImportFaces = uint32_t(((uint64_t(1) << 31) - 65536) / 24);

// Whether files with this extension (without the dot, any case) are imported: obj, ply, stl, off,
// gltf, glb.
bool isImportExtension(std::string_view extension);

// Every mesh of the scene, in scene order (depth first from the root, a node's meshes before its
// children), with the node transforms applied. Polygons become fans of n - 2 triangles, degenerate
// ones included; lines and points are not faces. Exactly equal positions become one vertex (-0 equals
// +0), numbered by first use: one vertex per distinct position the triangles use. A scene without
// triangles gives its distinct point positions and no faces. Nothing for an unreadable file, a file
// with no vertices, a face index at or past its mesh's vertices, totals above the caps, or memory
// that cannot be had. `extension` is a hint only; the importer also looks at the content. Files the
// mesh file names (glTF buffers, OBJ materials) are looked for in `folder` (when not empty).
std::optional<ObjectGeometry> importMeshFile(const uint8_t* bytes, size_t size, std::string_view extension,
                                             const std::string& folder = "");

enum class ExportFormat { PlyBinary, StlBinary, Obj, Off, Glb };

// By the path's extension, any case: .ply, .stl, .obj, .off, .glb; nothing for any other.
std::optional<ExportFormat> exportFormatFor(const std::string& path);

// The file's bytes for these positions and triangles; nothing when the encoder fails or memory
// runs out. STL holds triangles only: vertices no face uses are not in it.
std::optional<std::vector<uint8_t>> encodeMeshFile(const Float3* vertices, uint32_t vertexCount, const Face* faces,
                                                   uint32_t faceCount, ExportFormat format);

enum class ExportResult { Written, UnknownExtension, NoTriangles, WriteFailed };

// Encodes the mesh in the format of the path's extension and writes it with replaceFileWith. A mesh
// without faces has nothing an STL file can hold: NoTriangles, and nothing is written.
ExportResult exportMeshFile(const std::string& path, const Float3* vertices, uint32_t vertexCount, const Face* faces,
                            uint32_t faceCount);

// The text formats, positions with 9 significant digits (enough to read back every float exactly).
// OFF: "OFF", the counts, then "3 a b c" per face. OBJ: "v" lines, "f" lines numbered from 1, and
// without faces a "p" line per vertex. The importer's OBJ writer took 27 s for 5,000,000 faces.
std::vector<uint8_t> encodeMeshText(const Float3* vertices, uint32_t vertexCount, const Face* faces,
                                    uint32_t faceCount, ExportFormat format);

}  // namespace vx
