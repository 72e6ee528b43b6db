/*
 * Draws one worker's share of a mesh whose vertices are already in screen space. renderBand checks
 * the inputs and buffers, then the draw mode selects faces, edges or vertices. For faces, a table
 * entry names a shading function and the arrays it reads; the loop bounds, culls and packs each
 * face before calling it. The shading function gathers three corner records from the shared
 * BandJob and hands them to a rasterizer. The mesh and maps are only read here, while the frame
 * and depth buffers are shared by the bands.
 */
#include "render/band.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "raster/flat.h"
#include "raster/float_depth.h"
#include "raster/gouraud.h"
#include "raster/line.h"
#include "raster/texture.h"
#include "render/edge_lines.h"
#include "render/float_attribute_faces.h"
#include "render/ray_shadows.h"
#include "render/fur_faces.h"
#include "render/transparency_pass.h"
#include "render/spot_shadow.h"
#include "shading/bump.h"
#include "shading/texture_blend.h"

namespace vx {

namespace {

constexpr uint32_t kLineColour = 0x0000FF00;
constexpr uint32_t kNodeColour = 0x00FFFFFF;
constexpr int32_t kMapSide = 512;

// Round to nearest, ties to even, for |v| < 2^22: adding and removing 1.5 * 2^23 leaves the float
// rounded by the addition under the default rounding mode. No library call, no errno.
inline float roundNearestEven(float v) {
    // The sum lies between 2^23 and 2^24, where floats are exactly 1 apart, and the factor 1.5
    // leaves room for negative v. For 2.5 the sum 12582914.5 ties to the even 12582914, giving 2.
    // The two operations must not be reassociated, as fast-math options allow, or the rounding
    // vanishes.
    constexpr float kMagic = 12582912.0f;
    return (v + kMagic) - kMagic;
}

int16_t roundSaturate16(float v) {
    // NaN fails both comparisons below and would reach the integer cast, which is undefined for
    // it. The two limits likewise keep every value that is cast inside 16 bits.
    if (std::isnan(v)) return -32768;
    if (v <= -32768.0f) return -32768;
    if (v >= 32767.0f) return 32767;
    return static_cast<int16_t>(roundNearestEven(v));
}

// Round to nearest (ties to even); false for NaN and values beyond 32 bits.
bool roundToInt32(float v, int32_t& out) {
    if (!(v >= -2147483648.0f && v < 2147483648.0f)) return false;
    // From 2^22 on, the sum with the constant can reach 2^24, where floats are 2 apart and odd
    // integers are lost, so larger values take the library call.
    out = std::fabs(v) < 4194304.0f ? static_cast<int32_t>(roundNearestEven(v)) : static_cast<int32_t>(std::lrintf(v));
    return true;
}

// The same in extended precision: 1.5 * 2^(digits - 1) for the significand long double has here.
constexpr long double extendedMagic() {
    // The loop doubles digits - 1 times, so the constant suits whatever long double is: 1.5 * 2^63
    // for a 64-bit significand, 1.5 * 2^52 for a 53-bit one.
    long double m = 1.5L;
    for (int i = 1; i < std::numeric_limits<long double>::digits; ++i) m *= 2.0L;
    return m;
}

int32_t roundMapCoordinate(long double c) {
    // NaN and far negative values share INT32_MIN. mapTexel then clamps that to column or row 0,
    // while cornerTexel turns it into a coordinate that the texture triangle refuses.
    if (std::isnan(c)) return INT32_MIN;
    if (c <= -2147483648.0L) return INT32_MIN;
    if (c >= 2147483647.0L) return INT32_MAX;
    constexpr long double kMagic = extendedMagic();
    // The rounded value is an integer, so going through double is exact and spares the x87 its
    // control-word switch for a truncating store.
    return static_cast<int32_t>(static_cast<double>((c + kMagic) - kMagic));
}

size_t fitting(size_t count, size_t capacity) { return std::min(count, capacity); }

// What one band worker works with for the whole band.
struct BandJob {
    // A reference and borrowed pointers: the job owns nothing and must not outlive the inputs.
    // normals and tex may be indexed only by shading functions whose FaceMode flag is set, because
    // only then did faceLoop bound the vertex numbers by those arrays.
    const ShadingInputs& in;
    ClipWindow window;
    RasterTarget target;
    const Float3* screen;   // viewVertices: screen x, screen y, depth
    const Float3* normals;  // viewVertexNormals
    const TexCoord* tex;
};

// One face's corners in stored order a, b, c: vertex numbers and packed screen corners.
struct FaceCorners {
    uint32_t vertex[3];
    uint32_t position[3];
};

// The cheap band test ahead of the per-vertex inputs; the rasterizers make the same test.
bool missesBandRows(const FaceCorners& f, const ClipWindow& w) {
    const int32_t y0 = cornerY(f.position[0]), y1 = cornerY(f.position[1]), y2 = cornerY(f.position[2]);
    // The corners are still in stored order, so the extremes are taken here instead of relying on
    // a sort.
    return rowsMissBand(std::min({y0, y1, y2}), std::max({y0, y1, y2}), w.rowStart, w.rowEnd);
}

int16_t integerDepth(const BandJob& job, const FaceCorners& f, int k) {
    return integerCornerDepth(job.screen[f.vertex[k]].z);
}

MapCoordinates mapCoordinatesOf(const BandJob& job, const FaceCorners& f, int k) {
    return normalMapCoordinates(job.normals[f.vertex[k]]);
}

uint32_t faceColour(const BandJob& job, const FaceCorners& f) {
    const Float3* n = job.normals;
    return flatFaceColour(job.in.maps.lightSphereMap, n[f.vertex[0]], n[f.vertex[1]], n[f.vertex[2]]);
}

// ---- the face modes ----

void shadeFlatFace(const BandJob& job, const FaceCorners& f) {
    if (missesBandRows(f, job.window)) return;
    FlatCorner c[3];
    for (int k = 0; k < 3; ++k) c[k] = {f.position[k], integerDepth(job, f, k)};
    drawFlatTriangle(job.target, c[0], c[1], c[2], faceColour(job, f), job.window.rowStart, job.window.rowEnd);
}

void shadeGouraudFace(const BandJob& job, const FaceCorners& f) {
    if (missesBandRows(f, job.window)) return;
    GouraudCorner c[3];
    for (int k = 0; k < 3; ++k) {
        // The light map is read at the corners only and the resulting colours are interpolated, so
        // detail of the map between the corners does not show. The low byte of the texel is blue,
        // then green, then red.
        const uint32_t texel = mapTexel(job.in.maps.lightSphereMap, mapCoordinatesOf(job, f, k));
        c[k] = {f.position[k], uint16_t(texel & 0xFF), uint16_t((texel >> 8) & 0xFF), uint16_t((texel >> 16) & 0xFF),
                integerDepth(job, f, k)};
    }
    drawGouraudTriangle(job.target, c[0], c[1], c[2], job.window.rowStart, job.window.rowEnd);
}

void shadeEnvironmentFace(const BandJob& job, const FaceCorners& f) {
    if (missesBandRows(f, job.window)) return;
    TextureCorner c[3];
    for (int k = 0; k < 3; ++k) {
        const MapCoordinates m = mapCoordinatesOf(job, f, k);
        // Here the map coordinates are interpolated and the map is read at each pixel, unlike the
        // Gouraud mode. A corner outside the map makes drawTextureTriangle drop the whole face.
        c[k] = {f.position[k], cornerTexel(m.column), cornerTexel(m.row), integerDepth(job, f, k)};
    }
    drawTextureTriangle(job.target, c[0], c[1], c[2], job.window.rowStart, job.window.rowEnd,
                        job.in.maps.environmentMap);
}

void shadeTextureFace(const BandJob& job, const FaceCorners& f) {
    if (missesBandRows(f, job.window)) return;
    TextureCorner c[3];
    for (int k = 0; k < 3; ++k) {
        const TexCoord t = job.tex[f.vertex[k]];
        c[k] = {f.position[k], uint16_t(t.u), uint16_t(t.v), integerDepth(job, f, k)};
    }
    drawTextureTriangle(job.target, c[0], c[1], c[2], job.window.rowStart, job.window.rowEnd, job.in.maps.texture);
}

// The fixed-point modes carry normal-map coordinates as signed 16-bit values: beyond, they saturate.
int16_t mapCoordinate16(int32_t c) { return int16_t(std::clamp<int32_t>(c, -32768, 32767)); }

void shadeSpotLightFace(const BandJob& job, const FaceCorners& f) {
    // This mode names no map in its table entry, so the null test in faceLoop does not cover its
    // light data.
    if (job.in.lights == nullptr || missesBandRows(f, job.window)) return;
    GouraudCorner c[3];
    for (int k = 0; k < 3; ++k) {
        const uint32_t v = f.vertex[k];
        const SpotColour s = spotLightColour(*job.in.lights, job.screen[v], job.normals[v]);
        c[k] = {f.position[k], s.blue, s.green, s.red, integerDepth(job, f, k)};
    }
    // The corners go in reversed. The sort by row never exchanges equal rows, so this order
    // settles which corner of a tie becomes A, B or C.
    drawGouraudTriangle(job.target, c[2], c[1], c[0], job.window.rowStart, job.window.rowEnd);
}

BumpMaps bumpMaps(const BandJob& job) {
    return {job.in.maps.environmentMap, job.in.maps.bumpMap, job.in.maps.texture};
}

void shadeBumpFace(const BandJob& job, const FaceCorners& f) {
    if (missesBandRows(f, job.window)) return;
    BumpCorner c[3];
    for (int k = 0; k < 3; ++k) {
        const MapCoordinates m = mapCoordinatesOf(job, f, k);
        const TexCoord t = job.tex[f.vertex[k]];
        c[k] = bumpCorner(f.position[k], integerDepth(job, f, k), mapCoordinate16(m.column), mapCoordinate16(m.row),
                          uint16_t(t.u), uint16_t(t.v));
    }
    drawBumpTriangle(job.target, bumpMaps(job), c[0], c[1], c[2], job.window.rowStart, job.window.rowEnd);
}

void shadeBumpTexturedFace(const BandJob& job, const FaceCorners& f) {
    if (missesBandRows(f, job.window)) return;
    BumpTexturedCorner c[3];
    for (int k = 0; k < 3; ++k) {
        const MapCoordinates m = mapCoordinatesOf(job, f, k);
        const TexCoord t = job.tex[f.vertex[k]];
        // The corner takes two coordinate pairs after the map coordinates, and the vertex's single
        // texture coordinate fills both.
        c[k] = bumpTexturedCorner(f.position[k], integerDepth(job, f, k), mapCoordinate16(m.column),
                                  mapCoordinate16(m.row), uint16_t(t.u), uint16_t(t.v), uint16_t(t.u), uint16_t(t.v));
    }
    drawBumpTexturedTriangle(job.target, bumpMaps(job), c[0], c[1], c[2], job.window.rowStart, job.window.rowEnd);
}

void shadeGouraudTexturedFace(const BandJob& job, const FaceCorners& f) {
    if (missesBandRows(f, job.window)) return;
    GouraudTexturedCorner c[3];
    for (int k = 0; k < 3; ++k) {
        const uint32_t texel = mapTexel(job.in.maps.lightSphereMap, mapCoordinatesOf(job, f, k));
        const TexCoord t = job.tex[f.vertex[k]];
        // The light texel is passed packed, not split into channels as for the plain Gouraud
        // corner.
        c[k] = gouraudTexturedCorner(f.position[k], integerDepth(job, f, k), texel, uint16_t(t.u), uint16_t(t.v));
    }
    drawGouraudTexturedTriangle(job.target, job.in.maps.texture, c[0], c[1], c[2], job.window.rowStart,
                                job.window.rowEnd);
}

void shadeDoubleTextureFace(const BandJob& job, const FaceCorners& f) {
    if (missesBandRows(f, job.window)) return;
    DoubleTextureCorner c[3];
    for (int k = 0; k < 3; ++k) {
        const MapCoordinates m = mapCoordinatesOf(job, f, k);
        const TexCoord t = job.tex[f.vertex[k]];
        c[k] = doubleTextureCorner(f.position[k], integerDepth(job, f, k), uint16_t(t.u), uint16_t(t.v),
                                   mapCoordinate16(m.column), mapCoordinate16(m.row));
    }
    drawDoubleTextureTriangle(job.target, job.in.maps.texture, job.in.maps.environmentMap, c[0], c[1], c[2],
                              job.window.rowStart, job.window.rowEnd);
}

void shadeFloatFlatFace(const BandJob& job, const FaceCorners& f) {
    FloatCorner c[3];
    // The depth stays an unrounded float, so this mode's DepthBuffer words are float bits, not the
    // 24.8 integers of the modes that use integerDepth.
    for (int k = 0; k < 3; ++k) c[k] = {f.position[k], job.screen[f.vertex[k]].z};
    drawFloatFlatTriangle(job.target, c[0], c[1], c[2], faceColour(job, f));
}

using FaceShader = void (*)(const BandJob&, const FaceCorners&);

// The rasterizer of each face mode and the per-vertex arrays and map it reads.
struct FaceMode {
    // A null shade means faceLoop draws nothing for the mode. The two flags must cover every array
    // the shading function indexes, since they decide which capacities limit the vertex numbers.
    // map names one image whose absence skips the whole pass; it need not be the only one read.
    FaceShader shade = nullptr;
    bool normals = false;
    bool tex = false;
    const uint32_t* ShadingMaps::*map = nullptr;
};

FaceMode faceMode(int32_t drawMode) {
    switch (drawMode) {
        case 0: return {shadeSpotLightFace, true, false, nullptr};
        case 1: return {shadeFlatFace, true, false, &ShadingMaps::lightSphereMap};
        case 2: return {shadeGouraudFace, true, false, &ShadingMaps::lightSphereMap};
        case 3: return {shadeEnvironmentFace, true, false, &ShadingMaps::environmentMap};
        case 4: return {shadeBumpFace, true, true, &ShadingMaps::environmentMap};  // and the bump map
        case 5: return {shadeTextureFace, false, true, &ShadingMaps::texture};
        case 6: return {shadeGouraudTexturedFace, true, true, &ShadingMaps::lightSphereMap};  // and the texture
        case 7: return {shadeDoubleTextureFace, true, true, &ShadingMaps::texture};           // and the environment
        case 8: return {shadeBumpTexturedFace, true, true, &ShadingMaps::environmentMap};  // bump map, texture
        case 10: return {shadeFloatFlatFace, true, false, &ShadingMaps::lightSphereMap};
        default: return {};  // drawn by rasterizers that are not part of this yet
    }
}

// ---- the three loops ----

void faceLoop(const ShadingInputs& in, const ClipWindow& window, const RasterTarget& target) {
    const FaceMode mode = faceMode(in.drawMode);
    if (mode.shade == nullptr) return;
    if (mode.map != nullptr && in.maps.*mode.map == nullptr) return;
    const Mesh& mesh = *in.mesh;
    // One limit is the minimum over all arrays the mode reads, so a single comparison per corner
    // covers them all. With 1000 vertices but room for 800 normals, the limit is 800 and a face
    // that uses vertex 800 is skipped.
    size_t vertexLimit = fitting(mesh.vertexCount, mesh.viewVertices.capacity());
    if (mode.normals) vertexLimit = fitting(vertexLimit, mesh.viewVertexNormals.capacity());
    if (mode.tex) vertexLimit = fitting(vertexLimit, mesh.texCoords.capacity());
    size_t faceLimit = fitting(mesh.faceCount, mesh.faces.capacity());
    // The face normals are read only when culling, so only then may their capacity shorten the
    // loop.
    if (in.culling) faceLimit = fitting(faceLimit, mesh.viewFaceNormals.capacity());

    const BandJob job{in, window, target, mesh.viewVertices.data(), mesh.viewVertexNormals.data(), mesh.texCoords.data()};
    const Face* faces = mesh.faces.data();
    const Float3* faceNormals = mesh.viewFaceNormals.data();
    for (size_t f = 0; f < faceLimit; ++f) {
        // Only the sign bit: +0 faces away and is skipped, -0 is drawn.
        if (in.culling && !std::signbit(faceNormals[f].z)) continue;
        const Face& face = faces[f];
        // This has to precede the packing, which reads the screen position of each corner.
        if (face.a >= vertexLimit || face.b >= vertexLimit || face.c >= vertexLimit) continue;
        FaceCorners corners{{face.a, face.b, face.c}, {}};
        for (int k = 0; k < 3; ++k) corners.position[k] = packScreenCorner(job.screen[corners.vertex[k]]);
        mode.shade(job, corners);
    }
}

// Mode 13: each edge with both ends inside the image as a plain green line, no depth test.
void simpleLineLoop(const ShadingInputs& in, const RasterTarget& target) {
    const Mesh& mesh = *in.mesh;
    const size_t vertexLimit = fitting(mesh.vertexCount, mesh.viewVertices.capacity());
    const size_t edgeLimit = fitting(mesh.edgeCount, mesh.edges.capacity());
    const Float3* screen = mesh.viewVertices.data();
    const int32_t w = target.width, h = target.height;
    // A looser test than the one in drawLine, which also refuses ends on row or column 0 or 1.
    // Such edges pass here and still draw nothing.
    auto inside = [w, h](int32_t x, int32_t y) { return 0 <= x && x < w && 0 <= y && y < h; };
    for (size_t e = 0; e < edgeLimit; ++e) {
        const Edge& edge = mesh.edges[e];
        if (edge.lo >= vertexLimit || edge.hi >= vertexLimit) continue;
        // Packing saturates to 16 bits, so a far-off end stays far off instead of wrapping back
        // into the picture.
        const uint32_t pi = packScreenCorner(screen[edge.lo]), pj = packScreenCorner(screen[edge.hi]);
        const int32_t xi = cornerX(pi), yi = cornerY(pi), xj = cornerX(pj), yj = cornerY(pj);
        if (!inside(xi, yi) || !inside(xj, yj)) continue;
        drawLine(target.frame, w, w, h, xi, yi, xj, yj, kLineColour);
    }
}

// Mode 14: every vertex inside the image as one white pixel, no depth test.
void nodeLoop(const ShadingInputs& in, const RasterTarget& target) {
    const Mesh& mesh = *in.mesh;
    const size_t vertexLimit = fitting(mesh.vertexCount, mesh.viewVertices.capacity());
    const Float3* screen = mesh.viewVertices.data();
    for (size_t i = 0; i < vertexLimit; ++i) {
        int32_t x, y;
        // Positions are rounded to 32 bits rather than packed, and a NaN or huge coordinate skips
        // the vertex. The range test must follow before the index is formed, as a negative x would
        // otherwise land in the row above.
        if (!roundToInt32(screen[i].x, x) || !roundToInt32(screen[i].y, y)) continue;
        if (x < 0 || x >= target.width || y < 0 || y >= target.height) continue;
        target.frame[size_t(y) * size_t(target.width) + size_t(x)] = kNodeColour;
    }
}

}  // namespace

BandWork bandWork(int32_t drawMode) {
    // Modes outside these two groups count as faces, including numbers that faceMode does not
    // know.
    if (drawMode == 9 || (drawMode >= 11 && drawMode <= 13)) return BandWork::Edges;
    if (drawMode == 14) return BandWork::Vertices;
    return BandWork::Faces;
}

ClipWindow bandWindow(int32_t drawMode, int32_t index, int32_t width, int32_t height) {
    const int32_t h2 = height / 2, w2 = width / 2;
    // These modes split the image into quadrants: bit 0 of the index picks the right half, and
    // indices 2 and 3 the lower one. Right and lower parts run to the true edge, so at height 601
    // the rows divide into 0..299 and 300..600. The index must be 0..3.
    if (drawMode >= 15) {
        const bool right = (index & 1) != 0, lower = index >= 2;
        return {lower ? h2 : 0, lower ? height : h2, right ? w2 : 0, right ? width : w2};
    }
    // The whole image whatever the index, so one call covers the picture.
    if (drawMode == 9 || (drawMode >= 11 && drawMode <= 14)) return {0, height, 0, width};
    // Two full-width halves, for index 0 or 1.
    const int32_t start = index * h2;
    // The lower band ends at the image's end, so an odd last row is not lost.
    const int32_t end = index >= 1 ? height : start + h2;
    return {start, end, 0, width};
}

uint32_t packScreenCorner(const Float3& screen) {
    // Saturation pins a distant corner at the 16-bit limit: x = 70000 becomes 32767. The edge's
    // slope changes, but the corner does not jump to the opposite side as it would by wrapping.
    return packCorner(roundSaturate16(screen.x), roundSaturate16(screen.y));
}

int16_t integerCornerDepth(float depth) {
    int32_t v;
    // Unlike screen positions, depths wrap: 40000 becomes -25536. A NaN or a value beyond 32 bits
    // gives 0 instead.
    if (!roundToInt32(depth, v)) return 0;
    return wrap16(v);
}

MapCoordinates normalMapCoordinates(const Float3& normal) {
    // Maps a component from -1..1 to 0..510, with 0 at 255; z plays no part. In long double the
    // product with 255 is exact, which matters near halves: 0.5 gives 382.5, rounded to the even
    // 382.
    const long double x = 255.0L * static_cast<long double>(normal.x) + 255.0L;
    const long double y = 255.0L * static_cast<long double>(normal.y) + 255.0L;
    return {roundMapCoordinate(x), roundMapCoordinate(y)};
}

uint32_t mapTexel(const uint32_t* map, MapCoordinates at) {
    // A component slightly over 1 lands past the map and takes the border texel: 1.01 gives
    // 512.55, rounded to 513 and clamped to 511. The map pointer is not tested, so the caller must
    // have done so.
    const int32_t column = std::clamp(at.column, int32_t(0), kMapSide - 1);
    const int32_t row = std::clamp(at.row, int32_t(0), kMapSide - 1);
    return map[size_t(row) * kMapSide + size_t(column)];
}

uint16_t cornerTexel(int32_t coordinate) {
    // A plain cast would wrap 65540 to column 4 and draw a wrong texel. 0xFFFF lies outside
    // 0..511, so the texture triangle refuses the corner. Values from 512 up pass through and are
    // refused as well.
    return (coordinate < 0 || coordinate > 0xFFFF) ? uint16_t(0xFFFF) : uint16_t(coordinate);
}

uint32_t flatFaceColour(const uint32_t* lightSphereMap, const Float3& na, const Float3& nb, const Float3& nc) {
    // The average is not normalized again, so diverging corner normals shorten it and move the
    // lookup towards the map's centre at 255. The top byte is then set whatever the texel holds,
    // so a later OR with kSpanRemainderTag leaves this colour unchanged.
    const Float3 average{(na.x + nb.x + nc.x) / 3.0f, (na.y + nb.y + nc.y) / 3.0f, (na.z + nb.z + nc.z) / 3.0f};
    return mapTexel(lightSphereMap, normalMapCoordinates(average)) | 0xFF000000u;
}

void renderBand(const ShadingInputs& in, int32_t index) {
    if (in.mesh == nullptr || in.buffers == nullptr || in.width <= 0 || in.height <= 0) return;
    // Widened before multiplying, because the product of two 32-bit sizes can overflow 32 bits.
    const size_t pixels = size_t(in.width) * size_t(in.height);
    WorkBuffers& buffers = *in.buffers;
    // Both buffers must hold the full image even when only one band is drawn, since pixels are
    // addressed from the image's first row.
    if (buffers.frame.capacity() < pixels || buffers.depth.capacity() < pixels) return;
    const RasterTarget target{buffers.frame.data(), buffers.depth.data(), in.width, in.height};
    switch (bandWork(in.drawMode)) {
        case BandWork::Faces:
            // The order matters: the ray-shadow mode and the float-attribute modes are taken out
            // before the single mode numbers are tried. With rayShadows set, 19 and 21 skip their
            // own branches; faceLoop has no table entry for them and returns at once.
            if (in.drawMode == kRayShadowMode)
                drawRayShadowBand(in, bandWindow(in.drawMode, index, in.width, in.height), target);
            else if (isFloatAttributeMode(in.drawMode))
                drawFloatAttributeBand(in, bandWindow(in.drawMode, index, in.width, in.height), target);
            else if (in.drawMode == 19 && !in.rayShadows)
                drawWeightedBand(in, bandWindow(in.drawMode, index, in.width, in.height), target);
            else if (in.drawMode == 21 && !in.rayShadows)
                drawFurBand(in, bandWindow(in.drawMode, index, in.width, in.height), target);
            else
                faceLoop(in, bandWindow(in.drawMode, index, in.width, in.height), target);
            break;
        // Edge and vertex work ignores the index and covers the whole image, so a call with a
        // second index would only repeat the same work.
        case BandWork::Edges:
            if (in.drawMode == 13)
                simpleLineLoop(in, target);
            else if (isEdgeLineMode(in.drawMode))
                drawEdgeLinesRows(in, target, 0, target.height);
            break;
        case BandWork::Vertices: nodeLoop(in, target); break;
    }
}

}  // namespace vx
