// The hierarchy's answers against the plain search over every face, on random and adversarial
// meshes and segments.
#include "meshops/face_bvh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "collision_test_util.h"
#include "derived_test_util.h"
#include "meshops/collided_edges.h"
#include "support/memory_limit.h"

namespace vx::test {
namespace {

WorkerPool& pool() {
    static WorkerPool p(3);
    return p;
}

Float4 unit(double x, double y, double z) {
    const double l = std::sqrt(x * x + y * y + z * z);
    return {float(x / l), float(y / l), float(z / l), 0.0f};
}

// Segments from the query's origin ending around its end, through nearby records made for that end
// and for a point beside it: the query itself, two ending inside the record's radius and one
// outside it.
void expectSameNearby(const Mesh& mesh, const FaceBvh& bvh, const FaceBvhOrigin& from, const SegmentQuery& q,
                      size_t i, const char* what) {
    const double o[3] = {q.origin.x, q.origin.y, q.origin.z};
    const double end[3] = {o[0] + double(q.length) * q.direction.x, o[1] + double(q.length) * q.direction.y,
                           o[2] + double(q.length) * q.direction.z};
    const float radius = q.length / 64;
    std::mt19937 rng{uint32_t(i)};
    std::normal_distribution<double> normal;
    // A point `reach` radii from the end, in a random direction.
    auto beside = [&](double reach, double* p) {
        double w[3], ww = 0;
        for (double& x : w) x = normal(rng), ww += x * x;
        for (int k = 0; k < 3; ++k) p[k] = end[k] + reach * radius * w[k] / std::sqrt(ww);
    };
    for (double centre : {0.0, 0.9}) {
        double c[3];
        beside(centre, c);
        FaceBvhNearby nearby;
        prepareNearby(bvh, from, {float(c[0]), float(c[1]), float(c[2]), 0}, radius, nearby);
        for (double reach : {0.0, 0.5, 0.9, 2.0}) {
            SegmentQuery v = q;
            if (reach > 0) {
                double p[3], d[3], dd = 0;
                beside(reach, p);
                for (int k = 0; k < 3; ++k) d[k] = p[k] - o[k], dd += d[k] * d[k];
                v.direction = unit(d[0], d[1], d[2]);
                v.length = float(std::sqrt(dd));
            }
            const bool plain =
                firstHitPlain(mesh.vertices.data(), mesh.vertexCount, mesh.faces.data(), mesh.faceCount, v) != kNoFace;
            ASSERT_EQ(anyHit(bvh, v, nullptr, &from, &nearby), plain)
                << what << " query " << i << " nearby at " << reach << " of a record " << centre << " off";
        }
    }
}

// The query through regions: one as tight as its box, one that also holds the query before it,
// and one that holds only its origin (which covers nothing for it, so it is searched as ever).
void expectSameInRegions(const Mesh& mesh, const FaceBvh& bvh, const SegmentQuery& q, const SegmentQuery& before,
                         size_t i, const char* what) {
    SegmentHit plainHit;
    const uint32_t plain =
        firstHitPlain(mesh.vertices.data(), mesh.vertexCount, mesh.faces.data(), mesh.faceCount, q, &plainHit);
    for (int kind = 0; kind < 3; ++kind) {
        float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
        float longest = q.length;
        if (kind < 2) addToRegionBox(q, lo, hi);
        if (kind == 1) addToRegionBox(before, lo, hi), longest = std::max(longest, before.length);
        if (kind == 2)
            for (int k = 0; k < 3; ++k) lo[k] = hi[k] = (&q.origin.x)[k];
        FaceBvhRegion region;
        prepareRegion(bvh, lo, hi, longest, region);
        SegmentHit fastHit;
        ASSERT_EQ(firstHit(bvh, q, &fastHit, &region), plain) << what << " query " << i << " region " << kind;
        ASSERT_EQ(anyHit(bvh, q, nullptr, nullptr, nullptr, &region), plain != kNoFace)
            << what << " query " << i << " region " << kind;
        if (plain != kNoFace) {
            ASSERT_EQ(std::memcmp(&plainHit.t, &fastHit.t, 4 * sizeof(float)), 0) << what << " query " << i;
        }
    }
}

// Every query answered alike: any hit, the first face and its test values.
void expectSameAnswers(const Soup& soup, const std::vector<SegmentQuery>& queries, const char* what) {
    Mesh mesh = soup.mesh();
    FaceBvh bvh;
    SilentReporter silent;
    ASSERT_TRUE(buildFaceBvh(bvh, mesh.vertices.data(), mesh.vertexCount, mesh.faces.data(), mesh.faceCount, pool(),
                             silent));
    int hits = 0;
    FaceBvhOrigin origins[2];  // this query's and the one before's
    for (size_t i = 0; i < queries.size(); ++i) {
        const SegmentQuery& q = queries[i];
        SegmentHit plainHit, fastHit;
        const uint32_t plain = firstHitPlain(mesh.vertices.data(), mesh.vertexCount, mesh.faces.data(), mesh.faceCount,
                                             q, &plainHit);
        const uint32_t fast = firstHit(bvh, q, &fastHit);
        ASSERT_EQ(fast, plain) << what << " query " << i;
        ASSERT_EQ(anyHit(bvh, q), plain != kNoFace) << what << " query " << i;
        // With the bounds of the query's origin, as a light's segments use them; those of another
        // origin must be passed over.
        FaceBvhOrigin& from = origins[i % 2];
        ASSERT_TRUE(prepareOrigin(bvh, mesh.vertices.data(), mesh.vertexCount, q.origin, from, pool(), silent));
        ASSERT_EQ(anyHit(bvh, q, nullptr, &from), plain != kNoFace) << what << " query " << i << " from its origin";
        if (i > 0) {
            ASSERT_EQ(anyHit(bvh, q, nullptr, &origins[(i + 1) % 2]), plain != kNoFace)
                << what << " query " << i << " with another origin's bounds";
        }
        expectSameNearby(mesh, bvh, from, q, i, what);
        expectSameInRegions(mesh, bvh, q, queries[i > 0 ? i - 1 : 0], i, what);
        if (plain != kNoFace) {
            ++hits;
            ASSERT_TRUE(plainHit.hit && fastHit.hit) << what << " query " << i;
            ASSERT_EQ(std::memcmp(&plainHit.t, &fastHit.t, 4 * sizeof(float)), 0) << what << " query " << i;
        }
    }
    ::testing::Test::RecordProperty(std::string(what) + "_hits", hits);
}

// Collided edges and smoothing through the hierarchy and by the plain search.
void expectSameEdgeResults(const Soup& soup, const char* what) {
    Mesh fast = soup.mesh(), plain = soup.mesh();
    prepareForSearch(fast, pool());
    prepareForSearch(plain, pool());
    SilentReporter silent;
    ASSERT_TRUE(markCollidedEdges(fast, true, pool(), silent));
    std::vector<uint8_t> bits(collidedEdgeBlockBytes(plain.edgeCount), 0);
    detectCollidedEdgesPlain(plain, bits.data());
    ASSERT_EQ(std::memcmp(fast.collidedEdges.data(), bits.data(), bits.size()), 0) << what;
    ASSERT_TRUE(smoothInsideEdges(fast, pool(), silent));
    smoothInsideEdgesPlain(plain);
    ASSERT_TRUE(sameBits(fast.vertices.data(), plain.vertices.data(), fast.vertexCount)) << what;
}

Soup randomSoup(std::mt19937& rng) {
    std::uniform_int_distribution<int> pick(0, 1 << 20);
    Mesh m = randomMesh(rng, {60, 120});
    Soup s;
    // Half the meshes on a coarse grid: shared planes, touching corners and coplanar neighbours.
    const bool grid = pick(rng) % 2 == 0;
    for (uint32_t v = 0; v < m.vertexCount; ++v) {
        Float3 p = m.vertices[v];
        if (grid && std::isfinite(p.y)) p = {std::round(p.x / 4), std::round(p.y / 4), std::round(p.z / 4)};
        s.vertices.push_back(p);
    }
    for (uint32_t f = 0; f < m.faceCount; ++f) s.faces.push_back(m.faces[f]);
    return s;
}

TEST(FaceBvh, EdgeSearchesMatchThePlainSearchOnRandomMeshes) {
    std::mt19937 rng(11);
    for (int i = 0; i < 1200; ++i) expectSameEdgeResults(randomSoup(rng), "random");
}

// Random segments, many of them through corners, along edges and nearly in the faces' planes;
// `far` moves their origins that many times further back.
std::vector<SegmentQuery> queriesFor(const Soup& soup, std::mt19937& rng, int count, double far = 1.0) {
    std::uniform_real_distribution<double> unitD(0.0, 1.0);
    std::uniform_int_distribution<int> pick(0, 1 << 20);
    std::vector<SegmentQuery> out;
    const double tilts[] = {0.0, 0x1p-26, 0x1p-23, 0x1p-21, 0x1p-20, 1.35e-6, 0x1p-19, 0x1p-18, 0x1p-16, 0x1p-10, 0.3};
    for (int i = 0; i < count && !soup.faces.empty(); ++i) {
        const Face& f = soup.faces[size_t(pick(rng)) % soup.faces.size()];
        if (f.a >= soup.vertices.size() || f.b >= soup.vertices.size() || f.c >= soup.vertices.size()) continue;
        const Float3 a = soup.vertices[f.a], b = soup.vertices[f.b], c = soup.vertices[f.c];
        // A point near the face (barycentric a little outside as well), often exactly a corner or on an edge.
        double u = unitD(rng) * 1.2 - 0.1, v = unitD(rng) * 1.2 - 0.1;
        switch (pick(rng) % 4) {
            case 0: u = double(pick(rng) % 2), v = 0; break;
            case 1: v = 1 - u; break;
            default: break;
        }
        const double p[3] = {a.x + u * (b.x - a.x) + v * (c.x - a.x), a.y + u * (b.y - a.y) + v * (c.y - a.y),
                             a.z + u * (b.z - a.z) + v * (c.z - a.z)};
        const double e1[3] = {b.x - a.x, b.y - a.y, b.z - a.z}, e2[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
        double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        const double nl = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (!(nl > 0) || !std::isfinite(nl)) continue;
        for (double& x : n) x /= nl;
        // An in-plane direction tilted out of the plane.
        const double w = unitD(rng) * 2 * M_PI;
        double inPlane[3] = {std::cos(w) * e1[0] + std::sin(w) * e2[0], std::cos(w) * e1[1] + std::sin(w) * e2[1],
                             std::cos(w) * e1[2] + std::sin(w) * e2[2]};
        const double k = inPlane[0] * n[0] + inPlane[1] * n[1] + inPlane[2] * n[2];
        for (int j = 0; j < 3; ++j) inPlane[j] -= k * n[j];
        const double il = std::sqrt(inPlane[0] * inPlane[0] + inPlane[1] * inPlane[1] + inPlane[2] * inPlane[2]);
        if (!(il > 0)) continue;
        const double tilt = tilts[size_t(pick(rng)) % std::size(tilts)] * (pick(rng) % 2 ? 1 : -1);
        const Float4 d = unit(inPlane[0] / il + tilt * n[0], inPlane[1] / il + tilt * n[1], inPlane[2] / il + tilt * n[2]);
        const double span = (std::fabs(e1[0]) + std::fabs(e1[1]) + std::fabs(e1[2]) + std::fabs(e2[0])) * 2 + 1e-3;
        const double back = unitD(rng) * span * far;
        SegmentQuery q;
        q.origin = {float(p[0] - back * d.x), float(p[1] - back * d.y), float(p[2] - back * d.z), 0};
        q.direction = d;
        q.length = float(back * (0.5 + unitD(rng) * 1.5));
        if (pick(rng) % 8 == 0) q.skipFace = uint32_t(size_t(pick(rng)) % soup.faces.size());
        if (pick(rng) % 8 == 0) q.skipVertexA = f.a;
        out.push_back(q);
    }
    return out;
}

TEST(FaceBvh, SegmentQueriesMatchThePlainSearchOnRandomMeshes) {
    std::mt19937 rng(12);
    for (int i = 0; i < 1000; ++i) {
        const Soup s = randomSoup(rng);
        expectSameAnswers(s, queriesFor(s, rng, 60), "random");
    }
}

// A gently curved sheet: every face nearly coplanar with its neighbours, every segment nearly in
// their planes. Here the test's rounding is largest, and the hierarchy must still find every hit.
Soup wavySheet(std::mt19937& rng, int n, double amplitude) {
    std::uniform_real_distribution<double> jitter(-0.2, 0.2);
    Soup s;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) {
            const double px = x + jitter(rng), py = y + jitter(rng);
            s.vertices.push_back({float(px / n), float(py / n), float(amplitude * std::sin(px * 0.7) * std::cos(py * 0.3))});
        }
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const uint32_t i = uint32_t(y * (n + 1) + x);
            s.faces.push_back({i, i + 1, i + uint32_t(n) + 2});
            s.faces.push_back({i, i + uint32_t(n) + 2, i + uint32_t(n) + 1});
        }
    return s;
}

TEST(FaceBvh, NearlyParallelSegmentsOverNearlyCoplanarFaces) {
    std::mt19937 rng(13);
    for (double amplitude : {0.0, 1e-7, 1e-5, 1e-3, 0.05}) {
        const Soup s = wavySheet(rng, 24, amplitude);
        expectSameAnswers(s, queriesFor(s, rng, 6000), "sheet");
        expectSameEdgeResults(s, "sheet");
    }
}

// A square of n x n quads from `corner` along the steps u and v (each 1 / n of a side).
Soup quadSquare(Float3 corner, Float3 u, Float3 v, int n) {
    Soup s;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const float a = float(i) / float(n), b = float(j) / float(n);
            s.vertices.push_back(
                {corner.x + a * u.x + b * v.x, corner.y + a * u.y + b * v.y, corner.z + a * u.z + b * v.z});
        }
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const uint32_t k = uint32_t(j * (n + 1) + i), up = k + uint32_t(n) + 1;
            // Both faces' first edges run along u, so a tilted square's faces keep E1 level.
            s.faces.push_back({k, k + 1, up + 1});
            s.faces.push_back({up + 1, up, k});
        }
    return s;
}

