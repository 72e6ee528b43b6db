#include "meshops/cracks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace vx {

namespace {

constexpr uint32_t kNone = 0xFFFFFFFF;

bool meshFits(const Mesh& m) {
    const uint32_t n = m.vertexCount;
    if (m.vertices.capacity() < n || m.faces.capacity() < m.faceCount || m.edges.capacity() < m.edgeCount ||
        m.faceNormals.capacity() < m.faceCount)
        return false;
    for (uint32_t f = 0; f < m.faceCount; ++f) {
        const Face& x = m.faces[f];
        if (x.a >= n || x.b >= n || x.c >= n) return false;
    }
    for (uint32_t k = 0; k < m.edgeCount; ++k)
        if (m.edges[k].lo >= n || m.edges[k].hi >= n) return false;
    return true;
}

inline bool finite3(const Float3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// The search box around an edge midpoint: lo <= p < hi per axis, in float arithmetic.
struct Box {
    float lo[3], hi[3];
    bool holds(const Float3& p) const {
        return lo[0] <= p.x && p.x < hi[0] && lo[1] <= p.y && p.y < hi[1] && lo[2] <= p.z && p.z < hi[2];
    }
};

Box boxAround(const Float3& p, const Float3& q) {
    const float m[3] = {(p.x + q.x) * 0.5f, (p.y + q.y) * 0.5f, (p.z + q.z) * 0.5f};
    Box b;
    for (int a = 0; a < 3; ++a) {
        b.lo[a] = m[a] - kCrackTolerance;
        b.hi[a] = m[a] + kCrackTolerance;
    }
    return b;
}

// A used vertex in the grid: its fine cell, number and position.
struct GridEntry {
    int32_t cell[3];
    uint32_t vertex;
    Float3 p;
};

bool entryLess(const GridEntry& x, const GridEntry& y) {
    for (int a = 0; a < 3; ++a)
        if (x.cell[a] != y.cell[a]) return x.cell[a] < y.cell[a];
    return x.vertex < y.vertex;
}

// Fine cells a little wider than any search box, so a box meets at most two along each axis; the
// fine cell of a value is floor(value / width) computed in double, which is monotonic in the value,
// so every vertex inside a box lies in the cells between those of the box's bounds. Fine cells are
// gathered into coarse cells of R x R x R, held densely; inside a coarse cell the vertices are sorted
// by fine cell and number. Vertices with a NaN or infinite coordinate never lie inside a box (its
// bounds are finite or the box is empty) and vertices that no face uses never count, so neither is
// in the grid.
struct Grid {
    double invWidth = 0;
    int64_t origin[3] = {0, 0, 0};
    int32_t dim[3] = {0, 0, 0};  // fine cells per axis
    int32_t R = 1;
    int32_t coarseDim[3] = {1, 1, 1};
    Block<uint32_t> coarseStart;  // coarse cells + 1
    Block<GridEntry> entries;

    int64_t fineOf(float v, int a) const { return int64_t(std::floor(double(v) * invWidth)) - origin[a]; }
    uint32_t coarseIndex(int32_t cx, int32_t cy, int32_t cz) const {
        return uint32_t((int64_t(cx) * coarseDim[1] + cy) * coarseDim[2] + cz);
    }
};

// Saturates: three axes of up to 2^22 cells would not fit 64 bits.
uint64_t coarseCells(const int32_t dim[3], int64_t R) {
    uint64_t n = 1;
    for (int a = 0; a < 3; ++a) {
        n *= uint64_t((dim[a] + R - 1) / R);
        if (n > (uint64_t(1) << 40)) return UINT64_MAX;
    }
    return n;
}

// Runs body(begin, end, task) over the vertices in chunks on the pool; returns the task count.
template <class Body>
unsigned forChunks(WorkerPool& pool, uint32_t n, const Body& body) {
    const uint32_t chunk = chunkSizeFor(n, pool.threadCount(), 16384, 1u << 20);
    const unsigned tasks = n == 0 ? 0 : unsigned((uint64_t(n) + chunk - 1) / chunk);
    pool.run(tasks, [&](unsigned t) { body(t * chunk, uint32_t(std::min<uint64_t>(n, uint64_t(t + 1) * chunk)), t); });
    return tasks;
}

struct CellVertex {
    uint32_t cell, vertex;
};

// What one task finds over its vertices of the grid.
struct GridExtent {
    uint32_t count = 0;
    float maxAbs = 0;
    int32_t lo[3] = {INT32_MAX, INT32_MAX, INT32_MAX}, hi[3] = {INT32_MIN, INT32_MIN, INT32_MIN};
};

bool buildGrid(const Float3* pos, const uint8_t* used, uint32_t n, WorkerPool& pool, Grid& grid) {
    auto inGrid = [&](uint32_t v) { return used[v] && finite3(pos[v]); };
    std::vector<GridExtent> part(pool.threadCount() * 2 + (n >> 14) + 1);
    const unsigned tasks = forChunks(pool, n, [&](uint32_t begin, uint32_t end, unsigned t) {
        GridExtent& x = part[t];
        for (uint32_t v = begin; v < end; ++v) {
            if (!inGrid(v)) continue;
            ++x.count;
            x.maxAbs = std::max({x.maxAbs, std::fabs(pos[v].x), std::fabs(pos[v].y), std::fabs(pos[v].z)});
        }
    });
    GridExtent all;
    for (unsigned t = 0; t < tasks; ++t) {
        all.count += part[t].count;
        all.maxAbs = std::max(all.maxAbs, part[t].maxAbs);
    }
    const uint32_t count = all.count;
    if (count == 0) return true;
    // A box is 2T wide plus the rounding of its bounds, which grows with the coordinates; the second
    // term also keeps the cell numbers below 2^21 in magnitude.
    const double T = kCrackTolerance;
    grid.invWidth = 1.0 / ((2.0 * T + (double(all.maxAbs) + T) * 0x1p-21) * 1.001);
    Block<int32_t> fineBlock = Block<int32_t>::allocate(size_t(n) * 12 + 16);
    Block<uint32_t> coarseOf = Block<uint32_t>::allocate(size_t(n) * 4 + 16);
    if (!fineBlock || !coarseOf) return false;
    int32_t* fine = fineBlock.data();
    forChunks(pool, n, [&](uint32_t begin, uint32_t end, unsigned t) {
        GridExtent& x = part[t];
        for (uint32_t v = begin; v < end; ++v) {
            if (!inGrid(v)) continue;
            const float c[3] = {pos[v].x, pos[v].y, pos[v].z};
            for (int a = 0; a < 3; ++a) {
                const int32_t k = int32_t(std::floor(double(c[a]) * grid.invWidth));
                fine[3 * size_t(v) + a] = k;
                x.lo[a] = std::min(x.lo[a], k);
                x.hi[a] = std::max(x.hi[a], k);
            }
        }
    });
    for (unsigned t = 0; t < tasks; ++t)
        for (int a = 0; a < 3; ++a) {
            all.lo[a] = std::min(all.lo[a], part[t].lo[a]);
            all.hi[a] = std::max(all.hi[a], part[t].hi[a]);
        }
    for (int a = 0; a < 3; ++a) {
        grid.origin[a] = all.lo[a];
        grid.dim[a] = all.hi[a] - all.lo[a] + 1;
    }
    // The smallest R that keeps the dense coarse array to about two cells per vertex: a surface
    // fills few of the cells, and those should hold only a few vertices each.
    const uint64_t target = std::clamp<uint64_t>(uint64_t(count) * 2, 1, 1u << 23);
    int64_t low = 1, high = std::max({grid.dim[0], grid.dim[1], grid.dim[2]});
    while (low < high) {
        const int64_t mid = low + (high - low) / 2;
        if (coarseCells(grid.dim, mid) <= target) high = mid;
        else low = mid + 1;
    }
    grid.R = int32_t(low);
    for (int a = 0; a < 3; ++a) grid.coarseDim[a] = (grid.dim[a] + grid.R - 1) / grid.R;
    const uint32_t coarse = uint32_t(coarseCells(grid.dim, grid.R));
    grid.coarseStart = Block<uint32_t>::allocate((size_t(coarse) + 2) * 4);
    grid.entries = Block<GridEntry>::allocate(size_t(count) * sizeof(GridEntry));
    if (!grid.coarseStart || !grid.entries) return false;

    // Fine cells from the grid's origin, and the coarse cell of every grid vertex.
    uint32_t* of = coarseOf.data();
    forChunks(pool, n, [&](uint32_t begin, uint32_t end, unsigned) {
        for (uint32_t v = begin; v < end; ++v) {
            if (!inGrid(v)) continue;
            int32_t* f = fine + 3 * size_t(v);
            for (int a = 0; a < 3; ++a) f[a] -= int32_t(grid.origin[a]);
            of[v] = grid.coarseIndex(f[0] / grid.R, f[1] / grid.R, f[2] / grid.R);
        }
    });
    // The grid vertices in order, sorted by coarse cell with a stable radix sort of 8-bit passes
    // (histograms and write streams stay in the cache, where a count per coarse cell would miss the
    // cache on nearly every vertex).
    Block<CellVertex> sortedBlock = Block<CellVertex>::allocate(size_t(count) * sizeof(CellVertex) + 16);
    Block<CellVertex> spareBlock = Block<CellVertex>::allocate(size_t(count) * sizeof(CellVertex) + 16);
    if (!sortedBlock || !spareBlock) return false;
    CellVertex* sorted = sortedBlock.data();
    CellVertex* spare = spareBlock.data();
    uint32_t k = 0;
    for (uint32_t v = 0; v < n; ++v)
        if (inGrid(v)) sorted[k++] = {of[v], v};
    std::vector<uint32_t> histogram(256);
    for (int shift = 0; shift < 32 && (uint64_t(coarse - 1) >> shift) != 0; shift += 8) {
        std::fill(histogram.begin(), histogram.end(), 0u);
        for (uint32_t i = 0; i < count; ++i) ++histogram[(sorted[i].cell >> shift) & 255];
        uint32_t sum = 0;
        for (uint32_t& h : histogram) sum += std::exchange(h, sum);
        for (uint32_t i = 0; i < count; ++i) spare[histogram[(sorted[i].cell >> shift) & 255]++] = sorted[i];
        std::swap(sorted, spare);
    }
    uint32_t* start = grid.coarseStart.data();
    for (uint32_t i = 0, c = 0; c <= coarse; ++c) {
        start[c] = i;
        while (i < count && sorted[i].cell == c) ++i;
    }
    GridEntry* e = grid.entries.data();
    forChunks(pool, count, [&](uint32_t begin, uint32_t end, unsigned) {
        for (uint32_t i = begin; i < end; ++i) {
            const uint32_t v = sorted[i].vertex;
            const int32_t* f = fine + 3 * size_t(v);
            e[i] = {{f[0], f[1], f[2]}, v, pos[v]};
        }
    });
    // start[c] is now where coarse cell c begins, start[c + 1] where it ends.
    forChunks(pool, coarse, [&](uint32_t begin, uint32_t end, unsigned) {
        for (uint32_t c = begin; c < end; ++c)
            if (start[c + 1] - start[c] > 1) std::sort(e + start[c], e + start[c + 1], entryLess);
    });
    return true;
}

// The two lowest-numbered vertices other than lo and hi inside the box.
struct Lowest2 {
    uint32_t first = kNone, second = kNone;
    void offer(uint32_t v) {
        if (v < first) {
            second = first;
            first = v;
        } else if (v < second && v != first) {
            second = v;
        }
    }
};

void searchCoarseCell(const Grid& g, uint32_t cell, const int64_t f0[3], const int64_t f1[3], const Box& box,
                      uint32_t lo, uint32_t hi, Lowest2& best) {
    const GridEntry* first = g.entries.data() + g.coarseStart[cell];
    const GridEntry* last = g.entries.data() + g.coarseStart[cell + 1];
    auto visit = [&](const GridEntry& x) {
        if (box.holds(x.p) && x.vertex != lo && x.vertex != hi) best.offer(x.vertex);
    };
    if (last - first <= 16) {
        for (const GridEntry* x = first; x < last; ++x) visit(*x);
        return;
    }
    for (int64_t fx = f0[0]; fx <= f1[0]; ++fx)
        for (int64_t fy = f0[1]; fy <= f1[1]; ++fy) {
            auto cellStart = [&](const GridEntry* from, int64_t fz) {
                const GridEntry key{{int32_t(fx), int32_t(fy), int32_t(fz)}, 0, {0, 0, 0}};
                return std::lower_bound(from, last, key, entryLess);
            };
            const GridEntry* x = cellStart(first, f0[2]);
            while (x < last && x->cell[0] == fx && x->cell[1] == fy && x->cell[2] <= f1[2]) {
                // A fine cell lists its vertices in increasing order: past the second best, nothing
                // more of it can count, however many vertices share it.
                if (x->vertex >= best.second) {
                    x = cellStart(x, int64_t(x->cell[2]) + 1);
                    continue;
                }
                visit(*x);
                ++x;
            }
        }
}

Lowest2 searchBox(const Grid& g, const Box& box, uint32_t lo, uint32_t hi) {
    Lowest2 best;
    int64_t f0[3], f1[3];
    for (int a = 0; a < 3; ++a) {
        if (!(std::isfinite(box.lo[a]) && std::isfinite(box.hi[a]) && box.lo[a] < box.hi[a])) return best;
        f0[a] = std::max<int64_t>(g.fineOf(box.lo[a], a), 0);
        f1[a] = std::min<int64_t>(g.fineOf(box.hi[a], a), g.dim[a] - 1);
        if (f0[a] > f1[a]) return best;
    }
    const int64_t R = g.R;
    for (int64_t cx = f0[0] / R; cx <= f1[0] / R; ++cx)
        for (int64_t cy = f0[1] / R; cy <= f1[1] / R; ++cy)
            for (int64_t cz = f0[2] / R; cz <= f1[2] / R; ++cz) {
                // The box's fine cells within this coarse cell.
                const int64_t c[3] = {cx, cy, cz};
                int64_t a0[3], a1[3];
                for (int a = 0; a < 3; ++a) {
                    a0[a] = std::max(f0[a], c[a] * R);
                    a1[a] = std::min(f1[a], c[a] * R + R - 1);
                }
                searchCoarseCell(g, g.coarseIndex(int32_t(cx), int32_t(cy), int32_t(cz)), a0, a1, box, lo, hi, best);
            }
    return best;
}

struct Candidate {
    uint32_t edge;
    Lowest2 w;
};

// The edges with a vertex at their midpoint, in table order, each with its two lowest such vertices
// (one of them may turn out to be the third corner of the face it splits).
bool findCandidates(const Mesh& mesh, const uint8_t* used, WorkerPool& pool, std::vector<Candidate>& out) {
    Grid grid;
    if (!buildGrid(mesh.vertices.data(), used, mesh.vertexCount, pool, grid)) return false;
    const uint32_t E = mesh.edgeCount;
    if (!grid.entries || E == 0) return true;
    const uint32_t chunk = chunkSizeFor(E, pool.threadCount(), 8192, 1u << 18);
    const unsigned tasks = unsigned((uint64_t(E) + chunk - 1) / chunk);
    std::vector<std::vector<Candidate>> found(tasks);
    const Float3* pos = mesh.vertices.data();
    const Edge* edges = mesh.edges.data();
    pool.run(tasks, [&](unsigned t) {
        const uint32_t end = std::min<uint64_t>(E, uint64_t(t + 1) * chunk);
        for (uint32_t k = t * chunk; k < end; ++k) {
            const Edge& e = edges[k];
            if (e.lo == e.hi) continue;  // only a dead face has one; it has no two distinct corners
            const Lowest2 w = searchBox(grid, boxAround(pos[e.lo], pos[e.hi]), e.lo, e.hi);
            if (w.first != kNone) found[t].push_back({k, w});
        }
    });
    for (auto& part : found) out.insert(out.end(), part.begin(), part.end());
    return true;
}

// Whether face g has lo and hi as two of its corners and a third that is neither; *third gets it.
bool spansEdge(const Face& g, uint32_t lo, uint32_t hi, uint32_t* third) {
    const int nlo = (g.a == lo) + (g.b == lo) + (g.c == lo);
    const int nhi = (g.a == hi) + (g.b == hi) + (g.c == hi);
    if (nlo != 1 || nhi != 1) return false;
    *third = g.a != lo && g.a != hi ? g.a : g.b != lo && g.b != hi ? g.b : g.c;
    return true;
}

// The faces around the vertices the face searches start from: each vertex's faces as they were, in
// increasing order, and the faces that took the vertex as a new corner since.
struct FaceLists {
    Block<uint32_t> end;    // list of v is [v ? end[v - 1] : 0, end[v])
    Block<uint32_t> faces;
    Block<uint32_t> added;  // 1 + node index of the latest face that took v, or 0
    struct Node {
        uint32_t face, next;
    };
    std::vector<Node> nodes;

    uint32_t begin(uint32_t v) const { return v ? end[v - 1] : 0; }
    uint32_t size(uint32_t v) const { return end[v] - begin(v); }
};

bool buildFaceLists(const Face* faces, uint32_t faceCount, uint32_t n, const uint8_t* needed, FaceLists& lists) {
    lists.end = Block<uint32_t>::allocate((size_t(n) + 1) * 4);
    lists.added = Block<uint32_t>::allocate((size_t(n) + 1) * 4);
    if (!lists.end || !lists.added) return false;
    uint32_t* end = lists.end.data();
    const uint32_t* index = reinterpret_cast<const uint32_t*>(faces);
    const size_t corners = size_t(faceCount) * 3;
    for (size_t i = 0; i < corners; ++i)
        if (needed[index[i]]) ++end[index[i] + 1];
    for (uint32_t v = 0; v < n; ++v) end[v + 1] += end[v];
    lists.faces = Block<uint32_t>::allocate(size_t(end[n]) * 4 + 4);
    if (!lists.faces) return false;
    // end[v] holds where v's list starts; filling moves it to where it ends.
    uint32_t* list = lists.faces.data();
    for (size_t i = 0; i < corners; ++i)
        if (needed[index[i]]) list[end[index[i]]++] = uint32_t(i / 3);
    return true;
}

// The lowest-numbered face that spans the edge now, from the lists of whichever end has fewer faces.
uint32_t findFace(const FaceLists& lists, const Face* faces, uint32_t lo, uint32_t hi, uint32_t* third) {
    const uint32_t v = lists.size(lo) <= lists.size(hi) ? lo : hi;
    uint32_t best = kNone, bestThird = 0, o = 0;
    for (uint32_t i = lists.begin(v); i < lists.end[v]; ++i)
        if (spansEdge(faces[lists.faces[i]], lo, hi, &o)) {
            best = lists.faces[i];
            bestThird = o;
            break;
        }
    for (uint32_t node = lists.added[v]; node != 0; node = lists.nodes[node - 1].next) {
        const uint32_t f = lists.nodes[node - 1].face;
        if (f < best && spansEdge(faces[f], lo, hi, &o)) {
            best = f;
            bestThird = o;
        }
    }
    *third = bestThird;
    return best;
}

// Swaps the first two corners unless the normal from `cross` points against n (sign bit set).
void orient(Face& f, Float3 cross, const Float3& n) {
    normalize3(cross);
    const float d = dot3(n, cross);
    if (!std::isnan(d) && !std::signbit(d)) std::swap(f.a, f.b);
}

}  // namespace

bool removeCracks(Mesh& mesh, WorkerPool& pool, Reporter& reporter) {
    if (!meshFits(mesh)) return false;
    reporter.showProgress("Remove cracks ..");
    const uint32_t n = mesh.vertexCount, F = mesh.faceCount;
    // Bit 0: some face uses the vertex; bit 1: a face search starts from it.
    Block<uint8_t> marks = Block<uint8_t>::allocate(size_t(n) + 16);
    std::vector<Candidate> candidates;
    bool ok = static_cast<bool>(marks);
    uint8_t* mark = marks.data();
    if (ok) {
        for (uint32_t f = 0; f < F; ++f) mark[mesh.faces[f].a] = mark[mesh.faces[f].b] = mark[mesh.faces[f].c] = 1;
        ok = findCandidates(mesh, mark, pool, candidates);
    }
    if (!ok || candidates.empty()) {
        reporter.clearProgress();
        return ok;
    }
    for (const Candidate& c : candidates) {
        mark[mesh.edges[c.edge].lo] |= 2;
        mark[mesh.edges[c.edge].hi] |= 2;
    }
    for (uint32_t v = 0; v < n; ++v) mark[v] >>= 1;
    FaceLists lists;
    // At most one face is appended per candidate; the faces are worked on in the new block, so a
    // failure leaves the old one as it was.
    Block<Face> block = Block<Face>::allocate(faceBlockBytes(uint32_t(std::min<uint64_t>(
        uint64_t(F) + candidates.size(), 0xFFFFFFFFu))));
    if (!block || !buildFaceLists(mesh.faces.data(), F, n, mark, lists)) {
        reporter.clearProgress();
        return false;
    }
    Face* faces = block.data();
    if (F) std::memcpy(faces, mesh.faces.data(), size_t(F) * sizeof(Face));
    const Float3* P = mesh.vertices.data();
    const Float3* normals = mesh.faceNormals.data();
    uint32_t appended = 0;
    for (const Candidate& c : candidates) {
        const uint32_t lo = mesh.edges[c.edge].lo, hi = mesh.edges[c.edge].hi;
        uint32_t o = 0;
        const uint32_t f = findFace(lists, faces, lo, hi, &o);
        if (f == kNone) continue;
        const uint32_t w = c.w.first != o ? c.w.first : c.w.second;
        if (w == kNone) continue;
        const Float3 A = P[w], B = P[o];
        Face& rewritten = faces[f];
        Face& added = faces[F + appended++];
        rewritten = {w, o, lo};
        added = {w, o, hi};
        orient(rewritten, cross3(subtract3(B, A), subtract3(A, P[lo])), normals[f]);
        orient(added, cross3(subtract3(A, B), subtract3(P[hi], B)), normals[f]);
        if (w < n && mark[w]) {  // later searches from w must see f
            lists.nodes.push_back({f, lists.added[w]});
            lists.added[w] = uint32_t(lists.nodes.size());
        }
    }
    if (appended > 0) {
        mesh.faces = std::move(block);
        mesh.faceCount = F + appended;
    }
    reporter.clearProgress();
    return true;
}

}  // namespace vx
