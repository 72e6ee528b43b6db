#include "meshops/collided_edges.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

#include "base/block.h"
#include "meshops/face_bvh.h"
#include "meshops/segment_triangle.h"

namespace vx {

namespace {

uint32_t usableEdges(const Mesh& mesh) {
    return uint32_t(std::min<size_t>(mesh.edgeCount, mesh.edges.capacity()));
}

uint32_t usableFaces(const Mesh& mesh) {
    return uint32_t(std::min<size_t>(mesh.faceCount, mesh.faces.capacity()));
}

// Edges per task: many small tasks, a multiple of 8 (whole bytes of bits).
uint32_t edgeChunk(uint32_t edges, const WorkerPool& pool) {
    return chunkSizeFor(edges, 8 * pool.threadCount(), 1024, 16384) & ~7u;
}

bool edgeInside(const Mesh& mesh, const Edge& e) { return e.lo < mesh.vertexCount && e.hi < mesh.vertexCount; }

void setBit(uint8_t* bits, uint32_t e) {
    // Workers share the bytes at the ends of their ranges.
    std::atomic_ref<uint8_t>(bits[e / 8]).fetch_or(uint8_t(1u << (e % 8)), std::memory_order_relaxed);
}

uint32_t countBits(const Mesh& mesh) {
    const size_t bytes = std::min(size_t(mesh.edgeCount) / 8 + 1, mesh.collidedEdges.capacity());
    uint32_t n = 0;
    for (size_t i = 0; i < bytes; ++i) n += uint32_t(std::popcount(mesh.collidedEdges[i]));
    return n;
}

// A move: the vertex and where it goes; vertex kNoVertex when the edge moves nothing.
struct Move {
    uint32_t vertex;
    Float3 to;
};

Move moveOf(const Mesh& mesh, const Edge& e, const SegmentQuery& q, uint32_t face, const SegmentHit& h) {
    const Float4 &o = q.origin, &d = q.direction;
    const Float3 at{o.x + h.t * d.x, o.y + h.t * d.y, o.z + h.t * d.z};
    const Float3 a = mesh.vertices[e.lo], n = mesh.faceNormals[face];
    const float s = ((at.x - a.x) * n.x + (at.y - a.y) * n.y) + (at.z - a.z) * n.z;
    // Sign bit set: lo lies in front of the face and hi behind it.
    if (std::signbit(s))
        return {e.hi, {at.x - kSmoothingOffset * d.x, at.y - kSmoothingOffset * d.y, at.z - kSmoothingOffset * d.z}};
    return {e.lo, {at.x + kSmoothingOffset * d.x, at.y + kSmoothingOffset * d.y, at.z + kSmoothingOffset * d.z}};
}

// The moves block: every word 0xFFFFFFFF, then the moves in edge order (so the last, the
// highest-numbered edge's, stays), then every written record into the vertices.
bool applyMoves(Mesh& mesh, const Move* moves, uint32_t edges, Reporter& reporter) {
    Block<Float3> block = Block<Float3>::allocate((size_t(mesh.vertexCount) + 80) * sizeof(Float3));
    if (!block) {
        reporter.reportFailure(kMemoryFail);
        return false;
    }
    std::memset(block.data(), 0xFF, block.bytes());
    for (uint32_t e = 0; e < edges; ++e)
        if (moves[e].vertex != kNoVertex) block[moves[e].vertex] = moves[e].to;
    for (uint32_t v = 0; v < mesh.vertexCount; ++v)
        if (std::bit_cast<uint32_t>(block[v].x) != 0xFFFFFFFFu) mesh.vertices[v] = block[v];
    return true;
}

// Edges per region: neighbours in the table are neighbours in the mesh (the table is ordered by
// the lower vertex), so a few dozen share most of the leaves their searches reach.
constexpr uint32_t kRegionEdges = 32;

// Calls search(e, query, region) for the edges from..end with both ends in the mesh, the region
// made for the next kRegionEdges of them at a time.
template <class Search>
void searchEdges(const Mesh& mesh, const FaceBvh& bvh, size_t from, size_t end, Search&& search) {
    thread_local FaceBvhRegion region;
    SegmentQuery queries[kRegionEdges];
    uint32_t numbers[kRegionEdges];
    for (size_t at = from; at < end;) {
        uint32_t count = 0;
        float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY}, longest = 0.0f;
        for (; at < end && count < kRegionEdges; ++at) {
            const Edge& edge = mesh.edges[at];
            if (!edgeInside(mesh, edge)) continue;
            const SegmentQuery q = edgeQuery(mesh.vertices.data(), edge.lo, edge.hi);
            addToRegionBox(q, lo, hi);
            longest = std::max(longest, q.length);
            queries[count] = q;
            numbers[count++] = uint32_t(at);
        }
        if (count == 0) continue;
        prepareRegion(bvh, lo, hi, longest, region);
        for (uint32_t k = 0; k < count; ++k) search(numbers[k], queries[k], region);
    }
}

bool smoothingInputsFit(const Mesh& mesh) {
    return mesh.vertices.capacity() >= mesh.vertexCount && mesh.faceNormals.capacity() >= usableFaces(mesh);
}

}  // namespace

void dropCollidedEdges(Mesh& mesh) {
    mesh.collidedEdges.reset();
    mesh.collidedEdgeCount = 0;
}

