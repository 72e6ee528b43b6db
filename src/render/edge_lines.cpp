#include "render/edge_lines.h"

#include <algorithm>
#include <cstddef>

#include "render/band.h"
#include "render/vertex_cache.h"
#include "shading/lines.h"

namespace vx {

namespace {

// Round half to even and saturate to -32768..32767 (NaN gives -32768). Within the range adding
// 1.5 * 2^23 rounds under the default rounding mode.
int32_t roundSaturate16(float v) {
    constexpr float kMagic = 12582912.0f;
    if (!(v > -32768.0f)) return -32768;
    if (v >= 32767.0f) return 32767;
    return static_cast<int32_t>((v + kMagic) - kMagic);
}

int32_t saturate16(int32_t v) { return std::clamp(v, int32_t(-32768), int32_t(32767)); }

struct EdgeSource {
    const Edge* edges = nullptr;
    const Float3* screen = nullptr;
    const Float3* normals = nullptr;
    const TexCoord* tex = nullptr;
    const uint32_t* map = nullptr;
    size_t edgeLimit = 0, vertexLimit = 0;
};

bool edgeSource(const ShadingInputs& in, EdgeSource& s) {
    const Mesh& mesh = *in.mesh;
    const int32_t mode = in.drawMode;
    s.map = mode == 9 ? in.maps.lightSphereMap : mode == 11 ? in.maps.environmentMap : in.maps.texture;
    if (s.map == nullptr) return false;
    s.vertexLimit = std::min<size_t>(mesh.vertexCount, mesh.viewVertices.capacity());
    if (mode != 12) s.vertexLimit = std::min(s.vertexLimit, mesh.viewVertexNormals.capacity());
    if (mode == 12) s.vertexLimit = std::min(s.vertexLimit, mesh.texCoords.capacity());
    s.edgeLimit = std::min<size_t>(mesh.edgeCount, mesh.edges.capacity());
    s.edges = mesh.edges.data();
    s.screen = mesh.viewVertices.data();
    s.normals = mesh.viewVertexNormals.data();
    s.tex = mesh.texCoords.data();
    return true;
}

ShadedLineEnd shadedEnd(const EdgeSource& s, uint32_t v, int32_t x, int32_t y) {
    const uint32_t texel = mapTexel(s.map, normalMapCoordinatesFast(s.normals[v]));
    return {x, y, {float(texel & 0xFF), float((texel >> 8) & 0xFF), float((texel >> 16) & 0xFF), 1.0f}};
}

TexturedLineEnd texturedEnd(const EdgeSource& s, int32_t mode, uint32_t v, int32_t x, int32_t y) {
    TexturedLineEnd e{x, y, roundSaturate16(s.screen[v].z), 0, 0};
    if (mode == 11) {
        const MapCoordinates m = normalMapCoordinatesFast(s.normals[v]);
        e.s = saturate16(m.column);
        e.t = saturate16(m.row);
    } else {
        e.s = s.tex[v].u;
        e.t = s.tex[v].v;
    }
    return e;
}

// Strips per thread: lines gather where the object is, so more strips than threads share it out.
constexpr int32_t kStripsPerThread = 4;
constexpr int32_t kLeastStripRows = 16;

}  // namespace

bool isEdgeLineMode(int32_t drawMode) { return drawMode == 9 || drawMode == 11 || drawMode == 12; }

void drawEdgeLinesRows(const ShadingInputs& in, const RasterTarget& target, int32_t rowStart, int32_t rowEnd) {
    EdgeSource s;
    if (!isEdgeLineMode(in.drawMode) || !edgeSource(in, s)) return;
    const int32_t mode = in.drawMode, w = target.width, h = target.height;
    for (size_t e = 0; e < s.edgeLimit; ++e) {
        const Edge& edge = s.edges[e];
        if (edge.lo >= s.vertexLimit || edge.hi >= s.vertexLimit) continue;
        const uint32_t pi = packScreenCorner(s.screen[edge.lo]), pj = packScreenCorner(s.screen[edge.hi]);
        const int32_t yi = cornerY(pi), yj = cornerY(pj);
        if (std::max(yi, yj) < rowStart || std::min(yi, yj) >= rowEnd) continue;
        const int32_t xi = cornerX(pi), xj = cornerX(pj);
        if (!lineEndOnScreen(xi, yi, w, h) || !lineEndOnScreen(xj, yj, w, h)) continue;
        if (mode == 9)
            drawShadedLine(target, shadedEnd(s, edge.lo, xi, yi), shadedEnd(s, edge.hi, xj, yj), rowStart, rowEnd);
        else
            drawTexturedLine(target, s.map, texturedEnd(s, mode, edge.lo, xi, yi), texturedEnd(s, mode, edge.hi, xj, yj),
                             rowStart, rowEnd);
    }
}

void drawEdgeLines(const ShadingInputs& in, const RasterTarget& target) {
    const unsigned threads = in.pool != nullptr ? in.pool->threadCount() : 1;
    if (threads <= 1) {
        drawEdgeLinesRows(in, target, 0, target.height);
        return;
    }
    const int32_t strips =
        std::max(int32_t(1), std::min(int32_t(threads) * kStripsPerThread, target.height / kLeastStripRows));
    in.pool->run(unsigned(strips), [&](unsigned k) {
        const int32_t begin = int32_t(int64_t(target.height) * k / strips);
        const int32_t end = int32_t(int64_t(target.height) * (k + 1) / strips);
        drawEdgeLinesRows(in, target, begin, end);
    });
}

}  // namespace vx
