// Whole-file output for the files the program writes on request.
#pragma once
#include <cstddef>
#include <string>

namespace vx {

// Creates or replaces the file and writes the bytes with one call; false when that fails.
bool writeWholeFile(const std::string& path, const void* data, size_t size);

}  // namespace vx
