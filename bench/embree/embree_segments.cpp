// Collided edges and the ray-cast shadow frame's segments through Vexlor's face hierarchy and through
// Embree, on the same meshes and the same segments, with 1 and 4 threads. Each side's hierarchy
// build is timed apart from its queries. Embree answers with its own triangle test, so its counts
// may differ a little; the timings are what is compared.
//
// usage: bench_embree_segments [repeats [scale]]   (scale < 1: meshes with about scale x the faces)
#include <embree3/rtcore.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/fill.h"
#include "base/worker_pool.h"
#include "meshops/collided_edges.h"
#include "meshops/edges.h"
#include "meshops/face_bvh.h"
#include "meshops/normals.h"
#include "meshops/segment_triangle.h"
#include "render/frame.h"
#include "render/ray_shadows.h"
#include "render/shading_pass.h"
#include "render/work_buffers.h"

namespace vx {
namespace {

using Clock = std::chrono::steady_clock;
// Fractional milliseconds since t, on a steady clock that adjustments of the system time cannot
// move.
double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Plain vertex and face lists that shapes are appended to. Face indices count from the start of
// the whole list, so each shape adds its own base to them.
struct Soup {
    std::vector<Float3> vertices;
    std::vector<Face> faces;
};

// Appends a pole, rings - 1 circles of vertices and the other pole, so rings must be at least 2.
// The two caps give 2 x segments faces and the bands between give 2 x segments x (rings - 2), in
// all 2 x segments x (rings - 1).
void addSphere(Soup& s, Float3 c, float radius, uint32_t rings, uint32_t segments) {
    const uint32_t base = uint32_t(s.vertices.size());
    s.vertices.push_back({c.x, c.y, c.z + radius});
    for (uint32_t r = 1; r < rings; ++r)
        for (uint32_t k = 0; k < segments; ++k) {
            const double th = M_PI * r / rings, ph = 2 * M_PI * k / segments;
            s.vertices.push_back({c.x + float(radius * std::sin(th) * std::cos(ph)),
                                  c.y + float(radius * std::sin(th) * std::sin(ph)), c.z + float(radius * std::cos(th))});
        }
    s.vertices.push_back({c.x, c.y, c.z - radius});
    const uint32_t south = uint32_t(s.vertices.size() - 1);
    // Index of vertex k on circle r, counted from 1 because the pole sits at base. The modulo
    // closes the circle: with base 0 and 316 segments, ring(2, 316) is 317, the same as ring(2,
    // 0).
    auto ring = [&](uint32_t r, uint32_t k) { return base + 1 + (r - 1) * segments + k % segments; };
    for (uint32_t k = 0; k < segments; ++k) s.faces.push_back({base, ring(1, k), ring(1, k + 1)});
    for (uint32_t r = 1; r + 1 < rings; ++r)
        for (uint32_t k = 0; k < segments; ++k) {
            s.faces.push_back({ring(r, k), ring(r + 1, k), ring(r + 1, k + 1)});
            s.faces.push_back({ring(r, k), ring(r + 1, k + 1), ring(r, k + 1)});
        }
    for (uint32_t k = 0; k < segments; ++k) s.faces.push_back({south, ring(rings - 1, k + 1), ring(rings - 1, k)});
}

// A box from lo to hi, each side n x n quads: the flat sides of a modelled part.
void addTessellatedBox(Soup& s, Float3 lo, Float3 hi, uint32_t n) {
    // The corners as arrays, so that one loop can pick the fixed coordinate and the two running
    // ones by axis number.
    const float l[3] = {lo.x, lo.y, lo.z}, h[3] = {hi.x, hi.y, hi.z};
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side < 2; ++side) {
            // The two axes that span this side, taken cyclically: for axis 1, u is 2 and v is 0.
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            // Each side starts its own block of (n + 1) x (n + 1) vertices, so sides that meet at
            // a box edge repeat the positions there and share no index.
            const uint32_t base = uint32_t(s.vertices.size());
            for (uint32_t j = 0; j <= n; ++j)
                for (uint32_t i = 0; i <= n; ++i) {
                    float p[3];
                    p[axis] = side ? h[axis] : l[axis];
                    p[u] = l[u] + (h[u] - l[u]) * float(i) / float(n);
                    p[v] = l[v] + (h[v] - l[v]) * float(j) / float(n);
                    s.vertices.push_back({p[0], p[1], p[2]});
                }
            for (uint32_t j = 0; j < n; ++j)
                for (uint32_t i = 0; i < n; ++i) {
                    // Rows are n + 1 vertices long. With n = 160 the first quad has a = base, b =
                    // base + 1, c = base + 162 and d = base + 161.
                    const uint32_t a = base + j * (n + 1) + i, b = a + 1, c = a + n + 2, d = a + n + 1;
                    s.faces.push_back({a, b, c});
                    s.faces.push_back({a, c, d});
                }
        }
}

// A torus of 1000 x 500 quads (1,000,000 faces), in about the unit box, its tube wavy.
Soup torus(double scale) {
    Soup s;
    // The square root goes to both directions, so the face count follows scale itself: 0.25 gives
    // 500 x 250 quads, which is 250,000 faces.
    const uint32_t n = uint32_t(1000 * std::sqrt(scale)), m = uint32_t(500 * std::sqrt(scale));
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < m; ++j) {
            const double u = 2 * M_PI * i / n, v = 2 * M_PI * j / m;
            // The tube radius swings between 0.084 and 0.156, seven times around the ring.
            const double r = 0.12 * (1 + 0.3 * std::sin(7 * u));
            const double big = 0.36 + r * std::cos(v);
            s.vertices.push_back({float(big * std::cos(u)), float(big * std::sin(u)), float(r * std::sin(v))});
        }
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < m; ++j) {
            const uint32_t i1 = (i + 1) % n, j1 = (j + 1) % m;
            const uint32_t a = i * m + j, b = i1 * m + j, c = i1 * m + j1, d = i * m + j1;
            s.faces.push_back({a, b, c});
            s.faces.push_back({a, c, d});
        }
    return s;
}

