/*
 * Draws the textured background and the flat shadow that lie behind the object, and computes the
 * spot light's corner colours. Each vertex is projected along its own light ray and packed into a
 * 16-bit screen corner; the faces are then binned by those corners to row strips. A strip draws
 * its background, clears its mask rows and only then darkens its shadow triangles, and that order
 * matters. The mask lets a pixel be darkened once however many triangles cover it, so faces may
 * come in any order and strips may run in parallel.
 */
#include "render/spot_shadow.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "base/approx.h"
#include "raster/fast_triangles.h"
#include "render/strip_pass.h"

namespace vx {

namespace {

// Takes 64 bits so that a rounded coordinate plus the screen centre is limited rather than
// wrapped: 40000 becomes 32767, not -25536.
int16_t saturate16(int64_t v) { return int16_t(std::clamp<int64_t>(v, -32768, 32767)); }

// Pixels not yet in shadow lose 175 in blue, green and red (stopping at 0) and their top byte.
void shadowRow(uint32_t* frame, uint8_t* mask, int32_t x1, int32_t x2) {
    for (int32_t x = x1; x < x2; ++x) {
        if (mask[x] != 0) continue;
        const uint32_t p = frame[x];
        uint32_t out = 0;
        // The top byte ends up 0 because out starts at 0 and only three bytes are filled:
        // 0xFFC86432 becomes 0x00190000, since 200 - 175 = 25 and the bytes 100 and 50 stop at 0.
        for (int s = 0; s < 24; s += 8) {
            const uint32_t byte = (p >> s) & 0xFF;
            out |= (byte > 0xAF ? byte - 0xAF : 0u) << s;
        }
        frame[x] = out;
        mask[x] = 1;
    }
}

}  // namespace

AffineMatrix shadowMatrix(const Float4& plane, const Float3& L) {
    const float p[4] = {plane.x, plane.y, plane.z, plane.w};
    const float l[4] = {L.x, L.y, L.z, 1.0f};
    const float dot = plane.x * L.x + plane.y * L.y + plane.z * L.z + plane.w;
    AffineMatrix m;
    // Row i belongs to input component i and column j to output component j. With plane (0, 0, 1,
    // 0) and L = (0.6, 0, 0.8), dot is 0.8, so the point (10, 0, 5) gets s.x = 0.6 * 5 + 0.8 * 10
    // = 11.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) m.m[4 * i + j] = p[i] * l[j] + (i == j ? dot : 0.0f);
    return m;
}

bool shadowCorner(const Float4& plane, const Float4& light, const Float3& v, int32_t centreX, int32_t centreY,
                  uint32_t& packed) {
    // The direction runs from the light to the vertex, so it differs from vertex to vertex and the
    // matrix has to be built anew for each one.
    Float3 L{v.x - light.x, v.y - light.y, v.z - light.z};
    normalize3(L);
    // A vertex exactly at the light has no direction: 0 times an infinite reciprocal.
    if (!std::isfinite(L.x) || !std::isfinite(L.y) || !std::isfinite(L.z)) return false;
    const AffineMatrix m = shadowMatrix(plane, L);
    Float3 s;
    transformPointsAffine(m, &v, &s, 1);
    // Only x and y are tested because the shadow's depth is not used. An infinite coordinate
    // passes and is limited by the clamp below.
    if (std::isnan(s.x) || std::isnan(s.y)) return false;
    // Far beyond 16 bits a corner saturates all the same; the clamp keeps the conversion defined.
    auto rounded = [](float c) { return int64_t(std::nearbyint(std::clamp(double(c), -1e12, 1e12))); };
    const int64_t x = rounded(s.x) + centreX;
    const int64_t y = rounded(s.y) + centreY;
    packed = packCorner(saturate16(x), saturate16(y));
    return true;
}

// Walks the long edge A-C against A-B above row yB and against B-C from yB down. Row yC itself is
// not drawn.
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
    // The 16.16 step in x per row: dx = 10 over dy = 4 gives 163840, which is 2.5. A level edge
    // gets 0 to avoid the division; the row loop never steps along such an edge.
    auto increment = [](int64_t dx, int32_t dy) { return dy == 0 ? int64_t(0) : (dx * 65536) / dy; };
    const int64_t incAC = increment(xC - xA, yC - yA), incAB = increment(xB - xA, yB - yA),
                  incBC = increment(xC - xB, yC - yB);
    // Row 0 never receives shadow; rows outside the image and the band are not walked at all.
    const int32_t first = std::max({yA, rowStart, int32_t(1)});
    const int32_t last = std::min({yC, rowEnd, height});
    for (int32_t y = first; y < last; ++y) {
        // Each row is computed from the corner rather than from the row before, so a strip that
        // starts in the middle of a triangle gets exactly the pixels a walk over the whole image
        // would give.
        const int64_t e1 = xA * 65536 + incAC * (y - yA);
        const int64_t e2 = y < yB ? xA * 65536 + incAB * (y - yA) : xB * 65536 + incBC * (y - yB);
        int64_t x1 = e1 >> 16, x2 = e2 >> 16;
        if (x1 == x2) continue;
        // B may lie on either side of A-C, so the two edges can arrive in either order.
        if (x1 > x2) std::swap(x1, x2);
        if (x1 >= width || x2 <= 0) continue;
        const size_t row = size_t(y) * size_t(width);
        shadowRow(frame + row, shadowMask + row, int32_t(std::max<int64_t>(x1, 0)), int32_t(std::min<int64_t>(x2, width)));
    }
}

