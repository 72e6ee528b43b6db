// The light records every shading mode reads: three lights, their prepared float form, the positions.
#pragma once
#include <cstdint>

#include "base/vec.h"

namespace vx {

// The light record as the light maps read it: 38 bytes, packed. Colour triples are blue, green, red.
#pragma pack(push, 1)
struct Light {
    Float3 direction;
    uint16_t diffuse[4];   // three channels and a spare word
    uint16_t ambient[4];   // three channels and a spare word
    uint16_t specular[4];  // only the first three are read
    uint16_t shininess;
};
#pragma pack(pop)
static_assert(sizeof(Light) == 38);

// Channels blue, green, red, fourth.
struct alignas(16) PreparedLight {
    Float4 direction;  // unit length, w 0
    Float4 diffuse;
    Float4 ambient;
    Float4 specular;
};
static_assert(sizeof(PreparedLight) == 64);

// The start-up values. The prepared lights are not derived from the lights until randomizeLights.
struct LightState {
    Light lights[3] = {
        {{0.0f, 0.0f, -1.0f}, {51, 71, 11, 0}, {15, 99, 17, 0}, {255, 255, 5, 0}, 5},
        {{-0.5f, -0.5f, -1.0f}, {1, 255, 1, 0}, {1, 1, 1, 0}, {255, 255, 255, 0}, 5},
        {{0.5f, 0.5f, -1.0f}, {13, 1, 1, 0}, {70, 30, 70, 0}, {25, 255, 255, 0}, 5},
    };
    PreparedLight prepared[3] = {
        {{0, 0, -1, 0}, {50, 49, 44, 0}, {30, 41, 30, 0}, {255, 255, 5, 1}},
        {{-0.5f, -0.5f, -1, 0}, {32, 27, 17, 0}, {1, 1, 1, 0}, {255, 255, 255, 0}},
        {{0.5f, 0.5f, -1, 0}, {13, 1, 1, 0}, {7, 3, 7, 0}, {25, 255, 255, 0}},
    };
    // View space; the first is the spot light of the shadow mode.
    Float4 positions[3] = {{50, 50, -215, 0}, {815, 815, -215, 0}, {1500, 1500, -215, 0}};
    // The plane a x + b y + c z + d = 0 (view space) that receives the spot light's shadow; normalised
    // as a four-component vector at start-up and after every randomisation.
    Float4 shadowPlane = {0.5f, 0.5f, 1.0f, 0.0f};
};

}  // namespace vx
