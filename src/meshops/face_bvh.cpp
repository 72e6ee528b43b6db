#include "meshops/face_bvh.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <vector>

namespace vx {

namespace {

constexpr uint32_t kLeafFaces = 128;  // fewer, fuller leaves: an edge search visits fewer inner nodes
constexpr int kBins = 16;
constexpr int kSahDepthLimit = 48;  // deeper nodes split at the median, so the depth stays bounded
// The walk's stack: up to three lanes wait at each of at most kSahDepthLimit + 33 median levels,
// with room to spare.
constexpr int kStackSize = 256;
constexpr uint32_t kSubtreeFaces = 32768;
constexpr uint32_t kParallelBinFaces = 32768;  // ranges binned on the pool (the top levels)
constexpr uint32_t kDeferred = 0xFFFFFFFFu;  // a top node whose subtree a task builds
// How far u and v may reach outside the triangle, in units of |E1| + |E2|, with room to spare.
constexpr double kToleranceReach = 3e-4;
// Float slack of a box, relative to the largest coordinate involved.
constexpr double kRelativeSlack = 0x1p-20;
// Bound on the relative rounding error of the test's triple products, in the error analysis of the
// widening: |u - u*| |E1|, |v - v*| |E2| and |t - t*| are each at most kappa g (|S| + ...), with
// kappa = |E1| |E2| / |det| < 2^20.
constexpr float kRoundingBound = 0x1p-23f;
constexpr float kKappaLimit = 0x1p20f;

struct Prim {
    float lo[3], hi[3], centre[3];
    float edgeSum, sinTheta;
    bool tiny;  // |E1| |E2| so small that the test's products may lose their relative precision
    double normal[3];
    uint32_t face;
};

struct Box {
    float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    void add(const float* l, const float* h) {
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::min(lo[i], l[i]);
            hi[i] = std::max(hi[i], h[i]);
        }
    }
    float area() const {
        const float dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
        return dx < 0 ? 0.0f : (dx * dy + dy * dz + dz * dx);
    }
};

bool finite(const Float3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// The face as a primitive, or false when no segment can hit it.
bool makePrim(const Float3* positions, uint32_t vertexCount, const Face& f, uint32_t index, Prim& p) {
    if (f.a >= vertexCount || f.b >= vertexCount || f.c >= vertexCount) return false;
    const Float3 v[3] = {positions[f.a], positions[f.b], positions[f.c]};
    if (!finite(v[0]) || !finite(v[1]) || !finite(v[2])) return false;
    // The test's edges, in float as it forms them, then exactly in double.
    const double e1[3] = {double(v[1].x - v[0].x), double(v[1].y - v[0].y), double(v[1].z - v[0].z)};
    const double e2[3] = {double(v[2].x - v[0].x), double(v[2].y - v[0].y), double(v[2].z - v[0].z)};
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const double nn = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const double l1 = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]);
    const double l2 = std::sqrt(e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2]);
    if (!(nn > 0.0) || !std::isfinite(nn) || !std::isfinite(l1 * l2)) return false;
    double largest = 0.0;
    for (const Float3& c : v) largest = std::max({largest, std::fabs(double(c.x)), std::fabs(double(c.y)), std::fabs(double(c.z))});
    const double widen = kToleranceReach * (l1 + l2) + kRelativeSlack * largest + 1e-30;
    const float* coords[3] = {&v[0].x, &v[1].x, &v[2].x};
    for (int i = 0; i < 3; ++i) {
        const double lo = std::min({coords[0][i], coords[1][i], coords[2][i]});
        const double hi = std::max({coords[0][i], coords[1][i], coords[2][i]});
        p.lo[i] = std::nextafter(float(lo - widen), -INFINITY);
        p.hi[i] = std::nextafter(float(hi + widen), INFINITY);
        p.centre[i] = float(0.5 * (lo + hi));
    }
    p.edgeSum = std::nextafter(float(l1 + l2), INFINITY);
    p.tiny = l1 * l2 < 1e-20;
    // Rounded down: a smaller sine only widens more.
    p.sinTheta = float(nn / (l1 * l2) * (1.0 - 1e-6));
    for (int i = 0; i < 3; ++i) p.normal[i] = n[i] / nn;
    p.face = index;
    return true;
}

// The centres' bounds and, along each axis they spread over, the bins' boxes and counts of a
// range. Boxes merge by minimum and maximum, which are exact, so bins gathered in pieces on several
// threads are the same as bins gathered in one pass, and so is the tree.
struct Bins {
    float cLo[3] = {INFINITY, INFINITY, INFINITY}, cHi[3] = {-INFINITY, -INFINITY, -INFINITY};
    Box boxes[3][kBins];
    uint32_t counts[3][kBins] = {};
};

struct Builder {
    Prim* prims;
    uint32_t* order;  // prim numbers; every node owns a contiguous range of it
    bool defer = false;
    std::vector<uint32_t> deferred;  // begin, end and depth of each deferred range, in threes
    WorkerPool* pool = nullptr;      // bins the large ranges of the top levels in pieces

    float centreOf(uint32_t k, int axis) const { return prims[order[k]].centre[axis]; }

    void centreBounds(uint32_t begin, uint32_t end, float* lo, float* hi) const {
        for (uint32_t k = begin; k < end; ++k)
            for (int i = 0; i < 3; ++i) {
                lo[i] = std::min(lo[i], centreOf(k, i));
                hi[i] = std::max(hi[i], centreOf(k, i));
            }
    }

    // Adds [begin, end) to the bins of every axis that bins.cLo .. bins.cHi spreads over.
    void fillBins(uint32_t begin, uint32_t end, Bins& bins) const {
        for (int axis = 0; axis < 3; ++axis) {
            const float extent = bins.cHi[axis] - bins.cLo[axis];
            if (!(extent > 0.0f)) continue;
            const float scale = float(kBins) / extent, base = bins.cLo[axis];
            Box* boxes = bins.boxes[axis];
            uint32_t* counts = bins.counts[axis];
            for (uint32_t k = begin; k < end; ++k) {
                const Prim& p = prims[order[k]];
                const int b = std::min(kBins - 1, int((p.centre[axis] - base) * scale));
                boxes[b].add(p.lo, p.hi);
                ++counts[b];
            }
        }
    }

    // The bins of [begin, end), on the pool when the range is large.
    void gather(uint32_t begin, uint32_t end, Bins& bins) const {
        const uint32_t n = end - begin;
        if (!pool || pool->threadCount() < 2 || n < kParallelBinFaces) {
            centreBounds(begin, end, bins.cLo, bins.cHi);
            fillBins(begin, end, bins);
            return;
        }
        const uint32_t chunk = chunkSizeFor(n, pool->threadCount(), 4096, 1u << 20);
        const uint32_t pieces = (n + chunk - 1) / chunk;
        std::vector<Bins> part(pieces);
        pool->run(pieces, [&](unsigned k) {
            const uint32_t b = begin + k * chunk;
            centreBounds(b, std::min(end, b + chunk), part[k].cLo, part[k].cHi);
        });
        for (const Bins& q : part)
            for (int i = 0; i < 3; ++i) {
                bins.cLo[i] = std::min(bins.cLo[i], q.cLo[i]);
                bins.cHi[i] = std::max(bins.cHi[i], q.cHi[i]);
            }
        pool->run(pieces, [&](unsigned k) {
            const uint32_t b = begin + k * chunk;
            std::copy(bins.cLo, bins.cLo + 3, part[k].cLo);
            std::copy(bins.cHi, bins.cHi + 3, part[k].cHi);
            fillBins(b, std::min(end, b + chunk), part[k]);
        });
        for (const Bins& q : part)
            for (int axis = 0; axis < 3; ++axis)
                for (int b = 0; b < kBins; ++b) {
                    bins.boxes[axis][b].add(q.boxes[axis][b].lo, q.boxes[axis][b].hi);
                    bins.counts[axis][b] += q.counts[axis][b];
                }
    }

