/*
 * Splits or removes the faces around vertices whose inside mark is clear, guided by the mesh's
 * collided edges. Both entry points first check that the indices fit their blocks, then list each
 * vertex's faces in ascending order. Splitting works on a private copy, cutting the faces at both
 * ends of each such vertex's collided edges into four, and changes the mesh only once all
 * allocations have succeeded. Removal zeroes faces in the mesh itself and leaves dropping them to
 * a last step, so the listed face numbers hold throughout.
 */
#include "meshops/inner_vertices.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "meshops/collided_edges.h"

namespace vx {

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

// A list that doubles its block when full; false once a larger block cannot be had.
template <class T>
struct GrowingList {
    Block<T> block;
    size_t size = 0;

    // The first push asks for room for 64 elements, later growth doubles it. v must not refer into
    // this list's own block, which growth replaces before v is stored. A failed push keeps the old
    // elements.
    bool push(const T& v) {
        if (size == block.capacity()) {
            Block<T> larger = Block<T>::allocate(std::max<size_t>(64, 2 * block.capacity()) * sizeof(T));
            if (!larger) return false;
            if (size) std::memcpy(larger.data(), block.data(), size * sizeof(T));
            block = std::move(larger);
        }
        block[size++] = v;
        return true;
    }
};

// For every vertex, the items that name it, in item order: first[v] .. first[v + 1] - 1 of items.
struct VertexLists {
    Block<uint32_t> first;
    Block<uint32_t> items;
};

// The faces of every vertex (a face once per distinct corner), by a counting sort over the faces.
bool facesOfVertices(const Face* faces, uint32_t faceCount, uint32_t vertexCount, VertexLists& out) {
    // Counting starts from the block as allocated, so it has to arrive zeroed. Faces {0, 1, 2} and
    // {0, 2, 2} over three vertices give counts 2, 1, 2 in first[1] .. first[3], summed to first =
    // 0, 2, 3, 5.
    out.first = Block<uint32_t>::allocate((size_t(vertexCount) + 2) * 4);
    out.items = Block<uint32_t>::allocate((size_t(faceCount) * 3 + 1) * 4);
    if (!out.first || !out.items) return false;
    uint32_t* first = out.first.data();
    auto corners = [&](uint32_t f, auto&& visit) {
        const Face& c = faces[f];
        visit(c.a);
        if (c.b != c.a) visit(c.b);
        if (c.c != c.a && c.c != c.b) visit(c.c);
    };
    for (uint32_t f = 0; f < faceCount; ++f) corners(f, [&](uint32_t v) { ++first[v + 1]; });
    for (uint32_t v = 0; v < vertexCount; ++v) first[v + 1] += first[v];
    // A moving write position per vertex, so that first keeps the starts. Filling in face order
    // leaves each vertex's items ascending, which the merge in splitFacesOfEdge depends on.
    Block<uint32_t> fill = Block<uint32_t>::allocate((size_t(vertexCount) + 1) * 4);
    if (!fill) return false;
    std::memcpy(fill.data(), first, size_t(vertexCount) * 4);
    for (uint32_t f = 0; f < faceCount; ++f) corners(f, [&](uint32_t v) { out.items[fill[v]++] = f; });
    return true;
}

bool facesFit(const Mesh& m) {
    if (m.faces.capacity() < m.faceCount || m.vertices.capacity() < m.vertexCount) return false;
    for (uint32_t f = 0; f < m.faceCount; ++f) {
        const Face& c = m.faces[f];
        if (c.a >= m.vertexCount || c.b >= m.vertexCount || c.c >= m.vertexCount) return false;
    }
    return true;
}

bool analysisFits(const Mesh& m) {
    // The marks hold eight vertices to an element, so 17 vertices need at least 3.
    if (m.edges.capacity() < m.edgeCount || m.insideVertexMarks.capacity() * 8 < m.vertexCount) return false;
    if (m.collidedEdges.capacity() < collidedEdgeBlockBytes(m.edgeCount) - 31) return false;
    for (uint32_t e = 0; e < m.edgeCount; ++e)
        if (m.edges[e].lo >= m.vertexCount || m.edges[e].hi >= m.vertexCount) return false;
    return true;
}

// A clear bit means inside; vertex 10 is bit 2 of element 1.
inline bool insideVertex(const Mesh& m, uint32_t v) { return ((m.insideVertexMarks[v >> 3] >> (v & 7)) & 1) == 0; }

// Open below and closed above, so swapping the arguments can change the answer right at the
// tolerance. A NaN on either side gives false.
inline bool within(float p, float m) { return p - kMidpointTolerance < m && m <= p + kMidpointTolerance; }
inline bool near(const Float3& p, const Float3& m) { return within(p.x, m.x) && within(p.y, m.y) && within(p.z, m.z); }
inline Float3 midpoint(const Float3& p, const Float3& q) {
    return {(p.x + q.x) * 0.5f, (p.y + q.y) * 0.5f, (p.z + q.z) * 0.5f};
}

// The split of the tessellation: its working state while the faces are rewritten in a copy.
struct Tessellation {
    // Borrowed from the mesh, whose vertex block must stay in place until the last split.
    const Float3* vertices;
    uint32_t oldVertexCount;
    Block<Face> faces;  // the old faces, rewritten in place
    GrowingList<Float3> newVertices;
    GrowingList<Face> newFaces;
    // New faces by third index, in list order: head and tail per old vertex, next per new face.
    Block<uint32_t> head, tail;
    GrowingList<uint32_t> next;

