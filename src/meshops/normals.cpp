#include "meshops/normals.h"

#include <cfloat>

#include "base/approx.h"

namespace vx {

namespace {

// The program's normalisation, except that a vector without a finite, non-zero length (which
// would give NaN) becomes (0, 0, 0).
Float3 normalizeOrZero(Float3 n) {
    const float s = n.x * n.x + n.y * n.y + n.z * n.z;
    if (!(s > 0.0f) || !(s <= FLT_MAX)) return {0.0f, 0.0f, 0.0f};
    const float r = approxRsqrt(s);
    return {n.x * r, n.y * r, n.z * r};
}

size_t fitting(size_t count, size_t capacity) { return count < capacity ? count : capacity; }

// The (vertex, face) incidence of every corner in face order, sorted by vertex with a counting
// sort: the order in which scanning the face indices for each vertex finds them. A face with two
// equal corners counts once per corner, as in the scan. Corners past the vertices are skipped.
bool buildIncidence(const Mesh& mesh, VertexFaceList& list) {
    const uint32_t vertexCount = mesh.vertexCount, faceCount = mesh.faceCount;
    list.pairs = Block<VertexFacePair>::allocate(size_t(faceCount) * 3 * 8 + 100);
    list.firstPair = Block<uint32_t>::allocate(size_t(vertexCount) * 4 + 1120);
    if (list.empty() || faceCount > UINT32_MAX / 3) {
        list.release();
        return false;
    }
    const uint32_t* index = reinterpret_cast<const uint32_t*>(mesh.faces.data());
    const uint32_t indexCount = faceCount * 3;
    uint32_t* first = list.firstPair.data();
    for (uint32_t p = 0; p < indexCount; ++p)
        if (index[p] < vertexCount) ++first[index[p]];
    uint32_t sum = 0;
    for (uint32_t v = 0; v < vertexCount; ++v) {
        sum += first[v];
        first[v] = sum;
    }
    VertexFacePair* pairs = list.pairs.data();
    for (uint32_t p = indexCount; p-- > 0;) {
        const uint32_t v = index[p];
        if (v < vertexCount) pairs[--first[v]] = {v, p / 3};
    }
    list.pairCount = sum;
    list.vertexCount = vertexCount;
    return true;
}

void vertexNormalRange(Mesh& mesh, const VertexFaceList& list, Range range) {
    const Float3* faceNormals = mesh.faceNormals.data();
    const VertexFacePair* pairs = list.pairs.data();
    const uint32_t* first = list.firstPair.data();
    Float3* out = mesh.vertexNormals.data();
    for (size_t v = range.begin; v < range.end; ++v) {
        Float3 sum{0.0f, 0.0f, 0.0f};
        uint32_t m = 0;
        for (uint32_t p = first[v]; p < list.pairCount && pairs[p].vertex == v; ++p, ++m) {
            const Float3& n = faceNormals[pairs[p].face];
            sum.x += n.x;
            sum.y += n.y;
            sum.z += n.z;
        }
        if (m == 0) {
            out[v] = {0.0f, 0.0f, 0.0f};
            continue;
        }
        // The scale does not change the direction; it is kept because it changes the rounding.
        const float r = approxRcp(static_cast<float>(m));
        out[v] = normalizeOrZero({sum.x * r, sum.y * r, sum.z * r});
    }
}

}  // namespace

void computeFaceNormals(Mesh& mesh, WorkerPool& pool, Reporter& reporter) {
    const size_t count = fitting(mesh.faceCount, mesh.faceNormals.capacity());
    pool.run(4, [&](unsigned k) {
        reporter.showProgress("Calculating normals ..");
        const Range range = splitFour(count, k);
        const Float3* v = mesh.vertices.data();
        const Face* faces = mesh.faces.data();
        const uint32_t vertexCount = mesh.vertexCount;
        Float3* out = mesh.faceNormals.data();
        for (size_t f = range.begin; f < range.end; ++f) {
            const Face& face = faces[f];
            if (face.a >= vertexCount || face.b >= vertexCount || face.c >= vertexCount) {
                out[f] = {0.0f, 0.0f, 0.0f};
                continue;
            }
            const Float3 A = v[face.a], B = v[face.b], C = v[face.c];
            const Float3 e1{B.x - A.x, B.y - A.y, B.z - A.z};
            const Float3 e2{C.x - B.x, C.y - B.y, C.z - B.z};
            const Float3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
            out[f] = normalizeOrZero(n);
        }
        reporter.clearProgress();
    });
}

bool computeVertexNormals(Mesh& mesh, VertexFaceList* list, WorkerPool& pool, Reporter& reporter) {
    // A list for another face set would index past the arrays; build a fresh one instead.
    const bool listFits = list && !list->empty() && list->vertexCount == mesh.vertexCount &&
                          list->pairCount == mesh.faceCount * 3 &&
                          list->pairs.capacity() >= list->pairCount &&
                          list->firstPair.capacity() >= list->vertexCount;
    if (mesh.faceNormals.capacity() < mesh.faceCount) {
        if (list) list->release();
        return false;
    }
    VertexFaceList built;
    if (!listFits && !buildIncidence(mesh, built)) {
        if (list) list->release();
        reporter.reportFailure(kMemoryFail);
        return false;
    }
    const VertexFaceList& use = listFits ? *list : built;
    const size_t count = fitting(mesh.vertexCount, mesh.vertexNormals.capacity());
    pool.run(4, [&](unsigned k) {
        reporter.showProgress("Calculating normals ..");
        vertexNormalRange(mesh, use, splitFour(count, k));
        reporter.clearProgress();
    });
    if (list) list->release();
    return true;
}

}  // namespace vx