// Copies the soup into a mesh and derives what the cases read later: the normals for the shading
// pass, and the edge table from which collidedEdges takes its segments. The counts must be in
// place before the arrays are allocated.
Mesh meshOf(const Soup& s, WorkerPool& pool) {
    Mesh mesh;
    mesh.vertexCount = uint32_t(s.vertices.size());
    mesh.faceCount = uint32_t(s.faces.size());
    SilentReporter silent;
    if (!allocateMeshArrays(mesh, AllocMode::All, silent)) std::abort();
    std::copy(s.vertices.begin(), s.vertices.end(), mesh.vertices.data());
    std::copy(s.faces.begin(), s.faces.end(), mesh.faces.data());
    computeFaceNormals(mesh, pool, silent);
    computeVertexNormals(mesh, nullptr, pool, silent);
    tryBuildEdgeTable(mesh, silent);
    return mesh;
}

// ---- Embree ----

struct SkipContext {
    // Has to stay the first member: Embree hands the filter a pointer to this context, and
    // skipFilter casts it back to the whole SkipContext.
    RTCIntersectContext context;
    const Face* faces;
    uint32_t lo, hi, face;
};

// Embree calls this for each candidate hit of an occlusion query. Clearing valid rejects the hit
// and lets the search go on behind it. For an edge from vertex 5 to vertex 9, a face (9, 12, 30)
// is rejected because it touches the edge's own end.
void skipFilter(const RTCFilterFunctionNArguments* args) {
    const SkipContext* c = reinterpret_cast<const SkipContext*>(args->context);
    for (unsigned i = 0; i < args->N; ++i) {
        if (args->valid[i] == 0) continue;
        // The primitive number is the position in the index buffer, which was copied in the order
        // of faces, so it indexes that array directly.
        const uint32_t prim = RTCHitN_primID(args->hit, args->N, i);
        const Face& f = c->faces[prim];
        if (prim == c->face || f.a == c->lo || f.b == c->lo || f.c == c->lo || f.a == c->hi || f.b == c->hi ||
            f.c == c->hi)
            args->valid[i] = 0;
    }
}