    // The split position in [begin, end): SAH over binned centres, or the median.
    uint32_t split(uint32_t begin, uint32_t end, int depth) {
        Bins bins;
        if (depth < kSahDepthLimit)
            gather(begin, end, bins);
        else
            centreBounds(begin, end, bins.cLo, bins.cHi);
        const float *cLo = bins.cLo, *cHi = bins.cHi;
        int bestAxis = -1, bestBin = 0;
        float bestCost = INFINITY;
        if (depth < kSahDepthLimit) {
            for (int axis = 0; axis < 3; ++axis) {
                const float extent = cHi[axis] - cLo[axis];
                if (!(extent > 0.0f)) continue;
                const Box* boxes = bins.boxes[axis];
                const uint32_t* counts = bins.counts[axis];
                float rightArea[kBins];
                uint32_t rightCount[kBins];
                Box acc;
                uint32_t n = 0;
                for (int b = kBins - 1; b > 0; --b) {
                    acc.add(boxes[b].lo, boxes[b].hi);
                    n += counts[b];
                    rightArea[b] = acc.area();
                    rightCount[b] = n;
                }
                Box left;
                uint32_t nl = 0;
                for (int b = 1; b < kBins; ++b) {
                    left.add(boxes[b - 1].lo, boxes[b - 1].hi);
                    nl += counts[b - 1];
                    if (nl == 0 || rightCount[b] == 0) continue;
                    const float cost = left.area() * float(nl) + rightArea[b] * float(rightCount[b]);
                    if (cost < bestCost) {
                        bestCost = cost;
                        bestAxis = axis;
                        bestBin = b;
                    }
                }
            }
        }
        if (bestAxis >= 0) {
            const float extent = cHi[bestAxis] - cLo[bestAxis], scale = float(kBins) / extent;
            const float base = cLo[bestAxis];
            uint32_t* mid = std::partition(order + begin, order + end, [&](uint32_t k) {
                return std::min(kBins - 1, int((prims[k].centre[bestAxis] - base) * scale)) < bestBin;
            });
            const uint32_t m = uint32_t(mid - order);
            if (m > begin && m < end) return m;
        }
        // Median along the widest centre extent (also for equal centres, where any split is as good).
        int axis = 0;
        for (int i = 1; i < 3; ++i)
            if (cHi[i] - cLo[i] > cHi[axis] - cLo[axis]) axis = i;
        const uint32_t m = begin + (end - begin) / 2;
        std::nth_element(order + begin, order + m, order + end, [&](uint32_t a, uint32_t b) {
            const float ca = prims[a].centre[axis], cb = prims[b].centre[axis];
            return ca < cb || (ca == cb && a < b);
        });
        return m;
    }

    // Nodes of [begin, end) in depth-first order (left child next, right child in `first`).
    void build(std::vector<FaceBvhNode>& nodes, uint32_t begin, uint32_t end, int depth) {
        const uint32_t index = uint32_t(nodes.size());
        nodes.push_back({});
        if (defer && end - begin <= kSubtreeFaces) {
            nodes[index].count = kDeferred;
            nodes[index].first = uint32_t(deferred.size() / 3);
            deferred.insert(deferred.end(), {begin, end, uint32_t(depth)});
            return;
        }
        if (end - begin <= kLeafFaces) {
            nodes[index].first = begin;
            nodes[index].count = end - begin;
            return;
        }
        const uint32_t m = split(begin, end, depth);
        build(nodes, begin, m, depth + 1);
        nodes[index].first = uint32_t(nodes.size());
        build(nodes, m, end, depth + 1);
    }
};

// Cones are kept in double while the nodes are summed up: unit axis and half angle.
struct Cone {
    double axis[3];
    double angle;
};

double angleBetween(const double* a, const double* b) {
    const double d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    return std::acos(std::clamp(d, -1.0, 1.0));
}

// The cone around normals (either sign) summed into `sum`, with the widest angle to it.
Cone coneOf(const double (*normals)[3], const double* angles, uint32_t count) {
    double sum[3] = {0, 0, 0};
    for (uint32_t k = 0; k < count; ++k) {
        const double* n = normals[k];
        const double s = (sum[0] * n[0] + sum[1] * n[1] + sum[2] * n[2]) < 0 ? -1.0 : 1.0;
        for (int i = 0; i < 3; ++i) sum[i] += s * n[i];
    }
    const double len = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    Cone c{{1, 0, 0}, M_PI};
    if (!(len > 1e-6)) return c;
    for (int i = 0; i < 3; ++i) c.axis[i] = sum[i] / len;
    double widest = 0.0;
    for (uint32_t k = 0; k < count; ++k) {
        double a = angleBetween(c.axis, normals[k]);
        a = std::min(a, M_PI - a);  // the opposite normal is as good
        widest = std::max(widest, a + angles[k]);
    }
    c.angle = std::min(M_PI, widest + 1e-7);
    return c;
}

void storeCone(FaceBvhNode& node, const Cone& c) {
    for (int i = 0; i < 3; ++i) node.axis[i] = float(c.axis[i]);
    // The float axis differs from the double one by about 1e-7 rad; the queries' margin covers it.
    node.coneCos = c.angle >= M_PI / 2 ? -1.0f : float(std::cos(c.angle));
    node.coneSin = c.angle >= M_PI / 2 ? 1.0f : float(std::sin(c.angle));
}

// Node i's box, cone and the other summaries, from its faces or its children's summaries.
void summariseNode(FaceBvhNode* nodes, uint32_t i, const Prim* prims, const uint32_t* order, Cone* cones) {
    FaceBvhNode& node = nodes[i];
    Box box;
    if (node.count > 0) {
        double normals[kLeafFaces][3], angles[kLeafFaces] = {};
        node.sinMin = INFINITY;
        node.edgeSum = 0.0f;
        node.minFace = kNoFace;
        for (uint32_t k = 0; k < node.count; ++k) {
            const Prim& p = prims[order[node.first + k]];
            box.add(p.lo, p.hi);
            node.sinMin = std::min(node.sinMin, p.sinTheta);
            node.edgeSum = std::max(node.edgeSum, p.edgeSum);
            node.minFace = std::min(node.minFace, p.face);
            for (int j = 0; j < 3; ++j) normals[k][j] = p.normal[j];
        }
        cones[i] = coneOf(normals, angles, node.count);
    } else {
        const FaceBvhNode &l = nodes[i + 1], &r = nodes[node.first];
        box.add(l.lo, l.hi);
        box.add(r.lo, r.hi);
        node.sinMin = std::min(l.sinMin, r.sinMin);
        node.edgeSum = std::max(l.edgeSum, r.edgeSum);
        node.minFace = std::min(l.minFace, r.minFace);
        const double axes[2][3] = {{cones[i + 1].axis[0], cones[i + 1].axis[1], cones[i + 1].axis[2]},
                                   {cones[node.first].axis[0], cones[node.first].axis[1], cones[node.first].axis[2]}};
        const double angles[2] = {cones[i + 1].angle, cones[node.first].angle};
        cones[i] = coneOf(axes, angles, 2);
    }
    for (int j = 0; j < 3; ++j) {
        node.lo[j] = box.lo[j];
        node.hi[j] = box.hi[j];
    }
    storeCone(node, cones[i]);
}

// Every node of a tree, children before parents (they follow their parent).
void summarise(FaceBvhNode* nodes, uint32_t nodeCount, const Prim* prims, const uint32_t* order, Cone* cones) {
    for (uint32_t i = nodeCount; i-- > 0;) summariseNode(nodes, i, prims, order, cones);
}