// Segments that keep every coordinate but one against faces whose corners share a coordinate:
// whole leaves of squares along the axes (at x = 0.5 and at z = 0.25), and a tilted square whose
// faces keep only two corners level. A segment along the axis a face is flat on never hits it;
// along another it crosses as ever, also through a region as flat as the segment.
TEST(FaceBvh, FacesAndSegmentsFlatOnAnAxis) {
    Soup soup = quadSquare({0.5f, 0, 0}, {0, 1, 0}, {0, 0, 1}, 16);
    soup.add(quadSquare({0, 0, 0.25f}, {1, 0, 0}, {0, 1, 0}, 16));
    soup.add(quadSquare({0, 0, 0.1f}, {1, 0, 0.5f}, {0, 1, 0}, 16));
    std::vector<SegmentQuery> queries;
    for (int axis = 0; axis < 3; ++axis)
        for (float a : {0.125f, 0.25f, 0.5f, 0.7f})
            for (float b : {0.25f, 0.3f, 0.5f, 0.9f}) {
                float from[3] = {a, a, a};
                from[axis] = -0.1f;
                from[(axis + 1) % 3] = b;
                SegmentQuery q;
                q.origin = {from[0], from[1], from[2], 0};
                q.direction = {axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f, 0};
                q.length = 1.2f;
                queries.push_back(q);
            }
    expectSameAnswers(soup, queries, "flat");
    expectSameEdgeResults(soup, "flat");
}

