// The frame driver: one complete frame of the current mesh into the FrameBuffer.
#pragma once
#include <cstdint>
#include <functional>

#include "base/random.h"
#include "base/vec.h"
#include "base/worker_pool.h"
#include "model/mesh.h"
#include "panel/buttons.h"
#include "render/lights.h"
#include "render/overlays.h"
#include "render/view.h"
#include "render/work_buffers.h"

namespace vx {

struct FrameContext;
struct ShadowScratch;

// Depth peeling, the depth pre-pass and the band workers' shading of the current DrawMode, run after
// the vertices are placed on the screen and before the overlays. Empty: nothing is shaded, so a frame
// is the cleared (or faded) image with its overlays.
using ShadingPass = std::function<void(FrameContext&)>;

// Everything one frame reads and writes.
struct FrameContext {
    Mesh& mesh;
    WorkBuffers& buffers;
    const Geometry& geometry;
    ViewState& view;
    const ButtonTable& buttons;
    LightState& lights;
    RandomState& random;  // reseeded by the chunk overlay
    WorkerPool& pool;
    ShadingPass shadingPass;
    // The rectangle of "set t.area"; without one no area overlay is drawn.
    const TriangulationArea* triangulationArea = nullptr;
    // Set when shadingPass is makeShadingPass's: in the strip modes the frame then leaves its colour and
    // depth clear to the strips (WorkBuffers::pendingClear) instead of clearing first. A pass that
    // does not take the clear must not draw; the frame clears after it then.
    bool shadingPassClears = false;
    // Set only while the Mesh is the Bezier object that "bezier sr." shows: each frame places its
    // control points on the screen, and with "b.der.edit" on draws its net and markers.
    BezierState* bezier = nullptr;
    // The Texture (512 x 512) the spot-light mode's background shows; without one it is not drawn.
    const uint32_t* texture = nullptr;
    // Blocks the spot-light pass keeps between frames; without them it obtains its own each frame.
    ShadowScratch* shadowScratch = nullptr;
};

// What the clear steps depend on: the draw mode (100 for the ray-cast frame) and the "Ray shdows" state.
struct FrameMode {
    int drawMode = 0;
    bool rayShadows = false;
};
FrameMode frameMode(const ButtonTable& buttons);

inline constexpr uint32_t kFixedFarDepth = 0x13880000;  // 5000.0 in 16.16
inline constexpr uint32_t kFloatFarDepth = 0x476A601A;  // 60000.1015625f

// Renders one frame. Draws nothing when the render area is empty or does not fit the work buffers.
void renderFrame(FrameContext& ctx);

// Step 1: clear to 0 (0xFFFFFFFF in the fur mode without ray shadows), or fade when "mot. blur" is on.
void startImage(uint32_t* frame, int width, int height, const FrameMode& mode, bool motionBlur);
// The motion-blur fade, in place, of a width x height image (width a multiple of 4, at least 4):
// row 0 black; rows 1 .. H - 4 averaged from their neighbours in one forward pass of four-pixel
// groups; the last group of row H - 4 and all of row H - 3 black; rows H - 2 and H - 1 untouched.
void fadeFrame(uint32_t* frame, int width, int height);
// Step 2: the far value and how many words of the DepthBuffer receive it.
uint32_t farDepth(const FrameMode& mode);
size_t depthClearCount(const FrameMode& mode, int width, int height);
void clearDepth(uint32_t* depth, int width, int height, const FrameMode& mode);

// Steps 3 to 5: view rotation and matrix, then positions and normals into the view arrays as two
// pool tasks. View positions are zoomed but not yet centred.
void transformView(FrameContext& ctx);
// The rotation of the next model: 1 unit about x, angles y and z from the packed word less 190.
Mat3 nextModelRotation(uint32_t packedRotation);
// The matrix that takes the next model's vertices to the view: its rotation scaled by
// (scale / 200) x zoom.
Mat3 nextModelMatrix(const ViewState& view);
// What step 8 adds to a next-model vertex: the screen centre and twice the offset and depth from
// the reference origin (200, 200, 200).
Float3 nextModelScreenOffset(const Geometry& geometry, const NextModelPlacement& nextModel);
// Step 7: moves the picked vertex, face or edge of the drawn image by the drag displacement.
void applyDragPreview(Mesh& mesh, const ViewState& view);
// Step 8: adds the screen centre (and the next model's offset) to the view positions.
void placeOnScreen(Mesh& mesh, const Geometry& geometry, const NextModelPlacement& nextModel);
// The view positions a frame would give the vertices now (steps 3 to 5 for the positions, then step
// 8; no drag preview), for commands that read them without a frame in between. The view state is
// not changed.
void computeScreenPositions(Mesh& mesh, const ViewState& view, const Geometry& geometry, WorkerPool& pool);

// Overlay "Show chunk": PickBuffer cleared to 0xFFFFFFFF, then per face a chunk-coloured marker at
// its centroid (chunk number in the PickBuffer) and a line from corner 0 to corner 1.
void drawChunkMarkers(const Mesh& mesh, WorkBuffers& buffers, int width, int height, RandomState& rng);
// Overlay "Mark in vr": a 3 x 3 block of 0x000FFFFF at every inside vertex.
void drawInsideVertexMarks(const Mesh& mesh, uint32_t* frame, int width, int height);

}  // namespace vx