// Owns one Embree device and one scene with a single triangle geometry. The build time covers the
// copying of the buffers and the commit, but not the creation of the device, which happens before
// the clock starts.
struct EmbreeScene {
    RTCDevice device = nullptr;
    RTCScene scene = nullptr;
    double buildMs = 0;
    EmbreeScene(const Float3* vertices, uint32_t vertexCount, const Face* faces, uint32_t faceCount, unsigned threads) {
        device = rtcNewDevice(("threads=" + std::to_string(threads)).c_str());
        const Clock::time_point t = Clock::now();
        scene = rtcNewScene(device);
        RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        auto* vb = static_cast<float*>(
            rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), vertexCount));
        auto* ib = static_cast<uint32_t*>(
            rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(uint32_t), faceCount));
        // Embree allocated these buffers itself, so the mesh is copied in. The plain copy relies
        // on Float3 being three packed floats and Face three packed 32-bit indices, 12 bytes each.
        std::memcpy(vb, vertices, size_t(vertexCount) * 12);
        std::memcpy(ib, faces, size_t(faceCount) * 12);
        // Must be set before the geometry is committed. The occlusion filter is enough, since
        // occluded() is the one kind of query made.
        rtcSetGeometryOccludedFilterFunction(g, skipFilter);
        rtcCommitGeometry(g);
        rtcAttachGeometry(scene, g);
        // The scene keeps its own reference after the attach, so the local one is given up here
        // and the geometry goes away with the scene.
        rtcReleaseGeometry(g);
        // The hierarchy is built in this commit, so the clock must be read after it.
        rtcCommitScene(scene);
        buildMs = msSince(t);
    }
    ~EmbreeScene() {
        rtcReleaseScene(scene);
        rtcReleaseDevice(device);
    }
    // Tells whether a face blocks the segment between kSegmentNearest and q.length from its
    // origin, leaving out the faces that skipFilter rejects. The context lives on the stack for
    // this one call, so several threads can query the same scene at once.
    bool occluded(const SegmentQuery& q, const Face* faces) const {
        SkipContext c;
        rtcInitIntersectContext(&c.context);
        c.faces = faces;
        c.lo = q.skipVertexA;
        c.hi = q.skipVertexB;
        c.face = q.skipFace;
        RTCRay r;
        r.org_x = q.origin.x, r.org_y = q.origin.y, r.org_z = q.origin.z;
        r.dir_x = q.direction.x, r.dir_y = q.direction.y, r.dir_z = q.direction.z;
        r.tnear = kSegmentNearest;
        r.tfar = q.length;
        r.time = 0;
        r.mask = 0xFFFFFFFFu;
        r.id = 0;
        r.flags = 0;
        // Written as a negated comparison so that a NaN length is turned away as well as a short
        // one; a segment without a finite direction counts as not blocked.
        if (!(q.length > kSegmentNearest) || !std::isfinite(q.direction.x)) return false;
        rtcOccluded1(scene, &c.context, &r);
        // rtcOccluded1 reports a hit by setting tfar to minus infinity and leaves it unchanged
        // otherwise.
        return r.tfar == -INFINITY;
    }
};

// The queries in four ranges (the collided-edge split), one thread each, or all on this thread.
template <class Body>
void runRanges(size_t n, unsigned threads, Body&& body) {
    // A single thread still walks the same four ranges one after the other, so the work is cut the
    // same way in both settings.
    if (threads <= 1) {
        for (unsigned k = 0; k < 4; ++k) {
            const Range r = splitFour(n, k);
            body(r.begin, r.end);
        }
        return;
    }
    std::vector<std::thread> pool;
    for (unsigned k = 0; k < 4; ++k) {
        const Range r = splitFour(n, k);
        // The range is captured by value because r ends with this turn of the loop, while body
        // outlives the threads thanks to the joins below.
        pool.emplace_back([&body, r] { body(r.begin, r.end); });
    }
    for (std::thread& t : pool) t.join();
}

// One line of the table. The times are the lowest over the repeats, in milliseconds; the counts
// are those of the last repeat.
struct Row {
    const char* what;
    double oursBuild, oursQueries, embreeBuild, embreeQueries;
    size_t oursCount, embreeCount, queries;
};

void print(const Row& r, unsigned threads) {
    std::printf("| %-28s | %u | %8.1f | %9.1f | %8.1f | %9.1f | %9zu | %9zu | %10zu |\n", r.what, threads, r.oursBuild,
                r.oursQueries, r.embreeBuild, r.embreeQueries, r.oursCount, r.embreeCount, r.queries);
    // Flushed so that a finished row shows while the next, possibly long, case is running.
    std::fflush(stdout);
}