namespace {

void drawBackground(const RasterTarget& target, const uint32_t* texture, int32_t rowStart, int32_t rowEnd) {
    if (texture == nullptr) return;
    // Packed corners hold 16-bit coordinates, hence the limit. The two triangles share the
    // diagonal from (w, 1) to (1, h).
    const int16_t w = int16_t(std::min(target.width, 32767)), h = int16_t(std::min(target.height, 32767));
    // u runs down the screen and v across it: the texture is shown transposed.
    drawTextureTriangleFast(target, {packCorner(1, 1), 1, 1, kBackgroundDepth}, {packCorner(w, 1), 1, 511, kBackgroundDepth},
                            {packCorner(1, h), 511, 1, kBackgroundDepth}, rowStart, rowEnd, texture);
    drawTextureTriangleFast(target, {packCorner(w, 1), 1, 511, kBackgroundDepth},
                            {packCorner(w, h), 511, 511, kBackgroundDepth}, {packCorner(1, h), 511, 1, kBackgroundDepth},
                            rowStart, rowEnd, texture);
}

// The shadow corners of the vertices: the next model's (the last ones) taken where it is placed.
struct CornerProjection {
    const ShadowPassInputs& in;
    uint32_t own;  // vertices before the next model's
    Float3 offset;

    CornerProjection(const ShadowPassInputs& inputs, uint32_t vertexCount) : in(inputs), own(vertexCount), offset{0, 0, 0} {
        // The count is limited to vertexCount so that the unsigned subtraction for own cannot
        // wrap. A placement value of 200 means no shift, and each unit away from it moves the
        // model by 2: 250 gives 100.
        const uint32_t next = in.nextModel != nullptr ? std::min(in.mesh->nextModelVertexCount, vertexCount) : 0;
        own = vertexCount - next;
        if (next > 0)
            offset = {float(2 * (int32_t(in.nextModel->offsetX) - 200)), float(2 * (int32_t(in.nextModel->offsetY) - 200)),
                      float(2 * (int32_t(in.nextModel->depth) - 200))};
    }
    CachedVertex operator()(uint32_t i) const {
        Float3 v = in.mesh->viewVertices[i];
        if (i >= own) v = {v.x + offset.x, v.y + offset.y, v.z + offset.z};
        uint32_t packed = 0;
        const bool valid = shadowCorner(in.lights->shadowPlane, in.lights->positions[0], v, in.centreX, in.centreY, packed);
        // The last value is the flag shadowFace tests; a vertex without a shadow keeps position 0,
        // which must not be drawn.
        return {packed, 0, 0.0f, valid ? 1u : 0u};
    }
};

// Every vertex's shadow corner, on the pool.
void projectCorners(const ShadowPassInputs& in, uint32_t vertexCount, CachedVertex* out, WorkerPool* pool) {
    const CornerProjection project(in, vertexCount);
    const unsigned threads = pool != nullptr ? pool->threadCount() : 1;
    const uint32_t chunk = chunkSizeFor(vertexCount, threads, kVertexCacheChunkMin, kVertexCacheChunk);
    // Rounded up so that a partial last chunk is included; no vertices give no chunks. Chunks
    // write separate ranges of out and so need no locking.
    const unsigned chunks = (vertexCount + chunk - 1) / chunk;
    auto task = [&](unsigned k) {
        const uint32_t end = std::min(vertexCount, (k + 1) * chunk);
        for (uint32_t i = k * chunk; i < end; ++i) out[i] = project(i);
    };
    if (pool != nullptr && chunks > 1)
        pool->run(chunks, task);
    else
        for (unsigned k = 0; k < chunks; ++k) task(k);
}

void shadowFace(const RasterTarget& t, uint8_t* mask, const Face& face, const CachedVertex* v, int32_t rowStart,
                int32_t rowEnd) {
    // The flags are 0 or 1, so the AND is 1 only when all three corners have a shadow.
    if ((v[face.a].attribute & v[face.b].attribute & v[face.c].attribute) == 0) return;
    drawShadowTriangle(t.frame, mask, t.width, t.height, v[face.a].position, v[face.b].position, v[face.c].position,
                       rowStart, rowEnd);
}

// Row strips per pool task.
constexpr uint32_t kStripsPerTask = 4;

}  // namespace

