/*
 * Turns tables of numbered control points into triangle meshes of bicubic patches. A full build
 * allocates large blocks and fits the points, then hands over to the rebuild, which a drag can
 * repeat inside those blocks. The rebuild gathers 16 points per patch, evaluates each patch on a
 * grid, merges the seams, then derives face normals, chunks and the remaining data. That order
 * matters, since merging changes the counts the later steps work from.
 */
#include "procedural/bezier.h"

#include "base/approx.h"
#include "meshops/chunks.h"
#include "meshops/normals.h"
#include "meshops/redundant_vertices.h"
#include "meshops/unit_box.h"
#include "procedural/teaset_data.h"

namespace vx {

namespace {

// The cubic Bernstein weights of u.
void bernstein(float u, float b[4]) {
    // The weights sum to 1, so a point stays within the hull of its control points. At u = 0.5
    // they are 0.125, 0.375, 0.375, 0.125.
    const float v = 1.0f - u;
    b[0] = v * v * v;
    b[1] = 3.0f * v * v * u;
    b[2] = 3.0f * v * u * u;
    b[3] = u * u * u;
}

Float3 weighted(const float b[4], const Float3 p[4]) {
    Float3 r;
    r.x = b[0] * p[0].x + b[1] * p[1].x + b[2] * p[2].x + b[3] * p[3].x;
    r.y = b[0] * p[0].y + b[1] * p[1].y + b[2] * p[2].y + b[3] * p[3].y;
    r.z = b[0] * p[0].z + b[1] * p[1].z + b[2] * p[2].z + b[3] * p[3].z;
    return r;
}

}  // namespace

BezierState makeBezierState() {
    BezierState state;
    for (int k = 0; k < 3; ++k) {
        const TeasetTable& t = kTeasetTables[k];
        // The points are copied because fitting and edits change them; the patch numbers are only
        // pointed at, so the table must outlive the state.
        state.objects[k].points.assign(t.points, t.points + t.pointCount);
        state.objects[k].patches = t.patches;
        state.objects[k].patchCount = t.patchCount;
    }
    return state;
}

uint32_t evaluateBezierPatch(const Float3* controlPoints, uint32_t nu, uint32_t nv, Float3* vertices, Face* faces,
                             uint32_t* faceCount) {
    const float ds = approxRcp(static_cast<float>(nv));
    const float dt = approxRcp(static_cast<float>(nu));
    float s = 0.0f;
    for (uint32_t i = 0; i <= nv; ++i) {
        float bs[4];
        bernstein(s, bs);
        // Doing this once per grid row saves work: an 8 x 8 patch takes 9 * 4 + 81 = 117 weighted
        // sums, against 405 if every vertex reduced all 16 points.
        Float3 rows[4];  // each row of control points reduced along s
        for (int r = 0; r < 4; ++r) rows[r] = weighted(bs, controlPoints + 4 * r);
        float t = 0.0f;
        for (uint32_t j = 0; j <= nu; ++j) {
            float bt[4];
            bernstein(t, bt);
            vertices[i * (nu + 1) + j] = weighted(bt, rows);
            t += dt;
        }
        // The end of the range is reached by repeated addition, not set to exactly 1, so edges
        // shared by two patches may differ slightly; the later merge therefore uses a tolerance.
        s += ds;
    }
    uint32_t f = 0;
    for (uint32_t i = 0; i < nv; ++i)
        for (uint32_t j = 0; j < nu; ++j) {
            // Both triangles of a cell wind the same way. With nu = 8, i = 1, j = 2, base is 11
            // and the faces are {11, 20, 12} and {20, 21, 12}.
            const uint32_t base = i * (nu + 1) + j;
            faces[f++] = {base, base + nu + 1, base + 1};
            faces[f++] = {base + nu + 1, base + nu + 2, base + 1};
        }
    *faceCount = f;
    return (nu + 1) * (nv + 1);
}

void gatherControlPoints(const BezierObject& object, const DisplacedPoint& displaced, std::vector<Float3>& out) {
    out.resize(size_t(object.patchCount) * 16);
    const size_t points = object.points.size();
    for (size_t e = 0; e < out.size(); ++e) {
        const uint16_t number = object.patches[e];
        // A point used by several patches is displaced in all of them, which keeps their seams
        // closed during a drag. The object's own table stays unchanged, and a number outside it
        // yields the origin.
        if (displaced.point != 0 && number == displaced.point)
            out[e] = displaced.position;
        else
            out[e] = (number >= 1 && number <= points) ? object.points[number - 1] : Float3{0, 0, 0};
    }
}

bool rebuildBezierSurface(Mesh& mesh, const BezierObject& object, const DisplacedPoint& displaced,
                          std::vector<Float3>& gathered, const DerivedSettings& settings, WorkerPool& pool,
                          Reporter& reporter) {
    // These are the counts before merging, when seam vertices still exist once per patch: 32
    // patches need 2592 vertices and 4096 faces.
    const size_t vertices = size_t(object.patchCount) * kPatchVertices;
    const size_t faces = size_t(object.patchCount) * kPatchFaces;
    if (mesh.vertices.capacity() < vertices || mesh.faces.capacity() < faces) return false;
    gatherControlPoints(object, displaced, gathered);
    mesh.vertexCount = mesh.faceCount = 0;
    for (uint32_t p = 0; p < object.patchCount; ++p) {
        Face* patchFaces = mesh.faces.data() + mesh.faceCount;
        uint32_t patchFaceCount = 0;
        const uint32_t first = mesh.vertexCount;
        mesh.vertexCount += evaluateBezierPatch(gathered.data() + 16 * size_t(p), kPatchCells, kPatchCells,
                                                mesh.vertices.data() + first, patchFaces, &patchFaceCount);
        // Patch indices start at 0, so they are shifted by the vertices already written: in the
        // second patch, first is 81 and {0, 9, 1} becomes {81, 90, 82}.
        for (uint32_t f = 0; f < patchFaceCount; ++f) {
            patchFaces[f].a += first;
            patchFaces[f].b += first;
            patchFaces[f].c += first;
        }
        mesh.faceCount += patchFaceCount;
    }
    if (!removeRedundantVertices(mesh, kBezierSeamTolerance, false, reporter)) return false;
    // The merge left the side arrays describing the old counts; the rebuild below makes them anew,
    // but the face normals are needed first.
    if (mesh.faceNormals.capacity() < mesh.faceCount &&
        !allocateMeshArrays(mesh, AllocMode::SideOnly, reporter))
        return false;
    computeFaceNormals(mesh, pool, reporter);
    ChunkResult chunks = detectChunks(mesh, true, reporter);
    // Failed chunk detection does not fail the surface; the derived data is then built without a
    // chunk list.
    if (!chunks.ok) return rebuildDerivedData(mesh, 1, nullptr, settings, pool, reporter);
    storeChunkResult(mesh, chunks);
    return rebuildDerivedData(mesh, 3, &chunks.list, settings, pool, reporter);
}

bool buildBezierSurface(Mesh& mesh, BezierObject& object, std::vector<Float3>& gathered,
                        const DerivedSettings& settings, WorkerPool& pool, Reporter& reporter) {
    // Allocating into a separate mesh leaves the old one and the point table untouched on failure.
    // The counts hold the capacities only for the allocation; the rebuild sets the real ones.
    Mesh fresh;
    fresh.vertexCount = kBezierVertexCapacity;
    fresh.faceCount = kBezierFaceCapacity;
    if (!allocateMeshArrays(fresh, AllocMode::All, reporter)) return false;
    // These two values must be carried over by hand, as the move below replaces the whole mesh.
    fresh.nextModelVertexCount = mesh.nextModelVertexCount;
    fresh.nextModelFaceCount = mesh.nextModelFaceCount;
    mesh = std::move(fresh);
    if (object.points.size() >= 2) fitUnitBox(object.points.data(), uint32_t(object.points.size()));
    return rebuildBezierSurface(mesh, object, DisplacedPoint{}, gathered, settings, pool, reporter);
}

MeshStamp meshStamp(const Mesh& mesh) {
    return {mesh.vertices.data(), mesh.faces.data(), mesh.vertexCount, mesh.faceCount};
}

// A default stamp matches nothing, not even another default one. Only addresses and counts are
// compared, so moving vertices in place goes unnoticed.
bool sameMesh(const MeshStamp& a, const MeshStamp& b) {
    return a.vertices != nullptr && a.vertices == b.vertices && a.faces == b.faces &&
           a.vertexCount == b.vertexCount && a.faceCount == b.faceCount;
}

}  // namespace vx
