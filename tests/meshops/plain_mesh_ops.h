// The mesh operations as first written: the scans per edge and per inside vertex and the passes on
// one full target with the plain rasterizers. The near-linear and pooled versions must give the same
// results; the tests compare the two on random meshes and the benchmarks time both.
#pragma once
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <utility>
#include <vector>

#include "base/fill.h"
#include "base/vec.h"
#include "meshops/derived_test_util.h"
#include "meshops/inside_vertices.h"
#include "meshops/triangulate.h"
#include "meshops/view_passes.h"
#include "model/mesh.h"
#include "raster/float_depth.h"

namespace vx::test {

// The search as first written: for every edge a scan of every face for the lowest one that spans it,
// then a scan of every vertex for the lowest one at its midpoint that some face uses and that is none
// of the face's corners.
inline FaceList plainRemoveCracks(const Mesh& mesh) {
    const uint32_t n = mesh.vertexCount, F = mesh.faceCount;
    const Float3* P = mesh.vertices.data();
    FaceList faces = facesOf(mesh);
    std::vector<bool> used(n, false);
    for (const auto& f : faces)
        for (uint32_t v : f) used[v] = true;
    FaceList appended;
    const float T = 0.00005f;
    auto orient = [&](std::array<uint32_t, 3>& face, Float3 c, Float3 N) {
        normalize3(c);
        const float d = N.x * c.x + N.y * c.y + N.z * c.z;
        if (!std::isnan(d) && !std::signbit(d)) std::swap(face[0], face[1]);
    };
    for (uint32_t k = 0; k < mesh.edgeCount; ++k) {
        const uint32_t lo = mesh.edges[k].lo, hi = mesh.edges[k].hi;
        if (lo == hi) continue;
        uint32_t f = F, o = 0;
        for (uint32_t g = 0; g < F && f == F; ++g) {
            int nlo = 0, nhi = 0;
            for (uint32_t v : faces[g]) {
                nlo += v == lo;
                nhi += v == hi;
            }
            if (nlo != 1 || nhi != 1) continue;
            f = g;
            for (uint32_t v : faces[g])
                if (v != lo && v != hi) o = v;
        }
        if (f == F) continue;
        const float m[3] = {(P[lo].x + P[hi].x) * 0.5f, (P[lo].y + P[hi].y) * 0.5f, (P[lo].z + P[hi].z) * 0.5f};
        uint32_t w = n;
        for (uint32_t v = 0; v < n && w == n; ++v) {
            if (!used[v] || v == lo || v == hi || v == o) continue;
            const float p[3] = {P[v].x, P[v].y, P[v].z};
            bool inside = true;
            for (int a = 0; a < 3; ++a) inside = inside && m[a] - T <= p[a] && p[a] < m[a] + T;
            if (inside) w = v;
        }
        if (w == n) continue;
        const Float3 N = mesh.faceNormals[f], A = P[w], B = P[o];
        faces[f] = {w, o, lo};
        std::array<uint32_t, 3> added = {w, o, hi};
        orient(faces[f], cross3(subtract3(B, A), subtract3(A, P[lo])), N);
        orient(added, cross3(subtract3(A, B), subtract3(P[hi], B)), N);
        appended.push_back(added);
    }
    faces.insert(faces.end(), appended.begin(), appended.end());
    return faces;
}

// The triangulation as written: one midpoint per edge, each face's edges found by a scan of the table
// from its start, the three midpoints transformed for every face, four slots per face and a
// compaction that drops the slots whose indices are all zero.
inline void plainTriangulate(const Mesh& m, const TriangulationInput& in, std::vector<Float3>& vertices, FaceList& faces) {
    const uint32_t V = m.vertexCount, E = m.edgeCount;
    vertices.assign(m.vertices.data(), m.vertices.data() + V);
    for (uint32_t k = 0; k < E; ++k) {
        const Float3 p = m.vertices[m.edges[k].lo], q = m.vertices[m.edges[k].hi];
        vertices.push_back({q.x + (p.x - q.x) * 0.5f, q.y + (p.y - q.y) * 0.5f, q.z + (p.z - q.z) * 0.5f});
    }
    auto edgeNumber = [&](uint32_t a, uint32_t b) -> int64_t {
        const uint32_t lo = std::min(a, b), hi = std::max(a, b);
        for (uint32_t k = 0; k < E; ++k)
            if (m.edges[k].lo == lo && m.edges[k].hi == hi) return k;
        return -1;
    };
    auto between = [](float v, float b1, float b2) { return std::min(b1, b2) <= v && v < std::max(b1, b2); };
    FaceList slots;
    for (uint32_t f = 0; f < m.faceCount; ++f) {
        const Face x = m.faces[f];
        const int64_t ab = edgeNumber(x.a, x.b), bc = edgeNumber(x.b, x.c), ca = edgeNumber(x.c, x.a);
        bool split = ab >= 0 && bc >= 0 && ca >= 0;
        bool negative = false;
        for (int64_t k : {ab, bc, ca}) {
            if (k < 0) continue;
            const Float3 s = transformPoint(in.viewMatrix, vertices[V + size_t(k)]);
            split = split && between(s.x, in.corner1[0] - in.centre[0], in.corner2[0] - in.centre[0]) &&
                    between(s.y, in.corner1[1] - in.centre[1], in.corner2[1] - in.centre[1]);
            negative = negative || std::signbit(s.z);
        }
        split = split && (!in.facingOnly || negative);
        if (split) {
            const uint32_t mab = V + uint32_t(ab), mbc = V + uint32_t(bc), mca = V + uint32_t(ca);
            slots.push_back({x.a, mab, mca});
            slots.push_back({mab, mbc, mca});
            slots.push_back({mab, x.b, mbc});
            slots.push_back({mca, mbc, x.c});
        } else {
            slots.push_back({x.a, x.b, x.c});
            for (int k = 0; k < 3; ++k) slots.push_back({0, 0, 0});
        }
    }
    faces.clear();
    for (const auto& s : slots)
        if (s[0] != 0 || s[1] != 0 || s[2] != 0) faces.push_back(s);
}

inline bool markedInside(const Mesh& m, uint32_t v) { return ((m.insideVertexMarks[v >> 3] >> (v & 7)) & 1) == 0; }
inline bool edgeCollided(const Mesh& m, uint32_t e) { return (m.collidedEdges[e >> 3] >> (e & 7)) & 1; }
inline bool hasCorner(const Face& f, uint32_t v) { return f.a == v || f.b == v || f.c == v; }

// The tessellation as written: the edge table and all faces scanned for every inside vertex, all new
// faces so far scanned for every split.
inline void plainTessellate(Mesh& m) {
    const uint32_t V = m.vertexCount;
    std::vector<Float3> nv;
    std::vector<Face> nf;
    std::vector<Face> faces(m.faces.data(), m.faces.data() + m.faceCount);
    auto pos = [&](uint32_t i) { return i < V ? m.vertices[i] : nv[i - V]; };
    auto within = [](float p, float q) { return p - 0.000002f < q && q <= p + 0.000002f; };
    for (uint32_t v = 0; v < V; ++v) {
        if (!markedInside(m, v)) continue;
        for (uint32_t e = 0; e < m.edgeCount; ++e) {
            const uint32_t lo = m.edges[e].lo, hi = m.edges[e].hi;
            if ((lo != v && hi != v) || !edgeCollided(m, e)) continue;
            for (Face& f : faces) {
                if (!hasCorner(f, lo) && !hasCorner(f, hi)) continue;
                const Float3 A = pos(f.a), B = pos(f.b), C = pos(f.c);
                const Float3 mid[3] = {{(A.x + B.x) * 0.5f, (A.y + B.y) * 0.5f, (A.z + B.z) * 0.5f},
                                       {(B.x + C.x) * 0.5f, (B.y + C.y) * 0.5f, (B.z + C.z) * 0.5f},
                                       {(A.x + C.x) * 0.5f, (A.y + C.y) * 0.5f, (A.z + C.z) * 0.5f}};
                uint32_t idx[3] = {~0u, ~0u, ~0u};
                for (const Face& n : nf) {
                    if (n.c != f.a && n.c != f.b && n.c != f.c) continue;
                    for (uint32_t cand : {n.a, n.b}) {
                        const Float3 p = pos(cand);
                        for (int k = 0; k < 3; ++k) {
                            if (within(p.x, mid[k].x) && within(p.y, mid[k].y) && within(p.z, mid[k].z)) {
                                if (idx[k] == ~0u) idx[k] = cand;
                                break;
                            }
                        }
                    }
                }
                for (int k = 0; k < 3; ++k)
                    if (idx[k] == ~0u) {
                        idx[k] = V + uint32_t(nv.size());
                        nv.push_back(mid[k]);
                    }
                const Face old = f;
                f = {idx[0], idx[1], idx[2]};
                nf.push_back({idx[1], idx[0], old.b});
                nf.push_back({idx[0], idx[2], old.a});
                nf.push_back({idx[2], idx[1], old.c});
            }
        }
    }
    std::vector<Float3> verts(m.vertices.data(), m.vertices.data() + V);
    verts.insert(verts.end(), nv.begin(), nv.end());
    faces.insert(faces.end(), nf.begin(), nf.end());
    Mesh out = makeMesh(verts, faces);
    m.vertices = std::move(out.vertices);
    m.faces = std::move(out.faces);
    m.vertexCount = out.vertexCount;
    m.faceCount = out.faceCount;
}

// The removal as written: every face scanned for every inside vertex, every edge looked up in the table.
inline void plainRemove(Mesh& m) {
    auto edgeNumber = [&](uint32_t p, uint32_t q) -> int64_t {
        for (uint32_t e = 0; e < m.edgeCount; ++e)
            if ((m.edges[e].lo == p && m.edges[e].hi == q) || (m.edges[e].lo == q && m.edges[e].hi == p)) return e;
        return -1;
    };
    for (uint32_t v = 0; v < m.vertexCount; ++v) {
        if (!markedInside(m, v)) continue;
        for (uint32_t i = 0; i < m.faceCount; ++i) {
            Face& f = m.faces[i];
            if (!hasCorner(f, v)) continue;
            bool stop = false;
            for (auto [p, q] : {std::pair{f.a, f.b}, std::pair{f.b, f.c}, std::pair{f.c, f.a}}) {
                const int64_t e = edgeNumber(p, q);
                stop = stop || (e >= 0 && edgeCollided(m, uint32_t(e)));
            }
            if (stop) break;
            f = {0, 0, 0};
        }
    }
    removeDeadFaces(m);
}

// The passes as written: every view in the order given (repeats included) on one target, the plain
// float-depth flat triangle, and a face counted by any pixel it wins (a remainder pixel carries the
// face number under its tag).
inline std::vector<uint8_t> plainVisibleFaces(const Mesh& m, const Float3* points, const std::vector<ViewAngles>& views) {
    std::vector<uint8_t> flags(m.faceCount, 0);
    std::vector<uint32_t> ids(kViewPixels), depth(kViewPixels);
    std::vector<Float3> rotated(m.vertexCount);
    std::vector<FloatCorner> corners(m.vertexCount);
    for (const ViewAngles& v : views) {
        transformPoints(rotationFromAngles(v.aboutX, v.aboutY, v.aboutZ), points, rotated.data(), m.vertexCount);
        for (uint32_t i = 0; i < m.vertexCount; ++i) {
            const Float3 p = rotated[i];
            corners[i] = {packCorner(int16_t(roundedViewCoordinate(490.0f * p.x + 500.0f)),
                                     int16_t(roundedViewCoordinate(490.0f * p.y + 500.0f))),
                          490.0f * p.z + 500.0f};
        }
        fillBuffer(ids.data(), uint32_t(kViewPixels), 0xFFFFFFFFu);
        fillBuffer(depth.data(), uint32_t(kViewPixels), std::bit_cast<uint32_t>(6000.1f));
        const RasterTarget target{ids.data(), depth.data(), 1000, 1000};
        for (uint32_t f = 0; f < m.faceCount; ++f)
            drawFloatFlatTriangle(target, corners[m.faces[f].a], corners[m.faces[f].b], corners[m.faces[f].c], f);
        for (uint32_t id : ids) {
            if (id == 0xFFFFFFFFu) continue;
            if ((id & kSpanRemainderTag) == kSpanRemainderTag) id &= ~kSpanRemainderTag;
            if (id < m.faceCount) flags[id] = 1;
        }
    }
    return flags;
}

// The marking as written: every view in order on one depth buffer with the plain depth-only triangle,
// every vertex tested in every view.
inline std::vector<uint8_t> plainSeenVertices(const Mesh& m, const std::vector<ViewAngles>& views) {
    std::vector<uint8_t> bits(insideVertexMarkBytes(m.vertexCount), 0);
    std::vector<uint32_t> depth(kViewPixels);
    std::vector<Float3> placed(m.vertexCount);
    std::vector<FloatCorner> corners(m.vertexCount);
    for (const ViewAngles& v : views) {
        Mat3 r = rotationFromAngles(v.aboutX, v.aboutY, v.aboutZ);
        scaleMatrix(r, 490.0f);
        transformPoints(r, m.vertices.data(), placed.data(), m.vertexCount);
        for (uint32_t i = 0; i < m.vertexCount; ++i) {
            Float3& p = placed[i];
            p = {p.x + 500.0f, p.y + 500.0f, p.z + 500.0f};
            corners[i] = {packCorner(int16_t(roundedViewCoordinate(p.x)), int16_t(roundedViewCoordinate(p.y))), p.z};
        }
        fillBuffer(depth.data(), uint32_t(kViewPixels), std::bit_cast<uint32_t>(6000.1f));
        const RasterTarget target{nullptr, depth.data(), 1000, 1000};
        for (uint32_t f = 0; f < m.faceCount; ++f)
            drawDepthOnlyTriangle(target, corners[m.faces[f].a], corners[m.faces[f].b], corners[m.faces[f].c]);
        const float* d = reinterpret_cast<const float*>(depth.data());
        for (uint32_t i = 0; i < m.vertexCount; ++i)
            if (vertexOnSurface(d, roundedViewCoordinate(placed[i].x), roundedViewCoordinate(placed[i].y), placed[i].z))
                bits[i >> 3] = uint8_t(bits[i >> 3] | (1u << (i & 7)));
    }
    return bits;
}

}  // namespace vx::test