Row collidedEdges(const char* what, const Soup& soup, unsigned threads, int repeats) {
    WorkerPool pool(threads);
    Mesh mesh = meshOf(soup, pool);
    SilentReporter silent;
    // The times start at 1e30 so that the first measurement replaces them.
    Row row{what, 1e30, 1e30, 1e30, 1e30, 0, 0, mesh.edgeCount};
    for (int rep = 0; rep < repeats; ++rep) {
        Clock::time_point t = Clock::now();
        FaceBvh bvh;
        // Built just to be timed: markCollidedEdges below is not given this hierarchy.
        buildFaceBvh(bvh, mesh.vertices.data(), mesh.vertexCount, mesh.faces.data(), mesh.faceCount, pool, silent);
        row.oursBuild = std::min(row.oursBuild, msSince(t));
        t = Clock::now();
        if (!markCollidedEdges(mesh, true, pool, silent)) std::abort();
        const double total = msSince(t);
        // The call's time includes its own hierarchy build, so the lowest build time so far is
        // taken off: a total of 90 ms with a best build of 30 ms counts as 60 ms of queries.
        row.oursQueries = std::min(row.oursQueries, total - row.oursBuild);
        row.oursCount = mesh.collidedEdgeCount;

        EmbreeScene e(mesh.vertices.data(), mesh.vertexCount, mesh.faces.data(), mesh.faceCount, threads);
        row.embreeBuild = std::min(row.embreeBuild, e.buildMs);
        std::atomic<size_t> hits{0};
        t = Clock::now();
        runRanges(mesh.edgeCount, threads, [&](size_t begin, size_t end) {
            // Each range counts in a local variable and adds to the shared atomic once, so the
            // threads do not contend for it at each edge.
            size_t n = 0;
            for (size_t i = begin; i < end; ++i) {
                const Edge& edge = mesh.edges[i];
                n += e.occluded(edgeQuery(mesh.vertices.data(), edge.lo, edge.hi), mesh.faces.data());
            }
            hits += n;
        });
        row.embreeQueries = std::min(row.embreeQueries, msSince(t));
        row.embreeCount = hits;
    }
    return row;
}

// The shadow frame of the mesh placed on a 1488 x 980 screen (zoom 490), default lights.
Row shadowFrame(const char* what, const Soup& soup, unsigned threads, int repeats) {
    constexpr int kW = 1488, kH = 980;
    WorkerPool pool(threads);
    Mesh mesh = meshOf(soup, pool);
    for (uint32_t v = 0; v < mesh.vertexCount; ++v) {
        const Float3 p = mesh.vertices[v];
        // Moves the origin to the middle of the screen and scales by 490, without rotation: x =
        // 0.4 lands at 0.4 x 490 + 744 = 940. Depth is scaled but not shifted.
        mesh.viewVertices[v] = {p.x * 490.0f + kW / 2, p.y * 490.0f + kH / 2, p.z * 490.0f};
        mesh.viewVertexNormals[v] = mesh.vertexNormals[v];
    }
    // A uniform scale and a shift leave directions alone, so the normals are copied unchanged.
    for (uint32_t f = 0; f < mesh.faceCount; ++f) mesh.viewFaceNormals[f] = mesh.faceNormals[f];
    WorkBuffers buffers;
    if (!allocateWorkBuffers(buffers, kW, kH)) std::abort();
    LightState lights;
    ShadingInputs in;
    in.mesh = &mesh;
    in.buffers = &buffers;
    in.width = kW;
    in.height = kH;
    in.drawMode = kRayShadowMode;
    in.rayShadows = true;
    in.lights = &lights;
    in.pool = &pool;
    SilentReporter silent;
    Row row{what, 1e30, 1e30, 1e30, 1e30, 0, 0, 0};
    for (int rep = 0; rep < repeats; ++rep) {
        Clock::time_point t = Clock::now();
        FaceBvh bvh;
        buildFaceBvh(bvh, mesh.viewVertices.data(), mesh.vertexCount, mesh.faces.data(), mesh.faceCount, pool, silent);
        row.oursBuild = std::min(row.oursBuild, msSince(t));
        // Both buffers are cleared before each pass, because the count below reads a non-zero
        // colour as lit and kFloatFarDepth as a pixel that no face covers.
        fillBuffer(buffers.frame.data(), kW * kH, 0);
        fillBuffer(buffers.depth.data(), kW * kH, kFloatFarDepth);
        in.occluders = &bvh;  // the pass searches this hierarchy instead of building its own
        t = Clock::now();
        runShadingPass(in);
        row.oursQueries = std::min(row.oursQueries, msSince(t));  // with the pre-pass and walk

        // The same segments from each covered pixel at its front depth (the face is not known here,
        // so none is skipped; the 1.0 shortening keeps the pixel's own faces out).
        std::vector<SegmentQuery> queries;
        size_t lit = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const size_t p = size_t(y) * kW + size_t(x);
                if (buffers.depth[p] == kFloatFarDepth) continue;
                // Adds one for a covered pixel with a colour other than 0.
                lit += buffers.frame[p] != 0;
                float z;
                // The depth buffer holds the bit pattern of a float, so the bytes are copied, not
                // converted.
                std::memcpy(&z, &buffers.depth[p], 4);
                for (const Float4& at : lights.positions) {
                    // The segment runs from the light to the pixel. A pixel 300 units away gets a
                    // length of 299; one so close that the length does not exceed kSegmentNearest
                    // is answered as not blocked.
                    const float dx = float(x) - at.x, dy = float(y) - at.y, dz = z - at.z;
                    const float dist = std::sqrt((dx * dx + dy * dy) + dz * dz), r = 1.0f / dist;
                    SegmentQuery q;
                    q.origin = {at.x, at.y, at.z, 0};
                    q.direction = {dx * r, dy * r, dz * r, 0};
                    q.length = dist - 1.0f;
                    queries.push_back(q);
                }
            }
        row.queries = queries.size();
        // The two counts of this case measure different things: lit pixels here, blocked segments
        // for Embree, with one segment per light for each covered pixel. They are not expected to
        // agree.
        row.oursCount = lit;
        // Built over the placed vertices, since the segments are in screen coordinates too.
        EmbreeScene e(mesh.viewVertices.data(), mesh.vertexCount, mesh.faces.data(), mesh.faceCount, threads);
        row.embreeBuild = std::min(row.embreeBuild, e.buildMs);
        std::atomic<size_t> blocked{0};
        t = Clock::now();
        runRanges(queries.size(), threads, [&](size_t begin, size_t end) {
            size_t n = 0;
            for (size_t i = begin; i < end; ++i) n += e.occluded(queries[i], mesh.faces.data());
            blocked += n;
        });
        row.embreeQueries = std::min(row.embreeQueries, msSince(t));
        row.embreeCount = blocked;
    }
    return row;
}

}  // namespace
}  // namespace vx

