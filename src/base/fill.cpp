#include "base/fill.h"

namespace vx {

void fillBuffer(uint32_t* dest, uint32_t count, uint32_t value) {
    // The odd words first, then whole runs of 16 that the compiler turns into wide stores;
    // no word past count is ever touched, whatever the alignment.
    const uint32_t head = count % 16;
    for (uint32_t i = 0; i < head; ++i) dest[i] = value;
    uint32_t* p = dest + head;
    // Lines asked for 4 KB ahead, for writing: a fill that starts cold (the frame's strips clear
    // their rows between other work) then has many lines on the way from its first stores on.
    constexpr uint32_t kAhead = 64;
    for (uint32_t blocks = count / 16; blocks != 0; --blocks, p += 16) {
        if (blocks > kAhead) __builtin_prefetch(p + 16 * kAhead, 1);
        for (int k = 0; k < 16; ++k) p[k] = value;
    }
}

}  // namespace vx