void drawShadowPass(const ShadowPassInputs& in, WorkBuffers& buffers, WorkerPool* pool, ShadowScratch* scratch) {
    if (in.mesh == nullptr || in.lights == nullptr || in.width <= 0 || in.height <= 0) return;
    const size_t pixels = size_t(in.width) * size_t(in.height);
    // Checked before a pixel is written, as the row arithmetic further down relies on all three
    // blocks holding the whole image.
    if (buffers.frame.capacity() < pixels || buffers.depth.capacity() < pixels || buffers.shadowMask.capacity() < pixels)
        return;
    ShadowScratch own;
    ShadowScratch& s = scratch != nullptr ? *scratch : own;
    const Mesh& mesh = *in.mesh;
    const uint32_t vertexCount = uint32_t(std::min<size_t>(mesh.vertexCount, mesh.viewVertices.capacity()));
    const uint32_t faceCount = uint32_t(std::min<size_t>(mesh.faceCount, mesh.faces.capacity()));
    const RasterTarget target{buffers.frame.data(), buffers.depth.data(), in.width, in.height};
    uint8_t* mask = buffers.shadowMask.data();
    auto clearMask = [&](int32_t rowStart, int32_t rowEnd) {
        std::fill(mask + size_t(rowStart) * size_t(in.width), mask + size_t(rowEnd) * size_t(in.width), uint8_t(0));
    };

    // Grown with an eighth plus 64 to spare, so that a slowly growing mesh does not allocate every
    // frame: 8000 vertices get room for 9064. If the allocation fails the old block stays, and the
    // check below then chooses the uncached path.
    if (s.corners.vertices.capacity() < vertexCount) {
        Block<CachedVertex> grown =
            Block<CachedVertex>::allocate((size_t(vertexCount) + vertexCount / 8 + 64) * sizeof(CachedVertex));
        if (grown) s.corners.vertices = std::move(grown);
    }
    const bool cached = s.corners.vertices.capacity() >= vertexCount;
    s.corners.count = 0;
    if (cached) {
        projectCorners(in, vertexCount, s.corners.vertices.data(), pool);
        s.corners.count = vertexCount;
    }
    BinInputs bin;
    bin.faces = mesh.faces.data();
    bin.faceCount = faceCount;
    bin.vertices = s.corners.vertices.data();
    bin.vertexCount = vertexCount;
    const TileGrid grid = makeTileGrid(in.width, in.height, kStripRows, in.width, 0);
    if (!cached || !binFaces(s.bins, grid, bin, pool)) {
        // No room for the bins: the corners one face at a time, every face over the whole image.
        drawBackground(target, in.texture, 0, in.height);
        clearMask(0, in.height);
        // Without a cache a vertex is projected again for each face that uses it, which costs time
        // but needs no block. The three results sit in a local array, hence the face {0, 1, 2}.
        const CornerProjection project(in, vertexCount);
        for (uint32_t f = 0; f < faceCount; ++f) {
            const Face& face = mesh.faces[f];
            if (face.a >= vertexCount || face.b >= vertexCount || face.c >= vertexCount) continue;
            const CachedVertex c[3] = {project(face.a), project(face.b), project(face.c)};
            shadowFace(target, mask, {0, 1, 2}, c, 0, in.height);
        }
        return;
    }
    const FaceBins& bins = s.bins;
    const CachedVertex* corners = s.corners.vertices.data();
    const Face* faces = mesh.faces.data();
    const uint32_t tiles = tileCount(grid);
    const uint32_t tasks = (tiles + kStripsPerTask - 1) / kStripsPerTask;
    // Each task owns up to kStripsPerTask neighbouring strips. Strips share no rows, so the tasks
    // write frame, depth and mask without locks.
    auto task = [&](unsigned k) {
        for (uint32_t t = k * kStripsPerTask; t < std::min(tiles, (k + 1) * kStripsPerTask); ++t) {
            const ClipWindow w = tileWindow(bins.grid, t);
            drawBackground(target, in.texture, w.rowStart, w.rowEnd);
            clearMask(w.rowStart, w.rowEnd);
            for (const uint32_t* p = tileFacesBegin(bins, t); p != tileFacesEnd(bins, t); ++p)
                shadowFace(target, mask, faces[*p], corners, w.rowStart, w.rowEnd);
        }
    };
    if (pool != nullptr && tasks > 1)
        pool->run(tasks, task);
    else
        for (unsigned k = 0; k < tasks; ++k) task(k);
}