// A task's subtree, its nodes summarised in the task, and their cones.
struct Subtree {
    std::vector<FaceBvhNode> nodes;
    std::vector<Cone> cones;
};

// Copies a task's subtree and its cones to the ends of `to` and `cones`, its right-child numbers
// moved with it.
void appendSubtree(std::vector<FaceBvhNode>& to, std::vector<Cone>& cones, const Subtree& from) {
    const uint32_t base = uint32_t(to.size());
    for (FaceBvhNode n : from.nodes) {
        if (n.count == 0) n.first += base;
        to.push_back(n);
    }
    cones.insert(cones.end(), from.cones.begin(), from.cones.end());
}

// The top nodes with each deferred node replaced by its task's subtree, in depth-first order; the
// numbers of the top nodes, which are still to be summarised, go to `pending`.
uint32_t assemble(std::vector<FaceBvhNode>& out, std::vector<Cone>& cones, std::vector<uint32_t>& pending,
                  const std::vector<FaceBvhNode>& top, const std::vector<Subtree>& subtrees, uint32_t at) {
    const FaceBvhNode& n = top[at];
    const uint32_t index = uint32_t(out.size());
    if (n.count == kDeferred) {
        appendSubtree(out, cones, subtrees[n.first]);
        return index;
    }
    out.push_back(n);
    cones.push_back({});
    pending.push_back(index);
    if (n.count > 0) return index;
    assemble(out, cones, pending, top, subtrees, at + 1);
    const uint32_t right = assemble(out, cones, pending, top, subtrees, n.first);
    out[index].first = right;
    return index;
}

// The hierarchy of order[begin, end), appended to `nodes` with its cones; the subtrees built on the
// pool are summarised there, the numbers of the nodes above them go to `pending`.
bool buildNodes(Builder& builder, uint32_t begin, uint32_t end, WorkerPool& pool, std::vector<FaceBvhNode>& nodes,
                std::vector<Cone>& cones, std::vector<uint32_t>& pending) {
    std::vector<FaceBvhNode> top;
    builder.defer = true;
    builder.deferred.clear();
    builder.build(top, begin, end, 0);
    const uint32_t tasks = uint32_t(builder.deferred.size() / 3);
    std::vector<Subtree> subtrees(tasks);
    std::atomic<bool> failed{false};
    pool.run(tasks, [&](unsigned k) {
        Builder local{builder.prims, builder.order, false, {}, nullptr};
        try {
            const uint32_t* range = &builder.deferred[3 * k];
            Subtree& sub = subtrees[k];
            sub.nodes.reserve(size_t(range[1] - range[0]));
            local.build(sub.nodes, range[0], range[1], int(range[2]));
            sub.cones.resize(sub.nodes.size());
            summarise(sub.nodes.data(), uint32_t(sub.nodes.size()), builder.prims, builder.order, sub.cones.data());
        } catch (const std::bad_alloc&) {
            failed = true;
        }
    });
    if (failed) return false;
    nodes.reserve(nodes.size() + top.size() + size_t(end - begin));
    cones.reserve(nodes.capacity());
    assemble(nodes, cones, pending, top, subtrees, 0);
    return true;
}

// Orders a leaf's prims so that each run of eight is close together: halves split at the median of
// the centres along their widest axis, down to a block. Tight blocks let the block boxes prune.
void orderIntoBlocks(const Prim* prims, uint32_t* first, uint32_t count) {
    if (count <= uint32_t(kSegmentLanes)) return;
    float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (uint32_t k = 0; k < count; ++k)
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::min(lo[i], prims[first[k]].centre[i]);
            hi[i] = std::max(hi[i], prims[first[k]].centre[i]);
        }
    int axis = 0;
    for (int i = 1; i < 3; ++i)
        if (hi[i] - lo[i] > hi[axis] - lo[axis]) axis = i;
    // The first half takes whole blocks, so that only the last block of the leaf is partly filled.
    const uint32_t blocks = (count + kSegmentLanes - 1) / kSegmentLanes, half = (blocks / 2) * kSegmentLanes;
    std::nth_element(first, first + half, first + count,
                     [&](uint32_t a, uint32_t b) { return prims[a].centre[axis] < prims[b].centre[axis]; });
    orderIntoBlocks(prims, first, half);
    orderIntoBlocks(prims, first + half, count - half);
}

// One leaf's faces in its blocks; lanes past its faces hold zeros, which no segment hits (det is 0,
// u NaN), and the leaf's count leaves them out anyway.
void fillLeafBlocks(const FaceBvhNode& node, uint32_t firstFace, const Prim* prims, const uint32_t* order,
                    const Float3* positions, const Face* faces, FaceBvhBlock* blocks, float* boxes,
                    uint32_t boxStride) {
    const uint32_t used = (node.count + kSegmentLanes - 1) / kSegmentLanes;
    for (uint32_t b = 0; b < used; ++b) {
        FaceBvhBlock& block = blocks[b];
        block = FaceBvhBlock{};
        for (int j = 0; j < 3; ++j) {
            boxes[j * boxStride + b] = INFINITY;
            boxes[(3 + j) * boxStride + b] = -INFINITY;
        }
        for (int k = 0; k < kSegmentLanes; ++k) {
            block.face[k] = kNoFace;
            block.corners[k] = {kNoVertex, kNoVertex, kNoVertex};
            for (int j = 0; j < 3; ++j) block.lanes.ratio[j][k] = NAN;
        }
    }
    for (uint32_t k = 0; k < node.count; ++k) {
        const Prim& prim = prims[order[firstFace + k]];
        const Face& f = faces[prim.face];
        const Float3 v[3] = {positions[f.a], positions[f.b], positions[f.c]};
        const uint32_t b = k / kSegmentLanes, lane = k % kSegmentLanes;
        FaceBvhBlock& block = blocks[b];
        const float p0[3] = {v[0].x, v[0].y, v[0].z}, p1[3] = {v[1].x, v[1].y, v[1].z},
                    p2[3] = {v[2].x, v[2].y, v[2].z};
        for (int j = 0; j < 3; ++j) {
            block.lanes.v0[j][lane] = p0[j];
            block.lanes.e1[j][lane] = p1[j] - p0[j];
            block.lanes.e2[j][lane] = p2[j] - p0[j];
            block.lanes.ratio[j][lane] = float(prim.normal[j] * prim.sinTheta);
        }
        block.face[lane] = prim.face;
        block.corners[lane] = f;
        for (int j = 0; j < 3; ++j) {
            float &lo = boxes[j * boxStride + b], &hi = boxes[(3 + j) * boxStride + b];
            lo = std::min(lo, prim.lo[j]);
            hi = std::max(hi, prim.hi[j]);
        }
    }
}

// The leaves' faces in blocks of eight lanes, in leaf order (on the pool); each leaf's `first`
// becomes its first block. False after a memory failure.
bool fillBlocks(FaceBvhNode* nodes, uint32_t nodeCount, const Prim* prims, uint32_t* order,
                const Float3* positions, const Face* faces, Block<FaceBvhBlock>& blocks, Block<float>& boxes,
                uint32_t& boxStride, uint32_t& blockCount, WorkerPool& pool) {
    std::vector<uint32_t> leaves, firstFaces;
    blockCount = 0;
    for (uint32_t i = 0; i < nodeCount; ++i) {
        FaceBvhNode& node = nodes[i];
        if (node.count == 0) continue;
        leaves.push_back(i);
        firstFaces.push_back(node.first);
        node.first = blockCount;
        blockCount += (node.count + kSegmentLanes - 1) / kSegmentLanes;
    }
    blocks = Block<FaceBvhBlock>::allocate((size_t(blockCount) + 1) * sizeof(FaceBvhBlock));
    // Four-wide loads of a leaf's last blocks reach up to three past them.
    boxStride = blockCount + 4;
    boxes = Block<float>::allocate(size_t(boxStride) * 6 * sizeof(float));
    if (!blocks || !boxes) return false;
    const uint32_t count = uint32_t(leaves.size()), chunk = 256;
    FaceBvhBlock* out = blocks.data();
    pool.run((count + chunk - 1) / chunk, [&](unsigned c) {
        for (uint32_t k = c * chunk; k < std::min(count, (c + 1) * chunk); ++k) {
            const FaceBvhNode& node = nodes[leaves[k]];
            orderIntoBlocks(prims, order + firstFaces[k], node.count);
            fillLeafBlocks(node, firstFaces[k], prims, order, positions, faces, out + node.first,
                           boxes.data() + node.first, boxStride);
        }
    });
    return true;
}

