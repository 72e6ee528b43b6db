#include "shading/textures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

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

// The channel-wise maximum of two packed 0x00RRGGBB colours.
uint32_t maxBytes(uint32_t a, uint32_t b) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t x = a >> shift & 255, y = b >> shift & 255;
        out |= (x > y ? x : y) << shift;
    }
    return out;
}

// 2^(digits - 1): the smallest power of two whose neighbours are a whole unit apart.
constexpr long double integerShift() {
    long double v = 1;
    for (int i = 1; i < std::numeric_limits<long double>::digits; ++i) v *= 2;
    return v;
}

// Rounds 0 <= c < 2^62 to the nearest integer, ties to even, without a library call: after adding
// the shift no fraction bit is left, so the addition itself rounds (default rounding mode), and
// the subtraction is exact.
inline long double roundNonNegativeHalfEven(long double c) {
    constexpr long double shift = integerShift();
    return (c + shift) - shift;
}

// Runs body(rowBegin, rowEnd) over the 512 rows of a map, in chunks on the pool. Each row is
// written by one task, so the image does not depend on the chunks or the thread count.
template <class Body>
void forRowChunks(WorkerPool& pool, Body&& body) {
    const uint32_t rows = chunkSizeFor(kMapSize, pool.threadCount(), 8, 64);
    const unsigned tasks = (kMapSize + rows - 1) / rows;
    pool.run(tasks, [&](unsigned task) {
        const uint32_t begin = task * rows, end = begin + rows < kMapSize ? begin + rows : kMapSize;
        body(begin, end);
    });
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

void makeStripeTexture(Textures& textures, WorkerPool& pool) {
    if (!ready(textures.texture)) return;
    uint32_t* texel = textures.texture.data();
    forRowChunks(pool, [&](uint32_t begin, uint32_t end) {
        for (uint32_t i = begin * kMapSize; i < end * kMapSize; ++i) texel[i] = (i & 16) ? 0x00FF0000u : 0xFFFFFFFFu;
    });
}

void makeXorTexture(Textures& textures, WorkerPool& pool) {
    if (!ready(textures.texture)) return;
    uint32_t* texel = textures.texture.data();
    forRowChunks(pool, [&](uint32_t begin, uint32_t end) {
        for (uint32_t v = begin; v < end; ++v)
            for (uint32_t u = 0; u < kMapSize; ++u) texel[v * kMapSize + u] = ((u ^ v) & 255) * 0x010101u;
    });
}

void makeWhiteTexture(Textures& textures, WorkerPool& pool) {
    if (!ready(textures.texture)) return;
    uint32_t* texel = textures.texture.data();
    forRowChunks(pool, [&](uint32_t begin, uint32_t end) {
        for (uint32_t i = begin * kMapSize; i < end * kMapSize; ++i) texel[i] = 0xFFFFFFFFu;
    });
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
        // The rounded value is a whole number below 2^17, exact in a double; converting through it
        // avoids the x87 control-word switches of a direct conversion.
        out.channel[k] = static_cast<uint32_t>(static_cast<double>(roundNonNegativeHalfEven(c)));
    }
    return out;
}

// A light's colour depends on its texel only through n = a^2 + b^2, and from n = 65536 on t is 0:
// one colour per n in 0..65536 per light (already saturated to bytes, which commutes with the
// maximum) is all the texel loop needs.
constexpr uint32_t kDiscSquares = 65537;