SpotColour spotLightColour(const LightState& lights, const Float3& p, const Float3& n) {
    const Float4& pos = lights.positions[0];
    // Here the direction runs from the surface to the light, the reverse of the one in
    // shadowCorner.
    Float3 L{pos.x - p.x, pos.y - p.y, pos.z - p.z};
    normalize3(L);
    const float dot = dot3(n, L);
    // Facing away, or no direction at all (p at the light, NaN): no light term.
    const float d = dot > 0.0f ? dot : 0.0f;
    float s = d;
    // Five squarings raise d to the 32nd power, which gives a tight highlight: 0.9 falls to about
    // 0.034.
    for (int i = 0; i < 5; ++i) s = s * s;
    const Light& light = lights.lights[0];
    uint16_t c[3];
    for (int k = 0; k < 3; ++k) {
        // As used here, diffuse is the constant part, ambient is scaled by the angle to the light
        // and specular by the highlight. The sum is limited to 255 before it is rounded.
        const float v = s * float(light.specular[k]) + float(light.diffuse[k]) + d * float(light.ambient[k]);
        c[k] = uint16_t(std::nearbyint(std::min(255.0f, v)));
    }
    // Word 0 lands in green and word 1 in red.
    return {c[2], c[0], c[1]};
}

void normalizeShadowPlane(LightState& lights) {
    Float4& p = lights.shadowPlane;
    // All four components count towards the length, d included, so the plane keeps its
    // proportions.
    const float r = approxRsqrt(p.x * p.x + p.y * p.y + p.z * p.z + p.w * p.w);
    p = {p.x * r, p.y * r, p.z * r, p.w * r};
}

// The light's z and the plane's c and d are not drawn at random; c and d change only through the
// normalisation. The order of the four draws decides which value each field gets from a given
// generator state.
void randomizeShadow(LightState& lights, RandomState& rng) {
    lights.positions[0].x = float(randomRange(rng, -1000, 1000));
    lights.positions[0].y = float(randomRange(rng, -1000, 1000));
    lights.shadowPlane.x = float(randomRange(rng, 0, 255)) / 255.0f;
    lights.shadowPlane.y = float(randomRange(rng, 0, 255)) / 255.0f;
    normalizeShadowPlane(lights);
}

}  // namespace vx