float boxArea(const FaceBvhNode& n) {
    const float dx = n.hi[0] - n.lo[0], dy = n.hi[1] - n.lo[1], dz = n.hi[2] - n.lo[2];
    return dx * dy + dy * dz + dz * dx;
}

// The nodes tested together under `root`: its two children, then the inner member with the
// largest box opened into its two, in their places, until four or only leaves remain. A leaf
// root is a group of itself.
int groupOf(const FaceBvhNode* nodes, uint32_t root, uint32_t* members) {
    if (nodes[root].count > 0) {
        members[0] = root;
        return 1;
    }
    members[0] = root + 1;
    members[1] = nodes[root].first;
    int count = 2;
    while (count < kFaceBvhWidth) {
        int open = -1;
        float largest = -1.0f;
        for (int k = 0; k < count; ++k) {
            const FaceBvhNode& n = nodes[members[k]];
            if (n.count == 0 && boxArea(n) > largest) {
                largest = boxArea(n);
                open = k;
            }
        }
        if (open < 0) break;
        const uint32_t inner = members[open];
        for (int k = count; k > open + 1; --k) members[k] = members[k - 1];
        members[open] = inner + 1;
        members[open + 1] = nodes[inner].first;
        ++count;
    }
    return count;
}

uint32_t buildWide(const FaceBvhNode* nodes, uint32_t root, std::vector<FaceBvhWideNode>& out);
static_assert(kFaceBvhTiers <= kFaceBvhWidth, "the tiers' roots share one four-lane node");

// The four-lane node of `members` and, depth first, those of its inner members; its number.
uint32_t buildWideOf(const FaceBvhNode* nodes, const uint32_t* members, int count, std::vector<FaceBvhWideNode>& out) {
    const uint32_t index = uint32_t(out.size());
    FaceBvhWideNode w{};
    for (int k = 0; k < kFaceBvhWidth; ++k) {
        w.node[k] = kNoFace;
        w.minFace[k] = kNoFace;
        if (k >= count) continue;
        const FaceBvhNode& n = nodes[members[k]];
        for (int i = 0; i < 3; ++i) {
            w.lo[i][k] = n.lo[i];
            w.hi[i][k] = n.hi[i];
            w.axis[i][k] = n.axis[i];
        }
        w.coneCos[k] = n.coneCos;
        w.coneSin[k] = n.coneSin;
        w.sinMin[k] = n.sinMin;
        w.edgeSum[k] = n.edgeSum;
        w.minFace[k] = n.minFace;
        w.node[k] = members[k];
        w.first[k] = n.first;
        w.count[k] = n.count;
    }
    out.push_back(w);
    for (int k = 0; k < count; ++k)
        if (nodes[members[k]].count == 0) {
            const uint32_t next = buildWide(nodes, members[k], out);
            out[index].next[k] = next;
        }
    return index;
}

// The four-lane node of `root` (its group of nodes) and those below it; its number.
uint32_t buildWide(const FaceBvhNode* nodes, uint32_t root, std::vector<FaceBvhWideNode>& out) {
    uint32_t members[kFaceBvhWidth];
    const int count = groupOf(nodes, root, members);
    return buildWideOf(nodes, members, count, out);
}

// Tier of a face by the sine of its corner angle: 1/8 and above, 1/64, 1/512, thinner; tiny faces
// go with the thinnest (see planeTestEnd).
int tierOf(const Prim& p) {
    if (p.tiny) return 3;
    const float s = p.sinTheta;
    return s >= 0.125f ? 0 : s >= 0.015625f ? 1 : s >= 0.001953125f ? 2 : 3;
}

}  // namespace

