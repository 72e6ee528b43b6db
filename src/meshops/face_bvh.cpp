#include "meshops/face_bvh.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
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
constexpr uint32_t kSubtreeFaces = 32768;  // ranges up to this size are built by one task each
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
constexpr uint8_t kUnusable = 0xFF;  // the tier of a face that no segment can hit

using F4 = float __attribute__((vector_size(16)));
using I4 = int32_t __attribute__((vector_size(16)));

inline F4 splat(float x) { return F4{x, x, x, x}; }
inline F4 min4(F4 a, F4 b) { return a < b ? a : b; }
inline F4 max4(F4 a, F4 b) { return a > b ? a : b; }

// A face as the build moves it around: its widened box and its number, 32 bytes. The build's
// centre of a face is lo + hi (twice the box's centre).
struct PrimRef {
    float lo[3];
    uint32_t face;
    float hi[3];
    float zero;  // 0, the fourth lane of `hi`
};
static_assert(sizeof(PrimRef) == 32, "two to a cache line");

inline F4 loOf(const PrimRef& r) {
    F4 v;
    std::memcpy(&v, r.lo, sizeof v);
    v[3] = 0.0f;  // the face number, which is no float
    return v;
}
inline F4 hiOf(const PrimRef& r) {
    F4 v;
    std::memcpy(&v, r.hi, sizeof v);
    return v;
}
inline float centreOf(const PrimRef& r, int axis) { return r.lo[axis] + r.hi[axis]; }

// A box, or the bounds of centres, four lanes wide (the fourth unused).
struct Box4 {
    F4 lo = splat(INFINITY), hi = splat(-INFINITY);
    void add(F4 l, F4 h) {
        lo = min4(lo, l);
        hi = max4(hi, h);
    }
    void add(const Box4& b) { add(b.lo, b.hi); }
    float area() const {
        const F4 d = hi - lo;
        return d[0] < 0 ? 0.0f : (d[0] * d[1] + d[1] * d[2] + d[2] * d[0]);
    }
};

// nextafter(x, -infinity) and nextafter(x, infinity) for a float that is not NaN.
inline float nextDown(float x) {
    if (x == 0.0f) return -0x1p-149f;
    if (std::isinf(x)) return x < 0 ? x : std::numeric_limits<float>::max();
    uint32_t b;
    std::memcpy(&b, &x, 4);
    b = x > 0 ? b - 1 : b + 1;
    std::memcpy(&x, &b, 4);
    return x;
}
inline float nextUp(float x) { return -nextDown(-x); }

// The test's edges of the corners v, in float as it forms them, then exactly in double: their
// lengths and E1 x E2 with its length. The build and the leaves work them out alike.
struct FaceEdges {
    double n[3], nn, l1, l2;
    explicit FaceEdges(const Float3* v) {
        const double e1[3] = {double(v[1].x - v[0].x), double(v[1].y - v[0].y), double(v[1].z - v[0].z)};
        const double e2[3] = {double(v[2].x - v[0].x), double(v[2].y - v[0].y), double(v[2].z - v[0].z)};
        n[0] = e1[1] * e2[2] - e1[2] * e2[1];
        n[1] = e1[2] * e2[0] - e1[0] * e2[2];
        n[2] = e1[0] * e2[1] - e1[1] * e2[0];
        nn = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        l1 = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]);
        l2 = std::sqrt(e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2]);
    }
    // False for corners on one line: their |E1 x E2| is 0, so the parallel bound rejects them.
    bool usable() const { return nn > 0.0 && std::isfinite(nn) && std::isfinite(l1 * l2); }
    // The sine of the angle at the first corner, rounded down: a smaller sine only widens more.
    float sinTheta() const { return float(nn / (l1 * l2) * (1.0 - 1e-6)); }
    float edgeSum() const { return nextUp(float(l1 + l2)); }
};

// The face's box and its tier by the sine of its corner angle: 1/8 and above, 1/64, 1/512,
// thinner; tiny faces go with the thinnest (see planeTestEnd). kUnusable when no segment can hit it.
uint8_t makePrim(const Float3* positions, uint32_t vertexCount, const Face& f, uint32_t index, PrimRef& p) {
    if (f.a >= vertexCount || f.b >= vertexCount || f.c >= vertexCount) return kUnusable;
    const Float3 v[3] = {positions[f.a], positions[f.b], positions[f.c]};
    for (const Float3& c : v)
        if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z)) return kUnusable;
    const FaceEdges e(v);
    if (!e.usable()) return kUnusable;
    double largest = 0.0;
    for (const Float3& c : v) largest = std::max({largest, std::fabs(double(c.x)), std::fabs(double(c.y)), std::fabs(double(c.z))});
    const double widen = kToleranceReach * (e.l1 + e.l2) + kRelativeSlack * largest + 1e-30;
    const float* coords[3] = {&v[0].x, &v[1].x, &v[2].x};
    for (int i = 0; i < 3; ++i) {
        const double lo = std::min({coords[0][i], coords[1][i], coords[2][i]});
        const double hi = std::max({coords[0][i], coords[1][i], coords[2][i]});
        p.lo[i] = nextDown(float(lo - widen));
        p.hi[i] = nextUp(float(hi + widen));
    }
    p.face = index;
    p.zero = 0.0f;
    if (e.l1 * e.l2 < 1e-20) return 3;  // so small that the test's products may lose their relative precision
    const float s = e.sinTheta();
    return s >= 0.125f ? 0 : s >= 0.015625f ? 1 : s >= 0.001953125f ? 2 : 3;
}

// How a range's centres fall into bins along each axis they spread over (scale 0 on the others).
struct Binning {
    float base[3] = {}, scale[3] = {};
    bool spread[3] = {};
    F4 base4 = {}, scale4 = {};  // the same, lane by lane
    Binning() = default;
    explicit Binning(const Box4& centres) {
        for (int i = 0; i < 3; ++i) {
            const float extent = centres.hi[i] - centres.lo[i];
            spread[i] = extent > 0.0f;
            base[i] = spread[i] ? centres.lo[i] : 0.0f;
            scale[i] = spread[i] ? float(kBins) / extent : 0.0f;
        }
        base4 = F4{base[0], base[1], base[2], 0.0f};
        scale4 = F4{scale[0], scale[1], scale[2], 0.0f};
    }
    int binOf(const PrimRef& r, int axis) const {
        return std::min(kBins - 1, int((centreOf(r, axis) - base[axis]) * scale[axis]));
    }
    // The face's bins along the three axes: the same operations as binOf, lane by lane.
    I4 binsOf(F4 lo, F4 hi) const {
        const I4 last = {kBins - 1, kBins - 1, kBins - 1, 0};
        const I4 i = __builtin_convertvector((lo + hi - base4) * scale4, I4);
        return i < last ? i : last;
    }
};

// The bins' boxes and counts of a range along the three axes. Boxes merge by minimum and maximum,
// which are exact, so bins gathered in pieces on several threads are the same as bins gathered in
// one pass, and so is the tree.
struct Bins {
    Box4 boxes[3][kBins];
    uint32_t counts[3][kBins] = {};

    void add(const PrimRef& p, const Binning& g) {
        const F4 lo = loOf(p), hi = hiOf(p);
        const I4 b = g.binsOf(lo, hi);
        for (int axis = 0; axis < 3; ++axis) {
            boxes[axis][b[axis]].add(lo, hi);
            ++counts[axis][b[axis]];
        }
    }
    // Adds every other face from the first; neighbours often fall into the same bins, so two sets
    // of bins filled in turn wait less on each other (see fill).
    void fillAlternate(const PrimRef* refs, uint32_t n, const Binning& g) {
        for (uint32_t k = 0; k < n; k += 2) add(refs[k], g);
    }
    void add(const Bins& o) {
        for (int axis = 0; axis < 3; ++axis)
            for (int b = 0; b < kBins; ++b) {
                boxes[axis][b].add(o.boxes[axis][b]);
                counts[axis][b] += o.counts[axis][b];
            }
    }
    void fill(const PrimRef* refs, uint32_t n, const Binning& g) {
        Bins odd;
        fillAlternate(refs, n, g);
        if (n > 1) odd.fillAlternate(refs + 1, n - 1, g);
        add(odd);
    }
};

// The split of a range with the lowest SAH cost among the bins' borders: faces in bins below `bin`
// along `axis` go left. Axis -1 when there is none.
struct SahSplit {
    int axis = -1, bin = 0;
};

SahSplit bestSplit(const Bins& bins, const Binning& g) {
    SahSplit best;
    float bestCost = INFINITY;
    for (int axis = 0; axis < 3; ++axis) {
        if (!g.spread[axis]) continue;
        const Box4* boxes = bins.boxes[axis];
        const uint32_t* counts = bins.counts[axis];
        float rightArea[kBins];
        uint32_t rightCount[kBins];
        Box4 acc;
        uint32_t n = 0;
        for (int b = kBins - 1; b > 0; --b) {
            acc.add(boxes[b]);
            n += counts[b];
            rightArea[b] = acc.area();
            rightCount[b] = n;
        }
        Box4 left;
        uint32_t nl = 0;
        for (int b = 1; b < kBins; ++b) {
            left.add(boxes[b - 1]);
            nl += counts[b - 1];
            if (nl == 0 || rightCount[b] == 0) continue;
            const float cost = left.area() * float(nl) + rightArea[b] * float(rightCount[b]);
            if (cost < bestCost) {
                bestCost = cost;
                best.axis = axis;
                best.bin = b;
            }
        }
    }
    return best;
}

inline void addCentre(Box4& b, const PrimRef& r) {
    const F4 c = loOf(r) + hiOf(r);
    b.add(c, c);
}

Box4 centreBounds(const PrimRef* refs, uint32_t n) {
    Box4 b;
    for (uint32_t k = 0; k < n; ++k) addCentre(b, refs[k]);
    return b;
}

// The axis along which the centres spread widest.
int widestAxis(const Box4& centres) {
    int axis = 0;
    for (int i = 1; i < 3; ++i)
        if (centres.hi[i] - centres.lo[i] > centres.hi[axis] - centres.lo[axis]) axis = i;
    return axis;
}

