#include "render/float_attribute_faces.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "base/block.h"
#include "shading/fragment_batch.h"
#include "shading/glass.h"
#include "render/strip_pass.h"
#include "shading/phong.h"

namespace vx {

namespace {

// What both loops read, after the same checks.
struct FaceSource {
    const Face* faces = nullptr;
    const Float3* faceNormals = nullptr;  // with culling
    const Float3* screen = nullptr;
    const Float3* normals = nullptr;
    const TexCoord* tex = nullptr;
    size_t faceLimit = 0, vertexLimit = 0;
    bool culling = false, textured = false;
    const PreparedLight* lights = nullptr;
    const uint32_t* texture = nullptr;
};

// False when the band draws nothing: no lights, or no texture for a textured mode.
bool faceSource(const ShadingInputs& in, FaceSource& s) {
    if (in.lights == nullptr || !isFloatAttributeMode(in.drawMode)) return false;
    s.textured = floatAttributeModeUsesTexture(in.drawMode);
    if (s.textured && in.maps.texture == nullptr) return false;
    const Mesh& mesh = *in.mesh;
    s.vertexLimit = std::min({size_t(mesh.vertexCount), mesh.viewVertices.capacity(), mesh.viewVertexNormals.capacity()});
    if (s.textured) s.vertexLimit = std::min(s.vertexLimit, mesh.texCoords.capacity());
    s.faceLimit = std::min<size_t>(mesh.faceCount, mesh.faces.capacity());
    s.culling = in.culling;
    if (s.culling) s.faceLimit = std::min(s.faceLimit, mesh.viewFaceNormals.capacity());
    s.faces = mesh.faces.data();
    s.faceNormals = mesh.viewFaceNormals.data();
    s.screen = mesh.viewVertices.data();
    s.normals = mesh.viewVertexNormals.data();
    s.tex = mesh.texCoords.data();
    s.lights = in.lights->prepared;
    s.texture = in.maps.texture;
    return true;
}

// The face's vertex numbers, or false when it is culled or reaches past the vertices.
bool faceVertices(const FaceSource& s, size_t f, uint32_t v[3]) {
    // Only the sign bit: +0 faces away and is skipped, -0 is drawn.
    if (s.culling && !std::signbit(s.faceNormals[f].z)) return false;
    const Face& face = s.faces[f];
    if (face.a >= s.vertexLimit || face.b >= s.vertexLimit || face.c >= s.vertexLimit) return false;
    v[0] = face.a;
    v[1] = face.b;
    v[2] = face.c;
    return true;
}

PhongCorner cornerOf(const FaceSource& s, uint32_t v, uint32_t position, float depth) {
    const Float3& n = s.normals[v];
    return phongCorner(position, depth, n.x, n.y, n.z);
}
PhongCorner cornerOf(const FaceSource& s, uint32_t v, uint32_t position) {
    return cornerOf(s, v, position, s.screen[v].z);
}

PhongTexturedCorner texturedCornerOf(const FaceSource& s, uint32_t v, uint32_t position, float depth) {
    const Float3& n = s.normals[v];
    const TexCoord t = s.tex[v];
    return phongTexturedCorner(position, depth, n.x, n.y, n.z, uint16_t(t.u), uint16_t(t.v));
}
PhongTexturedCorner texturedCornerOf(const FaceSource& s, uint32_t v, uint32_t position) {
    return texturedCornerOf(s, v, position, s.screen[v].z);
}

// A packed corner rounds each coordinate to within 0.5 of its float (saturation only pulls it nearer
// the window), so when all three floats lie 0.5 or more beyond one side of the window, so do the
// rounded rows (columns) of every pixel the triangle could draw. A NaN never passes these tests.
bool surelyOutside(const Float3& a, const Float3& b, const Float3& c, const FloatClip& w) {
    const float top = float(w.yMin) - 0.5f, bottom = float(w.yMax) + 0.5f;
    const float left = float(w.xMin) - 0.5f, right = float(w.xMax) + 0.5f;
    return (a.y <= top && b.y <= top && c.y <= top) || (a.y >= bottom && b.y >= bottom && c.y >= bottom) ||
           (a.x <= left && b.x <= left && c.x <= left) || (a.x >= right && b.x >= right && c.x >= right);
}

PerPixelMode perPixelMode(int32_t drawMode) {
    switch (drawMode) {
        case 15: return PerPixelMode::Phong;
        case 16: return PerPixelMode::PhongTextured;
        case 17: return PerPixelMode::Glass;
        default: return PerPixelMode::GlassTextured;
    }
}

// Bit h set where the face can draw in column half h (0 left, 1 right, the quadrants' columns): the
// walk's own rejection, and none at all for a face whose corners share one row (it has no rows) or
// one column (every span is empty). Rows are left to the strips the faces are binned to.
uint8_t halvesOf(const FaceSource& s, const CachedVertex* cached, size_t f, const FloatClip halves[2],
                 const FloatClip& image) {
    uint32_t v[3];
    if (!faceVertices(s, f, v)) return 0;
    const uint32_t pa = cached[v[0]].position, pb = cached[v[1]].position, pc = cached[v[2]].position;
    const int32_t ya = cornerY(pa), yb = cornerY(pb), yc = cornerY(pc);
    const int32_t xa = cornerX(pa), xb = cornerX(pb), xc = cornerX(pc);
    if ((ya == yb && yb == yc) || (xa == xb && xb == xc)) return 0;
    const int32_t left = std::min({xa, xb, xc}), right = std::max({xa, xb, xc});
    uint8_t mask = 0;
    for (unsigned h = 0; h < 2; ++h)
        if (!(right <= halves[h].xMin || left >= halves[h].xMax)) mask |= uint8_t(1u << h);
    // Many faces of a dense mesh draw no pixel at all; they never reach the tiles.
    return mask != 0 && triangleHasPixels(pa, pb, pc, image) ? mask : 0;
}

// Faces faceAt(0) .. faceAt(count - 1), in face order, each into the batch of every column half it
// can draw in, clipped to the clip of that half.
template <class FaceAt, class CornerOf>
void drawFaces(const FaceSource& s, const CachedVertex* cached, const uint8_t* halves, size_t count, FaceAt&& faceAt,
               const FloatClip clips[2], FragmentBatch batches[2], CornerOf&& cornerOf) {
    for (size_t i = 0; i < count; ++i) {
        if (i + kFaceLookAhead < count) __builtin_prefetch(s.faces + faceAt(i + kFaceLookAhead));
        if (i + kCornerLookAhead < count) {
            const Face& ahead = s.faces[faceAt(i + kCornerLookAhead)];
            for (uint32_t v : {ahead.a, ahead.b, ahead.c}) {
                __builtin_prefetch(cached + v);
                __builtin_prefetch(s.normals + v);
            }
        }
        const uint32_t f = faceAt(i);
        const uint8_t in = halves[f];
        if (in == 0) continue;
        const Face& face = s.faces[f];
        const auto a = cornerOf(face.a), b = cornerOf(face.b), c = cornerOf(face.c);
        if (in & 1u) drawBatchedTriangle(batches[0], a, b, c, clips[0]);
        if (in & 2u) drawBatchedTriangle(batches[1], a, b, c, clips[1]);
    }
}

}  // namespace

bool renderFloatAttributeTiles(const ShadingInputs& in, ShadingScratch& scratch, bool everyFaceBinned) {
    if (in.mesh == nullptr || in.buffers == nullptr || in.width <= 0 || in.height <= 0) return true;
    const size_t pixels = size_t(in.width) * size_t(in.height);
    WorkBuffers& buffers = *in.buffers;
    if (buffers.frame.capacity() < pixels || buffers.depth.capacity() < pixels) return true;
    FaceSource s;
    if (!faceSource(in, s)) return true;  // nothing to draw
    // The cache holds at least the vertices this mode may read (its limit is the stricter).
    if (scratch.cache.count < s.vertexLimit) return false;
    // Each face's column halves; the faces beyond the mode's own face limit are kept out of the strips.
    const size_t binnedFaces = std::min<size_t>(in.mesh->faceCount, in.mesh->faces.capacity());
    if (scratch.faceFlags.capacity() < binnedFaces || !scratch.faceFlags) {
        Block<uint8_t> grown = Block<uint8_t>::allocate(binnedFaces + binnedFaces / 8 + 64);
        if (!grown) return false;
        scratch.faceFlags = std::move(grown);
    }
    const int32_t w2 = in.width / 2;
    const FloatClip halves[2] = {{0, in.height, 0, w2}, {0, in.height, w2, in.width}};
    const FloatClip image{0, in.height, 0, in.width};
    const CachedVertex* cached = scratch.cache.vertices.data();
    uint8_t* flags = scratch.faceFlags.data();
    std::fill(flags + s.faceLimit, flags + binnedFaces, uint8_t(0));
    const unsigned threads = in.pool != nullptr ? in.pool->threadCount() : 1;
    const uint32_t chunk = chunkSizeFor(uint32_t(s.faceLimit), threads, kFaceBinChunkMin, kFaceBinChunk);
    const uint32_t chunks = uint32_t((s.faceLimit + chunk - 1) / chunk);
    auto sort = [&](unsigned k) {
        const size_t begin = size_t(k) * chunk, end = std::min(s.faceLimit, begin + chunk);
        for (size_t f = begin; f < end; ++f) flags[f] = halvesOf(s, cached, f, halves, image);
    };
    if (in.pool != nullptr && chunks > 1)
        in.pool->run(chunks, sort);
    else
        for (unsigned k = 0; k < chunks; ++k) sort(k);

    const RasterTarget target{buffers.frame.data(), buffers.depth.data(), in.width, in.height};
    const FragmentTarget to{target, s.lights, s.texture, kPhongSurfaceColour, perPixelMode(in.drawMode)};
    // The faces between rowStart and rowEnd, the halves clipped to those rows.
    auto draw = [&](int32_t rowStart, int32_t rowEnd, size_t count, auto&& faceAt) {
        const FloatClip clips[2] = {{rowStart, rowEnd, 0, w2}, {rowStart, rowEnd, w2, in.width}};
        FragmentBatch batches[2]{};
        batches[0].to = batches[1].to = to;
        if (s.textured)
            drawFaces(s, cached, flags, count, faceAt, clips, batches, [&](uint32_t v) {
                return texturedCornerOf(s, v, cached[v].position, cached[v].floatDepth);
            });
        else
            drawFaces(s, cached, flags, count, faceAt, clips, batches,
                      [&](uint32_t v) { return cornerOf(s, v, cached[v].position, cached[v].floatDepth); });
        flushFragments(batches[0]);
        flushFragments(batches[1]);
    };
    if (threads <= 1 && !everyFaceBinned) {
        // One thread walks the face list itself: binning would only cost.
        draw(0, in.height, s.faceLimit, [](size_t i) { return uint32_t(i); });
        return true;
    }
    if (!everyFaceBinned && !binFacesToStrips(in, scratch, flags)) return false;
    const FaceBins& bins = scratch.bins;
    auto strip = [&](unsigned t) {
        const ClipWindow w = tileWindow(bins.grid, t);
        const uint32_t* faces = tileFacesBegin(bins, t);
        draw(w.rowStart, w.rowEnd, size_t(tileFacesEnd(bins, t) - faces), [faces](size_t i) { return faces[i]; });
    };
    const uint32_t strips = tileCount(bins.grid);
    if (in.pool != nullptr)
        in.pool->run(strips, strip);
    else
        for (unsigned t = 0; t < strips; ++t) strip(t);
    return true;
}

bool isFloatAttributeMode(int32_t drawMode) { return drawMode >= 15 && drawMode <= 18; }

bool floatAttributeModeUsesTexture(int32_t drawMode) { return drawMode == 16 || drawMode == 18; }

void drawFloatAttributeBand(const ShadingInputs& in, const ClipWindow& window, const RasterTarget& target) {
    FaceSource s;
    if (!faceSource(in, s)) return;
    const FloatClip clip{window.rowStart, window.rowEnd, window.colStart, window.colEnd};
    FragmentBatch batch{};
    batch.to = {target, s.lights, s.texture, kPhongSurfaceColour, perPixelMode(in.drawMode)};
    for (size_t f = 0; f < s.faceLimit; ++f) {
        uint32_t v[3];
        if (!faceVertices(s, f, v)) continue;
        const Float3 &pa = s.screen[v[0]], &pb = s.screen[v[1]], &pc = s.screen[v[2]];
        if (surelyOutside(pa, pb, pc, clip)) continue;
        const uint32_t p[3] = {packScreenCorner(pa), packScreenCorner(pb), packScreenCorner(pc)};
        if (cornersMissClip(p[0], p[1], p[2], clip)) continue;
        if (s.textured)
            drawBatchedTriangle(batch, texturedCornerOf(s, v[0], p[0]), texturedCornerOf(s, v[1], p[1]),
                                texturedCornerOf(s, v[2], p[2]), clip);
        else
            drawBatchedTriangle(batch, cornerOf(s, v[0], p[0]), cornerOf(s, v[1], p[1]), cornerOf(s, v[2], p[2]), clip);
    }
    flushFragments(batch);
}

void drawFloatAttributeBandPlain(const ShadingInputs& in, const ClipWindow& window, const RasterTarget& target) {
    FaceSource s;
    if (!faceSource(in, s)) return;
    const FloatClip clip{window.rowStart, window.rowEnd, window.colStart, window.colEnd};
    for (size_t f = 0; f < s.faceLimit; ++f) {
        uint32_t v[3];
        if (!faceVertices(s, f, v)) continue;
        uint32_t p[3];
        for (int k = 0; k < 3; ++k) p[k] = packScreenCorner(s.screen[v[k]]);
        switch (in.drawMode) {
            case 15:
                drawPhongTriangle(target, s.lights, kPhongSurfaceColour, cornerOf(s, v[0], p[0]), cornerOf(s, v[1], p[1]),
                                  cornerOf(s, v[2], p[2]), clip);
                break;
            case 16:
                drawPhongTexturedTriangle(target, s.lights, s.texture, texturedCornerOf(s, v[0], p[0]),
                                          texturedCornerOf(s, v[1], p[1]), texturedCornerOf(s, v[2], p[2]), clip);
                break;
            case 17:
                drawGlassTriangle(target, s.lights, cornerOf(s, v[0], p[0]), cornerOf(s, v[1], p[1]),
                                  cornerOf(s, v[2], p[2]), clip);
                break;
            case 18:
                drawGlassTexturedTriangle(target, s.lights, s.texture, texturedCornerOf(s, v[0], p[0]),
                                          texturedCornerOf(s, v[1], p[1]), texturedCornerOf(s, v[2], p[2]), clip);
                break;
        }
    }
}

}  // namespace vx