bool markCollidedEdges(Mesh& mesh, bool on, WorkerPool& pool, Reporter& reporter) {
    dropCollidedEdges(mesh);
    if (!on) return true;
    mesh.collidedEdges = Block<uint8_t>::allocate(collidedEdgeBlockBytes(mesh.edgeCount));
    if (!mesh.collidedEdges) {
        reporter.reportFailure(kMemoryFail);
        return false;
    }
    return detectCollidedEdges(mesh, pool, reporter);
}

bool detectCollidedEdges(Mesh& mesh, WorkerPool& pool, Reporter& reporter) {
    if (mesh.collidedEdges.capacity() < collidedEdgeBlockBytes(mesh.edgeCount)) return false;
    reporter.showProgress(kCollidedEdgesProgress);
    FaceBvh bvh;
    if (!buildFaceBvh(bvh, mesh.vertices.data(), mesh.vertexCount, mesh.faces.data(), usableFaces(mesh), pool,
                      reporter)) {
        reporter.clearProgress();
        return false;
    }
    const uint32_t edges = usableEdges(mesh);
    uint8_t* bits = mesh.collidedEdges.data();
    // Each edge's answer is its own, so the edges go to the threads in small pieces (searches differ
    // in cost from place to place); pieces of whole bytes of bits.
    const uint32_t chunk = edgeChunk(edges, pool);
    pool.run((edges + chunk - 1) / chunk, [&](unsigned k) {
        const Range range{size_t(k) * chunk, std::min(size_t(edges), size_t(k + 1) * chunk)};
        searchEdges(mesh, bvh, range.begin, range.end,
                    [&](uint32_t e, const SegmentQuery& q, const FaceBvhRegion& region) {
                        if (anyHit(bvh, q, nullptr, nullptr, nullptr, &region)) setBit(bits, e);
                    });
    });
    mesh.collidedEdgeCount = countBits(mesh);
    reporter.clearProgress();
    return true;
}

bool smoothInsideEdges(Mesh& mesh, WorkerPool& pool, Reporter& reporter) {
    if (!smoothingInputsFit(mesh)) return false;
    reporter.showProgress(kSmoothInsideEdgesProgress);
    const uint32_t edges = usableEdges(mesh);
    Block<Move> moves = Block<Move>::allocate((size_t(edges) + 1) * sizeof(Move));
    FaceBvh bvh;
    if (!moves) reporter.reportFailure(kMemoryFail);
    if (!moves || !buildFaceBvh(bvh, mesh.vertices.data(), mesh.vertexCount, mesh.faces.data(), usableFaces(mesh),
                                pool, reporter)) {
        reporter.clearProgress();
        return false;
    }
    const uint32_t chunk = edgeChunk(edges, pool);
    pool.run((edges + chunk - 1) / chunk, [&](unsigned k) {
        const Range range{size_t(k) * chunk, std::min(size_t(edges), size_t(k + 1) * chunk)};
        for (size_t e = range.begin; e < range.end; ++e) moves[e].vertex = kNoVertex;
        searchEdges(mesh, bvh, range.begin, range.end,
                    [&](uint32_t e, const SegmentQuery& q, const FaceBvhRegion& region) {
                        SegmentHit h;
                        const uint32_t face = firstHit(bvh, q, &h, &region);
                        if (face != kNoFace) moves[e] = moveOf(mesh, mesh.edges[e], q, face, h);
                    });
    });
    const bool ok = applyMoves(mesh, moves.data(), edges, reporter);
    reporter.clearProgress();
    return ok;
}

void detectCollidedEdgesPlain(const Mesh& mesh, uint8_t* bits) {
    const uint32_t edges = usableEdges(mesh), faces = usableFaces(mesh);
    for (uint32_t e = 0; e < edges; ++e) {
        const Edge& edge = mesh.edges[e];
        if (!edgeInside(mesh, edge)) continue;
        const SegmentQuery q = edgeQuery(mesh.vertices.data(), edge.lo, edge.hi);
        if (firstHitPlain(mesh.vertices.data(), mesh.vertexCount, mesh.faces.data(), faces, q) != kNoFace)
            bits[e / 8] |= uint8_t(1u << (e % 8));
    }
}

void smoothInsideEdgesPlain(Mesh& mesh) {
    if (!smoothingInputsFit(mesh)) return;
    const uint32_t edges = usableEdges(mesh), faces = usableFaces(mesh);
    Block<Move> moves = Block<Move>::allocate((size_t(edges) + 1) * sizeof(Move));
    for (uint32_t e = 0; e < edges; ++e) {
        const Edge& edge = mesh.edges[e];
        moves[e].vertex = kNoVertex;
        if (!edgeInside(mesh, edge)) continue;
        const SegmentQuery q = edgeQuery(mesh.vertices.data(), edge.lo, edge.hi);
        SegmentHit h;
        const uint32_t face = firstHitPlain(mesh.vertices.data(), mesh.vertexCount, mesh.faces.data(), faces, q, &h);
        if (face != kNoFace) moves[e] = moveOf(mesh, edge, q, face, h);
    }
    SilentReporter silent;
    applyMoves(mesh, moves.data(), edges, silent);
}

}  // namespace vx