// Long segments from far away that graze curved and nearly flat surfaces, as the shadow segments
// from a light do near an object's outline: here the faces' planes, not their boxes, decide.
TEST(FaceBvh, LongSegmentsGrazingSurfacesFromAfar) {
    std::mt19937 rng(16);
    Soup spheres = sphere({0, 0, 0}, 0.5f, 30, 40);
    spheres.add(sphere({0.3f, 0.1f, 0.05f}, 0.4f, 24, 32));
    const Soup flat = wavySheet(rng, 24, 1e-3), wavy = wavySheet(rng, 24, 0.05);
    for (double far : {30.0, 300.0, 3000.0}) {
        expectSameAnswers(spheres, queriesFor(spheres, rng, 4000, far), "spheres");
        expectSameAnswers(flat, queriesFor(flat, rng, 4000, far), "flat");
        expectSameAnswers(wavy, queriesFor(wavy, rng, 4000, far), "wavy");
    }
}

double dq0(const Float4& d, int i) { return i == 0 ? d.x : i == 1 ? d.y : d.z; }

// Segments nearly parallel to a triangle that the test, by rounding alone, reports as crossing it
// far outside (up to hundreds of its sizes away): `count` triangles (added to `soup`, and each
// alone in `alone`) and their segments, which pass up to lateralFixed + lateralPerLength L beside
// them.
struct RoundingHits {
    Soup soup;
    std::vector<Soup> alone;
    std::vector<SegmentQuery> queries;
};

