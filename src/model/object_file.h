// Object files as the program keeps them: the whole content in memory, with its kind.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vx {

enum class ObjectKind { Model3ds, Asc };

struct ObjectFile {
    std::vector<uint8_t> bytes;
    ObjectKind kind;
};

// Largest file read whole: sizes travel as u32 and must stay below 2^31.
inline constexpr uint64_t kMaxObjectFileBytes = (uint64_t(1) << 31) - 1;

// The whole content of a regular file, or nullopt when it cannot be opened or read, is not a regular
// file, or is larger than kMaxObjectFileBytes. An empty file gives an empty vector.
std::optional<std::vector<uint8_t>> readWholeFile(const std::string& path);

// 3DS when the first two bytes are the main chunk id 0x4D4D (little-endian); anything else is ASC.
ObjectKind objectKindOf(const std::vector<uint8_t>& bytes);

}  // namespace vx
