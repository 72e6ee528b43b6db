#include "render/spot_shadow.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "base/approx.h"
#include "raster/texture.h"

namespace vx {

namespace {

int16_t saturate16(int64_t v) { return int16_t(std::clamp<int64_t>(v, -32768, 32767)); }

// Pixels not yet in shadow lose 175 in blue, green and red (stopping at 0) and their top byte.
void shadowRow(uint32_t* frame, uint8_t* mask, int32_t x1, int32_t x2) {
    for (int32_t x = x1; x < x2; ++x) {
        if (mask[x] != 0) continue;
        const uint32_t p = frame[x];
        uint32_t out = 0;
        for (int s = 0; s < 24; s += 8) {
            const uint32_t byte = (p >> s) & 0xFF;
            out |= (byte > 0xAF ? byte - 0xAF : 0u) << s;
        }
        frame[x] = out;
        mask[x] = 1;
    }
}

struct ShadowCorners {
    std::vector<uint32_t> packed;
    std::vector<uint8_t> valid;
};

// Row blocks per thread of the background and shadow: enough tasks to share uneven rows well.
constexpr unsigned kShadowTasksPerThread = 2;

}  // namespace

AffineMatrix shadowMatrix(const Float4& plane, const Float3& L) {
    const float p[4] = {plane.x, plane.y, plane.z, plane.w};
    const float l[4] = {L.x, L.y, L.z, 1.0f};
    const float dot = plane.x * L.x + plane.y * L.y + plane.z * L.z + plane.w;
    AffineMatrix m;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) m.m[4 * i + j] = p[i] * l[j] + (i == j ? dot : 0.0f);
    return m;
}

bool shadowCorner(const Float4& plane, const Float4& light, const Float3& v, int32_t centreX, int32_t centreY,
                  uint32_t& packed) {
    Float3 L{v.x - light.x, v.y - light.y, v.z - light.z};
    normalize3(L);
    // A vertex exactly at the light has no direction: 0 times an infinite reciprocal.
    if (!std::isfinite(L.x) || !std::isfinite(L.y) || !std::isfinite(L.z)) return false;
    const AffineMatrix m = shadowMatrix(plane, L);
    Float3 s;
    transformPointsAffine(m, &v, &s, 1);
    if (std::isnan(s.x) || std::isnan(s.y)) return false;
    // Far beyond 16 bits a corner saturates all the same; the clamp keeps the conversion defined.
    auto rounded = [](float c) { return int64_t(std::nearbyint(std::clamp(double(c), -1e12, 1e12))); };
    const int64_t x = rounded(s.x) + centreX;
    const int64_t y = rounded(s.y) + centreY;
    packed = packCorner(saturate16(x), saturate16(y));
    return true;
}

void drawShadowTriangle(uint32_t* frame, uint8_t* shadowMask, int32_t width, int32_t height, uint32_t a, uint32_t b,
                        uint32_t c, int32_t rowStart, int32_t rowEnd) {
    struct Corner {
        uint32_t position;
    } A{a}, B{b}, C{c};
    sortCornersByRow(A, B, C);
    const int64_t xA = cornerX(A.position), xB = cornerX(B.position), xC = cornerX(C.position);
    const int32_t yA = cornerY(A.position), yB = cornerY(B.position), yC = cornerY(C.position);
    if (xA < 0 && xB < 0 && xC < 0) return;
    if (yA < 0 && yB < 0 && yC < 0) return;
    auto increment = [](int64_t dx, int32_t dy) { return dy == 0 ? int64_t(0) : (dx * 65536) / dy; };
    const int64_t incAC = increment(xC - xA, yC - yA), incAB = increment(xB - xA, yB - yA),
                  incBC = increment(xC - xB, yC - yB);
    // Row 0 never receives shadow; rows outside the image and the band are not walked at all.
    const int32_t first = std::max({yA, rowStart, int32_t(1)});
    const int32_t last = std::min({yC, rowEnd, height});
    for (int32_t y = first; y < last; ++y) {
        const int64_t e1 = xA * 65536 + incAC * (y - yA);
        const int64_t e2 = y < yB ? xA * 65536 + incAB * (y - yA) : xB * 65536 + incBC * (y - yB);
        int64_t x1 = e1 >> 16, x2 = e2 >> 16;
        if (x1 == x2) continue;
        if (x1 > x2) std::swap(x1, x2);
        if (x1 >= width || x2 <= 0) continue;
        const size_t row = size_t(y) * size_t(width);
        shadowRow(frame + row, shadowMask + row, int32_t(std::max<int64_t>(x1, 0)), int32_t(std::min<int64_t>(x2, width)));
    }
}

