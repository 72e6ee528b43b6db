#include "model/object_file.h"

#include <filesystem>
#include <fstream>
#include <new>
#include <system_error>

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

}  // namespace vx
