/*
 * Splits the faces whose edge midpoints fall inside a screen rectangle into four, then cleans the
 * mesh up. One parallel pass makes a midpoint vertex for each edge and flags where the view puts
 * it. The flags decide which faces split, and an index over the sorted edge table turns a face's
 * corners into edge numbers and so into midpoint numbers. Faces go through two passes over
 * identical chunks: the first counts each task's output, the second writes it from the running
 * sums. The mesh itself is only read until the new blocks are complete, so a failure leaves it as
 * it was.
 */
#include "meshops/triangulate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "meshops/cracks.h"
#include "meshops/unused_vertices.h"

namespace vx {

namespace {

constexpr uint32_t kNoEdge = 0xFFFFFFFF;
constexpr uint8_t kInside = 1, kNegativeZ = 2;

// Work is handed out in chunks: any split gives the same arrays, each item depends on itself alone.
template <class Body>
void forChunks(WorkerPool& pool, uint32_t items, uint32_t smallest, const Body& body) {
    if (items == 0) return;
    const uint32_t chunk = chunkSizeFor(items, pool.threadCount(), smallest, 1u << 20);
    // Rounds up, in 64 bits so that the sum cannot wrap: 10000 items in chunks of 4096 make 3
    // tasks, the last covering 8192 to 9999.
    const unsigned tasks = unsigned((uint64_t(items) + chunk - 1) / chunk);
    pool.run(tasks, [&](unsigned t) {
        const uint32_t begin = t * chunk;
        body(begin, std::min(items, begin + chunk), t);
    });
}

// The smaller bound included, the larger excluded; a NaN is never inside.
bool between(float v, float b1, float b2) {
    // The corners may come in either order. Equal bounds leave an empty range, so a rectangle
    // without width or height splits nothing.
    const float lo = std::min(b1, b2), hi = std::max(b1, b2);
    return lo <= v && v < hi;
}

bool meshFits(const Mesh& m) {
    if (m.vertices.capacity() < m.vertexCount || m.faces.capacity() < m.faceCount || m.edges.capacity() < m.edgeCount)
        return false;
    // Keeps the 32-bit numbering from wrapping: midpoints are numbered up to V + E, and splitting
    // 0x3FFFFFFF faces gives 0xFFFFFFFC records.
    if (uint64_t(m.vertexCount) + m.edgeCount > 0xFFFFFFF0u || m.faceCount > 0x3FFFFFFFu) return false;
    // The midpoint pass and the run counts use these indices unchecked. Face corners need no such
    // test, because a corner out of range simply finds no edge.
    for (uint32_t k = 0; k < m.edgeCount; ++k)
        if (m.edges[k].lo >= m.vertexCount || m.edges[k].hi >= m.vertexCount) return false;
    return true;
}

// Where the run of each lower index starts in the ordered edge table.
struct EdgeIndex {
    // Must be sorted by lo, then by hi, for the binary search to work. With edges (0,1), (0,3),
    // (1,3) and four vertices, runStart is 0, 2, 3, 3, 3; find(3, 1) searches only entry 2 and
    // returns 2.
    const Edge* edges;
    const uint32_t* runStart;  // vertexCount + 1 entries
    uint32_t vertexCount;

