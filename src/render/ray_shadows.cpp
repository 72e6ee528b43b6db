#include "render/ray_shadows.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>
#include <vector>

#include "base/approx.h"
#include "meshops/segment_triangle.h"
#include "shading/phong.h"

namespace vx {

namespace {

// Depth and the normal's x, y, z; the normal's fourth component is 0 and stays 0.
constexpr int kRayShadowAttributes = 4;
using RayShadowCorner = FloatAttributeCorner<kRayShadowAttributes>;
using RayShadowSpanEnd = FloatAttributeSpanEnd<kRayShadowAttributes>;

inline float lane(const Float4& v, int k) { return k == 0 ? v.x : k == 1 ? v.y : k == 2 ? v.z : v.w; }

// A channel of 0..255 (NaN counts as 0) rounded to nearest, ties to even.
inline uint32_t channelByte(float v) {
    if (!(v > 0.0f)) return 0;
    return uint32_t(roundHalfEven(std::min(v, 255.0f)));
}

// The span's front-most pixels, within 1.0 of the pre-pass depth: pixel(x, z, normal).
template <class Pixel>
void frontPixels(const RasterTarget& target, int32_t y, const RayShadowSpanEnd& e1, const RayShadowSpanEnd& e2,
                 const FloatClip& clip, Pixel&& pixel) {
    FloatSpan<kRayShadowAttributes> span;
    if (!setupFloatSpan<SlopeBy::Reciprocal>(y, e1, e2, clip, span)) return;
    const uint32_t* depth = target.depth + size_t(y) * size_t(target.width);
    forEachSpanPixel(span, [&](int32_t x, const float* a) {
        const float z = a[0], front = std::bit_cast<float>(depth[x]);
        if (!(front <= z + 1.0f && front > z - 1.0f)) return;
        pixel(x, z, a + 1);
    });
}

// The segment from light `at` to the pixel (x, y) at depth z: its unit direction and the
// distance, from which the segment is shortened by 1.0 so that the faces around the pixel itself
// do not count.
struct ShadowSegment {
    Float4 dir;
    float dist;
};
inline ShadowSegment shadowSegment(const Float4& at, float px, float py, float z) {
    const float dx = px - at.x, dy = py - at.y, dz = z - at.z;
    const float dist = std::sqrt((dx * dx + dy * dy) + dz * dz);
    const float r = approxRcp(dist);
    return {{dx * r, dy * r, dz * r, 0.0f}, dist};
}
inline float facing(const ShadowSegment& s, const UnitNormal& N) {
    return ((-s.dir.x) * N.x + (-s.dir.y) * N.y) + (-s.dir.z) * N.z;
}

}  // namespace

bool shadowed(const Occluders& occluders, const Float4& origin, const Float4& dir, float length, uint32_t face,
              uint32_t* hint, const FaceBvhOrigin* from, FaceBvhNearby* nearby) {
    // Neighbouring pixels are mostly shadowed by the same face: one test of it often settles it.
    if (hint != nullptr && *hint != face && *hint < occluders.faceCount) {
        const Face& f = occluders.faces[*hint];
        const uint32_t n = occluders.vertexCount;
        if (f.a < n && f.b < n && f.c < n &&
            intersectSegmentTriangle(dir, origin, toFloat4(occluders.screen[f.a]), toFloat4(occluders.screen[f.b]),
                                     toFloat4(occluders.screen[f.c]), length)
                .hit)
            return true;
    }
    SegmentQuery q;
    q.origin = origin;
    q.direction = dir;
    q.length = length;
    q.skipFace = face;
    uint32_t found = kNoFace;
    const bool hit = occluders.bvh != nullptr
                         ? anyHit(*occluders.bvh, q, &found, from, nearby)
                         : (found = firstHitPlain(occluders.screen, occluders.vertexCount, occluders.faces,
                                                  occluders.faceCount, q)) != kNoFace;
    if (hit && hint != nullptr) *hint = found;
    return hit;
}

uint32_t rayShadowColour(const LightState& lights, const Occluders& occluders, int32_t x, int32_t y, float z,
                         const float n[3], uint32_t face, uint32_t* hints, FaceBvhNearby* nearby) {
    const UnitNormal N = normalizeNormal(n[0], n[1], n[2]);
    const float px = float(x), py = float(y);
    float light[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 3; ++i) {
        const Float4& at = lights.positions[i];
        const ShadowSegment s = shadowSegment(at, px, py, z);
        // Turned away from the light: no light at all, shadowed or not, so no segment to test.
        const float d = facing(s, N);
        if (!(d > 0.0f)) continue;
        const FaceBvhOrigin* from = occluders.lightOrigins != nullptr ? occluders.lightOrigins + i : nullptr;
        if (shadowed(occluders, {at.x, at.y, at.z, 0.0f}, s.dir, s.dist - 1.0f, face, hints ? hints + i : nullptr,
                     from, nearby ? nearby + i : nullptr))
            continue;
        const float d2 = d * d, d4 = d2 * d2;
        const PreparedLight& pl = lights.prepared[i];
        for (int k = 0; k < 3; ++k) {
            const float c = std::min(d * lane(pl.diffuse, k) + d4 * lane(pl.specular, k), 255.0f);
            if (c > light[k]) light[k] = c;
        }
    }
    return channelByte(light[0]) | (channelByte(light[1]) << 8) | (channelByte(light[2]) << 16);
}

namespace {

// A front-most pixel waiting for its colour: the last face drawn there, its depth and normal.
struct ShadowPixel {
    uint32_t face;
    float z, n[3];
};

// The pixels are coloured a tile at a time, so that each light's segments to a tile share one
// nearby record.
constexpr int32_t kShadowTile = 8;

// Each light's nearby record for the segments to the tile's pixels (x0 .. x1, y0 .. y1 of the
// window's pixels, `width` a row): around the mean of their ends, as far as the farthest.
void prepareTile(const LightState& lights, const Occluders& occluders, const ShadowPixel* pixels, int32_t width,
                 const FloatClip& clip, int32_t x0, int32_t x1, int32_t y0, int32_t y1, FaceBvhNearby* nearby) {
    for (int i = 0; i < 3; ++i) {
        const Float4& at = lights.positions[i];
        double ends[kShadowTile * kShadowTile][3], sum[3] = {0.0, 0.0, 0.0};
        float dirs[kShadowTile * kShadowTile][3];
        int count = 0;
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x) {
                const ShadowPixel& p = pixels[size_t(y - clip.yMin) * size_t(width) + size_t(x - clip.xMin)];
                if (p.face == kNoFace) continue;
                const ShadowSegment s = shadowSegment(at, float(x), float(y), p.z);
                if (!(facing(s, normalizeNormal(p.n[0], p.n[1], p.n[2])) > 0.0f)) continue;
                const double L = double(s.dist - 1.0f), d[3] = {s.dir.x, s.dir.y, s.dir.z}, o[3] = {at.x, at.y, at.z};
                for (int k = 0; k < 3; ++k) {
                    ends[count][k] = o[k] + L * d[k];
                    sum[k] += ends[count][k];
                    dirs[count][k] = float(d[k]);
                }
                ++count;
            }
        nearby[i].bvh = nullptr;
        if (count == 0) continue;
        const Float4 centre{float(sum[0] / count), float(sum[1] / count), float(sum[2] / count), 0.0f};
        const Float4 towards = nearbyDirection(occluders.lightOrigins[i].origin, centre);
        double far = 0.0, turn = 0.0;
        for (int k = 0; k < count; ++k) {
            const double gx = ends[k][0] - centre.x, gy = ends[k][1] - centre.y, gz = ends[k][2] - centre.z;
            const double tx = dirs[k][0] - towards.x, ty = dirs[k][1] - towards.y, tz = dirs[k][2] - towards.z;
            far = std::max(far, gx * gx + gy * gy + gz * gz);
            turn = std::max(turn, tx * tx + ty * ty + tz * tz);
        }
        // Rounded up: a segment the record does not cover is searched as ever.
        const float radius = std::nextafter(float(std::sqrt(far) * (1.0 + 1e-6)), INFINITY);
        const float most = std::nextafter(float(std::sqrt(turn) * (1.0 + 1e-6) + 1e-7), INFINITY);
        prepareNearby(*occluders.bvh, occluders.lightOrigins[i], centre, radius, nearby[i], most);
    }
}

// The faces that forEach(faceLimit, draw) hands to draw, in that order, drawn inside the window.
// With the lights' bounds over a hierarchy, each pixel keeps the last face drawn there and the
// pixels are coloured tile by tile afterwards: the same image, as a pixel's colour depends on that
// face alone.
template <class ForEachFace>
void drawRayShadowFaces(const ShadingInputs& in, const ClipWindow& window, const RasterTarget& target,
                        const VertexCache* corners, ForEachFace&& forEach) {
    if (in.lights == nullptr) return;
    const Mesh& mesh = *in.mesh;
    const size_t vertexLimit =
        std::min({size_t(mesh.vertexCount), mesh.viewVertices.capacity(), mesh.viewVertexNormals.capacity()});
    size_t faceLimit = std::min<size_t>(mesh.faceCount, mesh.faces.capacity());
    if (in.culling) faceLimit = std::min(faceLimit, mesh.viewFaceNormals.capacity());
    Occluders occluders;
    occluders.bvh = in.occluders;
    occluders.lightOrigins = in.lightOrigins;
    occluders.screen = mesh.viewVertices.data();
    occluders.vertexCount = uint32_t(std::min<size_t>(mesh.vertexCount, mesh.viewVertices.capacity()));
    occluders.faces = mesh.faces.data();
    occluders.faceCount = uint32_t(std::min<size_t>(mesh.faceCount, mesh.faces.capacity()));
    const FloatClip clip =
        clipToImage({window.rowStart, window.rowEnd, window.colStart, window.colEnd}, target.width, target.height);
    if (clip.yMax <= clip.yMin || clip.xMax <= clip.xMin) return;
    const Float3* screen = mesh.viewVertices.data();
    const Float3* normals = mesh.viewVertexNormals.data();
    // The cache's positions are packScreenCorner's of the same vertices, where it holds them all.
    const CachedVertex* cached =
        corners != nullptr && corners->count >= vertexLimit ? corners->vertices.data() : nullptr;
    // Every face's front-most pixels, handed to pixel(face, x, y, z, normal).
    auto drawFaces = [&](auto&& pixel) {
        forEach(faceLimit, [&](size_t f) {
            // Only the sign bit: +0 faces away and is skipped, -0 is drawn. Culled faces still occlude.
            if (in.culling && !std::signbit(mesh.viewFaceNormals[f].z)) return;
            const Face& face = mesh.faces[f];
            if (face.a >= vertexLimit || face.b >= vertexLimit || face.c >= vertexLimit) return;
            const uint32_t v[3] = {face.a, face.b, face.c};
            // Wholly beside the window's columns (with room for the corners' rounding): no pixel
            // here. The other column half's window draws it.
            const float left = float(clip.xMin) - 2.0f, right = float(clip.xMax) + 2.0f;
            const float x0 = screen[v[0]].x, x1 = screen[v[1]].x, x2 = screen[v[2]].x;
            if ((x0 < left && x1 < left && x2 < left) || (x0 > right && x1 > right && x2 > right)) return;
            uint32_t position[3];
            for (int k = 0; k < 3; ++k)
                position[k] = cached != nullptr ? cached[v[k]].position : packScreenCorner(screen[v[k]]);
            // Most faces of a dense mesh draw no pixel here: their normals are never read.
            if (!triangleHasPixels(position[0], position[1], position[2], clip)) return;
            RayShadowCorner c[3];
            for (int k = 0; k < 3; ++k) {
                const Float3& n = normals[v[k]];
                c[k] = {position[k], {screen[v[k]].z, n.x, n.y, n.z}};
            }
            walkFloatAttributeTriangle<SlopeBy::Reciprocal>(
                c[0], c[1], c[2], clip, [&](int32_t y, const RayShadowSpanEnd& e1, const RayShadowSpanEnd& e2) {
                    frontPixels(target, y, e1, e2, clip,
                                [&](int32_t x, float z, const float* n) { pixel(uint32_t(f), x, y, z, n); });
                });
        });
    };
    uint32_t hints[3] = {kNoFace, kNoFace, kNoFace};  // each light's last occluder in this window
    const int32_t width = clip.xMax - clip.xMin, height = clip.yMax - clip.yMin;
    thread_local std::vector<ShadowPixel> pixels;
    bool kept = occluders.bvh != nullptr && occluders.lightOrigins != nullptr;
    if (kept) {
        try {
            pixels.assign(size_t(width) * size_t(height), ShadowPixel{kNoFace, 0.0f, {0.0f, 0.0f, 0.0f}});
        } catch (const std::bad_alloc&) {
            kept = false;
        }
    }
    if (!kept) {
        drawFaces([&](uint32_t f, int32_t x, int32_t y, float z, const float* n) {
            target.frame[size_t(y) * size_t(target.width) + size_t(x)] =
                rayShadowColour(*in.lights, occluders, x, y, z, n, f, hints);
        });
        return;
    }
    drawFaces([&](uint32_t f, int32_t x, int32_t y, float z, const float* n) {
        pixels[size_t(y - clip.yMin) * size_t(width) + size_t(x - clip.xMin)] = {f, z, {n[0], n[1], n[2]}};
    });
    FaceBvhNearby nearby[3];
    for (int32_t y0 = clip.yMin; y0 < clip.yMax; y0 += kShadowTile)
        for (int32_t x0 = clip.xMin; x0 < clip.xMax; x0 += kShadowTile) {
            const int32_t x1 = std::min(x0 + kShadowTile, clip.xMax), y1 = std::min(y0 + kShadowTile, clip.yMax);
            prepareTile(*in.lights, occluders, pixels.data(), width, clip, x0, x1, y0, y1, nearby);
            for (int32_t y = y0; y < y1; ++y)
                for (int32_t x = x0; x < x1; ++x) {
                    const ShadowPixel& p = pixels[size_t(y - clip.yMin) * size_t(width) + size_t(x - clip.xMin)];
                    if (p.face == kNoFace) continue;
                    target.frame[size_t(y) * size_t(target.width) + size_t(x)] =
                        rayShadowColour(*in.lights, occluders, x, y, p.z, p.n, p.face, hints, nearby);
                }
        }
}

}  // namespace

void drawRayShadowBand(const ShadingInputs& in, const ClipWindow& window, const RasterTarget& target) {
    drawRayShadowFaces(in, window, target, nullptr, [](size_t faceLimit, auto&& draw) {
        for (size_t f = 0; f < faceLimit; ++f) draw(f);
    });
}

void drawRayShadowFaceList(const ShadingInputs& in, const ClipWindow& window, const RasterTarget& target,
                           const uint32_t* begin, const uint32_t* end, const VertexCache* corners) {
    drawRayShadowFaces(in, window, target, corners, [&](size_t faceLimit, auto&& draw) {
        for (const uint32_t* p = begin; p != end; ++p)
            if (*p < faceLimit) draw(*p);
    });
}

}  // namespace vx