// Makes the three shapes once, then runs the chosen cases with one thread and again with four,
// printing each row as it is done.
int main(int argc, char** argv) {
    using namespace vx;
    // Text that is not a number reads as 0 and is raised to 1, so at least one repeat runs and the
    // 1e30 starting times never reach the table.
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const double scale = argc > 2 ? std::atof(argv[2]) : 1.0;
    // A third argument "edges" or "shadows" times the collided edges or the shadow frames alone.
    const bool edgesOnly = argc > 3 && std::string(argv[3]) == "edges";
    const bool shadowsOnly = argc > 3 && std::string(argv[3]) == "shadows";
    // Segments per circle, with the square root again keeping the face count in step with scale:
    // 0.25 gives 158.
    const uint32_t k = uint32_t(316 * std::sqrt(scale));
    Soup spheres;
    addSphere(spheres, {-0.1f, 0, 0}, 0.4f, k + 1, k);  // 2 x 316 x 316 faces: 199,712
    // The centres lie about 0.26 apart, more than the difference of the radii (0.05) and less than
    // their sum (0.75), so the two surfaces cross and there are collided edges to find.
    addSphere(spheres, {0.15f, 0.05f, 0.02f}, 0.35f, k + 1, k);
    const Soup ring = torus(scale);
    // Two interpenetrating boxes of 6 x 160 x 160 quads each (614,400 faces); the corners of one side
    // meet those of the next, but are not shared.
    const uint32_t b = uint32_t(160 * std::sqrt(scale));
    Soup boxes;
    addTessellatedBox(boxes, {-0.4f, -0.4f, -0.4f}, {0.2f, 0.2f, 0.2f}, b);
    // The boxes overlap from -0.1 to 0.2 in x, -0.15 to 0.2 in y and -0.05 to 0.2 in z, so the
    // sides of each cut through the other.
    addTessellatedBox(boxes, {-0.1f, -0.15f, -0.05f}, {0.4f, 0.35f, 0.45f}, b);
    std::printf("segment searches, best of %d; ms; counts: collided edges / lit pixels (ours), hits (Embree)\n", repeats);
    std::printf("| %-28s | T | our build | our queries | Embree build | Embree queries | our count | Embree count | segments |\n",
                "case");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    for (unsigned threads : {1u, 4u}) {
        if (!shadowsOnly) {
            print(collidedEdges("collided edges, 2 spheres", spheres, threads, repeats), threads);
            print(collidedEdges("collided edges, 1M torus", ring, threads, repeats), threads);
            print(collidedEdges("collided edges, 2 flat boxes", boxes, threads, repeats), threads);
        }
        // Skips the shadow frames for this thread count but lets the loop go on to the next one.
        if (edgesOnly) continue;
        print(shadowFrame("shadow frame, 2 spheres", spheres, threads, repeats), threads);
        print(shadowFrame("shadow frame, 1M torus", ring, threads, repeats), threads);
    }
    std::printf("(shadow frame: our queries = the whole pass over the hierarchy built before it: the lights' bounds, depth "
                "pre-pass and walk included)\n");
    return 0;
}