    // The number of edge {a, b}, as a scan of the table from its start finds it.
    uint32_t find(uint32_t a, uint32_t b) const {
        const uint32_t lo = std::min(a, b), hi = std::max(a, b);
        if (lo >= vertexCount) return kNoEdge;
        const Edge* first = edges + runStart[lo];
        const Edge* last = edges + runStart[lo + 1];
        // The lower bound lands on the first of equal entries, which keeps the result that of a
        // scan from the start.
        const Edge* e = std::lower_bound(first, last, hi, [](const Edge& x, uint32_t h) { return x.hi < h; });
        return e != last && e->hi == hi ? uint32_t(e - edges) : kNoEdge;
    }
};

// The edge numbers may be kNoEdge when split is false, so they are used for midpoints only when it
// is true.
struct FaceParts {
    bool split;
    uint32_t ab, bc, ca;  // edge numbers
};

FaceParts classify(const Face& f, const EdgeIndex& index, const uint8_t* flags, bool facingOnly) {
    FaceParts p{false, index.find(f.a, f.b), index.find(f.b, f.c), index.find(f.c, f.a)};
    // A face with an edge the table lacks (the table is stale) is left whole.
    if (p.ab == kNoEdge || p.bc == kNoEdge || p.ca == kNoEdge) return p;
    // The AND asks for all three midpoints inside, the OR for at least one with negative z. Flags
    // 3, 1, 1 split in both modes; 1, 1, 1 split only when facingOnly is off.
    const uint8_t all = flags[p.ab] & flags[p.bc] & flags[p.ca];
    const uint8_t any = flags[p.ab] | flags[p.bc] | flags[p.ca];
    p.split = (all & kInside) && (!facingOnly || (any & kNegativeZ));
    return p;
}

bool isZeroFace(const Face& f) { return f.a == 0 && f.b == 0 && f.c == 0; }

}  // namespace

bool triangulate(Mesh& mesh, const TriangulationInput& input, WorkerPool& pool, Reporter& reporter) {
    if (!meshFits(mesh)) return false;
    reporter.showProgress("Do triangulation ..");
    const uint32_t V = mesh.vertexCount, E = mesh.edgeCount, F = mesh.faceCount;
    Block<Float3> vertices = Block<Float3>::allocate(vertexBlockBytes(V + E));
    Block<uint8_t> flags = Block<uint8_t>::allocate(size_t(E) + 16);
    Block<uint32_t> runStart = Block<uint32_t>::allocate((size_t(V) + 2) * 4);
    Block<uint8_t> split = Block<uint8_t>::allocate(size_t(F) + 16);
    // Must use the same arguments as the two forChunks calls over the faces, since faceTasks sizes
    // taskOut and picks the entry that holds the total.
    const uint32_t chunkFaces = chunkSizeFor(F, pool.threadCount(), 4096, 1u << 20);
    const unsigned faceTasks = F == 0 ? 0 : unsigned((uint64_t(F) + chunkFaces - 1) / chunkFaces);
    Block<uint32_t> taskOut = Block<uint32_t>::allocate((size_t(faceTasks) + 1) * 4);
    if (!vertices || !flags || !runStart || !split || !taskOut) {
        reporter.reportFailure(kMemoryFail);
        reporter.clearProgress();
        return false;
    }

    // The old vertices, then one midpoint per edge, each flagged by where the view puts it.
    Float3* out = vertices.data();
    const Float3* in = mesh.vertices.data();
    const Edge* edges = mesh.edges.data();
    if (V) std::memcpy(out, in, size_t(V) * sizeof(Float3));
    // The transformed midpoints lack the screen centre, so it is taken off the corners instead:
    // corners at 100 and 300 with centre 200 give -100 and 100.
    const float x1 = input.corner1[0] - input.centre[0], x2 = input.corner2[0] - input.centre[0];
    const float y1 = input.corner1[1] - input.centre[1], y2 = input.corner2[1] - input.centre[1];
    uint8_t* flag = flags.data();
    forChunks(pool, E, 8192, [&](uint32_t begin, uint32_t end, unsigned) {
        for (uint32_t k = begin; k < end; ++k) {
            const Float3 p = in[edges[k].lo], q = in[edges[k].hi];
            const Float3 m{q.x + (p.x - q.x) * 0.5f, q.y + (p.y - q.y) * 0.5f, q.z + (p.z - q.z) * 0.5f};
            out[V + k] = m;
            const Float3 s = transformPoint(input.viewMatrix, m);
            flag[k] = uint8_t((between(s.x, x1, x2) && between(s.y, y1, y2) ? kInside : 0) |
                              (std::signbit(s.z) ? kNegativeZ : 0));
        }
    });

    uint32_t* start = runStart.data();
    // Counts each run one place ahead, so that the sums in the next loop turn the counts into
    // starts. This relies on the fresh block being zero.
    for (uint32_t k = 0; k < E; ++k) ++start[edges[k].lo + 1];
    for (uint32_t v = 0; v < V; ++v) start[v + 1] += start[v];
    const EdgeIndex index{edges, start, V};

    // Each face keeps one slot or takes four; dropping the zero faces as a compaction of the slots
    // would. Counted per task first, so every task writes its own part of the new block.
    const Face* faces = mesh.faces.data();
    uint8_t* isSplit = split.data();
    uint32_t* count = taskOut.data();
    forChunks(pool, F, 4096, [&](uint32_t begin, uint32_t end, unsigned t) {
        uint32_t n = 0;
        for (uint32_t f = begin; f < end; ++f) {
            isSplit[f] = classify(faces[f], index, flag, input.facingOnly).split;
            // These outcomes must match the writing pass below, because they fix where each task's
            // records begin.
            n += isSplit[f] ? 4 : isZeroFace(faces[f]) ? 0 : 1;
        }
        count[t + 1] = n;
    });
    // Task counts of 5, 8 and 3 become 0, 5, 13, 16: the second task writes from slot 5, and 16 is
    // the total.
    for (unsigned t = 0; t < faceTasks; ++t) count[t + 1] += count[t];
    const uint32_t outFaces = faceTasks ? count[faceTasks] : 0;
    Block<Face> newFaces = Block<Face>::allocate(faceBlockBytes(outFaces));
    if (!newFaces) {
        reporter.reportFailure(kMemoryFail);
        reporter.clearProgress();
        return false;
    }
    Face* dst = newFaces.data();
    forChunks(pool, F, 4096, [&](uint32_t begin, uint32_t end, unsigned t) {
        Face* o = dst + count[t];
        for (uint32_t f = begin; f < end; ++f) {
            const Face& x = faces[f];
            if (!isSplit[f]) {
                if (!isZeroFace(x)) *o++ = x;
                continue;
            }
            const FaceParts p = classify(x, index, flag, input.facingOnly);
            // Faces sharing an edge find the same edge number and therefore share its midpoint
            // vertex. The four parts keep the corner order of the original, so they face the same
            // way.
            const uint32_t mab = V + p.ab, mbc = V + p.bc, mca = V + p.ca;
            *o++ = {x.a, mab, mca};
            *o++ = {mab, mbc, mca};
            *o++ = {mab, x.b, mbc};
            *o++ = {mca, mbc, x.c};
        }
    });

    // From here the mesh changes. The pointers taken from its old vertex and face blocks must not
    // be used after these moves.
    mesh.vertices = std::move(vertices);
    mesh.faces = std::move(newFaces);
    mesh.vertexCount = V + E;
    mesh.faceCount = outFaces;
    reporter.clearProgress();
    return true;
}

bool triangulateAndClean(Mesh& mesh, const TriangulationInput& input, const DerivedSettings& settings,
                         WorkerPool& pool, Reporter& reporter) {
    if (!triangulate(mesh, input, pool, reporter)) return false;
    allocateMeshArrays(mesh, AllocMode::SideOnly, reporter);
    rebuildDerivedData(mesh, 0, nullptr, settings, pool, reporter);
    removeDeadFaces(mesh);
    removeCracks(mesh, pool, reporter);
    removeDeadFaces(mesh);
    // Comes last, when the face list is final, and drops the midpoints that no face took up. It
    // renumbers vertices, so the edge table built above no longer matches.
    mesh.vertexCount = removeUnusedVertices(mesh.faces.data(), mesh.vertices.data(), mesh.faceCount, mesh.vertexCount,
                                            reporter);
    return true;
}

}  // namespace vx
