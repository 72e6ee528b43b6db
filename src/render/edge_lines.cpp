/*
 * Draws mesh edges as shaded or textured lines, either by a plain walk over the edge table for a
 * given row range or by a binned walk on the worker pool. Both walks take their arrays and limits
 * from edgeSource and end in drawEdge, which drops an edge unless both ends are on the screen. The
 * pooled walk needs the corner cache filled first, then counts edges per row strip, turns the
 * counts into write positions, writes the edge numbers and draws strip by strip. Its results pass
 * between these steps through the vectors in the scratch, so the steps cannot be reordered.
 */
#include "render/edge_lines.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "render/band.h"
#include "render/strip_pass.h"
#include "render/vertex_cache.h"
#include "shading/lines.h"

namespace vx {

namespace {

// Round half to even and saturate to -32768..32767 (NaN gives -32768). Within the range adding
// 1.5 * 2^23 rounds under the default rounding mode.
int32_t roundSaturate16(float v) {
    // Floats between 2^23 and 2^24 are 1 apart, so the sum has no room for a fraction: 2.5 gives
    // 12582914.5, which ties to 12582914 and returns 2, while 3.5 returns 4.
    constexpr float kMagic = 12582912.0f;
    // Negated on purpose: comparisons with NaN are false, so NaN leaves here and never reaches the
    // integer cast.
    if (!(v > -32768.0f)) return -32768;
    if (v >= 32767.0f) return 32767;
    return static_cast<int32_t>((v + kMagic) - kMagic);
}

int32_t saturate16(int32_t v) { return std::clamp(v, int32_t(-32768), int32_t(32767)); }

// Borrowed pointers into the mesh and the maps; it owns nothing. An edge number must be below
// edgeLimit and a vertex number below vertexLimit before it is used as an index.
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
    // The limit is the smallest of the vertex count and the blocks the mode reads: with 1000
    // vertices but room for 800 normals, modes 9 and 11 stop at 800. Mode 12 reads texture
    // coordinates instead, so a short normal block does not limit it.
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

// Splits the texel into its three low bytes, lowest first, as floats 0..255; the top byte is
// dropped and the fourth component is fixed at 1.
ShadedLineEnd shadedEnd(const EdgeSource& s, uint32_t v, int32_t x, int32_t y) {
    const uint32_t texel = mapTexel(s.map, normalMapCoordinatesFast(s.normals[v]));
    return {x, y, {float(texel & 0xFF), float((texel >> 8) & 0xFF), float((texel >> 16) & 0xFF), 1.0f}};
}

// The depth saturates here, so 40000 becomes 32767, where integerCornerDepth would wrap it to a
// negative value.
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

}  // namespace

bool isEdgeLineMode(int32_t drawMode) { return drawMode == 9 || drawMode == 11 || drawMode == 12; }

namespace {

// Edge e between packed corners pi and pj, drawn in rows rowStart <= y < rowEnd when both ends lie
// on the screen.
void drawEdge(const ShadingInputs& in, const EdgeSource& s, const RasterTarget& target, const Edge& edge, uint32_t pi,
              uint32_t pj, int32_t rowStart, int32_t rowEnd) {
    const int32_t xi = cornerX(pi), yi = cornerY(pi), xj = cornerX(pj), yj = cornerY(pj);
    // There is no clipping at this point: an edge with a single end off the screen disappears
    // whole.
    if (!lineEndOnScreen(xi, yi, target.width, target.height) || !lineEndOnScreen(xj, yj, target.width, target.height))
        return;
    if (in.drawMode == 9)
        drawShadedLine(target, shadedEnd(s, edge.lo, xi, yi), shadedEnd(s, edge.hi, xj, yj), rowStart, rowEnd);
    else
        drawTexturedLine(target, s.map, texturedEnd(s, in.drawMode, edge.lo, xi, yi),
                         texturedEnd(s, in.drawMode, edge.hi, xj, yj), rowStart, rowEnd);
}

// Guards the vertex arrays against edge entries that point past them; both walks test it before
// they read a corner.
bool edgeReachable(const EdgeSource& s, const Edge& edge) { return edge.lo < s.vertexLimit && edge.hi < s.vertexLimit; }

// Rows per strip of the pooled walk, and edges per binning task.
constexpr int32_t kEdgeStripRows = 32;
constexpr uint32_t kEdgeChunk = 65536;

}  // namespace

void drawEdgeLinesRows(const ShadingInputs& in, const RasterTarget& target, int32_t rowStart, int32_t rowEnd) {
    EdgeSource s;
    if (!isEdgeLineMode(in.drawMode) || !edgeSource(in, s)) return;
    for (size_t e = 0; e < s.edgeLimit; ++e) {
        const Edge& edge = s.edges[e];
        if (!edgeReachable(s, edge)) continue;
        const uint32_t pi = packScreenCorner(s.screen[edge.lo]), pj = packScreenCorner(s.screen[edge.hi]);
        const int32_t yi = cornerY(pi), yj = cornerY(pj);
        // Both end rows count as part of the line: for rows 32..63 an edge from y 10 to 31 is
        // skipped, one from 10 to 32 is kept.
        if (std::max(yi, yj) < rowStart || std::min(yi, yj) >= rowEnd) continue;
        drawEdge(in, s, target, edge, pi, pj, rowStart, rowEnd);
    }
}

// True also covers having nothing to draw; false is returned only before a pixel has been touched,
// so the caller can fall back without drawing twice.
bool drawEdgeLines(const ShadingInputs& in, const RasterTarget& target, ShadingScratch& scratch) {
    EdgeSource s;
    if (!isEdgeLineMode(in.drawMode) || !edgeSource(in, s)) return true;
    const unsigned threads = in.pool != nullptr ? in.pool->threadCount() : 1;
    if (threads <= 1) {
        drawEdgeLinesRows(in, target, 0, target.height);
        return true;
    }
    if (!cacheScreenCorners(in, scratch)) return false;
    const CachedVertex* cached = scratch.cache.vertices.data();
    const size_t cachedCount = scratch.cache.count;
    // Each edge with both ends on the screen goes to the strips its rows meet, in edge order: per
    // chunk of edges a count per strip, then every (strip, chunk) its place, then the edges.
    const uint32_t strips = uint32_t((target.height + kEdgeStripRows - 1) / kEdgeStripRows);
    const uint32_t edges = uint32_t(s.edgeLimit);
    // Rounds up, so 150000 edges make 3 chunks, the last one partly filled.
    const uint32_t chunks = (edges + kEdgeChunk - 1) / kEdgeChunk;
    std::vector<uint32_t>& span = scratch.edgeStrips;      // per edge: first strip (low half), last (high)
    std::vector<uint32_t>& counts = scratch.edgeCounts;    // per chunk and strip
    std::vector<uint32_t>& entries = scratch.edgeEntries;  // edge numbers, strip after strip
    // Old values may survive the resize; classify writes each entry before the second pass reads
    // it. The counts are only incremented, so they have to start at zero.
    span.resize(edges);
    counts.assign(size_t(chunks) * strips, 0);
    // Cannot equal a real span: corner rows fit in 16 signed bits, so strip numbers stay at 1023
    // or below.
    constexpr uint32_t kNone = 0xFFFFFFFFu;
    // Tasks run side by side without locks because a chunk writes only its own row of counts and
    // its own edges' spans.
    auto classify = [&](unsigned c) {
        uint32_t* count = counts.data() + size_t(c) * strips;
        const uint32_t end = std::min(edges, (c + 1) * kEdgeChunk);
        for (uint32_t e = c * kEdgeChunk; e < end; ++e) {
            const Edge& edge = s.edges[e];
            span[e] = kNone;
            if (!edgeReachable(s, edge) || edge.lo >= cachedCount || edge.hi >= cachedCount) continue;
            const uint32_t pi = cached[edge.lo].position, pj = cached[edge.hi].position;
            if (!lineEndOnScreen(cornerX(pi), cornerY(pi), target.width, target.height) ||
                !lineEndOnScreen(cornerX(pj), cornerY(pj), target.width, target.height))
                continue;
            // Ends at rows 20 and 70 give strips 0 to 2, stored as 0x00020000, and add one to the
            // counts of strips 0, 1 and 2.
            const uint32_t first = uint32_t(std::min(cornerY(pi), cornerY(pj)) / kEdgeStripRows);
            const uint32_t last = uint32_t(std::max(cornerY(pi), cornerY(pj)) / kEdgeStripRows);
            span[e] = first | last << 16;
            for (uint32_t t = first; t <= last; ++t) ++count[t];
        }
    };
    in.pool->run(chunks, classify);
    std::vector<uint32_t> stripStart(size_t(strips) + 1, 0);
    uint32_t total = 0;
    // Strips outside, chunks inside, which keeps edge order within a strip. With counts 2 and 3 in
    // strip 0 and 1 and 4 in strip 1, the chunks write from 0, 2, 5 and 6, and the strips start at
    // 0 and 5.
    for (uint32_t t = 0; t < strips; ++t) {
        stripStart[t] = total;
        for (uint32_t c = 0; c < chunks; ++c) {
            uint32_t& n = counts[size_t(c) * strips + t];
            const uint32_t here = n;
            n = total;  // from now on: where the chunk writes in this strip
            total += here;
        }
    }
    // The extra entry gives the last strip its end.
    stripStart[strips] = total;
    entries.resize(total);
    // Must split the edges exactly as classify did, or the cursors would run into another chunk's
    // places.
    in.pool->run(chunks, [&](unsigned c) {
        uint32_t* at = counts.data() + size_t(c) * strips;
        const uint32_t end = std::min(edges, (c + 1) * kEdgeChunk);
        for (uint32_t e = c * kEdgeChunk; e < end; ++e) {
            if (span[e] == kNone) continue;
            for (uint32_t t = span[e] & 0xFFFF; t <= span[e] >> 16; ++t) entries[at[t]++] = e;
        }
    });
    // Strips share no rows, so two tasks never draw the same row. The last strip is cut at the
    // image: height 100 gives it rows 96..99.
    in.pool->run(strips, [&](unsigned t) {
        const int32_t rowStart = int32_t(t) * kEdgeStripRows, rowEnd = std::min(rowStart + kEdgeStripRows, target.height);
        for (uint32_t k = stripStart[t]; k < stripStart[t + 1]; ++k) {
            const Edge& edge = s.edges[entries[k]];
            drawEdge(in, s, target, edge, cached[edge.lo].position, cached[edge.hi].position, rowStart, rowEnd);
        }
    });
    return true;
}

}  // namespace vx