// A random triangle of about `size` around `base` (corners rounded to float), its edges, unit normal
// and a unit direction in its plane. False, with no direction drawn, when it is thinner than
// 0.1 size^2.
struct RandomFace {
    double v[3][3], e1[3], e2[3], n[3], nl, inPlane[3];
    Float4 corners[3];
};

bool randomFace(std::mt19937& rng, std::uniform_real_distribution<double>& U, const double* base, double size,
                RandomFace& f) {
    for (auto& p : f.v)
        for (int i = 0; i < 3; ++i) p[i] = float(base[i] + size * U(rng));
    for (int i = 0; i < 3; ++i) {
        f.e1[i] = f.v[1][i] - f.v[0][i];
        f.e2[i] = f.v[2][i] - f.v[0][i];
    }
    const double *e1 = f.e1, *e2 = f.e2;
    double* n = f.n;
    n[0] = e1[1] * e2[2] - e1[2] * e2[1], n[1] = e1[2] * e2[0] - e1[0] * e2[2], n[2] = e1[0] * e2[1] - e1[1] * e2[0];
    f.nl = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(f.nl > 0.1 * size * size)) return false;
    for (int i = 0; i < 3; ++i) n[i] /= f.nl;
    const double w = U(rng) * M_PI;
    double* d = f.inPlane;
    for (int i = 0; i < 3; ++i) d[i] = std::cos(w) * e1[i] + std::sin(w) * e2[i];
    const double k = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
    for (int i = 0; i < 3; ++i) d[i] -= k * n[i];
    const double dl = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int i = 0; i < 3; ++i) d[i] /= dl;
    for (int c = 0; c < 3; ++c) f.corners[c] = {float(f.v[c][0]), float(f.v[c][1]), float(f.v[c][2]), 0};
    return true;
}

// The face and its query kept: the face added to the soup and alone in a soup of its own.
void keepHit(RoundingHits& out, const RandomFace& f, const SegmentQuery& q) {
    const Float4* V = f.corners;
    const uint32_t b = uint32_t(out.soup.vertices.size());
    for (int c = 0; c < 3; ++c) out.soup.vertices.push_back({V[c].x, V[c].y, V[c].z});
    out.soup.faces.push_back({b, b + 1, b + 2});
    out.queries.push_back(q);
    out.alone.push_back({{{V[0].x, V[0].y, V[0].z}, {V[1].x, V[1].y, V[1].z}, {V[2].x, V[2].y, V[2].z}}, {{0, 1, 2}}});
}

