// A bounding-volume hierarchy over the faces of a mesh for segment queries that give exactly the
// answers of the plain search of segment_triangle.h: any hit where any hit is asked, the
// lowest-numbered face that hits where the first hit in face order is asked.
//
// Nothing is pruned that the test could hit. A face's box is widened by the test's tolerances
// (u and v may lie 0.0001 outside the triangle) and by float slack. Near-parallel faces need more:
// the test's rounding grows with 1 / |det|, up to 2^20 / (|E1| |E2|) before the parallel bound,
// and then a hit may be reported a fair way off the true crossing. Each node keeps a cone around its
// faces' normals (either sign: the test is two-sided) and the smallest sine of their corner angles,
// so a query can bound |det| from below for the whole node and widen the node's box only as far as
// that bound needs: by at most 2 (L + |E1| + |E2|) for faces nearly parallel to the segment, and by
// almost nothing for the rest. A leaf bounds |det| by its own faces as well (a dot product each,
// eight lanes at a time): in a smooth surface the faces beside an edge span the directions around
// it, so their cone gives no bound, while the faces themselves are rarely within 2^-11 of parallel.
// A thin face (small corner sine) is ill-conditioned for every
// direction; faces are therefore kept in separate hierarchies by their corner sine, so that a few
// slivers do not widen the nodes of all the others.
//
// A widened node can still be passed over when the segment keeps clear of the planes of all its
// faces: whatever the rounding does to u and v, a reported crossing at t (0 < t <= L) lies within
// a small distance of the face's plane, about 2^-15 (L + |O - V0|) / sin + 0.01 L |D . n|. Smooth
// surfaces whose faces turn edge-on to a long segment (the shadow segments near an object's
// outline) are then no longer searched face by face.
//
// A face whose E1 and E2 are both 0 on an axis (its corners share that coordinate) is never hit by
// a segment whose direction is 0 on the same axis: the test's det is then exactly 0. The flat parts
// of a mesh modelled along the axes are such faces, and every edge in them runs so; each node
// records the axes all its faces are flat on, and those searches pass over it whole.
#pragma once
#include <cstdint>
#include <vector>

#include "base/block.h"
#include "base/report.h"
#include "base/worker_pool.h"
#include "meshops/segment_lanes.h"
#include "model/mesh.h"

