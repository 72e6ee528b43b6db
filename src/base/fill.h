#pragma once
#include <cstdint>

namespace vx {

// Writes value into exactly count consecutive 32-bit words.
void fillBuffer(uint32_t* dest, uint32_t count, uint32_t value);

}  // namespace vx
