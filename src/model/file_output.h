// Whole-file output for the files the program writes on request.
#pragma once
#include <cstddef>
#include <string>

namespace vx {

// Creates or replaces the file and writes the bytes with one call; false when that fails.
bool writeWholeFile(const std::string& path, const void* data, size_t size);

// Writes the bytes to a new temporary file beside `path`, then renames it onto `path`: a failed
// write removes the temporary file and leaves whatever `path` held untouched.
bool replaceFileWith(const std::string& path, const void* data, size_t size);

}  // namespace vx