bool buildFaceBvh(FaceBvh& bvh, const Float3* positions, uint32_t vertexCount, const Face* faces, uint32_t faceCount,
                  WorkerPool& pool, Reporter& reporter) {
    Block<Prim> prims = Block<Prim>::allocate(size_t(faceCount) * sizeof(Prim) + sizeof(Prim));
    Block<uint8_t> usable = Block<uint8_t>::allocate(size_t(faceCount) + 16);
    if (!prims || !usable) {
        reporter.reportFailure(kMemoryFail);
        return false;
    }
    const uint32_t chunk = 16384, chunks = (faceCount + chunk - 1) / chunk;
    pool.run(chunks, [&](unsigned k) {
        const uint32_t begin = k * chunk, end = std::min(faceCount, begin + chunk);
        for (uint32_t f = begin; f < end; ++f) usable[f] = makePrim(positions, vertexCount, faces[f], f, prims[f]);
    });
    // Prims stay at their faces' numbers; `order` lists the usable ones.
    uint32_t primCount = 0;
    for (uint32_t f = 0; f < faceCount; ++f) primCount += usable[f];

    Block<uint32_t> order = Block<uint32_t>::allocate(size_t(primCount) * 4 + 16);
    if (!order) {
        reporter.reportFailure(kMemoryFail);
        return false;
    }
    // Faces in tiers (in face order within each), each tier its own hierarchy.
    uint32_t tierEnd[kFaceBvhTiers] = {};
    {
        uint32_t next[kFaceBvhTiers] = {};
        for (uint32_t f = 0; f < faceCount; ++f)
            if (usable[f]) ++tierEnd[tierOf(prims[f])];
        for (int t = 1; t < kFaceBvhTiers; ++t) tierEnd[t] += tierEnd[t - 1];
        for (int t = 1; t < kFaceBvhTiers; ++t) next[t] = tierEnd[t - 1];
        for (uint32_t f = 0; f < faceCount; ++f)
            if (usable[f]) order[next[tierOf(prims[f])]++] = f;
    }
    usable.reset();
    std::vector<FaceBvhNode> nodes;
    std::vector<Cone> cones;
    std::vector<uint32_t> pending;  // nodes above the subtrees, summarised once all are in place
    uint32_t roots[kFaceBvhTiers] = {}, rootCount = 0, planeTestEnd = 0;
    bool ok = true;
    Builder builder{prims.data(), order.data(), false, {}, &pool};
    try {
        for (int t = 0; t < kFaceBvhTiers && ok; ++t) {
            const uint32_t begin = t == 0 ? 0 : tierEnd[t - 1];
            if (t == kFaceBvhTiers - 1) planeTestEnd = uint32_t(nodes.size());
            if (begin == tierEnd[t]) continue;
            roots[rootCount++] = uint32_t(nodes.size());
            ok = buildNodes(builder, begin, tierEnd[t], pool, nodes, cones, pending);
        }
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    Block<FaceBvhNode> nodeBlock = Block<FaceBvhNode>::allocate((nodes.size() + 1) * sizeof(FaceBvhNode));
    if (!ok || !nodeBlock) {
        reporter.reportFailure(kMemoryFail);
        return false;
    }
    std::copy(nodes.begin(), nodes.end(), nodeBlock.data());
    for (size_t k = pending.size(); k-- > 0;)
        summariseNode(nodeBlock.data(), pending[k], prims.data(), order.data(), cones.data());
    Block<FaceBvhBlock> blocks;
    Block<float> blockBoxes;
    uint32_t blockCount = 0, boxStride = 0;
    bool filled = false;
    try {
        filled = fillBlocks(nodeBlock.data(), uint32_t(nodes.size()), prims.data(), order.data(), positions, faces,
                            blocks, blockBoxes, boxStride, blockCount, pool);
    } catch (const std::bad_alloc&) {
    }
    if (!filled) {
        reporter.reportFailure(kMemoryFail);
        return false;
    }
    Block<FaceBvhWideNode> wide;
    uint32_t wideRoots[kFaceBvhTiers] = {}, wideCount = 0, wideRootCount = 0;
    try {
        std::vector<FaceBvhWideNode> out;
        out.reserve(nodes.size() / 2 + kFaceBvhTiers);
        // The tiers' roots share one node, so a segment far from the thin faces costs one test.
        if (rootCount > 1) wideRoots[wideRootCount++] = buildWideOf(nodeBlock.data(), roots, int(rootCount), out);
        if (rootCount == 1) wideRoots[wideRootCount++] = buildWide(nodeBlock.data(), roots[0], out);
        wide = Block<FaceBvhWideNode>::allocate((out.size() + 1) * sizeof(FaceBvhWideNode));
        if (wide) std::copy(out.begin(), out.end(), wide.data());
        wideCount = uint32_t(out.size());
    } catch (const std::bad_alloc&) {
    }
    if (!wide) {
        reporter.reportFailure(kMemoryFail);
        return false;
    }
    float largest = 0.0f;
    // The roots' boxes hold every face's.
    for (uint32_t t = 0; t < rootCount; ++t)
        for (int i = 0; i < 3; ++i)
            largest = std::max({largest, std::fabs(nodeBlock[roots[t]].lo[i]), std::fabs(nodeBlock[roots[t]].hi[i])});
    bvh.nodes = std::move(nodeBlock);
    bvh.blocks = std::move(blocks);
    bvh.blockBoxes = std::move(blockBoxes);
    bvh.boxStride = boxStride;
    bvh.blockCount = blockCount;
    bvh.wide = std::move(wide);
    bvh.wideCount = wideCount;
    std::copy(wideRoots, wideRoots + kFaceBvhTiers, bvh.wideRoots);
    bvh.wideRootCount = wideRootCount;
    bvh.nodeCount = uint32_t(nodes.size());
    std::copy(roots, roots + kFaceBvhTiers, bvh.roots);
    bvh.rootCount = rootCount;
    bvh.faceCount = primCount;
    bvh.largestCoordinate = largest;
    bvh.planeTestEnd = planeTestEnd;
    return true;
}

namespace {

// What a query needs at every node, worked out once.
struct Ray {
    SegmentQuery q;
    float dir[3], inv[3], origin[3];
    bool flat[3];  // no movement along this axis
    float reach;   // L, for the widening
    float slack;   // float slack of the box test
    // The plane test's view of the segment, in double: its ends and direction, |D|, and whether
    // |D| is near enough to 1 for the test's bound.
    double start[3], end[3], direction[3], dirLength;
    bool planeTest;
    const float* heights = nullptr;  // the origin's, when prepared for it (FaceBvhOrigin)
};

bool makeRay(const FaceBvh& bvh, const SegmentQuery& q, Ray& r) {
    // Segments that no face can be hit by: too short for t > 0.000001, or not finite.
    if (!(q.length > kSegmentNearest)) return false;
    const Float4 &d = q.direction, &o = q.origin;
    if (!std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(d.z)) return false;
    if (!std::isfinite(o.x) || !std::isfinite(o.y) || !std::isfinite(o.z)) return false;
    r.q = q;
    const float dv[3] = {d.x, d.y, d.z}, ov[3] = {o.x, o.y, o.z};
    float largest = bvh.largestCoordinate;
    for (int i = 0; i < 3; ++i) {
        r.dir[i] = dv[i];
        r.origin[i] = ov[i];
        // A tiny component gives an infinite reciprocal: the distances are then infinite (no bound)
        // or NaN, which the maximum and minimum below pass over, so the test stays on the safe side.
        r.flat[i] = dv[i] == 0.0f;
        r.inv[i] = r.flat[i] ? 0.0f : 1.0f / dv[i];
        largest = std::max(largest, std::fabs(ov[i]));
    }
    r.reach = q.length;
    r.slack = 0x1p-19f * (largest + q.length) + 1e-30f;  // infinite for an infinite length
    double dd = 0.0;
    for (int i = 0; i < 3; ++i) {
        r.direction[i] = dv[i];
        r.start[i] = ov[i];
        r.end[i] = double(ov[i]) + double(q.length) * double(dv[i]);
        dd += r.direction[i] * r.direction[i];
    }
    r.dirLength = std::sqrt(dd);
    r.planeTest = std::fabs(r.dirLength - 1.0) < 1e-3 && std::isfinite(q.length);
    return true;
}

// How far the node's box must be widened for faces whose kappa = |E1| |E2| / |det| is at most
// `kappa` (see the header); edgeSum is the node's largest |E1| + |E2|.
inline float wideningFor(float kappa, float edgeSum, const Ray& r) {
    const float kg = kappa * kRoundingBound;
    return 4.0f * kg / (1.0f - 6.0f * kg) * (r.reach + edgeSum) + r.slack;
}

inline bool boxTouches(const float* boxLo, const float* boxHi, const Ray& r, float w) {
    float enter = 0.0f, leave = r.reach;
    for (int i = 0; i < 3; ++i) {
        const float lo = boxLo[i] - w, hi = boxHi[i] + w;
        if (r.flat[i]) {
            if (r.origin[i] < lo || r.origin[i] > hi) return false;
            continue;
        }
        float t0 = (lo - r.origin[i]) * r.inv[i], t1 = (hi - r.origin[i]) * r.inv[i];
        if (t0 > t1) std::swap(t0, t1);
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
    }
    // The divisions' rounding, relative to the distances.
    return enter <= leave + 0x1p-20f * (std::fabs(enter) + std::fabs(leave));
}

// The planes of a node's faces as the plane tests see them: each passes through the box (centre c,
// half diagonal `radius`) with its normal within the cone (unit axis a, cosA, sinA, both with a
// margin for the float axis). `margin` is the distance from its plane that a reported crossing can
// have: with t* the true crossing of a face reported at t' <= L and kappa' < 2^20 (the parallel
// bound), the point O + t' D lies within
//   42 g L / s + 42 g |O - V0| / s + 0.0026 L |D . n| + eps |O - V0|
// of the plane (g = 2^-23 bounds each triple product's rounding relative to its factors' lengths,
// s the corner sine), and a factor of 4 is added on top. For a point X with w = X - c, the distance
// to any of the planes is at least |a . w| cosA - |w - (a . w) a| sinA - radius.
struct NodePlanes {
    double a[3], c[3], radius, cosA, sinA, margin;
    double aDotD;
};

bool nodePlanes(const FaceBvhNode& n, const Ray& r, NodePlanes& p) {
    p.cosA = double(n.coneCos) - 2e-5;
    p.sinA = std::min(1.0, double(n.coneSin) + 2e-5);
    if (!(p.cosA > 0.0) || !(n.sinMin > 0.0f)) return false;
    const double al = std::sqrt(double(n.axis[0]) * n.axis[0] + double(n.axis[1]) * n.axis[1] + double(n.axis[2]) * n.axis[2]);
    if (!(al > 0.5)) return false;
    double half2 = 0.0, w2 = 0.0;
    p.aDotD = 0.0;
    for (int i = 0; i < 3; ++i) {
        p.a[i] = double(n.axis[i]) / al;
        p.c[i] = 0.5 * (double(n.lo[i]) + double(n.hi[i]));
        const double h = 0.5 * (double(n.hi[i]) - double(n.lo[i]));
        half2 += h * h;
        p.aDotD += p.a[i] * r.direction[i];
        const double w = r.start[i] - p.c[i];
        w2 += w * w;
    }
    p.radius = std::sqrt(half2);
    constexpr double g = 0x1p-23, eps = 0x1p-24;
    const double L = double(r.reach), reachOrigin = std::sqrt(w2) + p.radius;
    const double facing = r.dirLength * std::min(1.0, std::fabs(p.aDotD) / r.dirLength + p.sinA);
    p.margin = 4.0 * (43.0 * g * (L * r.dirLength + reachOrigin) * 1.01 / double(n.sinMin) + 2.6e-3 * L * facing +
                      eps * reachOrigin * 1.01) +
               1e-6 * (reachOrigin + L) + 1e-30;
    return std::isfinite(p.margin);
}

// The least distance from the point x to the planes (see NodePlanes), and a . (x - c).
double clearance(const NodePlanes& p, const double* x, double* height) {
    double ww = 0.0, h = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double w = x[i] - p.c[i];
        ww += w * w;
        h += p.a[i] * w;
    }
    *height = h;
    return std::fabs(h) * p.cosA - std::sqrt(std::max(0.0, ww - h * h)) * p.sinA - p.radius;
}

// Whether the whole segment keeps clear of every plane by more than the margin. Along the segment
// the clearance is concave while a . w keeps its sign, so its two ends decide.
bool segmentClearOfPlanes(const NodePlanes& p, const Ray& r) {
    double h0, h1;
    const double c0 = clearance(p, r.start, &h0), c1 = clearance(p, r.end, &h1);
    return h0 * h1 > 0.0 && c0 > p.margin && c1 > p.margin;
}

// The same for faces nearly parallel to the segment, |D . n| <= beta: their distance to the
// segment's points changes by at most L beta along it, so one point decides, the one nearest c.
bool segmentClearOfParallelPlanes(const NodePlanes& p, const Ray& r, double beta) {
    double along = 0.0;
    for (int i = 0; i < 3; ++i) along += (p.c[i] - r.start[i]) * r.direction[i];
    const double t = std::clamp(along / (r.dirLength * r.dirLength), 0.0, double(r.reach));
    double x[3], h;
    for (int i = 0; i < 3; ++i) x[i] = r.start[i] + t * r.direction[i];
    return clearance(p, x, &h) - double(r.reach) * beta > p.margin;
}

// Faces whose kappa is at most this are found by their widened boxes alone; the plane test
// handles the others, which lie nearly parallel to the segment.
constexpr float kParallelKappa = 0x1p11f;

// Whether a node whose widened box the segment touches can hold a face the test hits, by the
// planes of its faces (kappa: the node's bound on them).
[[gnu::noinline]] bool planesAllowHit(const FaceBvhNode& n, const Ray& r, float kappa) {
    // Both plane tests need the segment's point nearest the box's centre to be clear of the planes;
    // a rough look at that point in float spares the exact tests where it is not (the edge
    // searches' usual case).
    float along = 0.0f, dd = 0.0f, half2 = 0.0f, c[3];
    for (int i = 0; i < 3; ++i) {
        c[i] = 0.5f * (n.lo[i] + n.hi[i]);
        const float h = 0.5f * (n.hi[i] - n.lo[i]);
        half2 += h * h;
        along += (c[i] - r.origin[i]) * r.dir[i];
        dd += r.dir[i] * r.dir[i];
    }
    const float t = std::clamp(along / dd, 0.0f, r.reach);
    float ww = 0.0f, height = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float x = r.origin[i] + t * r.dir[i] - c[i];
        ww += x * x;
        height += n.axis[i] * x;
    }
    const float across = std::sqrt(std::max(0.0f, ww - height * height));
    if (!(std::fabs(height) * n.coneCos - across * n.coneSin > std::sqrt(half2))) return true;
    NodePlanes p;
    if (!nodePlanes(n, r, p)) return true;
    if (segmentClearOfPlanes(p, r)) return false;
    if (kappa <= kParallelKappa || boxTouches(n.lo, n.hi, r, wideningFor(kParallelKappa, n.edgeSum, r))) return true;
    // Only faces with kappa > 2^11 can be hit here: |det| < |E1| |E2| 2^-11, so |D . n| is below
    // 2^-11 / s (a margin on top).
    const double beta = (1.0 / double(kParallelKappa) + 6.01 * 0x1p-23) / double(n.sinMin) * 1.01;
    return !segmentClearOfParallelPlanes(p, r, beta);
}

