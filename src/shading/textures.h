// The fixed-size images the shading modes sample (texture, bump map, the two light maps), the fur
// layers, and the operations that fill them. Every image is 512 x 512, row-major, element (u, v) at
// index v * 512 + u. They are filled between frames and only read while a frame renders. The
// builders that take a pool run on it; every texel is written by one task, so no image depends on
// the thread count.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/block.h"
#include "base/light_records.h"
#include "base/random.h"
#include "base/worker_pool.h"

namespace vx {

inline constexpr uint32_t kMapSize = 512;
inline constexpr uint32_t kMapTexels = kMapSize * kMapSize;  // 262144
inline constexpr uint32_t kMapMask = kMapTexels - 1;         // the linear index taken as a ring
inline constexpr size_t kRawTextureBytes = size_t(kMapTexels) * 3;
inline constexpr uint32_t kFurLayerCount = 9;
inline constexpr size_t kFurLayersWritten = size_t(kFurLayerCount) * kMapTexels;  // 2359296

struct Textures {
    Block<uint32_t> texture;         // 0xAARRGGBB; the top byte depends on the source, nobody reads it
    Block<uint8_t> bumpMap;          // heights 0..255
    Block<uint32_t> environmentMap;  // 0xFFRRGGBB, sampled by normal
    Block<uint32_t> lightSphereMap;  // 0x00RRGGBB, sampled by normal
};

// All four images, zero-filled, once for the run. False (and the record left as it was) on failure.
bool allocateTextures(Textures& textures);

// The texel at column u, row v with both clamped to 0..511. Texture coordinates of the unit box run
// to 512 on its faces; such a coordinate reads the last column or row instead of the next one.
uint32_t clampedTexel(const Textures& textures, uint32_t u, uint32_t v);

// Replaces the texture from a headerless RAW image: 512 rows of 512 (blue, green, red) byte triplets.
// Anything shorter than 786432 bytes is refused (false) and the texture stays as it was; bytes past
// the image are ignored. The bump map is not touched.
bool loadRawTexture(Textures& textures, const uint8_t* bytes, size_t size);

// Sixteen-texel columns alternating white 0xFFFFFFFF and red 0x00FF0000, white first.
void makeStripeTexture(Textures& textures, WorkerPool& pool);
// Grey (u XOR v) mod 256, top byte 0.
void makeXorTexture(Textures& textures, WorkerPool& pool);
// Every texel 0xFFFFFFFF.
void makeWhiteTexture(Textures& textures, WorkerPool& pool);

// The "bumps" button's sources: 0 noise, 1 the brightness of the texture.
enum BumpSource : int { kBumpFromNoise = 0, kBumpFromTexture = 1 };

// Heights drawn from randomRange(0, 255) in index order (0..254); the generator is not reseeded.
void bumpHeightsFromNoise(Textures& textures, RandomState& rng);
// Heights (blue + green + red) / 3 of the texture, truncated.
void bumpHeightsFromTexture(Textures& textures);
// One in-place pass: each height becomes the truncated mean of its four neighbours, the index taken
// modulo 262144 (one ring). Left and upper neighbours are already smoothed values of this pass.
void smoothBumpMapPass(Textures& textures);
// The source (a state other than kBumpFromTexture means noise), then four smoothing passes.
void buildBumpMap(Textures& textures, int source, RandomState& rng);

// Blue, green and red of the light-map colour rule; each lies in 0..specular of its channel.
struct LightColour {
    uint32_t channel[3];
};
// The colour rule of both light maps for t in [0, 1], in extended precision, rounded half to even.
// The rounding adds and removes a power of two instead of calling the library per channel.
// A channel whose ambient, specular and diffuse words are all 0 is 0 (its range is 0..0).
LightColour lightColour(long double t, const Light& light);

// The spot-light map: each light a disc of radius 256 texels around (256 + 256 dx, 256 + 256 dy),
// channels the maximum over the lights, top byte 0xFF. A light whose offset is not finite adds nothing.
void buildEnvironmentMap(Textures& textures, const LightState& lights, WorkerPool& pool);
// The lit-sphere map: the normal of a unit sphere seen from the front, mirrored outside the unit
// disc, lit by every light with 0 < N . direction < 1; top byte 0. A NaN dot product adds nothing.
void buildLightSphereMap(Textures& textures, const LightState& lights, WorkerPool& pool);

// Nine layers of 262144 noise bytes, layer 0 first: each layer restarts the generator at 0x83A4 and
// stores the low byte of randomRange(0, k - 4) per element; rng is left after the last draw.
// The block must hold at least 2359296 bytes; only those are written. False (nothing written, rng
// untouched) when it is smaller.
bool buildFurLayers(Block<uint8_t>& furLayers, RandomState& rng, WorkerPool& pool);

// Moves the texture by whole texels: dy > 0 up, dy < 0 down, then dx > 0 left, dx < 0 right.
// Vacated texels keep their old values; nothing wraps, and a shift of 512 or more in one direction
// copies nothing in that direction.
void scrollTexture(Textures& textures, int dx, int dy);

}  // namespace vx
