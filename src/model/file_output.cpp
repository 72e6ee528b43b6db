#include "model/file_output.h"

#include <cstdio>

namespace vx {

bool writeWholeFile(const std::string& path, const void* data, size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    // A failed close can lose buffered bytes, so it counts as a failed write.
    bool closed = std::fclose(file) == 0;
    return written && closed;
}

}  // namespace vx