// Puts the `m` lowest centres along `axis` (ties by face number) first.
void medianSplit(PrimRef* refs, uint32_t n, uint32_t m, int axis) {
    std::nth_element(refs, refs + m, refs + n, [axis](const PrimRef& a, const PrimRef& b) {
        const float ca = centreOf(a, axis), cb = centreOf(b, axis);
        return ca < cb || (ca == cb && a.face < b.face);
    });
}

// A range of the build's faces, its centres' bounds and its depth.
struct Range {
    uint32_t begin, end;
    int depth;
    Box4 centres;
};

// In place: the faces of r going left by `split` first, and the two ranges; the split position, or
// r.begin when one side is empty.
uint32_t partitionInPlace(PrimRef* refs, const Range& r, const Binning& g, const SahSplit& split, Range& left,
                          Range& right) {
    uint32_t i = r.begin, j = r.end;
    Box4 lb, rb;
    for (;;) {
        while (i < j && g.binOf(refs[i], split.axis) < split.bin) addCentre(lb, refs[i++]);
        while (i < j && g.binOf(refs[j - 1], split.axis) >= split.bin) addCentre(rb, refs[--j]);
        if (i == j) break;
        std::swap(refs[i], refs[j - 1]);
        addCentre(lb, refs[i++]);
        addCentre(rb, refs[--j]);
    }
    left = {r.begin, i, r.depth + 1, lb};
    right = {i, r.end, r.depth + 1, rb};
    return i;
}

// Splits r in place at the median along its widest centre extent (also for equal centres, where
// any split is as good).
void splitAtMedian(PrimRef* refs, const Range& r, Range& left, Range& right) {
    const uint32_t n = r.end - r.begin, m = n / 2;
    medianSplit(refs + r.begin, n, m, widestAxis(r.centres));
    left = {r.begin, r.begin + m, r.depth + 1, centreBounds(refs + r.begin, m)};
    right = {r.begin + m, r.end, r.depth + 1, centreBounds(refs + r.begin + m, n - m)};
}

// Cones are kept in double while the nodes are summed up: unit axis and half angle.
// The cone also carries the axes every face below is flat on (FaceBvhWideNode::flat).
struct Cone {
    double axis[3];
    double angle;
    uint8_t flat = 0;
};

// The cone around normals (either sign) summed into `sum`, and its axis; false when they cancel out.
template <class NormalOf>
bool coneAxis(uint32_t count, NormalOf normalOf, Cone& c) {
    double sum[3] = {0, 0, 0};
    for (uint32_t k = 0; k < count; ++k) {
        const double* n = normalOf(k);
        const double s = (sum[0] * n[0] + sum[1] * n[1] + sum[2] * n[2]) < 0 ? -1.0 : 1.0;
        for (int i = 0; i < 3; ++i) sum[i] += s * n[i];
    }
    const double len = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    c = {{1, 0, 0}, M_PI};
    if (!(len > 1e-6)) return false;
    for (int i = 0; i < 3; ++i) c.axis[i] = sum[i] / len;
    return true;
}

inline double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The cone of faces' normals: the widest angle to the axis is that of the least |cos|, as the
// opposite normal is as good.
template <class NormalOf>
Cone faceCone(uint32_t count, NormalOf normalOf) {
    Cone c;
    if (!coneAxis(count, normalOf, c)) return c;
    double least = 1.0;
    for (uint32_t k = 0; k < count; ++k) least = std::min(least, std::fabs(dot3(c.axis, normalOf(k))));
    c.angle = std::min(M_PI, std::acos(least) + 1e-7);
    return c;
}

