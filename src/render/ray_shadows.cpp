#include "render/ray_shadows.h"

#include <algorithm>
#include <bit>
#include <cmath>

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

void rayShadowSpan(const RasterTarget& target, const LightState& lights, const Occluders& occluders, uint32_t face,
                   int32_t y, const RayShadowSpanEnd& e1, const RayShadowSpanEnd& e2, const FloatClip& clip,
                   uint32_t* hints) {
    FloatSpan<kRayShadowAttributes> span;
    if (!setupFloatSpan<SlopeBy::Reciprocal>(y, e1, e2, clip, span)) return;
    const size_t row = size_t(y) * size_t(target.width);
    uint32_t* frame = target.frame + row;
    const uint32_t* depth = target.depth + row;
    forEachSpanPixel(span, [&](int32_t x, const float* a) {
        const float z = a[0], front = std::bit_cast<float>(depth[x]);
        // Only the front-most surface: within 1.0 of the pre-pass depth.
        if (!(front <= z + 1.0f && front > z - 1.0f)) return;
        frame[x] = rayShadowColour(lights, occluders, x, y, z, a + 1, face, hints);
    });
}

}  // namespace

bool shadowed(const Occluders& occluders, const Float4& origin, const Float4& dir, float length, uint32_t face,
              uint32_t* hint, const FaceBvhOrigin* from) {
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
                         ? anyHit(*occluders.bvh, q, &found, from)
                         : (found = firstHitPlain(occluders.screen, occluders.vertexCount, occluders.faces,
                                                  occluders.faceCount, q)) != kNoFace;
    if (hit && hint != nullptr) *hint = found;
    return hit;
}

uint32_t rayShadowColour(const LightState& lights, const Occluders& occluders, int32_t x, int32_t y, float z,
                         const float n[3], uint32_t face, uint32_t* hints) {
    const UnitNormal N = normalizeNormal(n[0], n[1], n[2]);
    const float px = float(x), py = float(y);
    float light[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 3; ++i) {
        const Float4& at = lights.positions[i];
        const float dx = px - at.x, dy = py - at.y, dz = z - at.z;
        const float dist = std::sqrt((dx * dx + dy * dy) + dz * dz);
        const float r = approxRcp(dist);
        const Float4 dir{dx * r, dy * r, dz * r, 0.0f};
        // Turned away from the light: no light at all, shadowed or not, so no segment to test.
        const float d = ((-dir.x) * N.x + (-dir.y) * N.y) + (-dir.z) * N.z;
        if (!(d > 0.0f)) continue;
        // Shortened by 1.0 so that the faces around the pixel itself do not count.
        const FaceBvhOrigin* from = occluders.lightOrigins != nullptr ? occluders.lightOrigins + i : nullptr;
        if (shadowed(occluders, {at.x, at.y, at.z, 0.0f}, dir, dist - 1.0f, face, hints ? hints + i : nullptr, from))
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

// The faces that forEach(faceLimit, draw) hands to draw, in that order, drawn inside the window.
template <class ForEachFace>
void drawRayShadowFaces(const ShadingInputs& in, const ClipWindow& window, const RasterTarget& target,
                        ForEachFace&& forEach) {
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
    const Float3* screen = mesh.viewVertices.data();
    const Float3* normals = mesh.viewVertexNormals.data();
    uint32_t hints[3] = {kNoFace, kNoFace, kNoFace};  // each light's last occluder in this window
    forEach(faceLimit, [&](size_t f) {
        // Only the sign bit: +0 faces away and is skipped, -0 is drawn. Culled faces still occlude.
        if (in.culling && !std::signbit(mesh.viewFaceNormals[f].z)) return;
        const Face& face = mesh.faces[f];
        if (face.a >= vertexLimit || face.b >= vertexLimit || face.c >= vertexLimit) return;
        RayShadowCorner c[3];
        const uint32_t v[3] = {face.a, face.b, face.c};
        for (int k = 0; k < 3; ++k) {
            const Float3 &p = screen[v[k]], &n = normals[v[k]];
            c[k] = {packScreenCorner(p), {p.z, n.x, n.y, n.z}};
        }
        walkFloatAttributeTriangle<SlopeBy::Reciprocal>(
            c[0], c[1], c[2], clip, [&](int32_t y, const RayShadowSpanEnd& e1, const RayShadowSpanEnd& e2) {
                rayShadowSpan(target, *in.lights, occluders, uint32_t(f), y, e1, e2, clip, hints);
            });
    });
}

}  // namespace

void drawRayShadowBand(const ShadingInputs& in, const ClipWindow& window, const RasterTarget& target) {
    drawRayShadowFaces(in, window, target, [](size_t faceLimit, auto&& draw) {
        for (size_t f = 0; f < faceLimit; ++f) draw(f);
    });
}

void drawRayShadowFaceList(const ShadingInputs& in, const ClipWindow& window, const RasterTarget& target,
                           const uint32_t* begin, const uint32_t* end) {
    drawRayShadowFaces(in, window, target, [&](size_t faceLimit, auto&& draw) {
        for (const uint32_t* p = begin; p != end; ++p)
            if (*p < faceLimit) draw(*p);
    });
}

}  // namespace vx
