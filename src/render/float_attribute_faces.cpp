#include "render/float_attribute_faces.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "base/block.h"
#include "shading/fragment_batch.h"
#include "shading/glass.h"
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

PhongCorner cornerOf(const FaceSource& s, uint32_t v, uint32_t position) {
    const Float3& n = s.normals[v];
    return phongCorner(position, s.screen[v].z, n.x, n.y, n.z);
}

PhongTexturedCorner texturedCornerOf(const FaceSource& s, uint32_t v, uint32_t position) {
    const Float3& n = s.normals[v];
    const TexCoord t = s.tex[v];
    return phongTexturedCorner(position, s.screen[v].z, n.x, n.y, n.z, uint16_t(t.u), uint16_t(t.v));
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

// Two columns (the quadrants') times four row bands (each quadrant row split in two).
constexpr unsigned kTileColumns = 2, kTileRows = 4, kTiles = kTileColumns * kTileRows;

FloatClip tileClip(unsigned tile, int32_t width, int32_t height) {
    const int32_t h2 = height / 2, w2 = width / 2;
    const int32_t rows[kTileRows + 1] = {0, h2 / 2, h2, h2 + (height - h2) / 2, height};
    const unsigned r = tile / kTileColumns, c = tile % kTileColumns;
    return {rows[r], rows[r + 1], c == 0 ? 0 : w2, c == 0 ? w2 : width};
}

// Bit t set where the face can draw in tile t: the walk's own rejection, tile by tile, and none at
// all for a face whose corners share one row (it has no rows) or one column (every span is empty).
uint8_t tileMask(const FaceSource& s, const uint32_t* packed, size_t f, const FloatClip* tiles, const FloatClip& image) {
    uint32_t v[3];
    if (!faceVertices(s, f, v)) return 0;
    const uint32_t pa = packed[v[0]], pb = packed[v[1]], pc = packed[v[2]];
    const int32_t ya = cornerY(pa), yb = cornerY(pb), yc = cornerY(pc);
    const int32_t xa = cornerX(pa), xb = cornerX(pb), xc = cornerX(pc);
    if ((ya == yb && yb == yc) || (xa == xb && xb == xc)) return 0;
    // cornersMissClip against each tile, the corners' ranges taken once.
    const int32_t top = std::min({ya, yb, yc}), bottom = std::max({ya, yb, yc});
    const int32_t left = std::min({xa, xb, xc}), right = std::max({xa, xb, xc});
    uint8_t mask = 0;
    for (unsigned t = 0; t < kTiles; ++t) {
        const FloatClip& w = tiles[t];
        const bool miss = bottom <= w.yMin || top >= w.yMax || right <= w.xMin || left >= w.xMax;
        mask |= uint8_t(miss ? 0u : 1u << t);
    }
    // Many faces of a dense mesh draw no pixel at all; they never reach the tiles.
    return mask != 0 && triangleHasPixels(pa, pb, pc, image) ? mask : 0;
}

// The faces of one tile, in order, into the batch.
void drawTile(const FaceSource& s, const uint32_t* packed, const uint8_t* masks, unsigned tile, const FloatClip& clip,
              FragmentBatch& batch) {
    const uint8_t bit = uint8_t(1u << tile);
    const uint64_t bits = 0x0101010101010101ull * bit;
    for (size_t f = 0; f < s.faceLimit; ++f) {
        // Eight faces at a time past those of other tiles (the block has room for the last word).
        if ((f & 7) == 0) {
            uint64_t word;
            std::memcpy(&word, masks + f, sizeof word);
            if ((word & bits) == 0) {
                f += 7;
                continue;
            }
        }
        if ((masks[f] & bit) == 0) continue;
        const Face& face = s.faces[f];
        const uint32_t v[3] = {face.a, face.b, face.c};
        const uint32_t p[3] = {packed[v[0]], packed[v[1]], packed[v[2]]};
        if (s.textured)
            drawBatchedTriangle(batch, texturedCornerOf(s, v[0], p[0]), texturedCornerOf(s, v[1], p[1]),
                                texturedCornerOf(s, v[2], p[2]), clip);
        else
            drawBatchedTriangle(batch, cornerOf(s, v[0], p[0]), cornerOf(s, v[1], p[1]), cornerOf(s, v[2], p[2]), clip);
    }
}

}  // namespace

bool renderFloatAttributeTiles(const ShadingInputs& in) {
    if (in.mesh == nullptr || in.buffers == nullptr || in.width <= 0 || in.height <= 0) return true;
    const size_t pixels = size_t(in.width) * size_t(in.height);
    WorkBuffers& buffers = *in.buffers;
    if (buffers.frame.capacity() < pixels || buffers.depth.capacity() < pixels) return true;
    FaceSource s;
    if (!faceSource(in, s)) return true;  // nothing to draw
    // Every vertex packed once, every face given its tiles once.
    Block<uint32_t> corners = Block<uint32_t>::allocate(s.vertexLimit * sizeof(uint32_t));
    Block<uint8_t> masks = Block<uint8_t>::allocate(s.faceLimit + 8);
    if (!corners || !masks) return false;

    FloatClip tiles[kTiles];
    for (unsigned t = 0; t < kTiles; ++t) tiles[t] = tileClip(t, in.width, in.height);
    const FloatClip image{0, in.height, 0, in.width};
    uint32_t* packed = corners.data();
    uint8_t* mask = masks.data();
    auto pack = [&](unsigned k) {
        const Range r = splitFour(s.vertexLimit, k);
        for (size_t i = r.begin; i < r.end; ++i) packed[i] = packScreenCorner(s.screen[i]);
    };
    auto sort = [&](unsigned k) {
        const Range r = splitFour(s.faceLimit, k);
        for (size_t f = r.begin; f < r.end; ++f) mask[f] = tileMask(s, packed, f, tiles, image);
    };
    const RasterTarget target{buffers.frame.data(), buffers.depth.data(), in.width, in.height};
    const FragmentTarget to{target, s.lights, s.texture, kPhongSurfaceColour, perPixelMode(in.drawMode)};
    auto draw = [&](unsigned t) {
        FragmentBatch batch{};
        batch.to = to;
        drawTile(s, packed, mask, t, tiles[t], batch);
        flushFragments(batch);
    };
    if (in.pool != nullptr) {
        in.pool->run(4, pack);
        in.pool->run(4, sort);
        in.pool->run(kTiles, draw);
    } else {
        for (unsigned k = 0; k < 4; ++k) pack(k);
        for (unsigned k = 0; k < 4; ++k) sort(k);
        for (unsigned t = 0; t < kTiles; ++t) draw(t);
    }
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