RoundingHits roundingHits(uint32_t seed, Soup soup, int count, double lateralFixed, double lateralPerLength) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> U(-1, 1);
    RoundingHits out{std::move(soup), {}, {}};
    int far = 0;
    for (int trial = 0; trial < 4000000 && far < count; ++trial) {
        const double base[3] = {4.0 * (far % 7), 4.0 * (far / 7 % 7), 4.0 * (far / 49)};
        RandomFace f;
        if (!randomFace(rng, U, base, 1.0, f)) continue;
        const double *e1 = f.e1, *e2 = f.e2, *n = f.n;
        // A direction in the plane, tilted out of it by 2^-21 .. 2^-17 (the parallel bound is 2^-20
        // of |E1| |E2|), the segment passing beside the triangle and just above its plane.
        double d[3], side[3];
        const double tilt = std::ldexp(1.0 + 0.5 * U(rng), -17 - int(rng() % 5)) * (rng() % 2 ? 1 : -1);
        for (int i = 0; i < 3; ++i) d[i] = f.inPlane[i] + tilt * n[i];
        const Float4 D = unit(d[0], d[1], d[2]);
        side[0] = n[1] * D.z - n[2] * D.y, side[1] = n[2] * D.x - n[0] * D.z, side[2] = n[0] * D.y - n[1] * D.x;
        const double spread = U(rng), height = 1e-4 * U(rng), back = std::pow(10.0, 1 + rng() % 3);
        const double lateral = (lateralFixed + lateralPerLength * back) * spread;
        double o[3];
        for (int i = 0; i < 3; ++i) {
            const double centre = (f.v[0][i] + f.v[1][i] + f.v[2][i]) / 3;
            o[i] = centre + lateral * side[i] + height * n[i] - back * dq0(D, i);
        }
        SegmentQuery q;
        q.origin = {float(o[0]), float(o[1]), float(o[2]), 0};
        q.direction = D;
        q.length = float(back * (1 + 0.2 * U(rng)));
        const Float4* V = f.corners;
        const SegmentHit h = intersectSegmentTriangle(q.direction, q.origin, V[0], V[1], V[2], q.length);
        if (!h.hit) continue;
        // Hit by rounding: the reported crossing, placed exactly in the plane, lies well outside the
        // triangle.
        const double oq[3] = {q.origin.x, q.origin.y, q.origin.z}, dq[3] = {D.x, D.y, D.z};
        double r[3], b1 = 0, b2 = 0, a11 = 0, a22 = 0, a12 = 0;
        for (int i = 0; i < 3; ++i) r[i] = oq[i] + double(h.t) * dq[i] - f.v[0][i];
        const double off = r[0] * n[0] + r[1] * n[1] + r[2] * n[2];
        for (int i = 0; i < 3; ++i) {
            r[i] -= off * n[i];
            b1 += r[i] * e1[i], b2 += r[i] * e2[i];
            a11 += e1[i] * e1[i], a22 += e2[i] * e2[i], a12 += e1[i] * e2[i];
        }
        const double det = a11 * a22 - a12 * a12, u = (a22 * b1 - a12 * b2) / det, vv = (a11 * b2 - a12 * b1) / det;
        if (u > -0.5 && vv > -0.5 && u + vv < 1.5) continue;
        keepHit(out, f, q);
        ++far;
    }
    return out;
}

// Such triangles among the faces of a sphere, the segments passing a few triangle sizes beside
// them: the hierarchy must report exactly these hits too.
TEST(FaceBvh, RoundingHitsFarOutsideNearlyParallelFaces) {
    const RoundingHits r = roundingHits(17, sphere({0, 0, 0}, 0.5f, 20, 24), 200, 3.0, 0.0);
    ASSERT_EQ(r.queries.size(), 200u);
    expectSameAnswers(r.soup, r.queries, "rounding");
}

// Segments passing up to 0.4 L beside the triangle, each triangle alone (its leaf's box is then
// its own): only the widening for the worst-conditioned faces stands between such a segment and a
// wrong miss, and it must reach that far.
TEST(FaceBvh, RoundingHitsFarBesideNearlyParallelFacesAlone) {
    const RoundingHits r = roundingHits(18, Soup{}, 60, 0.0, 0.4);
    ASSERT_EQ(r.queries.size(), 60u);
    for (size_t i = 0; i < r.alone.size(); ++i) expectSameAnswers(r.alone[i], {r.queries[i]}, "rounding beside");
}

