// What every open dialog does with the file the user chose.
#pragma once
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace vx {

// The chosen file as an absolute path, with its folder made the current folder and the name kept
// in nameBuffer (when given). Nothing when the file does not exist or its folder cannot be entered:
// an open dialog only hands out existing files.
inline std::optional<std::string> acceptChosenFile(const std::string& chosen, std::string* nameBuffer) {
    namespace fs = std::filesystem;
    if (chosen.empty()) return std::nullopt;
    std::error_code error;
    fs::path path = fs::absolute(fs::path(chosen), error);
    if (error || !fs::is_regular_file(path, error)) {
        std::fprintf(stderr, "open dialog: no such file: %s\n", chosen.c_str());
        return std::nullopt;
    }
    path = path.lexically_normal();
    fs::current_path(path.parent_path(), error);
    if (error) {
        std::fprintf(stderr, "open dialog: cannot enter the folder of %s\n", path.c_str());
        return std::nullopt;
    }
    if (nameBuffer != nullptr) *nameBuffer = path.string();
    return path.string();
}

}  // namespace vx