// Four boxes at once, lane by lane the arithmetic of boxTouches: rows lo x, y, z from `lo` and hi x,
// y, z from `hi`, `stride` floats apart, each box widened by its lane of `wide`.
inline segment_lanes_detail::I4 boxesTouched(const float* lo, const float* hi, size_t stride,
                                             segment_lanes_detail::F4 wide, const Ray& r) {
    using segment_lanes_detail::F4;
    using segment_lanes_detail::I4;
    using segment_lanes_detail::load;
    using segment_lanes_detail::splat;
    const F4 zero = splat(0.0f);
    F4 enter = zero, leave = splat(r.reach);
    I4 ok = I4{-1, -1, -1, -1};
    for (int i = 0; i < 3; ++i) {
        const F4 l = load(lo + i * stride) - wide, h = load(hi + i * stride) + wide, o = splat(r.origin[i]);
        if (r.flat[i]) {
            ok &= ~((o < l) | (o > h));
            continue;
        }
        const F4 inv = splat(r.inv[i]);
        const F4 t0 = (l - o) * inv, t1 = (h - o) * inv;
        const I4 swap = t0 > t1;
        const F4 near = swap ? t1 : t0, far = swap ? t0 : t1;
        enter = enter < near ? near : enter;
        leave = far < leave ? far : leave;
    }
    const F4 absEnter = enter < zero ? -enter : enter, absLeave = leave < zero ? -leave : leave;
    return ok & (enter <= leave + splat(0x1p-20f) * (absEnter + absLeave));
}

// The lanes of a four-lane node whose boxes, widened for their cones' bound on kappa, the segment
// touches, lane by lane the arithmetic of wideningFor and boxTouches. The cone bounds |D . n| from
// below by cos(angle to the axis + half angle), less a margin for |D| != 1, the float axis and the
// rounding here; with the least corner sine that bounds |det| / (|E1| |E2|). Each lane's kappa and
// widening go to `kappa` and `widen`.
inline uint32_t wideTouches(const FaceBvhWideNode& w, const float* heights, const Ray& r, float* kappa,
                            float* widen) {
    using segment_lanes_detail::F4;
    using segment_lanes_detail::I4;
    using segment_lanes_detail::load;
    using segment_lanes_detail::splat;
    const F4 zero = splat(0.0f), one = splat(1.0f);
    F4 c = (splat(r.dir[0]) * load(w.axis[0]) + splat(r.dir[1]) * load(w.axis[1])) + splat(r.dir[2]) * load(w.axis[2]);
    c = c < zero ? -c : c;
    const F4 c2 = one - c * c;
    F4 s = zero < c2 ? c2 : zero;
    for (int k = 0; k < kFaceBvhWidth; ++k) s[k] = std::sqrt(s[k]);
    const F4 lowestCos = c * load(w.coneCos) - s * load(w.coneSin) - splat(1e-5f);
    const F4 lowestRatio = lowestCos * load(w.sinMin) - splat(0x1p-21f);
    F4 k = lowestRatio > splat(1.0f / kKappaLimit) ? one / lowestRatio : splat(kKappaLimit);
    if (heights != nullptr) {
        // From the origin's heights: kappa <= 1.0104 L / (height - 2.2e-5 L), where 2.2e-5 L is the
        // margin's part that grows with L (|D| < 1.001) after the product with the corner sine; the
        // extra terms cover this float arithmetic's rounding.
        const F4 height = load(heights), L = splat(r.reach);
        const F4 den = height - splat(2.21e-5f) * L - height * splat(1e-6f);
        const F4 fromOrigin = splat(1.011f) * L / den;
        k = den > zero && fromOrigin < k ? fromOrigin : k;
    }
    const F4 kg = k * splat(kRoundingBound);
    const F4 wide = splat(4.0f) * kg / (one - splat(6.0f) * kg) * (splat(r.reach) + load(w.edgeSum)) + splat(r.slack);
    const I4 ok = boxesTouched(w.lo[0], w.hi[0], kFaceBvhWidth, wide, r);
    uint32_t bits = 0;
    for (int lane = 0; lane < kFaceBvhWidth; ++lane) {
        kappa[lane] = k[lane];
        widen[lane] = wide[lane];
        if (ok[lane] != 0 && w.node[lane] != kNoFace) bits |= 1u << lane;
    }
    return bits;
}