// The cone around two children's cones.
Cone childrenCone(const Cone& a, const Cone& b) {
    const Cone* in[2] = {&a, &b};
    Cone c;
    if (!coneAxis(2, [&](uint32_t k) { return in[k]->axis; }, c)) return c;
    double widest = 0.0;
    for (const Cone* k : in) {
        double angle = std::acos(std::clamp(dot3(c.axis, k->axis), -1.0, 1.0));
        angle = std::min(angle, M_PI - angle);
        widest = std::max(widest, angle + k->angle);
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

void storeBox(FaceBvhNode& node, const Box4& box) {
    for (int j = 0; j < 3; ++j) {
        node.lo[j] = box.lo[j];
        node.hi[j] = box.hi[j];
    }
}

// An inner node's summaries from its children's (the left one follows it).
void summariseInner(FaceBvhNode* nodes, uint32_t i, Cone* cones) {
    FaceBvhNode& node = nodes[i];
    const FaceBvhNode &l = nodes[i + 1], &r = nodes[node.first];
    for (int j = 0; j < 3; ++j) {
        node.lo[j] = std::min(l.lo[j], r.lo[j]);
        node.hi[j] = std::max(l.hi[j], r.hi[j]);
    }
    node.sinMin = std::min(l.sinMin, r.sinMin);
    node.edgeSum = std::max(l.edgeSum, r.edgeSum);
    node.minFace = std::min(l.minFace, r.minFace);
    cones[i] = childrenCone(cones[i + 1], cones[node.first]);
    cones[i].flat = cones[i + 1].flat & cones[node.first].flat;
    storeCone(node, cones[i]);
}

constexpr int kPlaceSteps = 128;  // how finely a leaf's faces are told apart when they go into blocks

// Puts the faces (places in `centres`) of `at` into runs of eight that are close together: halves
// split at the median of the centres along their widest axis, down to a block. The centres are
// counted in kPlaceSteps steps of the extent, so the median takes a count and a pass instead of a
// selection; faces in the step of the median keep their order.
void orderPlaces(const F4* centres, uint8_t* at, uint32_t count) {
    if (count <= uint32_t(kSegmentLanes)) return;
    Box4 bounds;
    for (uint32_t k = 0; k < count; ++k) bounds.add(centres[at[k]], centres[at[k]]);
    const int axis = widestAxis(bounds);
    const float lo = bounds.lo[axis], extent = bounds.hi[axis] - lo;
    const float scale = extent > 0.0f ? float(kPlaceSteps) / extent : 0.0f;
    uint8_t step[kLeafFaces];
    uint16_t counts[kPlaceSteps] = {};
    for (uint32_t k = 0; k < count; ++k) {
        step[k] = uint8_t(std::min(kPlaceSteps - 1, int((centres[at[k]][axis] - lo) * scale)));
        ++counts[step[k]];
    }
    // The first half takes whole blocks, so that only the last block of the leaf is partly filled.
    const uint32_t blocks = (count + kSegmentLanes - 1) / kSegmentLanes, half = (blocks / 2) * kSegmentLanes;
    uint32_t below = 0;
    int cut = 0;
    while (below + counts[cut] < half) below += counts[cut++];
    uint32_t take = half - below;  // faces of the median's step that go first
    uint8_t first[kLeafFaces], second[kLeafFaces];
    uint32_t n1 = 0, n2 = 0;
    // Without branches: where a face goes is no better than a coin toss to guess.
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t atCut = step[k] == cut, goesFirst = (step[k] < cut) | (atCut & (take > 0));
        take -= atCut & goesFirst;
        first[n1] = at[k];
        second[n2] = at[k];
        n1 += goesFirst;
        n2 += 1 - goesFirst;
    }
    std::copy(first, first + n1, at);
    std::copy(second, second + n2, at + n1);
    orderPlaces(centres, at, half);
    orderPlaces(centres, at + half, count - half);
}
static_assert(kPlaceSteps <= 256, "a step fits a byte");
static_assert(kLeafFaces <= 256, "a leaf's places fit a byte");

// Orders a leaf's faces so that each run of eight is close together. Tight blocks let the block
// boxes prune.
void orderIntoBlocks(PrimRef* refs, uint32_t count) {
    if (count <= uint32_t(kSegmentLanes)) return;
    F4 centres[kLeafFaces];
    uint8_t at[kLeafFaces];
    PrimRef copy[kLeafFaces];
    for (uint32_t k = 0; k < count; ++k) {
        centres[k] = loOf(refs[k]) + hiOf(refs[k]);
        at[k] = uint8_t(k);
        copy[k] = refs[k];
    }
    orderPlaces(centres, at, count);
    for (uint32_t k = 0; k < count; ++k) refs[k] = copy[at[k]];
}

// The subtrees below the top levels, one task each: split in place, each leaf's faces ordered into
// blocks; the summaries follow once the blocks have their places (fillSubtree).
struct SubtreeBuilder {
    PrimRef* refs;
    std::vector<FaceBvhNode>& nodes;
    uint32_t blockCount = 0;

    void build(const Range& r) {
        const uint32_t index = uint32_t(nodes.size());
        nodes.push_back({});
        if (r.end - r.begin <= kLeafFaces) {
            orderIntoBlocks(refs + r.begin, r.end - r.begin);
            nodes[index].first = r.begin;
            nodes[index].count = r.end - r.begin;
            blockCount += (r.end - r.begin + kSegmentLanes - 1) / kSegmentLanes;
            return;
        }
        Range left, right;
        bool done = false;
        if (r.depth < kSahDepthLimit) {
            const Binning g(r.centres);
            Bins bins;
            bins.fill(refs + r.begin, r.end - r.begin, g);
            const SahSplit s = bestSplit(bins, g);
            if (s.axis >= 0) {
                const uint32_t m = partitionInPlace(refs, r, g, s, left, right);
                done = m > r.begin && m < r.end;
            }
        }
        if (!done) splitAtMedian(refs, r, left, right);
        build(left);
        nodes[index].first = uint32_t(nodes.size());
        build(right);
    }
};

// A node of the top levels: its faces' count, depth and bounds of their centres and, once split,
// its split and children; the nodes left unsplit are built by the tasks. Below the roots the bounds
// are those the children's bins give, twice their boxes (each face's box holds its centre): a
// little wider than the centres, which only makes the bins a little coarser, and known before the
// faces move. The tasks get the bounds of the centres themselves.
struct TopNode {
    uint32_t count;
    int depth;
    Box4 centres;
    Binning binning;
    SahSplit split;
    int32_t left = -1, right = -1;
    int slot = -1;       // its bins in the pass under way
    bool moves = false;  // split in the last pass: its faces are still to go down to the children
    uint32_t begin = 0;     // unsplit: where its faces go
    uint32_t deferred = 0;  // unsplit: its task
};

// The top levels of every tier, on the pool, without moving the faces: each pass takes every face
// down to its node's child (when the node was split by the pass before) and adds it to the bins of
// its node (each piece of faces its own bins); then the nodes binned are split. Nodes of up to
// kSubtreeFaces faces, and those with no SAH split, are left to the tasks. A last pass places the
// faces of each of those nodes together, in face order, as stable partitions at every level would,
// and bounds their centres. The bins merge exactly, so nothing depends on the pieces.
struct TopLevels {
    const PrimRef* faces;  // at the face numbers
    uint32_t* nodeOf;      // each face's node, kNoFace for faces left out
    uint32_t faceCount, piece, pieces;
    WorkerPool& pool;
    std::vector<TopNode> nodes;     // the roots first, one per tier
    std::vector<uint32_t> counts;   // each node's faces in each piece, pieces per node

    // The node below `n` that the face goes to, when n has just been split.
    uint32_t down(uint32_t n, const PrimRef& p) const {
        const TopNode& t = nodes[n];
        if (!t.moves) return n;
        return uint32_t(t.binning.binOf(p, t.split.axis) < t.split.bin ? t.left : t.right);
    }

    bool binnable(const TopNode& t) const { return t.count > kSubtreeFaces && t.depth < kSahDepthLimit; }

    // A child of the faces in bins from .. to - 1 along `axis`: its faces in each piece are counted
    // by the piece's bins, its centres lie within twice their boxes.
    int32_t addChild(int depth, const Bins& total, const std::vector<Bins>& part, uint32_t slots, uint32_t slot,
                     int axis, int from, int to) {
        TopNode c{};
        c.count = 0;
        c.depth = depth;
        Box4 box;
        for (int b = from; b < to; ++b) box.add(total.boxes[axis][b]);
        c.centres = {box.lo + box.lo, box.hi + box.hi};
        const int32_t child = int32_t(nodes.size());
        for (uint32_t k = 0; k < pieces; ++k) {
            uint32_t n = 0;
            for (uint32_t set = 0; set < 2; ++set) {
                const Bins& q = part[(2 * size_t(k) + set) * slots + slot];
                for (int b = from; b < to; ++b) n += q.counts[axis][b];
            }
            counts.push_back(n);
            c.count += n;
        }
        nodes.push_back(c);
        return child;
    }

    void split() {
        std::vector<uint32_t> binned;
        for (uint32_t n = 0; n < nodes.size(); ++n)
            if (nodes[n].count > 0 && binnable(nodes[n])) binned.push_back(n);
        while (!binned.empty()) {
            const uint32_t slots = uint32_t(binned.size());
            for (uint32_t i = 0; i < slots; ++i) {
                nodes[binned[i]].slot = int(i);
                nodes[binned[i]].binning = Binning(nodes[binned[i]].centres);
            }
            // Two sets of bins per piece, for even and odd faces: neighbours often fall into the same
            // bins, and bins filled in turn wait less on each other.
            std::vector<Bins> part(2 * size_t(pieces) * slots);
            pool.run(pieces, [&](unsigned k) {
                Bins* bins = &part[2 * size_t(k) * slots];
                const uint32_t end = std::min(faceCount, (k + 1) * piece);
                for (uint32_t f = k * piece; f < end; ++f) {
                    if (nodeOf[f] == kNoFace) continue;
                    const uint32_t n = down(nodeOf[f], faces[f]);
                    nodeOf[f] = n;
                    if (nodes[n].slot >= 0) bins[(f & 1) * slots + nodes[n].slot].add(faces[f], nodes[n].binning);
                }
            });
            for (TopNode& t : nodes) t.moves = false;
            std::vector<uint32_t> next;
            for (uint32_t i = 0; i < slots; ++i) {
                const uint32_t n = binned[i];
                Bins total;
                for (uint32_t k = 0; k < 2 * pieces; ++k) total.add(part[size_t(k) * slots + i]);
                nodes[n].slot = -1;
                const SahSplit s = bestSplit(total, nodes[n].binning);
                if (s.axis < 0) continue;
                const int depth = nodes[n].depth + 1;
                const int32_t left = addChild(depth, total, part, slots, i, s.axis, 0, s.bin);
                const int32_t right = addChild(depth, total, part, slots, i, s.axis, s.bin, kBins);
                TopNode& t = nodes[n];
                t.split = s;
                t.left = left;
                t.right = right;
                t.moves = true;
                for (int32_t c : {left, right})
                    if (binnable(nodes[c])) next.push_back(uint32_t(c));
            }
            binned = std::move(next);
        }
    }

    // The nodes under `n` in depth-first order (left child next, right child in `first`), each
    // unsplit node a deferred one whose faces start at `at`.
    void emit(uint32_t n, std::vector<FaceBvhNode>& out, std::vector<Range>& deferred, uint32_t& at) {
        const uint32_t index = uint32_t(out.size());
        out.push_back({});
        TopNode& t = nodes[n];
        if (t.left < 0) {
            t.begin = at;
            out[index].count = kDeferred;
            out[index].first = uint32_t(deferred.size());
            t.deferred = uint32_t(deferred.size());
            deferred.push_back({at, at + t.count, t.depth, t.centres});
            at += t.count;
            return;
        }
        emit(uint32_t(t.left), out, deferred, at);
        out[index].first = uint32_t(out.size());
        emit(uint32_t(t.right), out, deferred, at);
    }

    // Every face to its place in `ordered`: the unsplit nodes' faces together, piece after piece;
    // each task's range gets the bounds of its centres.
    void place(PrimRef* ordered, std::vector<Range>& deferred) {
        const size_t nodeCount = nodes.size();
        // A row per piece, each 64 bytes clear of the next one's entries.
        const size_t atStride = nodeCount + 16, centreStride = nodeCount + 2;
        std::vector<uint32_t> at(size_t(pieces) * atStride);
        std::vector<Box4> centres(size_t(pieces) * centreStride);
        for (uint32_t n = 0; n < nodeCount; ++n) {
            if (nodes[n].left >= 0) continue;
            uint32_t a = nodes[n].begin;
            for (uint32_t k = 0; k < pieces; ++k) {
                at[k * atStride + n] = a;
                a += counts[size_t(n) * pieces + k];
            }
        }
        pool.run(pieces, [&](unsigned k) {
            uint32_t* next = &at[k * atStride];
            Box4* c = &centres[k * centreStride];
            const uint32_t end = std::min(faceCount, (k + 1) * piece);
            for (uint32_t f = k * piece; f < end; ++f)
                if (nodeOf[f] != kNoFace) {
                    const uint32_t n = down(nodeOf[f], faces[f]);
                    ordered[next[n]++] = faces[f];
                    addCentre(c[n], faces[f]);
                }
        });
        for (uint32_t n = 0; n < nodeCount; ++n) {
            if (nodes[n].left >= 0 || nodes[n].count == 0) continue;
            Box4 b;
            for (uint32_t k = 0; k < pieces; ++k) b.add(centres[k * centreStride + n]);
            deferred[nodes[n].deferred].centres = b;
        }
    }
};
static_assert(kSubtreeFaces >= kLeafFaces, "the leaves are made by the tasks");

// A task's subtree, its nodes summarised in the task, and their cones.
struct Subtree {
    std::vector<FaceBvhNode> nodes;
    std::vector<Cone> cones;
    uint32_t blockCount = 0, firstBlock = 0;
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
    assemble(out, cones, pending, top, subtrees, at + 1);
    const uint32_t right = assemble(out, cones, pending, top, subtrees, n.first);
    out[index].first = right;
    return index;
}

// The subtrees of the deferred ranges, one task each, in place in `ordered`. False after a memory
// failure.
bool buildSubtrees(PrimRef* ordered, const std::vector<Range>& deferred, WorkerPool& pool,
                   std::vector<Subtree>& subtrees) {
    subtrees.resize(deferred.size());
    std::atomic<bool> failed{false};
    pool.run(uint32_t(deferred.size()), [&](unsigned k) {
        try {
            const Range& r = deferred[k];
            Subtree& sub = subtrees[k];
            const size_t most = 2 * (size_t(r.end - r.begin) / 32 + 1);
            sub.nodes.reserve(most);
            SubtreeBuilder builder{ordered, sub.nodes};
            builder.build(r);
            sub.blockCount = builder.blockCount;
            sub.cones.resize(sub.nodes.size());
        } catch (const std::bad_alloc&) {
            failed = true;
        }
    });
    return !failed;
}

// A lane without a face: zero corner and edges (det 0, so no segment hits it), NaN ratio (left out
// of every bound), no face number or corners.
inline void clearLane(FaceBvhBlock& b, uint32_t lane) {
    for (int j = 0; j < 3; ++j) {
        b.lanes.v0[j][lane] = 0.0f;
        b.lanes.e1[j][lane] = 0.0f;
        b.lanes.e2[j][lane] = 0.0f;
        b.lanes.ratio[j][lane] = NAN;
    }
    b.face[lane] = kNoFace;
    b.corners[lane] = {kNoVertex, kNoVertex, kNoVertex};
}

// A leaf's faces in its blocks from `block` on, each block written whole, and the leaf's summaries;
// its `first` becomes its first block. The faces' edges are worked out from their corners as the
// build did. Lanes past the faces hold zeros, which no segment hits (det is 0, u NaN), and the
// leaf's count leaves them out anyway.
void fillLeaf(FaceBvhNode& node, Cone& cone, uint32_t block, const PrimRef* ordered, const Float3* positions,
              const Face* faces, FaceBvhBlock* blocks, float* boxes, uint32_t boxStride) {
    const PrimRef* refs = ordered + node.first;
    double normals[kLeafFaces][3];
    Box4 box;
    node.sinMin = INFINITY;
    node.edgeSum = 0.0f;
    node.minFace = kNoFace;
    uint32_t flat = 7;
    const uint32_t used = (node.count + kSegmentLanes - 1) / kSegmentLanes;
    // The faces and corners are read out of order: those of the block after next are fetched
    // ahead, and the corners of the next block's faces.
    auto fetchAhead = [&](uint32_t b) {
        for (uint32_t k = (b + 2) * kSegmentLanes; k < std::min(node.count, (b + 3) * kSegmentLanes); ++k)
            __builtin_prefetch(&faces[refs[k].face]);
        for (uint32_t k = (b + 1) * kSegmentLanes; k < std::min(node.count, (b + 2) * kSegmentLanes); ++k) {
            const Face& f = faces[refs[k].face];
            __builtin_prefetch(&positions[f.a]);
            __builtin_prefetch(&positions[f.b]);
            __builtin_prefetch(&positions[f.c]);
        }
    };
    for (uint32_t k = 0; k < std::min(node.count, 2u * kSegmentLanes); ++k) __builtin_prefetch(&faces[refs[k].face]);
    for (uint32_t b = 0; b < used; ++b) {
        fetchAhead(b);
        FaceBvhBlock& out = blocks[block + b];
        Box4 blockBox;
        for (uint32_t lane = 0; lane < uint32_t(kSegmentLanes); ++lane) {
            const uint32_t k = b * kSegmentLanes + lane;
            if (k >= node.count) {
                clearLane(out, lane);
                continue;
            }
            const PrimRef& prim = refs[k];
            const Face& f = faces[prim.face];
            const Float3 v[3] = {positions[f.a], positions[f.b], positions[f.c]};
            const FaceEdges e(v);
            const float sinTheta = e.sinTheta();
            const float p0[3] = {v[0].x, v[0].y, v[0].z}, p1[3] = {v[1].x, v[1].y, v[1].z},
                        p2[3] = {v[2].x, v[2].y, v[2].z};
            for (int j = 0; j < 3; ++j) {
                normals[k][j] = e.n[j] / e.nn;
                out.lanes.v0[j][lane] = p0[j];
                out.lanes.e1[j][lane] = p1[j] - p0[j];
                out.lanes.e2[j][lane] = p2[j] - p0[j];
                out.lanes.ratio[j][lane] = float(normals[k][j] * sinTheta);
                if (out.lanes.e1[j][lane] != 0.0f || out.lanes.e2[j][lane] != 0.0f) flat &= ~(1u << j);
            }
            out.face[lane] = prim.face;
            out.corners[lane] = f;
            blockBox.add(loOf(prim), hiOf(prim));
            node.sinMin = std::min(node.sinMin, sinTheta);
            node.edgeSum = std::max(node.edgeSum, e.edgeSum());
            node.minFace = std::min(node.minFace, prim.face);
        }
        for (int j = 0; j < 3; ++j) {
            boxes[j * boxStride + block + b] = blockBox.lo[j];
            boxes[(3 + j) * boxStride + block + b] = blockBox.hi[j];
        }
        box.add(blockBox);
    }
    node.first = block;
    storeBox(node, box);
    cone = faceCone(node.count, [&](uint32_t k) { return normals[k]; });
    cone.flat = uint8_t(flat);
    storeCone(node, cone);
}

// A task's leaves in their blocks, which follow each other from the subtree's first block in leaf
// order, and then every node of its subtree summarised, children before parents.
void fillSubtree(Subtree& sub, const PrimRef* ordered, const Float3* positions, const Face* faces,
                 FaceBvhBlock* blocks, float* boxes, uint32_t boxStride) {
    uint32_t block = sub.firstBlock;
    for (size_t i = 0; i < sub.nodes.size(); ++i) {
        FaceBvhNode& node = sub.nodes[i];
        if (node.count == 0) continue;
        fillLeaf(node, sub.cones[i], block, ordered, positions, faces, blocks, boxes, boxStride);
        block += (node.count + kSegmentLanes - 1) / kSegmentLanes;
    }
    for (size_t i = sub.nodes.size(); i-- > 0;)
        if (sub.nodes[i].count == 0) summariseInner(sub.nodes.data(), uint32_t(i), sub.cones.data());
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

uint32_t buildWide(const FaceBvhNode* nodes, const Cone* cones, uint32_t root, std::vector<FaceBvhWideNode>& out);
static_assert(kFaceBvhTiers <= kFaceBvhWidth, "the tiers' roots share one four-lane node");
static_assert(kLeafFaces <= 0xFFFF, "a leaf's count fits its four-lane node");

// The four-lane node of `members` and, depth first, those of its inner members; its number.
uint32_t buildWideOf(const FaceBvhNode* nodes, const Cone* cones, const uint32_t* members, int count,
                     std::vector<FaceBvhWideNode>& out) {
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
        w.count[k] = uint16_t(n.count);
        w.flat[k] = cones[members[k]].flat;
    }
    out.push_back(w);
    for (int k = 0; k < count; ++k)
        if (nodes[members[k]].count == 0) {
            const uint32_t next = buildWide(nodes, cones, members[k], out);
            out[index].next[k] = next;
        }
    return index;
}

// The four-lane node of `root` (its group of nodes) and those below it; its number.
uint32_t buildWide(const FaceBvhNode* nodes, const Cone* cones, uint32_t root, std::vector<FaceBvhWideNode>& out) {
    uint32_t members[kFaceBvhWidth];
    const int count = groupOf(nodes, root, members);
    return buildWideOf(nodes, cones, members, count, out);
}


// The hierarchy's parts, built apart from `bvh`; false after a memory failure (bad_alloc may be
// thrown as well).
bool buildParts(FaceBvh& out, const Float3* positions, uint32_t vertexCount, const Face* faces, uint32_t faceCount,
                WorkerPool& pool) {
    // The faces' boxes at their face numbers, and the node of the top levels each usable one is
    // in: at first the root of its tier, each tier its own hierarchy.
    // The blocks of the leaves' faces later take the place of these records, once they have been
    // placed: fresh memory costs a page fault per page, so the pages are faulted in once. The
    // block is sized for leaves of 64 faces or more on average; more blocks get a block of their own.
    const size_t guessedBlocks = size_t(faceCount) / 8 + size_t(faceCount) / 128 + 16;
    Block<FaceBvhBlock> blocks = Block<FaceBvhBlock>::allocate(
        std::max(size_t(faceCount) * sizeof(PrimRef) + sizeof(PrimRef), (guessedBlocks + 1) * sizeof(FaceBvhBlock)));
    PrimRef* const byFace = reinterpret_cast<PrimRef*>(blocks.data());
    Block<uint32_t> nodeOf = Block<uint32_t>::allocate(size_t(faceCount) * sizeof(uint32_t) + 16);
    if (!blocks || !nodeOf) return false;
    const uint32_t piece = chunkSizeFor(faceCount, pool.threadCount(), 16384, 1u << 22);
    const uint32_t pieces = (faceCount + piece - 1) / piece;
    std::vector<uint32_t> tierCounts(size_t(kFaceBvhTiers) * pieces, 0);  // each tier's faces in each piece
    std::vector<Box4> tierCentres(size_t(kFaceBvhTiers) * pieces);
    pool.run(pieces, [&](unsigned k) {
        const uint32_t begin = k * piece, end = std::min(faceCount, begin + piece);
        uint32_t count[kFaceBvhTiers] = {};
        Box4 centres[kFaceBvhTiers];
        for (uint32_t f = begin; f < end; ++f) {
            PrimRef p;  // on the stack: the centre is added from it, not read back from the block
            const uint8_t t = makePrim(positions, vertexCount, faces[f], f, p);
            nodeOf[f] = t == kUnusable ? kNoFace : t;
            if (t == kUnusable) continue;
            byFace[f] = p;
            ++count[t];
            addCentre(centres[t], p);
        }
        for (int t = 0; t < kFaceBvhTiers; ++t) {
            tierCounts[size_t(t) * pieces + k] = count[t];
            tierCentres[size_t(t) * pieces + k] = centres[t];
        }
    });
    TopLevels top{byFace, nodeOf.data(), faceCount, piece, pieces, pool, {}, {}};
    for (int t = 0; t < kFaceBvhTiers; ++t) {
        TopNode root{};
        root.count = 0;
        root.depth = 0;
        for (uint32_t k = 0; k < pieces; ++k) {
            root.count += tierCounts[size_t(t) * pieces + k];
            root.centres.add(tierCentres[size_t(t) * pieces + k]);
        }
        top.nodes.push_back(root);
        top.counts.insert(top.counts.end(), tierCounts.begin() + size_t(t) * pieces,
                          tierCounts.begin() + size_t(t + 1) * pieces);
    }
    top.split();
    // Each tier's top nodes in depth-first order; the deferred ranges follow each other in that
    // order, tier after tier.
    std::vector<FaceBvhNode> topNodes[kFaceBvhTiers];
    std::vector<Range> deferred;
    uint32_t primCount = 0;
    for (int t = 0; t < kFaceBvhTiers; ++t)
        if (top.nodes[t].count > 0) top.emit(uint32_t(t), topNodes[t], deferred, primCount);
    Block<PrimRef> ordered = Block<PrimRef>::allocate(size_t(primCount) * sizeof(PrimRef) + sizeof(PrimRef));
    if (!ordered) return false;
    top.place(ordered.data(), deferred);
    nodeOf.reset();
    std::vector<Subtree> subtrees;
    if (!buildSubtrees(ordered.data(), deferred, pool, subtrees)) return false;
    // The leaves' faces in blocks of eight lanes, in leaf order: each subtree's blocks after the
    // blocks of those before it.
    uint32_t blockCount = 0;
    for (Subtree& sub : subtrees) {
        sub.firstBlock = blockCount;
        blockCount += sub.blockCount;
    }
    if (size_t(blockCount) + 1 <= blocks.capacity())
        blocks[blockCount] = FaceBvhBlock{};  // the block past the last, as a fresh one would be
    else
        blocks = Block<FaceBvhBlock>::allocate((size_t(blockCount) + 1) * sizeof(FaceBvhBlock));
    // Eight-wide loads of a leaf's last blocks reach up to seven past them.
    const uint32_t boxStride = blockCount + 8;
    Block<float> blockBoxes = Block<float>::allocate(size_t(boxStride) * 6 * sizeof(float));
    if (!blocks || !blockBoxes) return false;
    pool.run(uint32_t(subtrees.size()), [&](unsigned k) {
        fillSubtree(subtrees[k], ordered.data(), positions, faces, blocks.data(), blockBoxes.data(), boxStride);
    });

    size_t total = 0;
    for (const std::vector<FaceBvhNode>& t : topNodes) total += t.size();
    for (const Subtree& sub : subtrees) total += sub.nodes.size();
    std::vector<FaceBvhNode> nodes;
    std::vector<Cone> cones;
    std::vector<uint32_t> pending;  // nodes above the subtrees, summarised once all are in place
    nodes.reserve(total);
    cones.reserve(total);
    uint32_t roots[kFaceBvhTiers] = {}, rootCount = 0, planeTestEnd = 0;
    for (int t = 0; t < kFaceBvhTiers; ++t) {
        if (t == kFaceBvhTiers - 1) planeTestEnd = uint32_t(nodes.size());
        if (topNodes[t].empty()) continue;
        roots[rootCount++] = uint32_t(nodes.size());
        assemble(nodes, cones, pending, topNodes[t], subtrees, 0);
    }
    Block<FaceBvhNode> nodeBlock = Block<FaceBvhNode>::allocate((nodes.size() + 1) * sizeof(FaceBvhNode));
    if (!nodeBlock) return false;
    std::copy(nodes.begin(), nodes.end(), nodeBlock.data());
    for (size_t k = pending.size(); k-- > 0;) summariseInner(nodeBlock.data(), pending[k], cones.data());
    std::vector<FaceBvhWideNode> wideNodes;
    wideNodes.reserve(nodes.size() / 2 + kFaceBvhTiers);
    uint32_t wideRoots[kFaceBvhTiers] = {}, wideRootCount = 0;
    // The tiers' roots share one node, so a segment far from the thin faces costs one test.
    if (rootCount > 1)
        wideRoots[wideRootCount++] = buildWideOf(nodeBlock.data(), cones.data(), roots, int(rootCount), wideNodes);
    if (rootCount == 1) wideRoots[wideRootCount++] = buildWide(nodeBlock.data(), cones.data(), roots[0], wideNodes);
    Block<FaceBvhWideNode> wide = Block<FaceBvhWideNode>::allocate((wideNodes.size() + 1) * sizeof(FaceBvhWideNode));
    if (!wide) return false;
    std::copy(wideNodes.begin(), wideNodes.end(), wide.data());
    float largest = 0.0f;
    // The roots' boxes hold every face's.
    for (uint32_t t = 0; t < rootCount; ++t)
        for (int i = 0; i < 3; ++i)
            largest = std::max({largest, std::fabs(nodeBlock[roots[t]].lo[i]), std::fabs(nodeBlock[roots[t]].hi[i])});
    out.nodes = std::move(nodeBlock);
    out.blocks = std::move(blocks);
    out.blockBoxes = std::move(blockBoxes);
    out.boxStride = boxStride;
    out.blockCount = blockCount;
    out.wide = std::move(wide);
    out.wideCount = uint32_t(wideNodes.size());
    std::copy(wideRoots, wideRoots + kFaceBvhTiers, out.wideRoots);
    out.wideRootCount = wideRootCount;
    out.nodeCount = uint32_t(nodes.size());
    std::copy(roots, roots + kFaceBvhTiers, out.roots);
    out.rootCount = rootCount;
    out.faceCount = primCount;
    out.largestCoordinate = largest;
    out.planeTestEnd = planeTestEnd;
    return true;
}

}  // namespace

