// Object files as the program keeps them: the whole content in memory, with its kind.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/mesh_formats.h"

namespace vx {

// Imported: every other mesh file (OFF read here, OBJ, PLY, STL and glTF through the importer library).
enum class ObjectKind { Model3ds, Asc, Imported };

struct ObjectFile {
    std::vector<uint8_t> bytes;
    ObjectKind kind = ObjectKind::Asc;
    std::string extension;  // of the file's name, without the dot: the importer's hint
    std::string folder;     // the file's folder: where the files it names are looked for
};

// Largest file read whole: sizes travel as u32 and must stay below 2^31.
inline constexpr uint64_t kMaxObjectFileBytes = (uint64_t(1) << 31) - 1;

// The whole content of a regular file, or nullopt when it cannot be opened or read, is not a regular
// file, or is larger than kMaxObjectFileBytes. An empty file gives an empty vector.
std::optional<std::vector<uint8_t>> readWholeFile(const std::string& path);

// 3DS when the first two bytes are the main chunk id 0x4D4D (little-endian); anything else is ASC.
ObjectKind objectKindOf(const std::vector<uint8_t>& bytes);

// The reader for an object file, by content first: 3DS by the main chunk id; then a file whose
// extension is an imported format's is imported; then ASC when the ASC counting pass accepts the text;
// anything else goes to the importer, which looks at the content itself.
ObjectKind objectKindFor(const std::vector<uint8_t>& bytes, std::string_view extension);

// The whole file with its extension and kind; nothing when it cannot be read.
std::optional<ObjectFile> loadObjectFile(const std::string& path);

// The one reading of an object file's bytes into positions and triangles, by the reader of its
// kind. Nothing for a file its reader rejects, or when memory runs out (not reported here).
std::optional<ObjectGeometry> readObjectGeometry(const ObjectFile& object);

}  // namespace vx
