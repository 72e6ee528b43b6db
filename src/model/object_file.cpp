/*
 * Turns a path into geometry in two stages. loadObjectFile keeps the whole content in memory with
 * its kind, extension and folder; readObjectGeometry then decodes from those bytes. 3DS and ASC
 * take a counting pass that sizes the vectors, then a reading pass over the same bytes, while
 * Imported goes straight to importMeshFile.
 */
#include "model/object_file.h"

#include <filesystem>
#include <fstream>
#include <new>
#include <system_error>

#include "model/asc_reader.h"
#include "model/reader_3ds.h"

namespace vx {

std::optional<std::vector<uint8_t>> readWholeFile(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error) || error) return std::nullopt;
    uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > kMaxObjectFileBytes) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    // An empty file skips the read: gcount() is then 0 and peek() meets the end at once, so the
    // check below accepts it.
    if (size > 0) in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    // A file that changed size while being read is a read error, not a shorter or longer object.
    if (static_cast<uintmax_t>(in.gcount()) != size || in.peek() != std::ifstream::traits_type::eof())
        return std::nullopt;
    return bytes;
}

ObjectKind objectKindOf(const std::vector<uint8_t>& bytes) {
    if (bytes.size() >= 2 && (bytes[0] | (bytes[1] << 8)) == 0x4D4D) return ObjectKind::Model3ds;
    return ObjectKind::Asc;
}

ObjectKind objectKindFor(const std::vector<uint8_t>& bytes, std::string_view extension) {
    // The chunk id outranks the name: 3DS content in "part.obj" is still read as 3DS.
    if (objectKindOf(bytes) == ObjectKind::Model3ds) return ObjectKind::Model3ds;
    if (isImportExtension(extension)) return ObjectKind::Imported;
    if (countAscObject(bytes.data(), bytes.size())) return ObjectKind::Asc;
    return ObjectKind::Imported;
}

std::optional<ObjectFile> loadObjectFile(const std::string& path) {
    std::optional<std::vector<uint8_t>> bytes = readWholeFile(path);
    if (!bytes) return std::nullopt;
    ObjectFile file;
    std::string ext = std::filesystem::path(path).extension().string();
    // extension() keeps the dot, so ".OBJ" is stored as "OBJ". The empty case stays apart because
    // substr(1) on an empty string throws.
    file.extension = ext.empty() ? ext : ext.substr(1);
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (!error) file.folder = absolute.parent_path().string();
    file.kind = objectKindFor(*bytes, file.extension);
    // Moved only after objectKindFor has looked at the content.
    file.bytes = std::move(*bytes);
    return file;
}

std::optional<ObjectGeometry> readObjectGeometry(const ObjectFile& object) {
    const uint8_t* image = object.bytes.data();
    size_t size = object.bytes.size();
    if (object.kind == ObjectKind::Imported) return importMeshFile(image, size, object.extension, object.folder);
    std::optional<MeshCounts> counts =
        object.kind == ObjectKind::Model3ds ? count3dsObject(image, size) : countAscObject(image, size);
    if (!counts) return std::nullopt;
    ObjectGeometry g;
    try {
        // The readers may touch a few records past the last, as the Mesh blocks allow.
        g.vertices.resize(size_t(counts->vertices) + 4);
        g.faces.resize(size_t(counts->faces) + 4);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    // For 3DS the returned counts can be dropped: this is the same walk count3dsObject has just
    // accepted.
    if (object.kind == ObjectKind::Model3ds)
        read3dsObject(image, size, g.vertices.data(), g.faces.data());
    else
        readAscObject(image, size, g.vertices.data(), g.faces.data());
    // Cuts the spare records off again, 14 back to 10 for 10 vertices; shrinking does not
    // allocate, so it needs no try.
    g.vertices.resize(counts->vertices);
    g.faces.resize(counts->faces);
    return g;
}

}  // namespace vx
