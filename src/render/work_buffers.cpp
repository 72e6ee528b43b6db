/*
 * Sizes the renderer's work buffers from the render area and replaces them when the area outgrows
 * them. Byte counts come first, then new blocks are built in locals, and only a complete set is
 * moved into WorkBuffers, so a failed call leaves its fields as they were. Old and new blocks
 * exist side by side until then, which raises peak memory. Raw pointers to the per-pixel blocks
 * must be fetched again after a reallocation.
 */
#include "render/work_buffers.h"

#include <utility>

namespace vx {

namespace {

size_t pixelCount(int width, int height) {
    // A negative size cast to size_t would become huge. An empty area counts 0 pixels and so fits
    // buffers that are already allocated.
    if (width <= 0 || height <= 0) return 0;
    return size_t(width) * size_t(height);
}

// The per-pixel blocks, built together so that a failure leaves nothing half-replaced.
struct PixelBlocks {
    Block<uint32_t> frame, depth, pick, aux;
    Block<uint8_t> shadowMask, fragmentCounts, areaHandleMask;
    bool complete() const {
        return frame && depth && pick && aux && shadowMask && fragmentCounts && areaHandleMask;
    }
};

PixelBlocks allocatePixelBlocks(const WorkBufferSizes& s) {
    PixelBlocks b;
    b.frame = Block<uint32_t>::allocate(s.frame);
    b.depth = Block<uint32_t>::allocate(s.depth);
    b.pick = Block<uint32_t>::allocate(s.pick);
    b.shadowMask = Block<uint8_t>::allocate(s.shadowMask);
    b.aux = Block<uint32_t>::allocate(s.aux);
    b.fragmentCounts = Block<uint8_t>::allocate(s.fragmentCounts);
    b.areaHandleMask = Block<uint8_t>::allocate(s.areaHandleMask);
    return b;
}

void swapInPixelBlocks(WorkBuffers& buffers, PixelBlocks& b, int width, int height) {
    buffers.frame = std::move(b.frame);
    buffers.depth = std::move(b.depth);
    buffers.pick = std::move(b.pick);
    buffers.shadowMask = std::move(b.shadowMask);
    buffers.aux = std::move(b.aux);
    buffers.fragmentCounts = std::move(b.fragmentCounts);
    buffers.areaHandleMask = std::move(b.areaHandleMask);
    buffers.width = width;
    buffers.height = height;
}

}  // namespace

WorkBufferSizes workBufferSizes(int width, int height) {
    const size_t wh = pixelCount(width, height);
    // For 640 x 480, wh is 307200 and n is 372736, so frame takes 1490944 bytes and areaHandleMask
    // 76800 + 200 = 77000.
    const size_t n = wh + 65536;
    WorkBufferSizes s;
    s.frame = 4 * n;
    s.depth = 16 * n + 65535;
    s.pick = 16 * n + 65535;
    s.shadowMask = 16 * n + 65535;
    s.aux = 4 * n;
    s.fragmentCounts = n;
    s.areaHandleMask = wh / 4 + 200;
    s.furLayers = kFurLayersBytes;
    s.pipeSamples = kPipeSamplesBytes;
    return s;
}

bool allocateWorkBuffers(WorkBuffers& buffers, int width, int height) {
    const WorkBufferSizes s = workBufferSizes(width, height);
    PixelBlocks b = allocatePixelBlocks(s);
    Block<uint8_t> fur = Block<uint8_t>::allocate(s.furLayers);
    Block<Float3> pipe = Block<Float3>::allocate(s.pipeSamples);
    if (!b.complete() || !fur || !pipe) return false;
    swapInPixelBlocks(buffers, b, width, height);
    buffers.furLayers = std::move(fur);
    buffers.pipeSamples = std::move(pipe);
    return true;
}

bool workBuffersFit(const WorkBuffers& buffers, int width, int height) {
    // Buffers made for 800 x 600 also fit 1000 x 480, both 480000 pixels; width and height then
    // keep the allocated size, not the current one.
    return !buffers.frame.empty() && pixelCount(width, height) <= pixelCount(buffers.width, buffers.height);
}

bool ensureWorkBuffers(WorkBuffers& buffers, int width, int height) {
    // Every per-pixel loop indexes y * W + x with the current W, so only the pixel count matters.
    if (workBuffersFit(buffers, width, height)) return true;
    // A missing FurLayers or PipeSamples block needs the full allocation, because the path below
    // replaces the per-pixel blocks alone.
    if (buffers.furLayers.empty() || buffers.pipeSamples.empty()) return allocateWorkBuffers(buffers, width, height);
    PixelBlocks b = allocatePixelBlocks(workBufferSizes(width, height));
    if (!b.complete()) return false;
    swapInPixelBlocks(buffers, b, width, height);
    return true;
}

}  // namespace vx