// Segments from an origin a little above a face's plane (a few times the distance the test's
// rounding can move a crossing off it) that cross the plane near the triangle, some just past
// their end, and that the test reports as hitting it although the true crossing lies outside it:
// the bound the origin's distance gives on such a face's rounding must still reach them.
RoundingHits roundingHitsFromNearbyOrigins(uint32_t seed, int count) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> U(-1, 1), U01(0, 1);
    RoundingHits out;
    int far = 0;
    for (int trial = 0; trial < 6000000 && far < count; ++trial) {
        const double base[3] = {4.0 * (far % 7), 4.0 * (far / 7 % 7), 4.0 * (far / 49)};
        RandomFace f;
        if (!randomFace(rng, U, base, 0.05, f)) continue;
        const double *e1 = f.e1, *e2 = f.e2, *n = f.n, *d0 = f.inPlane;
        const double(&v)[3][3] = f.v;
        // The crossing X beside or inside the triangle, reached at tc from an origin at height h.
        const double L = std::pow(10.0, 1 + rng() % 3);
        const double tc = L * (trial % 3 == 0 ? 1 + 2e-3 * U01(rng) : 0.4 + 0.6 * U01(rng));
        const double h = std::exp2(4 * U01(rng)) * 2.3e-5 * (tc + L) * (rng() % 2 ? 1 : -1);
        const double bu = 8 * U01(rng) - 3.5, bv = 8 * U01(rng) - 3.5, a = h / tc;
        double x[3], d[3];
        for (int i = 0; i < 3; ++i) {
            x[i] = v[0][i] + bu * e1[i] + bv * e2[i];
            d[i] = d0[i] * std::sqrt(1 - a * a) - a * n[i];
        }
        SegmentQuery q;
        q.direction = unit(d[0], d[1], d[2]);
        q.origin = {float(x[0] - tc * q.direction.x), float(x[1] - tc * q.direction.y), float(x[2] - tc * q.direction.z), 0};
        q.length = float(L);
        const Float4* V = f.corners;
        if (!intersectSegmentTriangle(q.direction, q.origin, V[0], V[1], V[2], q.length).hit) continue;
        // The true crossing of the float segment with the plane, in double.
        const double o[3] = {q.origin.x, q.origin.y, q.origin.z}, dq[3] = {q.direction.x, q.direction.y, q.direction.z};
        double height = 0, slope = 0;
        for (int i = 0; i < 3; ++i) height += (o[i] - v[0][i]) * n[i], slope += dq[i] * n[i];
        const double t = -height / slope;
        // Kept where the crossing (or, past the end, the segment's end) lies well outside the face's
        // box, beyond the float slack of the box tests.
        double outside = 0, largest = 0;
        for (int i = 0; i < 3; ++i) {
            const double lo = std::min({v[0][i], v[1][i], v[2][i]}), hi = std::max({v[0][i], v[1][i], v[2][i]});
            const double xi = o[i] + std::min(t, L) * dq[i];
            outside = std::max({outside, lo - xi, xi - hi});
            largest = std::max({largest, std::fabs(o[i]), std::fabs(lo), std::fabs(hi)});
        }
        if (!(outside > 4 * 0x1p-19 * (largest + L))) continue;
        keepHit(out, f, q);
        ++far;
    }
    return out;
}

TEST(FaceBvh, RoundingHitsBesideFacesNearTheirOrigin) {
    const RoundingHits r = roundingHitsFromNearbyOrigins(19, 120);
    ASSERT_EQ(r.queries.size(), 120u);
    expectSameAnswers(r.soup, r.queries, "origin rounding");
    for (size_t i = 0; i < r.alone.size(); ++i) expectSameAnswers(r.alone[i], {r.queries[i]}, "origin rounding alone");
}

// Two interpenetrating spheres, a vertex resting on a face, a zero-length edge, a box touching
// another along a face, far-apart and huge coordinates.
TEST(FaceBvh, AdversarialMeshes) {
    std::mt19937 rng(14);
    Soup spheres = sphere({0, 0, 0}, 0.5f, 12, 16);
    spheres.add(sphere({0.3f, 0.1f, 0.05f}, 0.4f, 10, 14));
    Soup resting = box({0, 0, 0}, {1, 1, 1});
    resting.add(Soup{{{0.5f, 0.5f, 1.0f}, {0.5f, 0.5f, 2.0f}, {0.6f, 0.5f, 2.0f}, {0.25f, 0.25f, 0.0f}}, {{0, 1, 2}, {3, 1, 2}}});
    Soup zeroLength = box({0, 0, 0}, {1, 1, 1});
    zeroLength.add(Soup{{{0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 3.0f}}, {{0, 1, 2}}});
    Soup touching = box({0, 0, 0}, {1, 1, 1});
    touching.add(box({1, 0, 0}, {2, 1, 1}));
    touching.add(box({0.25f, 0.25f, 0.25f}, {0.75f, 0.75f, 1.5f}));
    Soup scaled = box({-3e5f, -3e5f, -3e5f}, {3e5f, 3e5f, 3e5f});
    scaled.add(box({1e5f, 1e5f, -5e5f}, {2e5f, 2e5f, 5e5f}));
    Soup tiny = box({1e-6f, 1e-6f, 1e-6f}, {2e-6f, 2e-6f, 2e-6f});
    tiny.add(box({1.5e-6f, 1.2e-6f, 0.5e-6f}, {1.7e-6f, 1.4e-6f, 3e-6f}));
    const std::pair<const char*, const Soup*> cases[] = {
        {"spheres", &spheres}, {"resting", &resting}, {"zero_length", &zeroLength},
        {"touching", &touching}, {"scaled", &scaled}, {"tiny", &tiny}};
    for (const auto& [name, soup] : cases) {
        expectSameAnswers(*soup, queriesFor(*soup, rng, 3000), name);
        expectSameEdgeResults(*soup, name);
    }
}