    Float3 position(uint32_t v) const {
        return v < oldVertexCount ? vertices[v] : newVertices.block[v - oldVertexCount];
    }

    // Offers of the new faces whose third index is one of the corners, in list order.
    void shareMidpoints(const Face& f, const Float3 mid[3], uint32_t index[3]) const {
        // Each new face is on one vertex's list and the lists ascend, so taking the smallest head
        // visits offers in creation order. A repeated corner gets an empty list, or its offers
        // would be read twice. kNone is the largest value, so it is picked only when all three
        // lists are used up.
        uint32_t at[3] = {head[f.a], f.b != f.a ? head[f.b] : kNone, f.c != f.a && f.c != f.b ? head[f.c] : kNone};
        for (;;) {
            uint32_t k = 0;
            for (uint32_t j = 1; j < 3; ++j)
                if (at[j] < at[k]) k = j;
            const uint32_t n = at[k];
            if (n == kNone) return;
            const Face& offer = newFaces.block[n];
            // The third index is an old corner, so only a and b are midpoints. An offer is spent
            // on the first midpoint it is near, even one already taken; where two midpoints nearly
            // coincide, the later may still get a vertex of its own.
            for (uint32_t candidate : {offer.a, offer.b}) {
                const Float3 p = position(candidate);
                for (int m = 0; m < 3; ++m) {
                    if (!near(p, mid[m])) continue;
                    if (index[m] == kNone) index[m] = candidate;
                    break;
                }
            }
            at[k] = next.block[n];
        }
    }

    bool appendNewFace(const Face& f) {
        const uint32_t n = uint32_t(newFaces.size);
        if (!newFaces.push(f) || !next.push(kNone)) return false;
        // tail is read only once head is set, so it needs no initial values.
        if (head[f.c] == kNone) head[f.c] = n;
        else next.block[tail[f.c]] = n;
        tail[f.c] = n;
        return true;
    }

