/*
 * Draws four markers whose pixels carry the marker number in their top byte, then finds the marker
 * under a click by reading that byte back. Hits therefore follow the image as last drawn, not the
 * current values.
 */
#include "panel/next_model_editor.h"

#include <algorithm>
#include <cstddef>

#include "base/fill.h"

namespace vx {

namespace {

constexpr uint32_t kEditorPixels = uint32_t(kEditorWidth) * kEditorHeight;
constexpr uint32_t kMarkerColours[4] = {0x0000FFFF, 0x00FF00FF, 0x00FFFF00, 0x00FF0F0F};

void drawMarker(uint32_t* image, int tag, int32_t x, int32_t y) {
    // The cut to signed 16 bits comes first: 65526 becomes -10 and is raised to 5. The range keeps
    // columns within 0..394 and rows within 3..397, inside the image.
    x = std::clamp<int32_t>(static_cast<int16_t>(x), 5, 395);
    y = std::clamp<int32_t>(static_cast<int16_t>(y), 5, 395);
    // The colours leave the top byte zero, so marker 2 stores 0x02FF00FF.
    const uint32_t value = (uint32_t(tag) << 24) + kMarkerColours[tag - 1];
    for (int32_t r = y - 2; r <= y + 2; ++r)
        for (int32_t c = x - 5; c <= x - 1; ++c) image[size_t(r) * kEditorWidth + c] = value;
}

}  // namespace

void drawNextModelEditor(Block<uint32_t>& image, const NextModelEditorValues& v) {
    if (image.capacity() < kEditorPixels) return;
    uint32_t* p = image.data();
    fillBuffer(p, kEditorPixels, kEditorBackground);
    drawMarker(p, 1, v.offsetX, v.offsetY);
    drawMarker(p, 2, 5, v.depth);
    drawMarker(p, 3, 390, v.scale);
    drawMarker(p, 4, v.rotationX, v.rotationY);
}

int nextModelMarkerAt(const Block<uint32_t>& image, int32_t x, int32_t y) {
    if (x < 0 || x >= kEditorWidth || y < 0 || y >= kEditorHeight) return 0;
    if (image.capacity() < kEditorPixels) return 0;
    const uint32_t tag = image[size_t(y) * kEditorWidth + x] >> 24;
    return tag >= 1 && tag <= 4 ? int(tag) : 0;
}

}  // namespace vx
