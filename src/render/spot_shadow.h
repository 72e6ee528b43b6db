// The spot-light mode (0): a textured background plane at depth 5500, the object's flat grey shadow
// projected from the spot light onto the shadow plane, and the object lit by the spot light with
// Gouraud colours. The background and shadow run in the frame driver, on the view positions before
// the screen centre is added; the colours are computed per face corner by the band workers.
#pragma once
#include <cstdint>

#include "base/light_records.h"
#include "base/random.h"
#include "base/vec.h"
#include "base/worker_pool.h"
#include "model/mesh.h"
#include "raster/triangle_walk.h"
#include "render/face_bins.h"
#include "render/vertex_cache.h"
#include "render/view.h"
#include "render/work_buffers.h"

namespace vx {

inline constexpr int16_t kBackgroundDepth = 5500;
inline constexpr uint32_t kShadowColour = 0xFFAFAFAF;  // subtracted byte by byte, saturating at 0

// The matrix that maps a point v to its shadow s on the plane (a, b, c, d) along the unit direction
// L: s_j = L_j (a v.x + b v.y + c v.z + d) + dot v_j with dot = a L.x + b L.y + c L.z + d.
AffineMatrix shadowMatrix(const Float4& plane, const Float3& direction);

// Darkens the pixels of the triangle (16.16 edges) that are not yet marked in the ShadowMask, once,
// and marks them: rows 1 .. H - 1 inside rowStart <= y < rowEnd, columns 0 .. W - 1. A triangle whose
// corners all have negative x, or all negative y, is skipped. The edge products are 64-bit, so corner
// differences of 32768 and more step exactly, and only the visible rows are walked.
void drawShadowTriangle(uint32_t* frame, uint8_t* shadowMask, int32_t width, int32_t height, uint32_t a, uint32_t b,
                        uint32_t c, int32_t rowStart, int32_t rowEnd);

// What the background and shadow pass reads.
struct ShadowPassInputs {
    const Mesh* mesh = nullptr;  // viewVertices zoomed and rotated, not yet centred
    const LightState* lights = nullptr;
    const NextModelPlacement* nextModel = nullptr;  // where the appended model is placed; null: none
    const uint32_t* texture = nullptr;              // the background's 512 x 512 image
    int32_t width = 0, height = 0;
    int32_t centreX = 0, centreY = 0;
};

// The shadow corner of one view position: projected from the spot light, rounded, centred and
// saturated to 16 bits and packed. False when the corner has no shadow (the vertex is exactly at the
// light, or the projection is NaN).
bool shadowCorner(const Float4& plane, const Float4& light, const Float3& v, int32_t centreX, int32_t centreY,
                  uint32_t& packed);

// What the pass keeps from frame to frame: every vertex's shadow corner (attribute 1 where it has
// one) and the faces binned to row strips by their shadow triangles.
struct ShadowScratch {
    VertexCache corners;
    FaceBins bins;
};

// The background (two texture triangles over rows 0 .. H - 1 and columns 1 .. W - 1, the texture
// transposed), the ShadowMask cleared, then every face's shadow triangle. A face with a corner that
// has no shadow casts none. The next model's corners are taken where that model is placed (its offset
// and depth relative to the reference origin), so its shadow falls under it. The shadow triangles are
// binned to row strips and the strips run on the pool: a pixel is darkened once if any triangle covers
// it, so neither the order of the faces nor the split of the rows changes the image. Without scratch
// blocks the pass obtains its own for the frame; where a block cannot be had it walks every face for
// the whole image on the calling thread.
void drawShadowPass(const ShadowPassInputs& in, WorkBuffers& buffers, WorkerPool* pool,
                    ShadowScratch* scratch = nullptr);

// The Gouraud corner colour of the spot light at screen position p with rotated normal n: blue,
// green and red (0..255). The light term is 0 where the normal faces away and where p is exactly at
// the light (no direction).
struct SpotColour {
    uint16_t blue, green, red;
};
SpotColour spotLightColour(const LightState& lights, const Float3& p, const Float3& n);

// "rand. shd.": the spot light's x and y, then the plane's a and b, at random; the plane normalised.
void randomizeShadow(LightState& lights, RandomState& rng);
// The plane as a four-component vector times the approximate reciprocal square root of its length².
void normalizeShadowPlane(LightState& lights);

}  // namespace vx
