/*
 * Turns a mesh edge into a segment query, and answers a query by testing faces one after another
 * up to the first hit.
 */
#include "meshops/segment_triangle.h"

#include <cmath>

namespace vx {

SegmentQuery edgeQuery(const Float3* positions, uint32_t lo, uint32_t hi) {
    const Float3 a = positions[lo], b = positions[hi];
    const Float4 diff{a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
    SegmentQuery q;
    q.length = std::sqrt((diff.x * diff.x + diff.y * diff.y) + diff.z * diff.z);
    // Ends at the same position give length 0, an infinite reciprocal and a NaN direction, so no
    // face is hit.
    const float r = approxRcp(q.length);
    q.direction = {diff.x * r, diff.y * r, diff.z * r, 0.0f};
    q.origin = toFloat4(b);
    q.skipVertexA = lo;
    q.skipVertexB = hi;
    return q;
}

uint32_t firstHitPlain(const Float3* positions, uint32_t vertexCount, const Face* faces, uint32_t faceCount,
                       const SegmentQuery& query, SegmentHit* hit) {
    for (uint32_t f = 0; f < faceCount; ++f) {
        const Face& face = faces[f];
        // Must come before the positions are read below, which these indices address.
        if (face.a >= vertexCount || face.b >= vertexCount || face.c >= vertexCount) continue;
        if (skipsFace(query, face, f)) continue;
        const SegmentHit h = intersectSegmentTriangle(query.direction, query.origin, toFloat4(positions[face.a]),
                                                      toFloat4(positions[face.b]), toFloat4(positions[face.c]),
                                                      query.length);
        if (!h.hit) continue;
        // Written only on a hit; when kNoFace is returned the caller's value is unchanged.
        if (hit) *hit = h;
        return f;
    }
    return kNoFace;
}

}  // namespace vx
