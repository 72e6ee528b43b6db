// The program's one pseudo-random generator: a 16-bit additive-rotate recurrence.
#pragma once
#include <cstdint>

namespace vx {

struct RandomState {
    uint16_t state = 0xF2A6;
};

// lo <= result < hi for small non-negative spans; advances the state.
int16_t randomRange(RandomState& rng, int16_t lo, int16_t hi);

}  // namespace vx
