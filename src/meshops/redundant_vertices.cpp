#include "meshops/redundant_vertices.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vx {

namespace {

// r lies in (u - t, u + t] in every coordinate, in float arithmetic; a NaN fails.
inline bool closeTo(const Float3& u, const Float3& r, float t) {
    return u.x - t < r.x && r.x <= u.x + t && u.y - t < r.y && r.y <= u.y + t && u.z - t < r.z && r.z <= u.z + t;
}

inline bool finite3(const Float3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

bool meshFits(const Mesh& m, bool normalCare) {
    if (m.vertices.capacity() < m.vertexCount || m.faces.capacity() < m.faceCount) return false;
    if (normalCare && (m.vertexNormals.capacity() < m.vertexCount || m.edges.capacity() < m.edgeCount))
        return false;
    const uint32_t n = m.vertexCount;
    for (uint32_t f = 0; f < m.faceCount; ++f) {
        const Face& x = m.faces[f];
        if (x.a >= n || x.b >= n || x.c >= n) return false;
    }
    return true;
}

// Which earlier vertex goes into which later one does not depend on the order in which pairs are
// looked at: the all-pairs scan compares, at step i, i with every earlier j not merged yet, and j
// merges at the first step whose test passes. So j goes into the lowest-numbered i > j that passes
// the test against it, whatever else merges. That lets the search run cell by cell through a grid
// sorted in memory, and stop for each j at the first passing i.

// A passing pair lies at most T plus the rounding of u +- T apart in each coordinate, and that
// rounding grows with the coordinates. Cells a little over twice that reach wide put every partner
// of a vertex into one of the two cells nearest to it along each axis, with room to spare for the
// rounding of the cell coordinates themselves; the reach counts the rounding generously so that
// the cell coordinates stay below 2^19 in magnitude.
struct Grid {
    bool single;     // a tolerance too large for cells: every vertex is a candidate for every other
    double invCell;  // 1 / cell width
};

Grid gridFor(float tolerance, float maxAbs) {
    const float edge = maxAbs + tolerance;
    if (!std::isfinite(tolerance) || !std::isfinite(edge)) return {true, 0};
    const double reach = double(tolerance) + double(edge) * 0x1p-20 + 0x1p-140;
    return {false, 1.0 / (2.01 * reach)};
}

struct CellCoords {
    int64_t c[3];     // the cell along each axis
    bool lowSide[3];  // in the lower half of it: the other candidate cell is the one below
};

inline CellCoords cellCoords(const Float3& p, double invCell) {
    CellCoords out;
    const float v[3] = {p.x, p.y, p.z};
    for (int a = 0; a < 3; ++a) {
        const double s = double(v[a]) * invCell;
        const double k = std::floor(s);
        out.c[a] = static_cast<int64_t>(k);
        out.lowSide[a] = s - k < 0.5;
    }
    return out;
}

// Grid vertex with the number of its cell; the numbers order cells as (x, y, z) do.
struct CellEntry {
    uint64_t key;
    uint32_t vertex;
};

// Stable LSD radix sort of the entries by key, 11 bits a pass; `spare` holds as many entries.
void sortByKey(CellEntry*& entries, CellEntry*& spare, size_t count, uint64_t maxKey, uint32_t* histogram) {
    constexpr int kBits = 11;
    constexpr size_t kBuckets = size_t(1) << kBits;
    for (int shift = 0; shift < 64 && (maxKey >> shift) != 0; shift += kBits) {
        std::fill(histogram, histogram + kBuckets, 0u);
        for (size_t k = 0; k < count; ++k) ++histogram[(entries[k].key >> shift) & (kBuckets - 1)];
        uint32_t sum = 0;
        for (size_t b = 0; b < kBuckets; ++b) {
            const uint32_t c = histogram[b];
            histogram[b] = sum;
            sum += c;
        }
        for (size_t k = 0; k < count; ++k) spare[histogram[(entries[k].key >> shift) & (kBuckets - 1)]++] = entries[k];
        std::swap(entries, spare);
    }
}

struct PairTest {
    const Float3* pos;
    const Float3* normals;
    const Edge* edges;
    uint32_t edgeCount;
    float tolerance;
    bool normalCare;

    // Whether the later vertex i takes the earlier j; with normal care only along an edge.
    bool merges(uint32_t i, uint32_t j) const {
        return closeTo(pos[i], pos[j], tolerance) && (!normalCare || closeTo(normals[i], normals[j], kNormalTolerance));
    }
};

// absorber[j] = the lowest i > j that takes j, with every vertex a candidate (without normal care).
void findAbsorbersInOneList(const PairTest& test, uint32_t n, uint32_t* absorber) {
    for (uint32_t j = 0; j < n; ++j)
        for (uint32_t i = j + 1; i < n; ++i)
            if (test.merges(i, j)) {
                absorber[j] = i;
                break;
            }
}

// The working memory of the grid search, for `count` grid vertices.
struct GridBlocks {
    Block<CellEntry> entries, spare;
    Block<uint64_t> cellKeys;
    Block<uint32_t> cellStart;
    Block<uint32_t> histogram;

    explicit GridBlocks(size_t count)
        : entries(Block<CellEntry>::allocate(count * sizeof(CellEntry))),
          spare(Block<CellEntry>::allocate(count * sizeof(CellEntry))),
          cellKeys(Block<uint64_t>::allocate(count * sizeof(uint64_t))),
          cellStart(Block<uint32_t>::allocate((count + 1) * sizeof(uint32_t))),
          histogram(Block<uint32_t>::allocate(2048 * sizeof(uint32_t))) {}
    bool ok() const { return entries && spare && cellKeys && cellStart && histogram; }
};

constexpr uint32_t kNone = 0xFFFFFFFF;

// absorber[j] = the lowest i > j that takes j, for the vertices with finite coordinates (the
// others never pass). Cells are numbered so that a neighbour's number is the cell's number plus a
// fixed offset, and sorted, so one cursor per row of neighbours finds every cell's neighbours in one
// sweep through memory.
void findAbsorbersInGrid(const PairTest& test, double invCell, uint32_t n, GridBlocks& work, uint32_t* absorber) {
    const Float3* pos = test.pos;
    int64_t lo[3] = {INT64_MAX, INT64_MAX, INT64_MAX}, hi[3] = {INT64_MIN, INT64_MIN, INT64_MIN};
    for (uint32_t v = 0; v < n; ++v) {
        if (!finite3(pos[v])) continue;
        const CellCoords cc = cellCoords(pos[v], invCell);
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], cc.c[a]);
            hi[a] = std::max(hi[a], cc.c[a]);
        }
    }
    // Each axis keeps one spare cell number on either side, so neighbours never wrap into the next
    // row. The widths stay below 2^20 (see gridFor), so the numbers fit in 64 bits.
    const int64_t wy = hi[1] - lo[1] + 3, wz = hi[2] - lo[2] + 3;
    auto keyOf = [&](const CellCoords& cc) {
        return uint64_t(((cc.c[0] - lo[0] + 1) * wy + (cc.c[1] - lo[1] + 1)) * wz + (cc.c[2] - lo[2] + 1));
    };
    CellEntry* entries = work.entries.data();
    CellEntry* spare = work.spare.data();
    size_t count = 0;
    uint64_t maxKey = 0;
    for (uint32_t v = 0; v < n; ++v) {
        if (!finite3(pos[v])) continue;
        const uint64_t key = keyOf(cellCoords(pos[v], invCell));
        entries[count++] = {key, v};
        maxKey = std::max(maxKey, key);
    }
    // Stable, so the vertices of each cell stay in increasing order.
    sortByKey(entries, spare, count, maxKey, work.histogram.data());

    uint64_t* cellKey = work.cellKeys.data();
    uint32_t* cellStart = work.cellStart.data();
    uint32_t cellCount = 0;
    for (size_t k = 0; k < count; ++k)
        if (k == 0 || entries[k].key != entries[k - 1].key) {
            cellKey[cellCount] = entries[k].key;
            cellStart[cellCount++] = static_cast<uint32_t>(k);
        }
    cellStart[cellCount] = static_cast<uint32_t>(count);

    // One cursor per row of neighbours (dx, dy); the three cells of a row have consecutive numbers.
    int64_t rowOffset[9];
    for (int r = 0; r < 9; ++r) rowOffset[r] = ((r / 3 - 1) * wy + (r % 3 - 1)) * wz - 1;
    uint32_t cursor[9] = {};
    uint32_t neighbour[27];
    for (uint32_t c = 0; c < cellCount; ++c) {
        for (int r = 0; r < 9; ++r) {
            const uint64_t target = cellKey[c] + uint64_t(rowOffset[r]);
            uint32_t k = cursor[r];
            while (k < cellCount && cellKey[k] < target) ++k;
            cursor[r] = k;
            for (int dz = 0; dz < 3; ++dz) {
                const bool here = k < cellCount && cellKey[k] == target + uint64_t(dz);
                neighbour[r * 3 + dz] = here ? k : kNone;
                k += here;
            }
        }
        for (uint32_t m = cellStart[c]; m < cellStart[c + 1]; ++m) {
            const uint32_t j = entries[m].vertex;
            const CellCoords cc = cellCoords(pos[j], invCell);
            const int base = (cc.lowSide[0] ? 0 : 9) + (cc.lowSide[1] ? 0 : 3) + (cc.lowSide[2] ? 0 : 1);
            uint32_t best = kNone;
            for (int d = 0; d < 8; ++d) {
                const uint32_t cell = neighbour[base + (d >> 2) * 9 + (d >> 1 & 1) * 3 + (d & 1)];
                if (cell == kNone) continue;
                const CellEntry* first = entries + cellStart[cell];
                const CellEntry* end = entries + cellStart[cell + 1];
                const CellEntry* e = std::upper_bound(first, end, j,
                                                      [](uint32_t v, const CellEntry& x) { return v < x.vertex; });
                for (; e < end && e->vertex < best; ++e)
                    if (test.merges(e->vertex, j)) {
                        best = e->vertex;
                        break;
                    }
            }
            if (best != kNone) absorber[j] = best;
        }
    }
}

