#include "meshops/chunks.h"

#include <utility>

namespace vx {

namespace {

bool isDead(const Face& f) { return f.a == f.b || f.a == f.c || f.b == f.c; }

struct ChunkWork {
    Block<VertexFacePair> pairs;
    Block<uint32_t> firstPair;
    Block<uint32_t> remap;  // old vertex number -> new one, kNoPair for a closed gap
    Block<uint16_t> ids;
    Block<uint64_t> visited;
    Block<uint64_t> walked;  // vertices whose pairs were walked: a second walk finds nothing new
    Block<uint32_t> queue;

    bool allocate(uint32_t faces, uint32_t vertices) {
        const size_t f = faces, v = vertices;
        pairs = Block<VertexFacePair>::allocate(f * 3 * 8 + 100);
        firstPair = Block<uint32_t>::allocate(v * 4 + 1120);
        remap = Block<uint32_t>::allocate(v * 4 + 16);
        ids = Block<uint16_t>::allocate(f * 2 + 20);
        visited = Block<uint64_t>::allocate((f + 63) / 64 * 8 + 20);
        walked = Block<uint64_t>::allocate((v + 63) / 64 * 8 + 20);
        // Room for the three corners of every face plus one face (a seed's corners go in twice).
        queue = Block<uint32_t>::allocate(f * 12 + 32);
        return pairs && firstPair && remap && ids && visited && walked && queue;
    }
};

// Counts the faces that survive removeDeadFaces; false when a live face points past the vertices.
bool countLiveFaces(const Mesh& mesh, uint32_t& live) {
    live = 0;
    const size_t n = mesh.faceCount < mesh.faces.capacity() ? mesh.faceCount : mesh.faces.capacity();
    for (size_t i = 0; i < n; ++i) {
        const Face& f = mesh.faces[i];
        if (isDead(f)) continue;
        if (f.a >= mesh.vertexCount || f.b >= mesh.vertexCount || f.c >= mesh.vertexCount) return false;
        ++live;
    }
    return true;
}

// Sorts the corners into pairs by (vertex, face) with a counting sort and closes the interior gaps
// of the vertex numbering in one pass: every vertex strictly between the lowest and the highest
// used one that no face uses is dropped, and every later vertex moves down over the dropped ones.
// This is what walking the pairs and moving the vertices once per gap gives.
void sortPairsAndCloseGaps(Mesh& mesh, ChunkWork& w) {
    const uint32_t faceCount = mesh.faceCount;
    const uint32_t oldCount = mesh.vertexCount;
    Face* faces = mesh.faces.data();
    uint32_t* first = w.firstPair.data();
    uint32_t* remap = w.remap.data();

    for (uint32_t f = 0; f < faceCount; ++f) {
        ++first[faces[f].a];
        ++first[faces[f].b];
        ++first[faces[f].c];
    }
    uint32_t minUsed = oldCount, maxUsed = 0;
    for (uint32_t v = 0; v < oldCount; ++v) {
        if (first[v] == 0) continue;
        if (minUsed == oldCount) minUsed = v;
        maxUsed = v;
    }
    const bool anyUsed = minUsed != oldCount;

    // New numbers; the per-vertex counts move along to their new slot (never ahead of the reader).
    uint32_t next = 0;
    for (uint32_t v = 0; v < oldCount; ++v) {
        const uint32_t count = first[v];
        if (anyUsed && count == 0 && v > minUsed && v < maxUsed) {
            remap[v] = kNoPair;
            continue;
        }
        remap[v] = next;
        first[next] = count;
        ++next;
    }
    const uint32_t newCount = next;

    // End offsets, then a backward scatter that leaves each entry at its vertex's first pair and
    // keeps the pairs of one vertex in face order.
    uint32_t sum = 0;
    for (uint32_t v = 0; v < newCount; ++v) {
        sum += first[v];
        first[v] = sum;
    }
    VertexFacePair* pairs = w.pairs.data();
    for (uint32_t f = faceCount; f-- > 0;) {
        const uint32_t corners[3] = {remap[faces[f].c], remap[faces[f].b], remap[faces[f].a]};
        for (uint32_t v : corners) pairs[--first[v]] = {v, f};
    }
    // Between the lowest and the highest used vertex every vertex is used now.
    const uint32_t newMin = anyUsed ? remap[minUsed] : newCount;
    const uint32_t newMax = anyUsed ? remap[maxUsed] : 0;
    for (uint32_t v = 0; v < newCount; ++v)
        if (!anyUsed || v < newMin || v > newMax) first[v] = kNoPair;
    for (uint32_t v = newCount; v < oldCount; ++v) first[v] = kNoPair;

    if (newCount == oldCount) return;
    for (uint32_t f = 0; f < faceCount; ++f) {
        faces[f].a = remap[faces[f].a];
        faces[f].b = remap[faces[f].b];
        faces[f].c = remap[faces[f].c];
    }
    Float3* vertices = mesh.vertices.data();
    for (uint32_t v = 0; v < oldCount; ++v)
        if (remap[v] != kNoPair) vertices[remap[v]] = vertices[v];
    mesh.vertexCount = newCount;
}

// Breadth-first labelling from each unvisited face in face order; returns the number of chunks.
uint32_t labelChunks(const Mesh& mesh, ChunkWork& w) {
    const uint32_t faceCount = mesh.faceCount;
    const uint32_t pairCount = faceCount * 3;
    const Face* faces = mesh.faces.data();
    const VertexFacePair* pairs = w.pairs.data();
    const uint32_t* first = w.firstPair.data();
    uint64_t* visited = w.visited.data();
    uint64_t* walked = w.walked.data();
    uint16_t* ids = w.ids.data();
    uint32_t* queue = w.queue.data();

    uint32_t chunk = 0;
    uint32_t unvisited = faceCount;
    for (uint32_t seed = 0; seed < faceCount && unvisited > 0; ++seed) {
        if (visited[seed >> 6] & (uint64_t(1) << (seed & 63))) continue;
        ++chunk;
        uint32_t head = 0, tail = 0;
        queue[tail++] = faces[seed].a;
        queue[tail++] = faces[seed].b;
        queue[tail++] = faces[seed].c;
        while (head < tail && unvisited > 0) {
            const uint32_t v = queue[head++];
            uint64_t& vertexWord = walked[v >> 6];
            const uint64_t vertexBit = uint64_t(1) << (v & 63);
            if (vertexWord & vertexBit) continue;
            vertexWord |= vertexBit;
            for (uint32_t p = first[v]; p < pairCount && pairs[p].vertex == v; ++p) {
                const uint32_t f = pairs[p].face;
                uint64_t& word = visited[f >> 6];
                const uint64_t bit = uint64_t(1) << (f & 63);
                if (word & bit) continue;
                word |= bit;
                ids[f] = static_cast<uint16_t>(chunk);  // past 65535 the 16-bit ids wrap
                queue[tail++] = faces[f].a;
                queue[tail++] = faces[f].b;
                queue[tail++] = faces[f].c;
                if (--unvisited == 0) break;
            }
        }
    }
    return chunk;
}

}  // namespace

ChunkResult detectChunks(Mesh& mesh, bool keepList, Reporter& reporter) {
    ChunkResult result;
    reporter.showProgress("Chunks detecting ..");

    // Everything is obtained before the mesh is touched, so a failure leaves it as it was.
    uint32_t live = 0;
    if (!countLiveFaces(mesh, live)) {
        reporter.clearProgress();
        return result;
    }
    ChunkWork work;
    if (live > UINT32_MAX / 3 || !work.allocate(live, mesh.vertexCount)) {
        reporter.reportFailure(kMemoryFail);
        reporter.clearProgress();
        return result;
    }

    removeDeadFaces(mesh);
    sortPairsAndCloseGaps(mesh, work);
    result.count = labelChunks(mesh, work);
    result.ids = std::move(work.ids);
    if (keepList) {
        result.list.pairs = std::move(work.pairs);
        result.list.firstPair = std::move(work.firstPair);
        result.list.pairCount = mesh.faceCount * 3;
        result.list.vertexCount = mesh.vertexCount;
    }
    result.ok = true;
    reporter.clearProgress();
    return result;
}

void storeChunkResult(Mesh& mesh, ChunkResult& result) {
    mesh.faceChunkIds = std::move(result.ids);
    mesh.chunkCount = result.count;
}

namespace {

// Faces that have a chunk number: the ids block may be missing or sized for fewer faces.
uint32_t facesWithIds(const Mesh& mesh) {
    if (mesh.faceChunkIds.empty()) return 0;
    const size_t capacity = mesh.faceChunkIds.capacity();
    return capacity < mesh.faceCount ? static_cast<uint32_t>(capacity) : mesh.faceCount;
}

}  // namespace

void deleteChunk(Mesh& mesh, uint16_t chunk) {
    const uint32_t n = facesWithIds(mesh);
    for (uint32_t f = 0; f < n; ++f)
        if (mesh.faceChunkIds[f] == chunk) mesh.faces[f] = {0, 0, 0};
}

void invertChunk(Mesh& mesh, uint16_t chunk) {
    const uint32_t n = facesWithIds(mesh);
    for (uint32_t f = 0; f < n; ++f)
        if (mesh.faceChunkIds[f] == chunk) std::swap(mesh.faces[f].a, mesh.faces[f].b);
}

}  // namespace vx
