// The next-model editor: four markers the user drags to place the appended model. The top byte of each
// pixel tags what lies there (0xFF background, 1..4 a marker), which is how a click finds its marker.
#pragma once
#include <cstdint>

#include "base/block.h"

namespace vx {

inline constexpr int kEditorWidth = 400;
inline constexpr int kEditorHeight = 400;
inline constexpr uint32_t kEditorBackground = 0xFF1F1F1F;

// The placement values the markers stand for (owned by the frame driver).
struct NextModelEditorValues {
    uint16_t offsetX = 200, offsetY = 200;  // marker 1, drawn at (x, y)
    uint16_t depth = 200;                   // marker 2, drawn at (5, depth)
    int16_t scale = 200;                    // marker 3, drawn at (390, scale)
    uint16_t rotationX = 400;               // marker 4, drawn at (x, y)
    uint16_t rotationY = 65526;             // -10 as a 16-bit value
};

// Background, then markers 1, 2, 3, 4 (a later one covers an earlier one). A marker at (x, y), both
// clamped as signed 16-bit values to 5..395, covers columns x - 5 .. x - 1 and rows y - 2 .. y + 2 with
// tag * 2^24 + colour. Does nothing to a block that is too small.
void drawNextModelEditor(Block<uint32_t>& image, const NextModelEditorValues& values);

// The marker 1..4 under an editor point, or 0 (background, or a point outside the image).
int nextModelMarkerAt(const Block<uint32_t>& image, int32_t x, int32_t y);

}  // namespace vx
