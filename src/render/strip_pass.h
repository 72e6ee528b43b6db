// The face modes drawn tile by tile: per-vertex inputs cached once per frame, faces binned to row
// strips, and every strip one pool task that walks only its own faces, in face order, clipped to its
// own rows. Each pixel then sees the same faces in the same order with the same values as in the
// band workers' walk over the whole face list, so the image and the depths are the same bit for bit,
// whatever the number of threads.
#pragma once
#include <cstdint>
#include <vector>

#include "render/face_bins.h"
#include "render/shading_pass.h"
#include "render/vertex_cache.h"

namespace vx {

// What the strip path keeps from frame to frame, so that its blocks are not obtained anew each time.
struct ShadingScratch {
    VertexCache cache;
    FaceBins bins;
    Block<uint8_t> faceFlags;  // the per-pixel modes' per-face column halves
    // Depth peeling could not obtain its fragment store in the last frame that needed one: the
    // failure has been shown and is not shown again until a store is obtained.
    bool fragmentStoreFailed = false;
    // The line modes' edges binned to row strips (edge_lines.h).
    std::vector<uint32_t> edgeStrips, edgeCounts, edgeEntries;
    Block<uint32_t> texCorners;  // the fixed-point modes' texture coordinates per vertex, u low
};

// Rows per strip. Small enough that four threads share the rows of a small object evenly, large
// enough that a face is rarely set up in more than one strip.
inline constexpr int32_t kStripRows = 32;

// True for the modes the strip path draws (0 to 8, 10), without ray shadows.
bool stripPathMode(int32_t drawMode, bool rayShadows);
// True for the strip modes whose colour and depth clear the strips may do row by row as they draw:
// all but the spot-light mode, whose background and shadow are drawn before the strips.
bool stripPathClears(int32_t drawMode, bool rayShadows);
bool hasStripPath(const ShadingInputs& in);

// Draws the frame's faces in a mode of hasStripPath. False when it could not (a block could not be
// had); then nothing has been drawn and the band workers must draw the frame instead. A pending clear
// of the buffers is done in every case: strip by strip when drawing, at once otherwise.
bool renderStrips(const ShadingInputs& in, ShadingScratch& scratch);

// The depth pre-pass and the per-pixel modes walk strips too, over cached corners without an
// attribute: every vertex of the view arrays cached, then the faces whose corners are cached (and,
// given `keep`, whose byte there is not zero), culled or not, binned to the strips. False when a
// block could not be had.
bool cacheScreenCorners(const ShadingInputs& in, ShadingScratch& scratch);
bool binFacesToStrips(const ShadingInputs& in, ShadingScratch& scratch, const uint8_t* keep);

// The depth pre-pass strip by strip on the pool, over the bins of every face: the same depths as one
// walk of depth-only triangles over the whole face list.
void depthPrePassStrips(const ShadingInputs& in, const ShadingScratch& scratch);

// Rows rowStart <= y < rowEnd of both buffers set to the clear's values.
void clearPendingRows(WorkBuffers& buffers, const PendingClear& clear, int32_t width, int32_t rowStart, int32_t rowEnd);

// Does the buffers' pending clear over the whole W x H image, if there is one.
void settlePendingClear(WorkBuffers& buffers, int32_t width, int32_t height);

}  // namespace vx