TEST(FaceBvh, LeavesOutFacesNoSegmentCanHit) {
    const float nan = std::nanf("");
    Soup s{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {nan, 0, 0}}, {{0, 1, 2}, {0, 1, 3}, {0, 1, 4}, {0, 1, 9}, {0, 0, 2}}};
    Mesh mesh = s.mesh();
    FaceBvh bvh;
    SilentReporter silent;
    ASSERT_TRUE(buildFaceBvh(bvh, mesh.vertices.data(), mesh.vertexCount, mesh.faces.data(), mesh.faceCount, pool(),
                             silent));
    EXPECT_EQ(bvh.faceCount, 1u);  // collinear, NaN, past the vertices, dead
    FaceBvh empty;
    ASSERT_TRUE(buildFaceBvh(empty, mesh.vertices.data(), mesh.vertexCount, mesh.faces.data(), 0, pool(), silent));
    SegmentQuery q;
    q.origin = {0.25f, 0.25f, -1, 0};
    q.direction = {0, 0, 1, 0};
    q.length = 2;
    EXPECT_FALSE(anyHit(empty, q));
    EXPECT_TRUE(anyHit(bvh, q));
    EXPECT_EQ(firstHit(bvh, q), 0u);
}

// Several origins prepared in one pass (more than one pass takes, too) get what each gets alone:
// the same heights and the same faces set aside.
TEST(FaceBvh, OriginsPreparedTogetherAsAlone) {
    Soup s = sphere({0, 0, 0}, 0.5f, 40, 60);
    s.add(sphere({0.2f, 0.1f, 0.0f}, 0.45f, 36, 50));
    Mesh mesh = s.mesh();
    FaceBvh bvh;
    SilentReporter silent;
    ASSERT_TRUE(buildFaceBvh(bvh, mesh.vertices.data(), mesh.vertexCount, mesh.faces.data(), mesh.faceCount, pool(),
                             silent));
    // The fourth lies in the plane of face 0, which it sets aside.
    const Float3 &a = mesh.vertices[mesh.faces[0].a], &b = mesh.vertices[mesh.faces[0].b];
    const Float4 inPlane{a.x + 3 * (b.x - a.x), a.y + 3 * (b.y - a.y), a.z + 3 * (b.z - a.z), 0};
    const Float4 origins[6] = {{2, 0, 0, 0}, {0, 3, 1, 0}, {-1, -1, 4, 0}, inPlane, {0, 0, -2, 0}, {5, 5, 5, 0}};
    FaceBvhOrigin together[6], alone;
    ASSERT_TRUE(prepareOrigins(bvh, mesh.vertices.data(), mesh.vertexCount, origins, 6, together, pool(), silent));
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(prepareOrigin(bvh, mesh.vertices.data(), mesh.vertexCount, origins[i], alone, pool(), silent));
        EXPECT_EQ(std::memcmp(together[i].heights.data(), alone.heights.data(), bvh.wideCount * kFaceBvhWidth * sizeof(float)), 0)
            << i;
        EXPECT_EQ(together[i].aside, alone.aside) << i;
        EXPECT_EQ(together[i].asideBvh.faceCount, alone.asideBvh.faceCount) << i;
    }
    ASSERT_FALSE(together[3].aside.empty());
    EXPECT_EQ(together[3].aside[0], 0u);
}

// Enough faces for the build to hand subtrees to the pool: the same answers with any thread count.
TEST(FaceBvh, LargeMeshOnTheThreads) {
    std::mt19937 rng(15);
    Soup s = sphere({0, 0, 0}, 0.5f, 40, 60);
    s.add(sphere({0.2f, 0.1f, 0.0f}, 0.45f, 36, 50));
    const std::vector<SegmentQuery> queries = queriesFor(s, rng, 4000);
    expectSameAnswers(s, queries, "large");
    Mesh m1 = s.mesh(), m4 = s.mesh();
    WorkerPool one(1), four(4);
    prepareForSearch(m1, one);
    prepareForSearch(m4, four);
    SilentReporter silent;
    ASSERT_TRUE(markCollidedEdges(m1, true, one, silent));
    ASSERT_TRUE(markCollidedEdges(m4, true, four, silent));
    EXPECT_GT(m1.collidedEdgeCount, 0u);
    EXPECT_EQ(m1.collidedEdgeCount, m4.collidedEdgeCount);
    EXPECT_EQ(std::memcmp(m1.collidedEdges.data(), m4.collidedEdges.data(), collidedEdgeBlockBytes(m1.edgeCount)), 0);
    std::vector<uint8_t> bits(collidedEdgeBlockBytes(m1.edgeCount), 0);
    detectCollidedEdgesPlain(m1, bits.data());
    EXPECT_EQ(std::memcmp(m1.collidedEdges.data(), bits.data(), bits.size()), 0);
    // Smoothing's first hits, over many leaves.
    Mesh plain = s.mesh();
    prepareForSearch(plain, one);
    ASSERT_TRUE(smoothInsideEdges(m4, four, silent));
    smoothInsideEdgesPlain(plain);
    EXPECT_TRUE(sameBits(m4.vertices.data(), plain.vertices.data(), plain.vertexCount));
}

