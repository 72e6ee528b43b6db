// The three lights, their prepared float form for the per-pixel modes, and the light positions.
#pragma once
#include <cstdint>

#include "base/light_records.h"
#include "base/random.h"
#include "base/vec.h"

namespace vx {

// Start-up: the light directions with normalize3, the prepared directions as four-component vectors
// with the same approximate reciprocal square root.
void normalizeLights(LightState& state);

// The "ran. light" button: new random light colours and directions, the prepared lights rebuilt from
// them, the directions normalised and the light positions recomputed. The light maps depend on the
// lights, so the caller must rebuild them afterwards (buildLightSphereMap, then buildEnvironmentMap).
void randomizeLights(LightState& state, RandomState& rng);

}  // namespace vx
