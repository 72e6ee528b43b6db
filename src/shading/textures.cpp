#include "shading/textures.h"

#include <cmath>
#include <cstring>

#include "base/vec.h"

namespace vx {

namespace {

bool ready(const Block<uint32_t>& image) { return image.data() && image.capacity() >= kMapTexels; }
bool ready(const Block<uint8_t>& image) { return image.data() && image.capacity() >= kMapTexels; }

uint32_t packSaturated(uint32_t blue, uint32_t green, uint32_t red) {
    const auto byte = [](uint32_t c) { return c > 255 ? 255u : c; };
    return byte(red) << 16 | byte(green) << 8 | byte(blue);
}

void takeMaximum(uint32_t sum[3], const LightColour& c) {
    for (int k = 0; k < 3; ++k)
        if (c.channel[k] > sum[k]) sum[k] = c.channel[k];
}

}  // namespace

bool allocateTextures(Textures& textures) {
    Block<uint32_t> texture = Block<uint32_t>::allocate(kMapTexels * sizeof(uint32_t));
    Block<uint8_t> bumpMap = Block<uint8_t>::allocate(kMapTexels);
    Block<uint32_t> environmentMap = Block<uint32_t>::allocate(kMapTexels * sizeof(uint32_t));
    Block<uint32_t> lightSphereMap = Block<uint32_t>::allocate(kMapTexels * sizeof(uint32_t));
    if (!texture || !bumpMap || !environmentMap || !lightSphereMap) return false;
    textures.texture = std::move(texture);
    textures.bumpMap = std::move(bumpMap);
    textures.environmentMap = std::move(environmentMap);
    textures.lightSphereMap = std::move(lightSphereMap);
    return true;
}

uint32_t clampedTexel(const Textures& textures, uint32_t u, uint32_t v) {
    if (!ready(textures.texture)) return 0;
    const uint32_t last = kMapSize - 1;
    return textures.texture[size_t(v < last ? v : last) * kMapSize + (u < last ? u : last)];
}

bool loadRawTexture(Textures& textures, const uint8_t* bytes, size_t size) {
    if (!bytes || size < kRawTextureBytes || !ready(textures.texture)) return false;
    uint32_t* texel = textures.texture.data();
    for (uint32_t i = 0; i < kMapTexels; ++i) {
        const uint8_t* t = bytes + size_t(i) * 3;
        texel[i] = uint32_t(t[2]) << 16 | uint32_t(t[1]) << 8 | t[0];
    }
    return true;
}

void makeStripeTexture(Textures& textures) {
    if (!ready(textures.texture)) return;
    uint32_t* texel = textures.texture.data();
    for (uint32_t i = 0; i < kMapTexels; ++i) texel[i] = (i & 16) ? 0x00FF0000u : 0xFFFFFFFFu;
}

void makeXorTexture(Textures& textures) {
    if (!ready(textures.texture)) return;
    uint32_t* texel = textures.texture.data();
    for (uint32_t v = 0; v < kMapSize; ++v)
        for (uint32_t u = 0; u < kMapSize; ++u) texel[v * kMapSize + u] = ((u ^ v) & 255) * 0x010101u;
}

void makeWhiteTexture(Textures& textures) {
    if (!ready(textures.texture)) return;
    uint32_t* texel = textures.texture.data();
    for (uint32_t i = 0; i < kMapTexels; ++i) texel[i] = 0xFFFFFFFFu;
}

void bumpHeightsFromNoise(Textures& textures, RandomState& rng) {
    if (!ready(textures.bumpMap)) return;
    uint8_t* height = textures.bumpMap.data();
    for (uint32_t i = 0; i < kMapTexels; ++i) height[i] = static_cast<uint8_t>(randomRange(rng, 0, 255));
}

void bumpHeightsFromTexture(Textures& textures) {
    if (!ready(textures.bumpMap) || !ready(textures.texture)) return;
    const uint32_t* texel = textures.texture.data();
    uint8_t* height = textures.bumpMap.data();
    for (uint32_t i = 0; i < kMapTexels; ++i) {
        const uint32_t t = texel[i];
        height[i] = static_cast<uint8_t>(((t & 255) + (t >> 8 & 255) + (t >> 16 & 255)) / 3);
    }
}

void smoothBumpMapPass(Textures& textures) {
    if (!ready(textures.bumpMap)) return;
    uint8_t* h = textures.bumpMap.data();
    for (uint32_t i = 0; i < kMapTexels; ++i) {
        const uint32_t sum = h[(i - 1) & kMapMask] + h[(i + 1) & kMapMask] + h[(i - kMapSize) & kMapMask] +
                             h[(i + kMapSize) & kMapMask];
        h[i] = static_cast<uint8_t>(sum / 4);
    }
}

void buildBumpMap(Textures& textures, int source, RandomState& rng) {
    if (!ready(textures.bumpMap)) return;
    if (source == kBumpFromTexture)
        bumpHeightsFromTexture(textures);
    else
        bumpHeightsFromNoise(textures, rng);
    for (int pass = 0; pass < 4; ++pass) smoothBumpMapPass(textures);
}

LightColour lightColour(long double t, const Light& light) {
    long double p = t * t;
    p *= p;
    p *= p;
    if (light.shininess == 255) {
        p *= p;
        p *= p;
        p *= p;
    }
    LightColour out{};
    for (int k = 0; k < 3; ++k) {
        const long double d = light.diffuse[k], a = light.ambient[k], s = light.specular[k];
        const long double weight = a + s + d;
        // All three words 0: the channel's range is 0..0, and 0/0 would give NaN.
        if (weight == 0) continue;
        const long double c = (p * s + t * d + a) * s / weight;
        out.channel[k] = static_cast<uint32_t>(std::nearbyintl(c));
    }
    return out;
}

void buildEnvironmentMap(Textures& textures, const LightState& lights) {
    if (!ready(textures.environmentMap)) return;
    const long double factor = 1.05f;
    // Per light, the rounded offset of every column and row from its centre, or kOutside when it
    // lies outside -256..256 (an offset that is not finite fails both comparisons and is outside too).
    constexpr int kOutside = 1 << 20;
    int columnOffset[3][kMapSize], rowOffset[3][kMapSize];
    for (int l = 0; l < 3; ++l) {
        const long double cx = 256.0L * lights.lights[l].direction.x;
        const long double cy = 256.0L * lights.lights[l].direction.y;
        for (uint32_t i = 0; i < kMapSize; ++i) {
            const long double a = std::nearbyintl((long double)(int(i) - 256) - cx);
            const long double b = std::nearbyintl((long double)(int(i) - 256) - cy);
            columnOffset[l][i] = (a >= -256 && a <= 256) ? int(a) : kOutside;
            rowOffset[l][i] = (b >= -256 && b <= 256) ? int(b) : kOutside;
        }
    }
    uint32_t* out = textures.environmentMap.data();
    for (uint32_t r = 0; r < kMapSize; ++r)
        for (uint32_t c = 0; c < kMapSize; ++c) {
            uint32_t sum[3] = {0, 0, 0};
            for (int l = 0; l < 3; ++l) {
                const int a = columnOffset[l][c], b = rowOffset[l][r];
                if (a == kOutside || b == kOutside) continue;
                const long double d = std::sqrt((long double)(a * a + b * b));
                long double t = (256.0L - d) * factor / 256.0L;
                t = t < 0 ? 0 : (t > 1 ? 1 : t);
                takeMaximum(sum, lightColour(t, lights.lights[l]));
            }
            out[r * kMapSize + c] = 0xFF000000u | packSaturated(sum[0], sum[1], sum[2]);
        }
}

void buildLightSphereMap(Textures& textures, const LightState& lights) {
    if (!ready(textures.lightSphereMap)) return;
    uint32_t* out = textures.lightSphereMap.data();
    for (uint32_t r = 0; r < kMapSize; ++r)
        for (uint32_t c = 0; c < kMapSize; ++c) {
            const float x = float(int(c) - 256) / 256.0f, y = float(int(r) - 256) / 256.0f;
            const Float3 normal{x, y, -std::sqrt(std::fabs(x * x + y * y - 1.0f))};
            uint32_t sum[3] = {0, 0, 0};
            for (int l = 0; l < 3; ++l) {
                const float t = dot3(normal, lights.lights[l].direction);
                if (t > 0.0f && t < 1.0f) takeMaximum(sum, lightColour(t, lights.lights[l]));
            }
            out[r * kMapSize + c] = packSaturated(sum[0], sum[1], sum[2]);
        }
}

bool buildFurLayers(Block<uint8_t>& furLayers, RandomState& rng) {
    if (!furLayers.data() || furLayers.bytes() < kFurLayersWritten) return false;
    uint8_t* out = furLayers.data();
    for (int k = 0; k < int(kFurLayerCount); ++k) {
        rng.state = 0x83A4;
        uint8_t* layer = out + size_t(k) * kMapTexels;
        for (uint32_t i = 0; i < kMapTexels; ++i)
            layer[i] = static_cast<uint8_t>(randomRange(rng, 0, static_cast<int16_t>(k - 4)));
    }
    return true;
}

void scrollTexture(Textures& textures, int dx, int dy) {
    if (!ready(textures.texture)) return;
    uint32_t* texel = textures.texture.data();
    const int size = int(kMapSize);
    // Each copy is the ascending (or descending) element loop of a shift, whose source is never
    // overwritten before it is read: exactly a memmove.
    if (dy > 0 && dy < size) {
        const size_t shift = size_t(dy) * kMapSize;
        std::memmove(texel, texel + shift, (kMapTexels - shift) * sizeof(uint32_t));
    } else if (dy < 0 && dy > -size) {
        const size_t shift = size_t(-dy) * kMapSize;
        std::memmove(texel + shift, texel, (kMapTexels - shift) * sizeof(uint32_t));
    }
    if (dx > 0 && dx < size) {
        for (uint32_t v = 0; v < kMapSize; ++v) {
            uint32_t* row = texel + v * kMapSize;
            std::memmove(row, row + dx, size_t(size - dx) * sizeof(uint32_t));
        }
    } else if (dx < 0 && dx > -size) {
        for (uint32_t v = 0; v < kMapSize; ++v) {
            uint32_t* row = texel + v * kMapSize;
            std::memmove(row - dx, row, size_t(size + dx) * sizeof(uint32_t));
        }
    }
}

}  // namespace vx