void buildEnvironmentMap(Textures& textures, const LightState& lights, WorkerPool& pool) {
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
    // Only the n that some texel reaches (sums of two squares, about a quarter of them) get a colour.
    std::vector<uint8_t> reached(size_t(3) * kDiscSquares, 0);
    for (int l = 0; l < 3; ++l) {
        bool column[257] = {}, row[257] = {};
        for (uint32_t i = 0; i < kMapSize; ++i) {
            if (columnOffset[l][i] != kOutside) column[std::abs(columnOffset[l][i])] = true;
            if (rowOffset[l][i] != kOutside) row[std::abs(rowOffset[l][i])] = true;
        }
        for (int a = 0; a <= 256; ++a)
            for (int b = 0; column[a] && b <= 256; ++b)
                if (row[b]) reached[size_t(l) * kDiscSquares + std::min<uint32_t>(a * a + b * b, kDiscSquares - 1)] = 1;
    }
    std::vector<uint32_t> colourOfSquare(size_t(3) * kDiscSquares);
    constexpr uint32_t kSquaresPerTask = 4096;
    constexpr unsigned kTasksPerLight = (kDiscSquares + kSquaresPerTask - 1) / kSquaresPerTask;
    pool.run(3 * kTasksPerLight, [&](unsigned task) {
        const int l = int(task / kTasksPerLight);
        const uint32_t begin = task % kTasksPerLight * kSquaresPerTask;
        const uint32_t end = begin + kSquaresPerTask < kDiscSquares ? begin + kSquaresPerTask : kDiscSquares;
        for (uint32_t n = begin; n < end; ++n) {
            if (!reached[size_t(l) * kDiscSquares + n]) continue;
            const long double d = std::sqrt((long double)n);
            long double t = (256.0L - d) * factor / 256.0L;
            t = t < 0 ? 0 : (t > 1 ? 1 : t);
            const LightColour c = lightColour(t, lights.lights[l]);
            colourOfSquare[size_t(l) * kDiscSquares + n] = packSaturated(c.channel[0], c.channel[1], c.channel[2]);
        }
    });
    uint32_t* out = textures.environmentMap.data();
    forRowChunks(pool, [&](uint32_t rowBegin, uint32_t rowEnd) {
        for (uint32_t r = rowBegin; r < rowEnd; ++r)
            for (uint32_t c = 0; c < kMapSize; ++c) {
                uint32_t colour = 0;
                for (int l = 0; l < 3; ++l) {
                    const int a = columnOffset[l][c], b = rowOffset[l][r];
                    if (a == kOutside || b == kOutside) continue;
                    const uint32_t n = uint32_t(a * a + b * b);
                    colour = maxBytes(colour, colourOfSquare[size_t(l) * kDiscSquares + (n < kDiscSquares ? n : kDiscSquares - 1)]);
                }
                out[r * kMapSize + c] = 0xFF000000u | colour;
            }
    });
}

void buildLightSphereMap(Textures& textures, const LightState& lights, WorkerPool& pool) {
    if (!ready(textures.lightSphereMap)) return;
    uint32_t* out = textures.lightSphereMap.data();
    forRowChunks(pool, [&](uint32_t rowBegin, uint32_t rowEnd) {
        for (uint32_t r = rowBegin; r < rowEnd; ++r)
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
    });
}

bool buildFurLayers(Block<uint8_t>& furLayers, RandomState& rng, WorkerPool& pool) {
    if (!furLayers.data() || furLayers.bytes() < kFurLayersWritten) return false;
    // Every layer restarts from the same seed, so all nine draw the same states: draw them once,
    // then scale them per layer exactly as randomRange(0, k - 4) does.
    std::vector<uint16_t> states(kMapTexels);
    rng.state = 0x83A4;
    for (uint32_t i = 0; i < kMapTexels; ++i) {
        randomRange(rng, 0, 0);
        states[i] = rng.state;
    }
    uint8_t* out = furLayers.data();
    constexpr uint32_t kRowsPerTask = 64;
    constexpr unsigned kTasksPerLayer = kMapSize / kRowsPerTask;
    pool.run(kFurLayerCount * kTasksPerLayer, [&](unsigned task) {
        const uint32_t k = task / kTasksPerLayer, begin = task % kTasksPerLayer * kRowsPerTask * kMapSize;
        const uint32_t span = uint16_t(int(k) - 4);
        uint8_t* layer = out + size_t(k) * kMapTexels;
        for (uint32_t i = begin; i < begin + kRowsPerTask * kMapSize; ++i)
            layer[i] = static_cast<uint8_t>((span * states[i]) >> 16);
    });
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