namespace vx {

struct FaceBvhNode {
    float lo[3], hi[3];  // box of the faces, widened by their tolerances and float slack
    float axis[3];       // unit axis of the normal cone
    float coneCos, coneSin;  // its half angle
    float sinMin;        // smallest sine of a face's angle at its first corner
    float edgeSum;       // largest |E1| + |E2| of a face
    uint32_t minFace;    // lowest face number below this node
    uint32_t first;      // leaf: its first block of faces; inner node: the right child (the left is next)
    uint32_t count;      // leaf: number of faces; inner node: 0
};

// Up to eight faces of a leaf as the leaves test them, lane by lane: first corners and edges, face
// numbers and corners. A leaf's faces fill whole blocks but the last.
struct FaceBvhBlock {
    SegmentFaceLanes lanes;
    uint32_t face[kSegmentLanes];
    Face corners[kSegmentLanes];
};

inline constexpr int kFaceBvhTiers = 4;
inline constexpr int kFaceBvhWidth = 4;

// Up to four nodes of the tree tested together, the summaries of FaceBvhNode lane by lane: the
// walk goes down two levels at a time and tests siblings in one pass. A lane's node is a leaf or
// an inner node, whose own four-lane node is `next`; unused lanes have node kNoFace.
struct FaceBvhWideNode {
    float lo[3][kFaceBvhWidth], hi[3][kFaceBvhWidth];
    float axis[3][kFaceBvhWidth];
    float coneCos[kFaceBvhWidth], coneSin[kFaceBvhWidth], sinMin[kFaceBvhWidth], edgeSum[kFaceBvhWidth];
    uint32_t minFace[kFaceBvhWidth];
    uint32_t node[kFaceBvhWidth];   // the lane's FaceBvhNode
    uint32_t next[kFaceBvhWidth];   // inner node: its four-lane node
    uint32_t first[kFaceBvhWidth];  // leaf: its first block
    uint16_t count[kFaceBvhWidth];  // leaf: its number of faces (at most 128); inner node: 0
    uint8_t flat[kFaceBvhWidth];    // bit k: every face below has E1 and E2 0 on axis k (see the top)
    uint8_t unused[kFaceBvhWidth] = {};
};
static_assert(sizeof(FaceBvhWideNode) == 288, "four and a half cache lines, as the walk reads them");

struct FaceBvh {
    Block<FaceBvhNode> nodes;
    uint32_t roots[kFaceBvhTiers] = {};  // the root of each non-empty tier, thickest faces first
    uint32_t rootCount = 0;
    Block<FaceBvhBlock> blocks;
    // The box of each block's faces (widened as the nodes' boxes are), coordinate by coordinate:
    // rows lo x, lo y, lo z, hi x, hi y, hi z, boxStride apart, so a leaf's blocks are tested
    // several at a time (boxesTouchedBySegment; its loads reach seven past a leaf's last block).
    Block<float> blockBoxes;
    uint32_t boxStride = 0;
    Block<FaceBvhWideNode> wide;
    uint32_t wideRoots[kFaceBvhTiers] = {};  // the four-lane nodes the walk starts from
    uint32_t wideRootCount = 0;
    uint32_t nodeCount = 0, faceCount = 0, blockCount = 0, wideCount = 0;
    float largestCoordinate = 0.0f;  // of every face in it
    // Nodes from this number on hold the thinnest and the tiniest faces, whose rounding the plane
    // test does not bound; they are searched by their widened boxes alone.
    uint32_t planeTestEnd = 0;
};

// Builds the hierarchy over faces 0 .. faceCount - 1 with corner positions from `positions` (the
// parallel parts on the pool). Faces that no segment can hit are left out: a corner past
// vertexCount, a coordinate that is not finite, or corners on one line (their |E1 x E2| is 0, so
// the parallel bound rejects them). False after a memory failure, which is reported; the old
// hierarchy is then left as it was.
bool buildFaceBvh(FaceBvh& bvh, const Float3* positions, uint32_t vertexCount, const Face* faces, uint32_t faceCount,
                  WorkerPool& pool, Reporter& reporter);

// What the searches of many segments from one origin (the shadow segments of a light) share. For
// each four-lane node's lanes, the least over the lane's faces of the origin's distance from the
// face's plane times the face's corner sine, less the part of the test's rounding margin that grows
// with the distance to the origin. A segment from the origin that the test reports as crossing a
// face at t <= L must turn towards its plane by |D . n| >= (H - margin) / L, so that face's kappa
// is at most about L / height: for most faces far less than their node's cone allows.
// The faces whose planes pass close by the origin (the object's outline as seen from it) would
// spoil the heights of every node above them; they are set aside in a hierarchy of their own,
// searched without heights, and left out of the heights of the others.
struct FaceBvhOrigin {
    Float4 origin{};
    Block<float> heights;  // kFaceBvhWidth per four-lane node; -infinity where no bound is known
    const FaceBvhWideNode* wide = nullptr;  // the nodes they were worked out for
    uint32_t wideCount = 0;
    std::vector<uint32_t> aside;  // the faces set aside, in increasing order
    std::vector<Face> asideFaces;  // their corners, in the same order
    FaceBvh asideBvh;              // over asideFaces: its face k is face aside[k]
};

// The origin's heights over the hierarchy's nodes, valid until it is built again; the faces set
// aside are read from `positions` (as the hierarchy was built). False after a memory failure (the
// searches are then made without them, with the same answers).
bool prepareOrigin(const FaceBvh& bvh, const Float3* positions, uint32_t vertexCount, const Float4& origin,
                   FaceBvhOrigin& out, WorkerPool& pool, Reporter& reporter);
// The same for `count` origins at once (out[i] for origins[i]): one pass over the faces for them all.
bool prepareOrigins(const FaceBvh& bvh, const Float3* positions, uint32_t vertexCount, const Float4* origins,
                    int count, FaceBvhOrigin* out, WorkerPool& pool, Reporter& reporter);

// Four leaves of a nearby record (below), lane by lane: widened box, largest |E1| + |E2|, the bound
// on kappa and the widening for the longest segment the record covers, first block and number of
// faces (0 in a lane without a leaf).
struct FaceBvhNearbyLeaves {
    float lo[3][kFaceBvhWidth], hi[3][kFaceBvhWidth];
    float edgeSum[kFaceBvhWidth], kappa[kFaceBvhWidth], widen[kFaceBvhWidth];
    uint32_t first[kFaceBvhWidth], count[kFaceBvhWidth];
};

// What the searches of a light's segments to a patch of pixels share: the leaves of the hierarchy
// and the faces set aside that the test may report a hit on for any segment from the origin that
// ends within `radius` of `end`, turns from the direction towards it by at most `turn` and is no
// longer than `longest`. Valid while the origin's record and the hierarchy are.
struct FaceBvhNearby {
    const FaceBvh* bvh = nullptr;        // null: covers nothing
    const FaceBvhOrigin* from = nullptr;
    double end[3] = {}, direction[3] = {};
    double radius = 0.0, turn = 0.0, longest = 0.0;
    std::vector<FaceBvhNearbyLeaves> leaves;
    // The faces set aside among them (mesh face numbers; lanes past them empty), found by the first
    // search that needs them: a light's segments to a patch in its shadow never do.
    std::vector<FaceBvhBlock> aside;
    uint32_t asideCount = 0;
    uint8_t asideState = 0;  // 0 not found yet, 1 found, 2 not to be had (searched as ever)
    float beyond = 0.0f;     // the radius with its margin
};

// Makes `out` for segments from from.origin ending within `radius` of `end` (from prepared over
// this hierarchy) whose directions differ from nearbyDirection(origin, end) by at most `turn`
// (0: as much as such an end allows). It covers nothing where that cannot be had (a patch as long
// as its distance, a memory failure).
void prepareNearby(const FaceBvh& bvh, const FaceBvhOrigin& from, const Float4& end, float radius,
                   FaceBvhNearby& out, float turn = 0.0f);
// The unit direction from the origin towards the end that a nearby record is made around.
Float4 nearbyDirection(const Float4& origin, const Float4& end);

// What the searches of segments that lie in one box share (the edges of a patch of the mesh): the
// leaves any segment in the box no longer than `longest` may reach, their lanes copied four to a
// node, so that such a search tests a short list instead of walking down from the roots.
struct FaceBvhRegion {
    const FaceBvh* bvh = nullptr;  // null: covers nothing
    float lo[3] = {}, hi[3] = {};
    float longest = 0.0f;
    std::vector<FaceBvhWideNode> leaves;
};

// Makes `out` for segments with both ends in lo .. hi and length at most `longest`. It covers
// nothing where its list would be longer than a walk (a box much larger than the leaves), or after a
// memory failure.
void prepareRegion(const FaceBvh& bvh, const float* lo, const float* hi, float longest, FaceBvhRegion& out);
// Grows lo .. hi to hold the query's segment as a region's cover test sees it: the origin and the
// end O + L D worked out in double (which may lie a rounding past the point the segment was made
// towards), rounded outwards.
void addToRegionBox(const SegmentQuery& query, float* lo, float* hi);

// Whether any face (other than those the query skips) is hit; `face` receives the one found.
// `from`, when given and prepared for the query's origin over this hierarchy, speeds the search
// without changing its answer, and so does `nearby` (prepared with it; used by one thread at a
// time) for a query it covers, and `region` for a query it covers (without `from`).
bool anyHit(const FaceBvh& bvh, const SegmentQuery& query, uint32_t* face = nullptr,
            const FaceBvhOrigin* from = nullptr, FaceBvhNearby* nearby = nullptr,
            const FaceBvhRegion* region = nullptr);
// The lowest-numbered face that is hit, or kNoFace; `hit` receives its test values. `region` as for
// anyHit.
uint32_t firstHit(const FaceBvh& bvh, const SegmentQuery& query, SegmentHit* hit = nullptr,
                  const FaceBvhRegion* region = nullptr);

}  // namespace vx
