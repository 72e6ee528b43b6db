/*
 * Normalises the lights, or draws new random ones and derives their other forms from them. Each
 * light is held as an integer-coloured record, a prepared float form and a position, kept in step
 * by index. Randomising runs from record to prepared form to position, and each stage reads the
 * one before it.
 */
#include "render/lights.h"

#include <bit>

#include "base/approx.h"

namespace vx {

namespace {

void normalize4(Float4& v) {
    const float s = v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w;
    const float r = approxRsqrt(s);
    v.x *= r;
    v.y *= r;
    v.z *= r;
    v.w *= r;
}

// Light is packed, so its direction is normalised through a copy.
void normalizeDirection(Light& light) {
    Float3 d = light.direction;
    normalize3(d);
    light.direction = d;
}

// Sets the sign bit whatever it was: 0.5 becomes -0.5 and +0 becomes -0.
float negativeZ(float z) { return std::bit_cast<float>(std::bit_cast<uint32_t>(z) | 0x80000000u); }

uint16_t lowByte(int16_t v) { return static_cast<uint16_t>(static_cast<uint16_t>(v) & 0xFF); }

// The colours must be drawn in this order, because each specular value is the upper bound for its
// diffuse draw and each diffuse value the bound for its ambient draw.
void randomizeLight(Light& light, RandomState& rng) {
    light.direction.x = static_cast<float>(randomRange(rng, 0, 800) - 400) / 400.0f;
    light.direction.y = static_cast<float>(randomRange(rng, 0, 800) - 400) / 400.0f;
    // A zero draw gives +0; the prepared form forces the sign anyway.
    light.direction.z = static_cast<float>(-randomRange(rng, 0, 1000)) / 500.0f;
    for (int k = 0; k < 4; ++k) light.specular[k] = lowByte(randomRange(rng, 220, 255));
    for (int k = 0; k < 3; ++k)
        light.diffuse[k] = lowByte(randomRange(rng, 100, static_cast<int16_t>(light.specular[k])));
    for (int k = 0; k < 3; ++k)
        light.ambient[k] = lowByte(randomRange(rng, 1, static_cast<int16_t>(light.diffuse[k])));
}

// Diffuse and ambient are halved with the low bit dropped, so 255 gives 127, while specular keeps
// its full value.
PreparedLight prepareLight(const Light& light) {
    PreparedLight p{};
    const Float3 d = light.direction;
    p.direction = {d.x, d.y, negativeZ(d.z), 0.0f};
    normalize4(p.direction);
    p.diffuse = {float(light.diffuse[0] >> 1), float(light.diffuse[1] >> 1), float(light.diffuse[2] >> 1), 0.0f};
    p.ambient = {float(light.ambient[0] >> 1), float(light.ambient[1] >> 1), float(light.ambient[2] >> 1), 0.0f};
    p.specular = {float(light.specular[0]), float(light.specular[1]), float(light.specular[2]), 0.0f};
    return p;
}

// A component of -1 gives -500, 0 gives -1500 and 1 gives -2500.
float positionComponent(float d) { return -1000.0f * (d + 0.5f) - 1000.0f; }

}  // namespace

void normalizeLights(LightState& state) {
    for (Light& l : state.lights) normalizeDirection(l);
    for (PreparedLight& p : state.prepared) normalize4(p.direction);
}

void randomizeLights(LightState& state, RandomState& rng) {
    for (Light& l : state.lights) randomizeLight(l, rng);
    // prepareLight forces the sign of z and normalises for itself, so it can take the raw
    // directions before the next loop normalises them.
    for (int i = 0; i < 3; ++i) state.prepared[i] = prepareLight(state.lights[i]);
    for (Light& l : state.lights) normalizeDirection(l);
    for (int i = 0; i < 3; ++i) {
        const Float4& d = state.prepared[i].direction;
        state.positions[i] = {positionComponent(d.x), positionComponent(d.y), positionComponent(d.z), 0.0f};
    }
}

}  // namespace vx
