#include "meshops/edges.h"

#include <algorithm>
#include <utility>

namespace vx {

namespace {

Edge ordered(uint32_t a, uint32_t b) { return a < b ? Edge{a, b} : Edge{b, a}; }

bool lessByHi(const Edge& x, const Edge& y) { return x.hi < y.hi; }

// Sorts one run of equal lower index by the higher one. Runs are a vertex's few neighbours, so an
// insertion sort is quickest; a vertex shared by very many faces gets a real sort.
void sortRun(Edge* begin, Edge* end) {
    if (end - begin > 32) {
        std::sort(begin, end, lessByHi);
        return;
    }
    for (Edge* i = begin + 1; i < end; ++i) {
        const Edge e = *i;
        Edge* j = i;
        for (; j > begin && j[-1].hi > e.hi; --j) *j = j[-1];
        *j = e;
    }
}

}  // namespace

bool tryBuildEdgeTable(Mesh& mesh, Reporter& reporter) {
    reporter.showProgress("Calculating edges ..");
    const uint32_t faceCount = mesh.faceCount;
    const Face* faces = mesh.faces.data();
    const bool countFits = faceCount <= UINT32_MAX / 3 && faceCount <= mesh.faces.capacity();
    uint32_t maxLo = 0;
    for (uint32_t f = 0; countFits && f < faceCount; ++f) {
        const Face& x = faces[f];
        maxLo = std::max(maxLo, std::max(std::min(x.a, x.b), std::max(std::min(x.b, x.c), std::min(x.c, x.a))));
    }
    // The records go straight into the new block, so the old table survives a failure.
    Block<Edge> table;
    Block<uint32_t> runStart;
    if (countFits && maxLo < UINT32_MAX - 1) {
        table = Block<Edge>::allocate(edgeBlockBytes(faceCount));
        runStart = Block<uint32_t>::allocate((size_t(maxLo) + 2) * 4);
    }
    if (!table || !runStart) {
        reporter.reportFailure(kMemoryFail);
        reporter.clearProgress();
        return false;
    }

    // Placing each ordered record by its lower index (a counting sort, stable in face order) and
    // then sorting every run by the higher index gives the table that two insertion sorts give.
    uint32_t* start = runStart.data();
    for (uint32_t f = 0; f < faceCount; ++f) {
        const Face& x = faces[f];
        ++start[std::min(x.a, x.b) + 1];
        ++start[std::min(x.b, x.c) + 1];
        ++start[std::min(x.c, x.a) + 1];
    }
    for (uint32_t v = 1; v <= maxLo + 1; ++v) start[v] += start[v - 1];
    Edge* e = table.data();
    for (uint32_t f = 0; f < faceCount; ++f) {
        const Face& x = faces[f];
        const Edge records[3] = {ordered(x.a, x.b), ordered(x.b, x.c), ordered(x.c, x.a)};
        for (const Edge& r : records) e[start[r.lo]++] = r;
    }
    // start[v] is now the end of run v, that is the start of run v + 1.
    const size_t recordCount = size_t(faceCount) * 3;
    if (recordCount > 0) {
        sortRun(e, e + start[0]);
        for (uint32_t v = 1; v <= maxLo; ++v) sortRun(e + start[v - 1], e + start[v]);
    }
    Edge* end = std::unique(e, e + recordCount, [](const Edge& x, const Edge& y) { return x.lo == y.lo && x.hi == y.hi; });
    // The block keeps a zero-filled tail after the unique records, like a fresh copy would.
    std::fill(end, e + recordCount, Edge{0, 0});

    mesh.edges = std::move(table);
    mesh.edgeCount = static_cast<uint32_t>(end - e);
    reporter.clearProgress();
    return true;
}

uint32_t buildEdgeTable(Mesh& mesh, Reporter& reporter) {
    tryBuildEdgeTable(mesh, reporter);
    return mesh.edgeCount;
}

}  // namespace vx