// absorber[j] = the lowest i > j that takes j, with normal care: a merge then needs an edge between
// the two, so the candidates of j are its neighbours in the edge table and the work is bounded by
// the edges, however many vertices share a point. Records are taken in either order and need not be
// sorted; a record naming a vertex at or past n names no pair the scan would look at.
void findAbsorbersAlongEdges(const PairTest& test, uint32_t n, uint32_t* absorber) {
    for (uint32_t e = 0; e < test.edgeCount; ++e) {
        const uint32_t j = std::min(test.edges[e].lo, test.edges[e].hi);
        const uint32_t i = std::max(test.edges[e].lo, test.edges[e].hi);
        if (i == j || i >= n || (absorber[j] != 0 && absorber[j] < i)) continue;
        if (test.merges(i, j)) absorber[j] = i;
    }
}

}  // namespace

bool removeRedundantVertices(Mesh& mesh, float tolerance, bool normalCare, Reporter& reporter) {
    if (!meshFits(mesh, normalCare)) return false;
    reporter.showProgress("Remove redundant vertices ..");
    const uint32_t n = mesh.vertexCount;
    Float3* pos = mesh.vertices.data();
    // With T <= 0 (or NaN) the interval (u - T, u + T] is empty: nothing merges, faces still compact.
    const bool canMerge = tolerance > 0;

    // Vertices with a NaN or infinite coordinate never pass against a finite tolerance (the test
    // needs u - T < r <= u + T with both bounds finite), so they stay out of the grid.
    float maxAbs = 0;
    size_t finiteCount = 0;
    for (uint32_t v = 0; v < n; ++v) {
        if (!finite3(pos[v])) continue;
        ++finiteCount;
        maxAbs = std::max({maxAbs, std::fabs(pos[v].x), std::fabs(pos[v].y), std::fabs(pos[v].z)});
    }
    const Grid grid = canMerge ? gridFor(tolerance, maxAbs) : Grid{true, 0};
    const bool alongEdges = canMerge && normalCare;

    // absorber[v]: 0 while v is kept, else the vertex it goes into (always a higher number).
    Block<uint32_t> absorber = Block<uint32_t>::allocate(size_t(n) * 4);
    Block<uint32_t> newNumber = Block<uint32_t>::allocate(size_t(n) * 4);
    GridBlocks work(canMerge && !alongEdges && !grid.single ? finiteCount : 0);
    if (!absorber || !newNumber || !work.ok()) {
        reporter.reportFailure(kMemoryFail);
        reporter.clearProgress();
        return false;
    }

    const PairTest test{pos, mesh.vertexNormals.data(), mesh.edges.data(), mesh.edgeCount, tolerance, normalCare};
    if (alongEdges)
        findAbsorbersAlongEdges(test, n, absorber.data());
    else if (canMerge && grid.single)
        findAbsorbersInOneList(test, n, absorber.data());
    else if (canMerge && finiteCount > 0)
        findAbsorbersInGrid(test, grid.invCell, n, work, absorber.data());

    // Survivors of the chains: an absorber has a higher number than what it absorbed, so walking
    // down resolves every chain with one look-up per vertex.
    uint32_t* root = absorber.data();
    for (uint32_t v = n; v-- > 0;) root[v] = root[v] == 0 ? v : root[root[v]];
    uint32_t* number = newNumber.data();
    uint32_t kept = 0;
    for (uint32_t v = 0; v < n; ++v) {
        if (root[v] != v) continue;
        number[v] = kept;
        pos[kept++] = pos[v];  // kept <= v: never overwrites a vertex still to be read
    }
    Face* faces = mesh.faces.data();
    uint32_t faceCount = 0;
    for (uint32_t f = 0; f < mesh.faceCount; ++f) {
        const Face& x = faces[f];
        const uint32_t a = number[root[x.a]], b = number[root[x.b]], c = number[root[x.c]];
        if (a != b && a != c && b != c) faces[faceCount++] = {a, b, c};
    }
    mesh.vertexCount = kept;
    mesh.faceCount = faceCount;
    reporter.clearProgress();
    return true;
}

}  // namespace vx