bool buildFaceBvh(FaceBvh& bvh, const Float3* positions, uint32_t vertexCount, const Face* faces, uint32_t faceCount,
                  WorkerPool& pool, Reporter& reporter) {
    FaceBvh built;
    bool ok = false;
    try {
        ok = buildParts(built, positions, vertexCount, faces, faceCount, pool);
    } catch (const std::bad_alloc&) {
    }
    if (!ok) {
        reporter.reportFailure(kMemoryFail);
        return false;
    }
    bvh = std::move(built);
    return true;
}

namespace {

// What a query needs at every node, worked out once.
struct Ray {
    SegmentQuery q;
    SegmentBoxView view;  // origin, reciprocal direction, flat axes (no movement along them) and L
    float dir[3];
    uint32_t flatAxes;  // view.flat, a bit each (FaceBvhWideNode::flat)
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
        r.view.origin[i] = ov[i];
        // A tiny component gives an infinite reciprocal: the distances are then infinite (no bound)
        // or NaN, which the maximum and minimum below pass over, so the test stays on the safe side.
        r.view.flat[i] = dv[i] == 0.0f;
        r.view.inv[i] = r.view.flat[i] ? 0.0f : 1.0f / dv[i];
        largest = std::max(largest, std::fabs(ov[i]));
    }
    r.flatAxes = uint32_t(r.view.flat[0]) | uint32_t(r.view.flat[1]) << 1 | uint32_t(r.view.flat[2]) << 2;
    r.view.reach = q.length;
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
    return 4.0f * kg / (1.0f - 6.0f * kg) * (r.view.reach + edgeSum) + r.slack;
}