// One face of a block by the one-face test (for the lanes the block test lets through).
inline SegmentHit testLane(const FaceBvhBlock& b, uint32_t lane, const SegmentQuery& q) {
    const SegmentFaceLanes& l = b.lanes;
    const Float4 v0{l.v0[0][lane], l.v0[1][lane], l.v0[2][lane], 0.0f};
    const Float4 e1{l.e1[0][lane], l.e1[1][lane], l.e1[2][lane], 0.0f};
    const Float4 e2{l.e2[0][lane], l.e2[1][lane], l.e2[2][lane], 0.0f};
    return intersectSegmentEdges(q.direction, q.origin, v0, e1, e2, q.length);
}

// A leaf as the walk hands it on: its first block and its number of faces.
struct LeafRef {
    uint32_t first, count;
};

// The lanes of a leaf's block `k` (of its faces) that hold faces.
inline uint32_t laneMask(const LeafRef& n, uint32_t k) {
    const uint32_t left = n.count - k * kSegmentLanes;
    return left >= uint32_t(kSegmentLanes) ? (1u << kSegmentLanes) - 1 : (1u << left) - 1;
}

// The leaf's bound on kappa from its faces themselves, for when the node's cone gives none worth
// having (the faces beside an edge in a smooth surface span the directions around it).
// |det| / (|E1| |E2|) differs from |D . ratio| by the rounding of det, of the ratio and of this dot
// product, each well below 2^-21.
inline float leafKappa(const FaceBvh& bvh, const LeafRef& n, const Ray& r) {
    const uint32_t blocks = (n.count + kSegmentLanes - 1) / kSegmentLanes;
    const float least = leastRatio(&bvh.blocks[n.first].lanes, sizeof(FaceBvhBlock), blocks, r.q.direction);
    const float lowestRatio = least - 0x1p-19f;
    return lowestRatio > 1.0f / kKappaLimit ? 1.0f / lowestRatio : kKappaLimit;
}

// Below this bound the faces' own kappa would hardly narrow the widening.
constexpr float kLeafKappaWorthIt = 16.0f;

// The blocks of a leaf (box lo .. hi; a bit each) whose boxes the segment touches, widened for the
// lower of the node's bound on kappa and the leaf's own.
inline uint32_t touchedBlocks(const FaceBvh& bvh, const LeafRef& n, const float* lo, const float* hi, const Ray& r,
                              float kappa, float edgeSum) {
    const float bound = kappa > kLeafKappaWorthIt ? std::min(kappa, leafKappa(bvh, n, r)) : kappa;
    const float widen = wideningFor(bound, edgeSum, r);
    if (bound < kappa && !boxTouches(lo, hi, r, widen)) return 0;
    const uint32_t blocks = (n.count + kSegmentLanes - 1) / kSegmentLanes;
    const size_t stride = bvh.boxStride;
    const float* boxes = bvh.blockBoxes.data() + n.first;
    uint32_t touched = 0;
    for (uint32_t k = 0; k < blocks; k += 4) {
        const segment_lanes_detail::I4 ok =
            boxesTouched(boxes + k, boxes + 3 * stride + k, stride, segment_lanes_detail::splat(widen), r);
        for (int lane = 0; lane < 4; ++lane)
            if (ok[lane] != 0) touched |= 1u << (k + lane);
    }
    return touched & ((1u << blocks) - 1);
}

static_assert(kLeafFaces / kSegmentLanes <= 16, "a leaf's blocks fit the bits of touchedBlocks");

// Walks the nodes the segment touches; leaf(LeafRef, blocks) returns false to stop the walk (blocks:
// a bit for each of the leaf's blocks the segment may hit a face of), and nodes
// whose lowest face number skip(number) accepts are passed over. The lanes carry what the walk
// needs, so a node's own record is read only for its plane tests.
template <class Leaf, class Skip>
void walk(const FaceBvh& bvh, const Ray& r, Skip&& skip, Leaf&& leaf) {
    uint32_t stack[kStackSize];
    int top = 0;
    for (uint32_t t = bvh.wideRootCount; t-- > 0;) stack[top++] = bvh.wideRoots[t];
    while (top > 0) {
        const uint32_t at = stack[--top];
        const FaceBvhWideNode& w = bvh.wide[at];
        float kappa[kFaceBvhWidth], widen[kFaceBvhWidth];
        uint32_t below[kFaceBvhWidth];
        int inner = 0;
        const float* heights = r.heights != nullptr ? r.heights + size_t(at) * kFaceBvhWidth : nullptr;
        for (uint32_t lanes = wideTouches(w, heights, r, kappa, widen); lanes != 0; lanes &= lanes - 1) {
            const uint32_t lane = uint32_t(__builtin_ctz(lanes));
            if (skip(w.minFace[lane])) continue;
            const uint32_t index = w.node[lane];
            // The plane tests, for a box widened past its faces' size: near-parallel faces, whose planes
            // may still be clear of a segment much longer than the faces (a segment as short as they
            // are passes too near the planes for the test to tell). An origin's heights bound such faces
            // better and at less cost.
            const bool planes = index < bvh.planeTestEnd && r.planeTest && r.heights == nullptr &&
                                widen[lane] > w.edgeSum[lane] &&
                                r.reach > 4.0f * w.edgeSum[lane];
            if (w.count[lane] > 0) {
                // The leaf's own faces bound kappa far better than its cone; that test is also the cheaper.
                const LeafRef ref{w.first[lane], w.count[lane]};
                if (planes && !planesAllowHit(bvh.nodes[index], r, kappa[lane])) continue;
                const float lo[3] = {w.lo[0][lane], w.lo[1][lane], w.lo[2][lane]};
                const float hi[3] = {w.hi[0][lane], w.hi[1][lane], w.hi[2][lane]};
                const uint32_t blocks = touchedBlocks(bvh, ref, lo, hi, r, kappa[lane], w.edgeSum[lane]);
                if (blocks != 0 && !leaf(ref, blocks)) return;
                continue;
            }
            if (!planes || planesAllowHit(bvh.nodes[index], r, kappa[lane])) below[inner++] = w.next[lane];
        }
        // The first lane is walked first.
        while (inner > 0) stack[top++] = below[--inner];
    }
}

}  // namespace

namespace {

// Calls lane(block, k) for every lane of the leaf's blocks in `blocks` (a bit each) that passes the
// block test, until it returns false; false then.
template <class Lane>
bool forEachCandidate(const FaceBvh& bvh, const LeafRef& n, uint32_t blocks, const SegmentQuery& q, Lane&& lane) {
    for (; blocks != 0; blocks &= blocks - 1) {
        const uint32_t k = uint32_t(__builtin_ctz(blocks));
        const FaceBvhBlock& b = bvh.blocks[n.first + k];
        uint8_t bits;
        segmentBlockCandidates(&b.lanes, sizeof(FaceBvhBlock), 1, q.direction, q.origin, q.length, &bits);
        for (uint32_t lanes = bits & laneMask(n, k); lanes != 0; lanes &= lanes - 1)
            if (!lane(b, uint32_t(__builtin_ctz(lanes)))) return false;
    }
    return true;
}

}  // namespace