    bool split(uint32_t f) {
        // Copied because the slot is overwritten below. The corners must still be old vertices,
        // since vertices is indexed with them directly.
        const Face c = faces[f];
        const Float3 A = vertices[c.a], B = vertices[c.b], C = vertices[c.c];
        const Float3 mid[3] = {midpoint(A, B), midpoint(B, C), midpoint(A, C)};
        uint32_t index[3] = {kNone, kNone, kNone};
        // With old vertices 0 .. 3, splitting {0, 1, 2} makes vertices 4, 5, 6 and new faces {5,
        // 4, 1}, {4, 6, 0}, {6, 5, 2}. Splitting {2, 1, 3} next finds 5 on vertex 1's list for its
        // first side and, with midpoints well apart, adds only 7 and 8.
        shareMidpoints(c, mid, index);
        for (int m = 0; m < 3; ++m) {
            if (index[m] != kNone) continue;
            index[m] = oldVertexCount + uint32_t(newVertices.size);
            if (!newVertices.push(mid[m])) return false;
        }
        const uint32_t mab = index[0], mbc = index[1], mca = index[2];
        // The middle triangle takes the old slot, so face numbers in the per-vertex lists stay
        // valid.
        faces[f] = {mab, mbc, mca};
        // The old corner goes last because appendNewFace files a face under its third index. This
        // rotation keeps the original winding.
        return appendNewFace({mbc, mab, c.b}) && appendNewFace({mab, mca, c.a}) && appendNewFace({mca, mbc, c.c});
    }
};

// Collided edges of every vertex in table order, by a counting sort over the set bits.
bool collidedEdgesOfVertices(const Mesh& m, VertexLists& out) {
    out.first = Block<uint32_t>::allocate((size_t(m.vertexCount) + 2) * 4);
    out.items = Block<uint32_t>::allocate((size_t(m.edgeCount) * 2 + 1) * 4);
    Block<uint32_t> fill = Block<uint32_t>::allocate((size_t(m.vertexCount) + 1) * 4);
    if (!out.first || !out.items || !fill) return false;
    uint32_t* first = out.first.data();
    for (uint32_t e = 0; e < m.edgeCount; ++e) {
        if (!collidedEdgeBit(m, e)) continue;
        ++first[m.edges[e].lo + 1];
        // An edge from a vertex to itself is counted and listed once.
        if (m.edges[e].hi != m.edges[e].lo) ++first[m.edges[e].hi + 1];
    }
    for (uint32_t v = 0; v < m.vertexCount; ++v) first[v + 1] += first[v];
    std::memcpy(fill.data(), first, size_t(m.vertexCount) * 4);
    for (uint32_t e = 0; e < m.edgeCount; ++e) {
        if (!collidedEdgeBit(m, e)) continue;
        out.items[fill[m.edges[e].lo]++] = e;
        if (m.edges[e].hi != m.edges[e].lo) out.items[fill[m.edges[e].hi]++] = e;
    }
    return true;
}

bool hasCorner(const Face& f, uint32_t v) { return f.a == v || f.b == v || f.c == v; }

// Splits every face of lo or hi, in face order, that still has one of them as a corner.
bool splitFacesOfEdge(Tessellation& t, const VertexLists& faceLists, uint32_t lo, uint32_t hi) {
    const uint32_t* p = faceLists.items.data() + faceLists.first[lo];
    const uint32_t* pe = faceLists.items.data() + faceLists.first[lo + 1];
    const uint32_t* q = faceLists.items.data() + faceLists.first[hi];
    const uint32_t* qe = faceLists.items.data() + faceLists.first[hi + 1];
    while (p != pe || q != qe) {
        // Merges two ascending lists: 2 5 9 and 5 7 give 2, 5, 7, 9, the shared 5 being taken from
        // both at once.
        uint32_t f;
        if (q == qe || (p != pe && *p < *q)) f = *p++;
        else if (p == pe || *q < *p) f = *q++;
        else f = (++q, *p++);  // a face of both
        // The lists hold the original corners, t.faces the present ones. A split face has only
        // midpoint indices, at or above oldVertexCount, so it fails this test and is never split
        // twice.
        if ((hasCorner(t.faces[f], lo) || hasCorner(t.faces[f], hi)) && !t.split(f)) return false;
    }
    return true;
}

// Copies the old arrays and the new lists into new blocks with the standard slack.
bool installTessellation(Mesh& mesh, Tessellation& t, Reporter& reporter) {
    const uint32_t vertexCount = mesh.vertexCount + uint32_t(t.newVertices.size);
    const uint32_t faceCount = mesh.faceCount + uint32_t(t.newFaces.size);
    Block<Float3> vertices = Block<Float3>::allocate(vertexBlockBytes(vertexCount));
    Block<Face> faces = Block<Face>::allocate(faceBlockBytes(faceCount));
    if (!vertices || !faces) {
        reporter.reportFailure(kMemoryFail);
        return false;
    }
    std::memcpy(vertices.data(), mesh.vertices.data(), size_t(mesh.vertexCount) * sizeof(Float3));
    if (t.newVertices.size)
        std::memcpy(vertices.data() + mesh.vertexCount, t.newVertices.block.data(), t.newVertices.size * sizeof(Float3));
    std::memcpy(faces.data(), t.faces.data(), size_t(mesh.faceCount) * sizeof(Face));
    if (t.newFaces.size)
        std::memcpy(faces.data() + mesh.faceCount, t.newFaces.block.data(), t.newFaces.size * sizeof(Face));
    // Nothing can fail from here on, so the mesh never pairs new faces with old vertices. The edge
    // table and the marks are not touched and still describe the mesh before the split.
    mesh.vertices = std::move(vertices);
    mesh.faces = std::move(faces);
    mesh.vertexCount = vertexCount;
    mesh.faceCount = faceCount;
    return true;
}

bool runTessellation(Mesh& mesh, Reporter& reporter) {
    VertexLists faceLists, edgeLists;
    Tessellation t;
    t.vertices = mesh.vertices.data();
    t.oldVertexCount = mesh.vertexCount;
    t.faces = Block<Face>::allocate(size_t(mesh.faceCount) * sizeof(Face) + 16);
    t.head = Block<uint32_t>::allocate((size_t(mesh.vertexCount) + 1) * 4);
    t.tail = Block<uint32_t>::allocate((size_t(mesh.vertexCount) + 1) * 4);
    if (!t.faces || !t.head || !t.tail || !facesOfVertices(mesh.faces.data(), mesh.faceCount, mesh.vertexCount, faceLists) ||
        !collidedEdgesOfVertices(mesh, edgeLists)) {
        reporter.reportFailure(kMemoryFail);
        return false;
    }
    std::memcpy(t.faces.data(), mesh.faces.data(), size_t(mesh.faceCount) * sizeof(Face));
    std::fill(t.head.data(), t.head.data() + mesh.vertexCount, kNone);
    for (uint32_t v = 0; v < mesh.vertexCount; ++v) {
        if (!insideVertex(mesh, v)) continue;
        // A collided edge with both ends inside comes up twice; by the second time the faces at
        // its ends are already split and nothing happens.
        for (uint32_t i = edgeLists.first[v]; i < edgeLists.first[v + 1]; ++i) {
            const Edge& e = mesh.edges[edgeLists.items[i]];
            if (!splitFacesOfEdge(t, faceLists, e.lo, e.hi)) {
                reporter.reportFailure(kMemoryFail);
                return false;
            }
        }
    }
    // With nothing to split the result is also false, but no failure is reported.
    if (t.newFaces.size == 0) return false;
    return installTessellation(mesh, t, reporter);
}

// The number of edge (p, q) in the sorted table, or kNone.
uint32_t findEdge(const Mesh& m, uint32_t p, uint32_t q) {
    // The search needs a table sorted by lo, then hi, with lo <= hi in each entry; (7, 3) is
    // looked up as {3, 7}.
    const Edge key{std::min(p, q), std::max(p, q)};
    const Edge* begin = m.edges.data();
    const Edge* end = begin + m.edgeCount;
    const Edge* it = std::lower_bound(begin, end, key, [](const Edge& x, const Edge& y) {
        return x.lo != y.lo ? x.lo < y.lo : x.hi < y.hi;
    });
    return it != end && it->lo == key.lo && it->hi == key.hi ? uint32_t(it - begin) : kNone;
}

bool touchesCollidedEdge(const Mesh& m, const Face& f) {
    for (auto [p, q] : {std::pair{f.a, f.b}, std::pair{f.b, f.c}, std::pair{f.c, f.a}}) {
        const uint32_t e = findEdge(m, p, q);
        // A side missing from the table counts as not collided.
        if (e != kNone && collidedEdgeBit(m, e)) return true;
    }
    return false;
}

}  // namespace

