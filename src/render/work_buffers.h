// Per-pixel work buffers, sized from the render size with slack, grown when the window outgrows them.
#pragma once
#include <cstdint>

#include "base/block.h"
#include "base/vec.h"

namespace vx {

// The colour and depth clear of a frame when the frame leaves it to the strip workers, which clear
// each strip's rows just before they draw into them, while those rows are in the cache.
struct PendingClear {
    bool pending = false;
    uint32_t frameValue = 0, depthValue = 0;  // the FrameBuffer and DepthBuffer fill, W x H words each
};

struct WorkBuffers {
    int width = 0, height = 0;  // the render size they were allocated for
    Block<uint32_t> frame;      // FrameBuffer, 0x00RRGGBB, top row first
    Block<uint32_t> depth;      // DepthBuffer
    Block<uint32_t> pick;       // PickBuffer
    Block<uint8_t> shadowMask;  // ShadowMask
    Block<uint32_t> aux;        // AuxPixelBuffer
    Block<uint8_t> fragmentCounts;
    Block<uint8_t> areaHandleMask;
    Block<uint8_t> furLayers;
    Block<Float3> pipeSamples;
    PendingClear pendingClear;  // not pending outside renderFrame
};

// Sizes in bytes for a W x H render area (n = W*H + 65536 pixels of slack).
struct WorkBufferSizes {
    size_t frame, depth, pick, shadowMask, aux, fragmentCounts, areaHandleMask, furLayers, pipeSamples;
};
WorkBufferSizes workBufferSizes(int width, int height);
inline constexpr size_t kFurLayersBytes = 2365849;
inline constexpr size_t kPipeSamplesBytes = 393216;  // 32768 Float3 records

// Allocates every buffer for a W x H render area; false (and the old buffers kept) on failure.
bool allocateWorkBuffers(WorkBuffers& buffers, int width, int height);
// Reallocates when a render area of W x H no longer fits; false on failure.
// Only the per-pixel buffers grow (all of them, new blocks first, swapped in together, zero-filled);
// FurLayers and PipeSamples do not depend on the render size and keep their blocks and contents.
// On failure the old buffers stay, and the caller must keep the render size within width x height.
bool ensureWorkBuffers(WorkBuffers& buffers, int width, int height);
// True when a W x H render area fits the buffers as allocated.
bool workBuffersFit(const WorkBuffers& buffers, int width, int height);

}  // namespace vx