void drawShadowPass(const ShadowPassInputs& in, WorkBuffers& buffers, WorkerPool* pool) {
    if (in.mesh == nullptr || in.lights == nullptr || in.width <= 0 || in.height <= 0) return;
    const size_t pixels = size_t(in.width) * size_t(in.height);
    if (buffers.frame.capacity() < pixels || buffers.depth.capacity() < pixels || buffers.shadowMask.capacity() < pixels)
        return;
    const Mesh& mesh = *in.mesh;
    const uint32_t vertexCount = uint32_t(std::min<size_t>(mesh.vertexCount, mesh.viewVertices.capacity()));
    const uint32_t faceCount = uint32_t(std::min<size_t>(mesh.faceCount, mesh.faces.capacity()));
    const uint32_t nextVertices = in.nextModel != nullptr ? std::min(mesh.nextModelVertexCount, vertexCount) : 0;
    const uint32_t own = vertexCount - nextVertices;
    Float3 nextOffset{0, 0, 0};
    if (nextVertices > 0)
        nextOffset = {float(2 * (int32_t(in.nextModel->offsetX) - 200)), float(2 * (int32_t(in.nextModel->offsetY) - 200)),
                      float(2 * (int32_t(in.nextModel->depth) - 200))};

    // Every vertex's shadow corner once; a face's corners are its vertices'.
    ShadowCorners corners{std::vector<uint32_t>(vertexCount), std::vector<uint8_t>(vertexCount)};
    const Float4 plane = in.lights->shadowPlane, light = in.lights->positions[0];
    const Float3* view = mesh.viewVertices.data();
    constexpr uint32_t kChunk = 16384;
    const unsigned vertexTasks = (vertexCount + kChunk - 1) / kChunk;
    auto project = [&](unsigned t) {
        const uint32_t end = std::min(vertexCount, (t + 1) * kChunk);
        for (uint32_t i = t * kChunk; i < end; ++i) {
            Float3 v = view[i];
            if (i >= own) v = {v.x + nextOffset.x, v.y + nextOffset.y, v.z + nextOffset.z};
            corners.valid[i] = shadowCorner(plane, light, v, in.centreX, in.centreY, corners.packed[i]) ? 1 : 0;
        }
    };
    const unsigned threads = pool != nullptr ? pool->threadCount() : 1;
    if (pool != nullptr && vertexTasks > 1)
        pool->run(vertexTasks, project);
    else
        for (unsigned t = 0; t < vertexTasks; ++t) project(t);

    const RasterTarget target{buffers.frame.data(), buffers.depth.data(), in.width, in.height};
    const int16_t w = int16_t(std::min(in.width, 32767)), h = int16_t(std::min(in.height, 32767));
    const Face* faces = mesh.faces.data();
    const unsigned tasks = std::max(1u, std::min(unsigned(in.height), threads * kShadowTasksPerThread));
    auto rows = [&](unsigned k) {
        const int32_t rowStart = int32_t(int64_t(in.height) * k / tasks);
        const int32_t rowEnd = int32_t(int64_t(in.height) * (k + 1) / tasks);
        if (in.texture != nullptr) {
            // u runs down the screen and v across it: the texture is shown transposed.
            drawTextureTriangle(target, {packCorner(1, 1), 1, 1, kBackgroundDepth},
                                {packCorner(w, 1), 1, 511, kBackgroundDepth},
                                {packCorner(1, h), 511, 1, kBackgroundDepth}, rowStart, rowEnd, in.texture);
            drawTextureTriangle(target, {packCorner(w, 1), 1, 511, kBackgroundDepth},
                                {packCorner(w, h), 511, 511, kBackgroundDepth},
                                {packCorner(1, h), 511, 1, kBackgroundDepth}, rowStart, rowEnd, in.texture);
        }
        uint8_t* mask = buffers.shadowMask.data();
        std::fill(mask + size_t(rowStart) * size_t(in.width), mask + size_t(rowEnd) * size_t(in.width), uint8_t(0));
        for (uint32_t f = 0; f < faceCount; ++f) {
            const Face& face = faces[f];
            if (face.a >= vertexCount || face.b >= vertexCount || face.c >= vertexCount) continue;
            if (!corners.valid[face.a] || !corners.valid[face.b] || !corners.valid[face.c]) continue;
            drawShadowTriangle(target.frame, mask, in.width, in.height, corners.packed[face.a],
                               corners.packed[face.b], corners.packed[face.c], rowStart, rowEnd);
        }
    };
    if (pool != nullptr && tasks > 1)
        pool->run(tasks, rows);
    else
        for (unsigned k = 0; k < tasks; ++k) rows(k);
}

SpotColour spotLightColour(const LightState& lights, const Float3& p, const Float3& n) {
    const Float4& pos = lights.positions[0];
    Float3 L{pos.x - p.x, pos.y - p.y, pos.z - p.z};
    normalize3(L);
    const float dot = dot3(n, L);
    // Facing away, or no direction at all (p at the light, NaN): no light term.
    const float d = dot > 0.0f ? dot : 0.0f;
    float s = d;
    for (int i = 0; i < 5; ++i) s = s * s;
    const Light& light = lights.lights[0];
    uint16_t c[3];
    for (int k = 0; k < 3; ++k) {
        const float v = s * float(light.specular[k]) + float(light.diffuse[k]) + d * float(light.ambient[k]);
        c[k] = uint16_t(std::nearbyint(std::min(255.0f, v)));
    }
    // Word 0 lands in green and word 1 in red.
    return {c[2], c[0], c[1]};
}

void normalizeShadowPlane(LightState& lights) {
    Float4& p = lights.shadowPlane;
    const float r = approxRsqrt(p.x * p.x + p.y * p.y + p.z * p.z + p.w * p.w);
    p = {p.x * r, p.y * r, p.z * r, p.w * r};
}

void randomizeShadow(LightState& lights, RandomState& rng) {
    lights.positions[0].x = float(randomRange(rng, -1000, 1000));
    lights.positions[0].y = float(randomRange(rng, -1000, 1000));
    lights.shadowPlane.x = float(randomRange(rng, 0, 255)) / 255.0f;
    lights.shadowPlane.y = float(randomRange(rng, 0, 255)) / 255.0f;
    normalizeShadowPlane(lights);
}

}  // namespace vx
