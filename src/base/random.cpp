#include "base/random.h"

namespace vx {

int16_t randomRange(RandomState& rng, int16_t lo, int16_t hi) {
    uint16_t s = static_cast<uint16_t>(rng.state + 0x9248u);
    s = static_cast<uint16_t>((s >> 3) | (s << 13));
    rng.state = s;
    // The span is taken as unsigned 16 bits, so (0, 0xFFFF)-style requests still cover 16 bits.
    const uint16_t span = static_cast<uint16_t>(static_cast<uint16_t>(hi) - static_cast<uint16_t>(lo));
    const uint32_t offset = (uint32_t(span) * uint32_t(s)) >> 16;
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint16_t>(lo) + offset));
}

}  // namespace vx