// The top levels bin their faces in pieces on the pool; the tree must not depend on how many
// threads there are: node for node and face for face the one a single thread builds.
TEST(FaceBvh, TheTreeIsTheSameOnAnyThreadCount) {
    Soup s = sphere({0, 0, 0}, 0.5f, 150, 200);
    s.add(sphere({0.2f, 0.1f, 0.0f}, 0.45f, 120, 160));
    const Mesh m = s.mesh();
    ASSERT_GT(m.faceCount, 90000u);
    SilentReporter silent;
    WorkerPool one(1);
    FaceBvh reference;
    ASSERT_TRUE(buildFaceBvh(reference, m.vertices.data(), m.vertexCount, m.faces.data(), m.faceCount, one, silent));
    for (unsigned threads : {2u, 3u, 4u}) {
        WorkerPool pool(threads);
        FaceBvh bvh;
        ASSERT_TRUE(buildFaceBvh(bvh, m.vertices.data(), m.vertexCount, m.faces.data(), m.faceCount, pool, silent));
        ASSERT_EQ(bvh.nodeCount, reference.nodeCount) << threads;
        ASSERT_EQ(bvh.faceCount, reference.faceCount) << threads;
        ASSERT_EQ(bvh.blockCount, reference.blockCount) << threads;
        EXPECT_EQ(std::memcmp(bvh.nodes.data(), reference.nodes.data(), sizeof(FaceBvhNode) * bvh.nodeCount), 0) << threads;
        EXPECT_EQ(std::memcmp(bvh.blocks.data(), reference.blocks.data(), sizeof(FaceBvhBlock) * bvh.blockCount), 0)
            << threads;
        EXPECT_EQ(std::memcmp(bvh.blockBoxes.data(), reference.blockBoxes.data(), 6 * sizeof(float) * bvh.boxStride), 0)
            << threads;
        ASSERT_EQ(bvh.wideCount, reference.wideCount) << threads;
        EXPECT_EQ(std::memcmp(bvh.wide.data(), reference.wide.data(), sizeof(FaceBvhWideNode) * bvh.wideCount), 0)
            << threads;
    }
}

// Without the memory for a new hierarchy the build says so and leaves the old one as it was: the
// same nodes and the same answers.
TEST(FaceBvh, MemoryFailureLeavesTheOldHierarchy) {
    std::mt19937 rng(16);
    const Soup s = sphere({0, 0, 0}, 0.5f, 12, 16);
    const Mesh mesh = s.mesh();
    FaceBvh bvh;
    SilentReporter silent;
    ASSERT_TRUE(buildFaceBvh(bvh, mesh.vertices.data(), mesh.vertexCount, mesh.faces.data(), mesh.faceCount, pool(),
                             silent));
    const std::vector<FaceBvhNode> nodes(bvh.nodes.data(), bvh.nodes.data() + bvh.nodeCount);
    const uint32_t blockCount = bvh.blockCount, wideCount = bvh.wideCount;
    const std::vector<Face> many(size_t(4) << 20, Face{0, 1, 2});  // the build's working blocks need far over 32 MB
    RecordingReporter reporter;
    bool ok;
    {
        AddressSpaceLimit limit(rlim_t(32) << 20);
        ASSERT_TRUE(limit.active());
        ok = buildFaceBvh(bvh, mesh.vertices.data(), mesh.vertexCount, many.data(), uint32_t(many.size()), pool(),
                          reporter);
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(reporter.failures, std::vector<std::string>{kMemoryFail});
    ASSERT_EQ(bvh.nodeCount, nodes.size());
    EXPECT_EQ(std::memcmp(bvh.nodes.data(), nodes.data(), sizeof(FaceBvhNode) * nodes.size()), 0);
    EXPECT_EQ(bvh.blockCount, blockCount);
    EXPECT_EQ(bvh.wideCount, wideCount);
    const std::vector<SegmentQuery> queries = queriesFor(s, rng, 500);
    for (size_t i = 0; i < queries.size(); ++i)
        ASSERT_EQ(firstHit(bvh, queries[i]), firstHitPlain(mesh.vertices.data(), mesh.vertexCount, mesh.faces.data(),
                                                           mesh.faceCount, queries[i]))
            << "query " << i;
}

}  // namespace
}  // namespace vx::test