namespace {

// Faces whose height (see FaceBvhOrigin) is below this part of their distance from the origin are
// set aside: the bound on their kappa would be over a few thousand. (2^-10 to 2^-14 were measured:
// more faces set aside make their own search slower, fewer leave more nodes poorly bounded.)
constexpr double kAsideHeight = 0x1p-12;
constexpr float kNoFaceHeight = 1e30f;  // a node without faces that the heights cover

// The least face height of a leaf's faces, over those not set aside; the others are appended to
// `aside` with their corners. |ratio . S| with S = O - V0 is the origin's distance from the face's
// plane times its corner sine, and the margin's part that grows with |S| is at most 2.2e-5 |S|
// after the same product (the rest covers the ratio's rounding).
float leafHeight(const FaceBvh& bvh, const FaceBvhNode& leaf, const double* origin,
                 std::vector<std::pair<uint32_t, Face>>& aside) {
    double least = kNoFaceHeight;
    for (uint32_t k = 0; k < leaf.count; ++k) {
        const FaceBvhBlock& b = bvh.blocks[leaf.first + k / kSegmentLanes];
        const SegmentFaceLanes& l = b.lanes;
        const uint32_t lane = k % kSegmentLanes;
        double along = 0.0, ss = 0.0;
        for (int i = 0; i < 3; ++i) {
            const double d = origin[i] - double(l.v0[i][lane]);
            along += double(l.ratio[i][lane]) * d;
            ss += d * d;
        }
        const double distance = std::sqrt(ss), height = std::fabs(along) - 2.3e-5 * distance;
        if (height < kAsideHeight * distance || !std::isfinite(height))
            aside.push_back({b.face[lane], b.corners[lane]});
        else
            least = std::min(least, height);
    }
    return std::nextafter(float(least), -INFINITY);
}

}  // namespace

bool prepareOrigin(const FaceBvh& bvh, const Float3* positions, uint32_t vertexCount, const Float4& origin,
                   FaceBvhOrigin& out, WorkerPool& pool, Reporter& reporter) {
    out.heights = Block<float>::allocate((size_t(bvh.wideCount) + 1) * kFaceBvhWidth * sizeof(float));
    out.wide = nullptr;
    if (!out.heights) {
        reporter.reportFailure(kMemoryFail);
        return false;
    }
    const double o[3] = {origin.x, origin.y, origin.z};
    try {
        std::vector<float> nodeHeights(bvh.nodeCount, -INFINITY);
        // The leaves in pieces on the pool; the thinnest and tiniest faces (from planeTestEnd on) are
        // not bounded so, and are searched by their cones as ever.
        const uint32_t piece = 512, pieces = (bvh.planeTestEnd + piece - 1) / piece;
        std::vector<std::vector<std::pair<uint32_t, Face>>> aside(pieces);
        pool.run(pieces, [&](unsigned k) {
            for (uint32_t i = k * piece; i < std::min(bvh.planeTestEnd, (k + 1) * piece); ++i)
                if (bvh.nodes[i].count > 0) nodeHeights[i] = leafHeight(bvh, bvh.nodes[i], o, aside[k]);
        });
        // Children follow their parents.
        for (uint32_t i = bvh.planeTestEnd; i-- > 0;) {
            const FaceBvhNode& n = bvh.nodes[i];
            if (n.count == 0) nodeHeights[i] = std::min(nodeHeights[i + 1], nodeHeights[n.first]);
        }
        for (uint32_t i = 0; i < bvh.wideCount; ++i)
            for (int k = 0; k < kFaceBvhWidth; ++k) {
                const uint32_t node = bvh.wide[i].node[k];
                out.heights[size_t(i) * kFaceBvhWidth + k] = node == kNoFace ? -INFINITY : nodeHeights[node];
            }
        std::vector<std::pair<uint32_t, Face>> all;
        for (const auto& part : aside) all.insert(all.end(), part.begin(), part.end());
        std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        out.aside.resize(all.size());
        out.asideFaces.resize(all.size());
        for (size_t k = 0; k < all.size(); ++k) {
            out.aside[k] = all[k].first;
            out.asideFaces[k] = all[k].second;
        }
    } catch (const std::bad_alloc&) {
        reporter.reportFailure(kMemoryFail);
        return false;
    }
    if (!buildFaceBvh(out.asideBvh, positions, vertexCount, out.asideFaces.data(), uint32_t(out.asideFaces.size()),
                      pool, reporter))
        return false;
    out.origin = {origin.x, origin.y, origin.z, 0.0f};
    out.wide = bvh.wide.data();
    out.wideCount = bvh.wideCount;
    return true;
}

namespace {

// Whether a face set aside is hit, by the query with its skipped face renumbered.
bool anyAsideHit(const FaceBvhOrigin& from, const SegmentQuery& query, uint32_t* face) {
    if (from.aside.empty()) return false;
    SegmentQuery q = query;
    const auto at = std::lower_bound(from.aside.begin(), from.aside.end(), query.skipFace);
    q.skipFace = at != from.aside.end() && *at == query.skipFace ? uint32_t(at - from.aside.begin()) : kNoFace;
    uint32_t found = kNoFace;
    if (!anyHit(from.asideBvh, q, &found)) return false;
    if (face) *face = from.aside[found];
    return true;
}

}  // namespace

bool anyHit(const FaceBvh& bvh, const SegmentQuery& query, uint32_t* face, const FaceBvhOrigin* from) {
    Ray r;
    if (!makeRay(bvh, query, r)) return false;
    // The heights hold for segments from their origin only, and the bound needs |D| near 1.
    if (from != nullptr && from->heights && from->wide == bvh.wide.data() && from->wideCount == bvh.wideCount &&
        r.planeTest &&
        from->origin.x == query.origin.x && from->origin.y == query.origin.y && from->origin.z == query.origin.z)
        r.heights = from->heights.data();
    bool found = false;
    walk(bvh, r, [](uint32_t) { return false; }, [&](const LeafRef& n, uint32_t blocks) {
        return forEachCandidate(bvh, n, blocks, query, [&](const FaceBvhBlock& b, uint32_t lane) {
            if (skipsFace(query, b.corners[lane], b.face[lane]) || !testLane(b, lane, query).hit) return true;
            found = true;
            if (face) *face = b.face[lane];
            return false;
        });
    });
    // The faces set aside are left out of the heights: they are searched on their own (after the
    // others, which find most hits).
    return found || (r.heights != nullptr && anyAsideHit(*from, query, face));
}

uint32_t firstHit(const FaceBvh& bvh, const SegmentQuery& query, SegmentHit* hit) {
    Ray r;
    if (!makeRay(bvh, query, r)) return kNoFace;
    uint32_t best = kNoFace;
    SegmentHit bestHit;
    walk(bvh, r, [&](uint32_t minFace) { return minFace >= best; }, [&](const LeafRef& n, uint32_t blocks) {
        return forEachCandidate(bvh, n, blocks, query, [&](const FaceBvhBlock& b, uint32_t lane) {
            if (b.face[lane] >= best || skipsFace(query, b.corners[lane], b.face[lane])) return true;
            const SegmentHit h = testLane(b, lane, query);
            if (h.hit) {
                best = b.face[lane];
                bestHit = h;
            }
            return true;
        });
    });
    if (hit && best != kNoFace) *hit = bestHit;
    return best;
}

}  // namespace vx