inline bool boxTouches(const float* boxLo, const float* boxHi, const Ray& r, float w) {
    float enter = 0.0f, leave = r.view.reach;
    for (int i = 0; i < 3; ++i) {
        const float lo = boxLo[i] - w, hi = boxHi[i] + w;
        if (r.view.flat[i]) {
            if (r.view.origin[i] < lo || r.view.origin[i] > hi) return false;
            continue;
        }
        float t0 = (lo - r.view.origin[i]) * r.view.inv[i], t1 = (hi - r.view.origin[i]) * r.view.inv[i];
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
    const double L = double(r.view.reach), reachOrigin = std::sqrt(w2) + p.radius;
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
    const double t = std::clamp(along / (r.dirLength * r.dirLength), 0.0, double(r.view.reach));
    double x[3], h;
    for (int i = 0; i < 3; ++i) x[i] = r.start[i] + t * r.direction[i];
    return clearance(p, x, &h) - double(r.view.reach) * beta > p.margin;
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
        along += (c[i] - r.view.origin[i]) * r.dir[i];
        dd += r.dir[i] * r.dir[i];
    }
    const float t = std::clamp(along / dd, 0.0f, r.view.reach);
    float ww = 0.0f, height = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float x = r.view.origin[i] + t * r.dir[i] - c[i];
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

// Four boxes at once, lane by lane the arithmetic of boxTouches (boxesTouchedFour).
inline segment_lanes_detail::I4 boxesTouched(const float* lo, const float* hi, size_t stride,
                                             segment_lanes_detail::F4 wide, const Ray& r) {
    return boxesTouchedFour(lo, hi, stride, wide, r.view);
}

// Lane by lane the bound on kappa from an origin's heights for segments of length L:
// kappa <= 1.0104 L / (height - 2.2e-5 L), where 2.2e-5 L is the margin's part that grows with L
// (|D| < 1.001) after the product with the corner sine; the extra terms cover this float
// arithmetic's rounding. The limit where a height gives no bound (`bounded` 0 there).
inline segment_lanes_detail::F4 heightsKappa(segment_lanes_detail::F4 height, float length,
                                             segment_lanes_detail::I4* bounded) {
    using segment_lanes_detail::F4;
    using segment_lanes_detail::splat;
    const F4 L = splat(length), limit = splat(kKappaLimit);
    const F4 den = height - splat(2.21e-5f) * L - height * splat(1e-6f);
    *bounded = den > splat(0.0f);
    const F4 fromOrigin = splat(1.011f) * L / den;
    return *bounded ? (fromOrigin < limit ? fromOrigin : limit) : limit;
}

// wideningFor, lane by lane.
inline segment_lanes_detail::F4 lanesWidening(segment_lanes_detail::F4 kappa, segment_lanes_detail::F4 edgeSum,
                                              const Ray& r) {
    using segment_lanes_detail::F4;
    using segment_lanes_detail::splat;
    const F4 kg = kappa * splat(kRoundingBound);
    return splat(4.0f) * kg / (splat(1.0f) - splat(6.0f) * kg) * (splat(r.view.reach) + edgeSum) + splat(r.slack);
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
    // The cone's bound, for lanes without an origin's.
    auto fromCone = [&] {
        F4 c = (splat(r.dir[0]) * load(w.axis[0]) + splat(r.dir[1]) * load(w.axis[1])) + splat(r.dir[2]) * load(w.axis[2]);
        c = c < zero ? -c : c;
        const F4 c2 = one - c * c;
        F4 s = zero < c2 ? c2 : zero;
        for (int k = 0; k < kFaceBvhWidth; ++k) s[k] = std::sqrt(s[k]);
        const F4 lowestCos = c * load(w.coneCos) - s * load(w.coneSin) - splat(1e-5f);
        const F4 lowestRatio = lowestCos * load(w.sinMin) - splat(0x1p-21f);
        return lowestRatio > splat(1.0f / kKappaLimit) ? one / lowestRatio : splat(kKappaLimit);
    };
    F4 k;
    if (heights != nullptr) {
        // Either bound holds on its own; the cone's is worked out only where the heights give none.
        I4 bounded;
        k = heightsKappa(load(heights), r.view.reach, &bounded);
        if ((bounded[0] & bounded[1] & bounded[2] & bounded[3]) == 0) {
            const F4 cone = fromCone();
            k = cone < k ? cone : k;
        }
    } else {
        k = fromCone();
    }
    const F4 wide = lanesWidening(k, load(w.edgeSum), r);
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
    return boxesTouchedBySegment(bvh.blockBoxes.data() + n.first, bvh.boxStride, blocks, r.view, widen);
}

static_assert(kLeafFaces / kSegmentLanes <= 16, "a leaf's blocks fit the bits of touchedBlocks");

// The lanes of the four-lane node `at` as the walk takes them: each leaf the segment may hit a face
// of goes to leaf(LeafRef, blocks) (blocks: a bit for each of its blocks the segment may hit a face
// of), which returns false to stop the walk; each inner node to go down to is put in below[inner++].
// Lanes whose lowest face number skip(number) accepts are passed over. The lanes carry what the walk
// needs, so a node's own record is read only for its plane tests. False when leaf() stopped.
template <class Leaf, class Skip>
inline bool visitLanes(const FaceBvh& bvh, const FaceBvhWideNode& w, const float* heights, const Ray& r, Skip& skip,
                       Leaf& leaf, uint32_t* below, int& inner) {
    float kappa[kFaceBvhWidth], widen[kFaceBvhWidth];
    uint32_t lanes = wideTouches(w, heights, r, kappa, widen);
    if (r.flatAxes != 0)
        for (int lane = 0; lane < kFaceBvhWidth; ++lane)
            if (w.flat[lane] & r.flatAxes) lanes &= ~(1u << lane);
    for (; lanes != 0; lanes &= lanes - 1) {
        const uint32_t lane = uint32_t(__builtin_ctz(lanes));
        if (skip(w.minFace[lane])) continue;
        const uint32_t index = w.node[lane];
        // The plane tests, for a box widened past its faces' size: near-parallel faces, whose planes
        // may still be clear of a segment much longer than the faces (a segment as short as they
        // are passes too near the planes for the test to tell). An origin's heights bound such faces
        // better and at less cost.
        const bool planes = index < bvh.planeTestEnd && r.planeTest && r.heights == nullptr &&
                            widen[lane] > w.edgeSum[lane] && r.view.reach > 4.0f * w.edgeSum[lane];
        if (w.count[lane] > 0) {
            // The leaf's own faces bound kappa far better than its cone; that test is also the cheaper.
            const LeafRef ref{w.first[lane], w.count[lane]};
            const float lo[3] = {w.lo[0][lane], w.lo[1][lane], w.lo[2][lane]};
            const float hi[3] = {w.hi[0][lane], w.hi[1][lane], w.hi[2][lane]};
            const uint32_t blocks = touchedBlocks(bvh, ref, lo, hi, r, kappa[lane], w.edgeSum[lane]);
            if (blocks == 0 || (planes && !planesAllowHit(bvh.nodes[index], r, kappa[lane]))) continue;
            if (!leaf(ref, blocks)) return false;
            continue;
        }
        if (!planes || planesAllowHit(bvh.nodes[index], r, kappa[lane])) below[inner++] = w.next[lane];
    }
    return true;
}

// Walks the nodes the segment touches (see visitLanes), down from the roots or, for a segment the
// region covers, along the region's list of leaves.
template <class Leaf, class Skip>
void walk(const FaceBvh& bvh, const Ray& r, const FaceBvhRegion* region, Skip&& skip, Leaf&& leaf) {
    uint32_t below[kFaceBvhWidth];
    int inner = 0;
    if (region != nullptr) {
        for (const FaceBvhWideNode& w : region->leaves)
            if (!visitLanes(bvh, w, nullptr, r, skip, leaf, below, inner)) return;
        return;
    }
    uint32_t stack[kStackSize];
    int top = 0;
    for (uint32_t t = bvh.wideRootCount; t-- > 0;) stack[top++] = bvh.wideRoots[t];
    while (top > 0) {
        const uint32_t at = stack[--top];
        const float* heights = r.heights != nullptr ? r.heights + size_t(at) * kFaceBvhWidth : nullptr;
        inner = 0;
        if (!visitLanes(bvh, bvh.wide[at], heights, r, skip, leaf, below, inner)) return;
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
constexpr int kMaxOrigins = 4;          // origins prepared in one pass over the faces

// The least face height of a leaf's faces for each of `count` origins, over the faces not set aside
// for it; those are appended to aside[i] with their corners. |ratio . S| with S = O - V0 is the
// origin's distance from the face's plane times its corner sine, and the margin's part that grows
// with |S| is at most 2.2e-5 |S| after the same product (the rest covers the ratio's rounding).
// One pass over the faces serves every origin: the blocks are read once.
void leafHeights(const FaceBvh& bvh, const FaceBvhNode& leaf, const double (*origins)[3], int count, float* least,
                 std::vector<std::pair<uint32_t, Face>>* aside) {
    double lowest[kMaxOrigins];
    for (int i = 0; i < count; ++i) lowest[i] = kNoFaceHeight;
    for (uint32_t k = 0; k < leaf.count; ++k) {
        const FaceBvhBlock& b = bvh.blocks[leaf.first + k / kSegmentLanes];
        const SegmentFaceLanes& l = b.lanes;
        const uint32_t lane = k % kSegmentLanes;
        const double v0[3] = {l.v0[0][lane], l.v0[1][lane], l.v0[2][lane]};
        const double ratio[3] = {l.ratio[0][lane], l.ratio[1][lane], l.ratio[2][lane]};
        for (int i = 0; i < count; ++i) {
            double along = 0.0, ss = 0.0;
            for (int j = 0; j < 3; ++j) {
                const double d = origins[i][j] - v0[j];
                along += ratio[j] * d;
                ss += d * d;
            }
            const double distance = std::sqrt(ss), height = std::fabs(along) - 2.3e-5 * distance;
            if (height < kAsideHeight * distance || !std::isfinite(height))
                aside[i].push_back({b.face[lane], b.corners[lane]});
            else
                lowest[i] = std::min(lowest[i], height);
        }
    }
    for (int i = 0; i < count; ++i) least[i] = std::nextafter(float(lowest[i]), -INFINITY);
}

// The heights of one origin from its leaves' (nodeHeights, by node), and its faces set aside.
bool finishOrigin(const FaceBvh& bvh, const Float3* positions, uint32_t vertexCount, const Float4& origin,
                  std::vector<float>& nodeHeights, std::vector<std::pair<uint32_t, Face>>& all, FaceBvhOrigin& out,
                  WorkerPool& pool, Reporter& reporter) {
    try {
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

}  // namespace

bool prepareOrigins(const FaceBvh& bvh, const Float3* positions, uint32_t vertexCount, const Float4* origins,
                    int count, FaceBvhOrigin* out, WorkerPool& pool, Reporter& reporter) {
    if (count <= 0) return true;
    if (count > kMaxOrigins) {
        return prepareOrigins(bvh, positions, vertexCount, origins, kMaxOrigins, out, pool, reporter) &&
               prepareOrigins(bvh, positions, vertexCount, origins + kMaxOrigins, count - kMaxOrigins,
                              out + kMaxOrigins, pool, reporter);
    }
    bool allocated = true;
    for (int i = 0; i < count; ++i) {
        out[i].heights = Block<float>::allocate((size_t(bvh.wideCount) + 1) * kFaceBvhWidth * sizeof(float));
        out[i].wide = nullptr;
        allocated = allocated && out[i].heights;
    }
    if (!allocated) {
        reporter.reportFailure(kMemoryFail);
        return false;
    }
    double o[kMaxOrigins][3];
    for (int i = 0; i < count; ++i) {
        o[i][0] = origins[i].x;
        o[i][1] = origins[i].y;
        o[i][2] = origins[i].z;
    }
    std::vector<std::vector<float>> nodeHeights;
    std::vector<std::vector<std::pair<uint32_t, Face>>> all;
    try {
        nodeHeights.assign(count, std::vector<float>(bvh.nodeCount, -INFINITY));
        // The leaves in pieces on the pool; the thinnest and tiniest faces (from planeTestEnd on) are
        // not bounded so, and are searched by their cones as ever.
        const uint32_t piece = 512, pieces = (bvh.planeTestEnd + piece - 1) / piece;
        std::vector<std::vector<std::pair<uint32_t, Face>>> aside(size_t(pieces) * count);
        std::vector<uint8_t> failed(pieces, 0);
        pool.run(pieces, [&](unsigned k) {
            try {
                for (uint32_t i = k * piece; i < std::min(bvh.planeTestEnd, (k + 1) * piece); ++i) {
                    if (bvh.nodes[i].count == 0) continue;
                    float least[kMaxOrigins];
                    leafHeights(bvh, bvh.nodes[i], o, count, least, &aside[size_t(k) * count]);
                    for (int j = 0; j < count; ++j) nodeHeights[j][i] = least[j];
                }
            } catch (const std::bad_alloc&) {
                failed[k] = 1;
            }
        });
        if (std::find(failed.begin(), failed.end(), 1) != failed.end()) throw std::bad_alloc();
        all.resize(count);
        for (uint32_t k = 0; k < pieces; ++k)
            for (int j = 0; j < count; ++j) {
                const auto& part = aside[size_t(k) * count + j];
                all[j].insert(all[j].end(), part.begin(), part.end());
            }
    } catch (const std::bad_alloc&) {
        reporter.reportFailure(kMemoryFail);
        return false;
    }
    for (int i = 0; i < count; ++i)
        if (!finishOrigin(bvh, positions, vertexCount, origins[i], nodeHeights[i], all[i], out[i], pool, reporter))
            return false;
    return true;
}

bool prepareOrigin(const FaceBvh& bvh, const Float3* positions, uint32_t vertexCount, const Float4& origin,
                   FaceBvhOrigin& out, WorkerPool& pool, Reporter& reporter) {
    return prepareOrigins(bvh, positions, vertexCount, &origin, 1, &out, pool, reporter);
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

// The lanes of a four-lane node that a segment covered by a nearby record may reach: r is the
// record's ray (to its end, as long as its longest segment), `beyond` its radius with a margin.
// The widening is the largest such a segment can have: kappa from the heights alone (the cone's
// bound depends on the direction) and the longest length.
inline uint32_t nearbyTouches(const FaceBvhWideNode& w, const float* heights, const Ray& r, float beyond) {
    using segment_lanes_detail::F4;
    using segment_lanes_detail::I4;
    using segment_lanes_detail::load;
    using segment_lanes_detail::splat;
    I4 bounded;
    const F4 k = heightsKappa(load(heights), r.view.reach, &bounded);
    const F4 wide = lanesWidening(k, load(w.edgeSum), r) * splat(1.0f + 1e-5f) + splat(beyond);
    const I4 ok = boxesTouched(w.lo[0], w.hi[0], kFaceBvhWidth, wide, r);
    uint32_t bits = 0;
    for (int lane = 0; lane < kFaceBvhWidth; ++lane)
        if (ok[lane] != 0 && w.node[lane] != kNoFace) bits |= 1u << lane;
    return bits;
}

// The leaves a nearby record keeps: every leaf whose lanes up from the root its segments may reach.
// A segment S it covers and the record's ray r: the point of S a part s of the way along lies within
// s |end(S) - end| <= radius of the point of r as far along (r reaches past its end, and its float
// direction strays from the end by far less than the margin), so where S touches a box widened for
// S, r touches it widened by that and the radius.
void collectNearbyLeaves(const FaceBvh& bvh, const float* heights, const Ray& r, float beyond,
                         std::vector<FaceBvhNearbyLeaves>& out) {
    uint32_t count = 0;  // lanes past it keep count 0
    uint32_t stack[kStackSize];
    int top = 0;
    for (uint32_t t = bvh.wideRootCount; t-- > 0;) stack[top++] = bvh.wideRoots[t];
    while (top > 0) {
        const uint32_t at = stack[--top];
        const FaceBvhWideNode& w = bvh.wide[at];
        for (uint32_t lanes = nearbyTouches(w, heights + size_t(at) * kFaceBvhWidth, r, beyond); lanes != 0;
             lanes &= lanes - 1) {
            const uint32_t lane = uint32_t(__builtin_ctz(lanes));
            if (w.count[lane] == 0) {
                stack[top++] = w.next[lane];
                continue;
            }
            if (count % kFaceBvhWidth == 0) out.push_back(FaceBvhNearbyLeaves{});
            FaceBvhNearbyLeaves& leaves = out.back();
            const uint32_t k = count % kFaceBvhWidth;
            for (int i = 0; i < 3; ++i) {
                leaves.lo[i][k] = w.lo[i][lane];
                leaves.hi[i][k] = w.hi[i][lane];
            }
            leaves.edgeSum[k] = w.edgeSum[lane];
            // The kappa bound and the widening grow with the length: the longest's serve every
            // segment the record covers.
            segment_lanes_detail::I4 bounded;
            const float height = heights[size_t(at) * kFaceBvhWidth + lane];
            const segment_lanes_detail::F4 kappa =
                heightsKappa(segment_lanes_detail::splat(height), r.view.reach, &bounded);
            leaves.kappa[k] = kappa[0];
            leaves.widen[k] = lanesWidening(kappa, segment_lanes_detail::splat(w.edgeSum[lane]), r)[0];
            leaves.first[k] = w.first[lane];
            leaves.count[k] = w.count[lane];
            ++count;
        }
    }
}

// The faces set aside that a covered segment may be reported to hit, face by face: |det| /
// (|E1| |E2|) lies within 2^-20 of |D . ratio| for any D, |D . ratio| of a covered segment's D is at
// least that of the record's direction less turn |ratio|, and the float dot products here are
// within 2^-21 of the exact ones; with that kappa and the longest length, the face's block box
// widened as a search would widen it, and by the radius, must reach the record's ray.
void collectNearbyAside(const FaceBvhOrigin& from, const Ray& r, float turn, float beyond, FaceBvhNearby& out) {
    using segment_lanes_detail::F4;
    using segment_lanes_detail::I4;
    using segment_lanes_detail::load;
    using segment_lanes_detail::splat;
    const FaceBvh& aside = from.asideBvh;
    const F4 dx = splat(r.dir[0]), dy = splat(r.dir[1]), dz = splat(r.dir[2]);
    const F4 zero = splat(0.0f), one = splat(1.0f), turns = splat(turn * (1.0f + 1e-5f));
    for (uint32_t i = 0; i < aside.nodeCount; ++i) {
        const FaceBvhNode& leaf = aside.nodes[i];
        if (leaf.count == 0) continue;
        const LeafRef ref{leaf.first, leaf.count};
        for (uint32_t k = 0; k * kSegmentLanes < leaf.count; ++k) {
            const uint32_t block = leaf.first + k;
            const FaceBvhBlock& b = aside.blocks[block];
            float lo[3][4], hi[3][4];
            for (int j = 0; j < 3; ++j)
                for (int l = 0; l < 4; ++l) {
                    lo[j][l] = aside.blockBoxes[j * aside.boxStride + block];
                    hi[j][l] = aside.blockBoxes[(3 + j) * aside.boxStride + block];
                }
            uint32_t keep = 0;
            for (int at = 0; at < kSegmentLanes; at += 4) {
                const F4 rx = load(b.lanes.ratio[0] + at), ry = load(b.lanes.ratio[1] + at),
                         rz = load(b.lanes.ratio[2] + at);
                F4 g = (dx * rx + dy * ry) + dz * rz;
                g = g < zero ? -g : g;
                F4 size = (rx * rx + ry * ry) + rz * rz;
                for (int l = 0; l < 4; ++l) size[l] = std::sqrt(size[l]);
                const F4 low = g - turns * size * splat(1.0f + 1e-5f) - splat(0x1p-19f + 0x1p-21f);
                const F4 kappa = low > splat(1.0f / kKappaLimit) ? one / low : splat(kKappaLimit);
                const F4 widen =
                    lanesWidening(kappa, splat(leaf.edgeSum), r) * splat(1.0f + 1e-5f) + splat(beyond);
                const I4 ok = boxesTouched(lo[0], hi[0], 4, widen, r);
                for (int l = 0; l < 4; ++l)
                    if (ok[l] != 0) keep |= 1u << (at + l);
            }
            for (keep &= laneMask(ref, k); keep != 0; keep &= keep - 1) {
                const uint32_t lane = uint32_t(__builtin_ctz(keep)), to = out.asideCount % kSegmentLanes;
                if (to == 0) {
                    out.aside.emplace_back();
                    for (uint32_t l = 0; l < uint32_t(kSegmentLanes); ++l) clearLane(out.aside.back(), l);
                }
                FaceBvhBlock& into = out.aside.back();
                for (int j = 0; j < 3; ++j) {
                    into.lanes.v0[j][to] = b.lanes.v0[j][lane];
                    into.lanes.e1[j][to] = b.lanes.e1[j][lane];
                    into.lanes.e2[j][to] = b.lanes.e2[j][lane];
                    into.lanes.ratio[j][to] = b.lanes.ratio[j][lane];
                }
                into.face[to] = from.aside[b.face[lane]];
                into.corners[to] = b.corners[lane];
                ++out.asideCount;
            }
        }
    }
}

// Whether the record was made for this hierarchy and origin and covers the query.
bool covers(const FaceBvhNearby& n, const FaceBvh& bvh, const FaceBvhOrigin* from, const SegmentQuery& q) {
    if (n.bvh != &bvh || n.from != from || !(double(q.length) <= n.longest)) return false;
    const double o[3] = {q.origin.x, q.origin.y, q.origin.z}, d[3] = {q.direction.x, q.direction.y, q.direction.z};
    double gap = 0.0, turn = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double e = o[i] + double(q.length) * d[i] - n.end[i], t = d[i] - n.direction[i];
        gap += e * e;
        turn += t * t;
    }
    return gap <= n.radius * n.radius && turn <= n.turn * n.turn;
}

// Finds a record's faces set aside (see collectNearbyAside), along its ray.
void findNearbyAside(FaceBvhNearby& n) {
    const FaceBvhOrigin& from = *n.from;
    SegmentQuery q;
    q.origin = from.origin;
    q.direction = {float(n.direction[0]), float(n.direction[1]), float(n.direction[2]), 0.0f};
    q.length = float(n.longest);
    Ray r;
    n.asideState = 1;
    if (from.aside.empty() || !makeRay(from.asideBvh, q, r)) return;
    try {
        collectNearbyAside(from, r, std::nextafter(float(n.turn), INFINITY), n.beyond, n);
    } catch (const std::bad_alloc&) {
        n.aside.clear();
        n.asideCount = 0;
        n.asideState = 2;
    }
}

// anyHit over a nearby record's leaves and faces set aside, each leaf tested as the walk would.
bool anyNearbyHit(const FaceBvh& bvh, FaceBvhNearby& n, const Ray& r, const SegmentQuery& query, uint32_t* face) {
    bool found = false;
    auto test = [&](const FaceBvhBlock& b, uint32_t lane) {
        if (skipsFace(query, b.corners[lane], b.face[lane]) || !testLane(b, lane, query).hit) return true;
        found = true;
        if (face) *face = b.face[lane];
        return false;
    };
    for (const FaceBvhNearbyLeaves& leaves : n.leaves) {
        const segment_lanes_detail::I4 ok =
            boxesTouched(leaves.lo[0], leaves.hi[0], kFaceBvhWidth, segment_lanes_detail::load(leaves.widen), r);
        for (int k = 0; k < kFaceBvhWidth; ++k) {
            if (ok[k] == 0 || leaves.count[k] == 0) continue;
            const LeafRef ref{leaves.first[k], leaves.count[k]};
            const float lo[3] = {leaves.lo[0][k], leaves.lo[1][k], leaves.lo[2][k]};
            const float hi[3] = {leaves.hi[0][k], leaves.hi[1][k], leaves.hi[2][k]};
            const uint32_t blocks = touchedBlocks(bvh, ref, lo, hi, r, leaves.kappa[k], leaves.edgeSum[k]);
            if (blocks != 0 && !forEachCandidate(bvh, ref, blocks, query, test)) return true;
        }
    }
    if (n.asideState == 0) findNearbyAside(n);
    if (n.asideState == 2) return anyAsideHit(*n.from, query, face);
    const uint32_t count = uint32_t(n.aside.size());
    for (uint32_t k = 0; k < count; ++k) {
        const FaceBvhBlock& b = n.aside[k];
        uint8_t bits;
        segmentBlockCandidates(&b.lanes, sizeof(FaceBvhBlock), 1, query.direction, query.origin, query.length, &bits);
        for (uint32_t lanes = bits & laneMask({0, n.asideCount}, k); lanes != 0; lanes &= lanes - 1)
            if (!test(b, uint32_t(__builtin_ctz(lanes)))) return true;
    }
    return false;
}

}  // namespace

namespace {

// More leaves than this, and a region's searches would test more nodes than a walk does.
constexpr size_t kRegionLeavesLimit = 48;

// The leaves (lanes copied four to a node into `out`) whose boxes, widened by `widen` beyond the
// most a search of a segment no longer than `longest` widens a node of its edgeSum, reach lo .. hi.
// False when there are more than kRegionLeavesLimit.
bool collectRegionLeaves(const FaceBvh& bvh, const double* lo, const double* hi, double longest, double widen,
                         std::vector<FaceBvhWideNode>& out) {
    size_t count = 0;
    // A box without extent along an axis holds segments that do not move along it: faces flat on
    // that axis are never hit by them.
    const uint32_t flatAxes = uint32_t(lo[0] == hi[0]) | uint32_t(lo[1] == hi[1]) << 1 | uint32_t(lo[2] == hi[2]) << 2;
    uint32_t stack[kStackSize];
    int top = 0;
    for (uint32_t t = bvh.wideRootCount; t-- > 0;) stack[top++] = bvh.wideRoots[t];
    while (top > 0) {
        const FaceBvhWideNode& w = bvh.wide[stack[--top]];
        for (int lane = 0; lane < kFaceBvhWidth; ++lane) {
            if (w.node[lane] == kNoFace || (w.flat[lane] & flatAxes) != 0) continue;
            // A kappa of at most 2^20 widens a box by at most 2 (L + edgeSum) (wideningFor).
            const double reach = 2.01 * (longest + double(w.edgeSum[lane])) + widen;
            bool touches = true;
            for (int i = 0; i < 3; ++i)
                touches = touches && double(w.lo[i][lane]) - reach <= hi[i] && double(w.hi[i][lane]) + reach >= lo[i];
            if (!touches) continue;
            if (w.count[lane] == 0) {
                stack[top++] = w.next[lane];
                continue;
            }
            if (++count > kRegionLeavesLimit) return false;
            if (count % kFaceBvhWidth == 1) {
                FaceBvhWideNode empty{};
                for (int k = 0; k < kFaceBvhWidth; ++k) empty.node[k] = empty.minFace[k] = kNoFace;
                out.push_back(empty);
            }
            FaceBvhWideNode& to = out.back();
            const int k = int((count - 1) % kFaceBvhWidth);
            for (int i = 0; i < 3; ++i) {
                to.lo[i][k] = w.lo[i][lane];
                to.hi[i][k] = w.hi[i][lane];
                to.axis[i][k] = w.axis[i][lane];
            }
            to.coneCos[k] = w.coneCos[lane];
            to.coneSin[k] = w.coneSin[lane];
            to.sinMin[k] = w.sinMin[lane];
            to.edgeSum[k] = w.edgeSum[lane];
            to.minFace[k] = w.minFace[lane];
            to.node[k] = w.node[lane];
            to.next[k] = w.next[lane];
            to.first[k] = w.first[lane];
            to.count[k] = w.count[lane];
            to.flat[k] = w.flat[lane];
        }
    }
    return true;
}

// Whether the region was made for this hierarchy and holds the whole query.
bool covers(const FaceBvhRegion& region, const FaceBvh& bvh, const SegmentQuery& q) {
    if (region.bvh != &bvh || !(q.length <= region.longest)) return false;
    const float o[3] = {q.origin.x, q.origin.y, q.origin.z}, d[3] = {q.direction.x, q.direction.y, q.direction.z};
    for (int i = 0; i < 3; ++i) {
        const double end = double(o[i]) + double(q.length) * double(d[i]);
        if (!(o[i] >= region.lo[i] && o[i] <= region.hi[i] && end >= region.lo[i] && end <= region.hi[i]))
            return false;
    }
    return true;
}

}  // namespace

void addToRegionBox(const SegmentQuery& query, float* lo, float* hi) {
    const float o[3] = {query.origin.x, query.origin.y, query.origin.z};
    const float d[3] = {query.direction.x, query.direction.y, query.direction.z};
    for (int i = 0; i < 3; ++i) {
        const double end = double(o[i]) + double(query.length) * double(d[i]);
        float down = float(end), up = down;
        if (double(down) > end) down = std::nextafter(down, -INFINITY);
        if (double(up) < end) up = std::nextafter(up, INFINITY);
        lo[i] = std::min({lo[i], o[i], down});
        hi[i] = std::max({hi[i], o[i], up});
    }
}

void prepareRegion(const FaceBvh& bvh, const float* lo, const float* hi, float longest, FaceBvhRegion& out) {
    out.bvh = nullptr;
    out.leaves.clear();
    double l[3], h[3], largest = bvh.largestCoordinate, span = 0.0;
    for (int i = 0; i < 3; ++i) {
        out.lo[i] = lo[i];
        out.hi[i] = hi[i];
        l[i] = lo[i];
        h[i] = hi[i];
        largest = std::max({largest, std::fabs(l[i]), std::fabs(h[i])});
        span = std::max(span, h[i] - l[i]);
    }
    out.longest = longest;
    if (!(longest >= 0.0f) || !std::isfinite(largest + span + longest) || !(span >= 0.0)) return;
    // The searches' float slack, and as much again and more for the rounding of their box tests.
    const double widen = 2.0 * (0x1p-19 * (largest + longest) + 1e-30) + 0x1p-16 * (largest + longest + span);
    try {
        if (!collectRegionLeaves(bvh, l, h, longest, widen, out.leaves)) {
            out.leaves.clear();
            return;
        }
    } catch (const std::bad_alloc&) {
        out.leaves.clear();
        return;
    }
    out.bvh = &bvh;
}

Float4 nearbyDirection(const Float4& origin, const Float4& end) {
    const double v[3] = {double(end.x) - origin.x, double(end.y) - origin.y, double(end.z) - origin.z};
    const double L = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {float(v[0] / L), float(v[1] / L), float(v[2] / L), 0.0f};
}

void prepareNearby(const FaceBvh& bvh, const FaceBvhOrigin& from, const Float4& end, float radius,
                   FaceBvhNearby& out, float turn) {
    out.bvh = nullptr;
    out.from = nullptr;
    out.leaves.clear();
    out.aside.clear();
    out.asideCount = 0;
    out.asideState = 0;
    if (!from.heights || from.wide != bvh.wide.data() || from.wideCount != bvh.wideCount) return;
    const double o[3] = {from.origin.x, from.origin.y, from.origin.z}, e[3] = {end.x, end.y, end.z};
    double v[3], ll = 0.0;
    for (int i = 0; i < 3; ++i) {
        v[i] = e[i] - o[i];
        ll += v[i] * v[i];
    }
    const double L = std::sqrt(ll), rho = radius;
    if (!(rho >= 0.0) || !(L > 4.0 * rho) || !std::isfinite(L)) return;
    SegmentQuery q;
    q.origin = from.origin;
    q.direction = nearbyDirection(from.origin, end);
    q.length = std::nextafter(float(L + rho), INFINITY);
    Ray r;
    if (!makeRay(bvh, q, r) || !r.planeTest) return;
    for (int i = 0; i < 3; ++i) {
        out.end[i] = e[i];
        out.direction[i] = (&q.direction.x)[i];
    }
    out.radius = rho;
    out.longest = q.length;
    // Covered ends lie within rho of the end, at least L - rho from the origin.
    out.turn = turn > 0.0f ? double(turn) : 2.0 * rho / (L - rho) + 1e-6;
    out.beyond = std::nextafter(float((rho + 1e-6 * out.longest) * (1.0 + 1e-6)), INFINITY);
    try {
        collectNearbyLeaves(bvh, from.heights.data(), r, out.beyond, out.leaves);
    } catch (const std::bad_alloc&) {
        out.leaves.clear();
        return;
    }
    out.bvh = &bvh;
    out.from = &from;
}

bool anyHit(const FaceBvh& bvh, const SegmentQuery& query, uint32_t* face, const FaceBvhOrigin* from,
            FaceBvhNearby* nearby, const FaceBvhRegion* region) {
    Ray r;
    if (!makeRay(bvh, query, r)) return false;
    // The heights hold for segments from their origin only, and the bound needs |D| near 1.
    if (from != nullptr && from->heights && from->wide == bvh.wide.data() && from->wideCount == bvh.wideCount &&
        r.planeTest &&
        from->origin.x == query.origin.x && from->origin.y == query.origin.y && from->origin.z == query.origin.z)
        r.heights = from->heights.data();
    if (r.heights != nullptr && nearby != nullptr && covers(*nearby, bvh, from, query))
        return anyNearbyHit(bvh, *nearby, r, query, face);
    if (r.heights != nullptr || (region != nullptr && !covers(*region, bvh, query))) region = nullptr;
    bool found = false;
    walk(bvh, r, region, [](uint32_t) { return false; }, [&](const LeafRef& n, uint32_t blocks) {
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

uint32_t firstHit(const FaceBvh& bvh, const SegmentQuery& query, SegmentHit* hit, const FaceBvhRegion* region) {
    Ray r;
    if (!makeRay(bvh, query, r)) return kNoFace;
    if (region != nullptr && !covers(*region, bvh, query)) region = nullptr;
    uint32_t best = kNoFace;
    SegmentHit bestHit;
    walk(bvh, r, region, [&](uint32_t minFace) { return minFace >= best; }, [&](const LeafRef& n, uint32_t blocks) {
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
