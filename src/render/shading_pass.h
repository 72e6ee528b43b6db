// The shading pass of a frame: the depth pre-pass where the mode needs it, then the band workers.
#pragma once
#include <cstdint>

#include "base/light_records.h"
#include "base/report.h"
#include "base/worker_pool.h"
#include "model/mesh.h"
#include "render/frame.h"
#include "render/work_buffers.h"

namespace vx {

struct ShadingScratch;
struct FaceBvh;
struct FaceBvhOrigin;

// The 512 x 512 images the modes sample (null where not available; a mode whose image is missing
// draws nothing).
struct ShadingMaps {
    const uint32_t* texture = nullptr;
    const uint8_t* bumpMap = nullptr;
    const uint32_t* environmentMap = nullptr;
    const uint32_t* lightSphereMap = nullptr;
};

// Everything the pass reads, and the buffers it writes. The mesh's view arrays hold the frame's
// screen vertices (x, y, depth) and rotated normals.
struct ShadingInputs {
    const Mesh* mesh = nullptr;
    WorkBuffers* buffers = nullptr;
    int32_t width = 0, height = 0;  // the render size
    int32_t drawMode = 0;           // 0..21, or 100 for the ray-cast shadow frame
    bool rayShadows = false;        // "Ray shdows" in state 1
    bool culling = false;           // "culling" in state 0: only faces turned to the viewer are drawn
    ShadingMaps maps;
    const LightState* lights = nullptr;
    WorkerPool* pool = nullptr;  // the process's pool; without one the bands run on the caller
    // Blocks the strip path keeps between frames; without them it obtains its own for the frame.
    ShadingScratch* scratch = nullptr;
    // The ray-cast frame's occluders over the screen positions (the pass builds it unless one is
    // given); the band workers without one search every face.
    const FaceBvh* occluders = nullptr;
    // The three lights' origins prepared over `occluders` (null: the searches go without them).
    const FaceBvhOrigin* lightOrigins = nullptr;
    // Where a failure to obtain a per-frame block is shown ("Memory fail."); none: not shown.
    Reporter* reporter = nullptr;
};

// The inputs of the current frame: sizes, draw mode and flags from the frame's geometry and buttons.
ShadingInputs shadingInputs(FrameContext& ctx, const ShadingMaps& maps);

// Depth pre-pass and band workers of one frame:
// - when ray shadows are on, or the mode is 17..19 (not 21), every face (unculled) is first drawn as a
//   depth-only triangle into the float DepthBuffer (mode 19 instead into its four-depth cells);
// - then modes below 9 run two bands (upper and lower half) and modes from 15 on (and the ray-cast
//   frame) four quadrants, each band one pool task; modes 9..14 run band 1 once on the calling thread.
// Mode 19 without ray shadows fills its four depth layers with its own pre-pass, and mode 20 is depth
// peeling, which replaces both steps (transparency_pass.h).
// The modes of the strip path (strip_pass.h) are drawn by it instead of the bands, with the same
// result; should it fail for want of memory the bands draw the frame.
void runShadingPass(const ShadingInputs& inputs);
// The same pass by the band workers alone: the reference the strip path is measured against.
void runShadingPassPlain(const ShadingInputs& inputs);

// The hook for FrameContext::shadingPass: the pass over the given maps, with scratch blocks of its own
// that live as long as the hook (so it draws one frame at a time).
ShadingPass makeShadingPass(const ShadingMaps& maps, Reporter* reporter = nullptr);

}  // namespace vx