bool tessellateInnerVertices(Mesh& mesh, Reporter& reporter) {
    if (!facesFit(mesh) || !analysisFits(mesh)) return false;
    reporter.showProgress(kTessellateProgress);
    const bool ok = runTessellation(mesh, reporter);
    reporter.clearProgress();
    return ok;
}

bool removeInnerVertexFaces(Mesh& mesh, Reporter& reporter) {
    if (!facesFit(mesh) || !analysisFits(mesh)) return false;
    VertexLists faceLists;
    if (!facesOfVertices(mesh.faces.data(), mesh.faceCount, mesh.vertexCount, faceLists)) {
        reporter.reportFailure(kMemoryFail);
        return false;
    }
    // Ascending order matters: zeroed faces name vertex 0, which has had its turn before any other
    // vertex zeroes a face.
    for (uint32_t v = 0; v < mesh.vertexCount; ++v) {
        if (!insideVertex(mesh, v)) continue;
        for (uint32_t i = faceLists.first[v]; i < faceLists.first[v + 1]; ++i) {
            Face& f = mesh.faces[faceLists.items[i]];
            if (!hasCorner(f, v)) continue;  // zeroed for an earlier inside vertex
            // The first face touching a collided edge ends the work for v. If v has faces 3, 8 and
            // 12 and 8 touches one, 3 is zeroed while 8 and 12 stay, unless another inside vertex
            // reaches them.
            if (touchesCollidedEdge(mesh, f)) break;
            f = {0, 0, 0};
        }
    }
    removeDeadFaces(mesh);
    return true;
}

}  // namespace vx
