// Screen geometry and the view state that the frame driver reads.
#pragma once
#include <cstdint>

#include "base/vec.h"

namespace vx {

struct Geometry {
    uint16_t windowWidth = 0, windowHeight = 0;
    uint16_t renderWidth = 0, renderHeight = 0;  // renderWidth is a multiple of 4
    int32_t screenCentre[4] = {0, 0, 0, 0};
    uint16_t mouseClampMax[2] = {0, 0};
};

// The smallest window width and height; they leave a render area of 8 x 340.
inline constexpr int kMinWindowSize = 440;

// Geometry at start-up from the screen size. A screen below the minimum is treated as the minimum.
Geometry geometryForScreen(int screenWidth, int screenHeight);
// Geometry after a resize of the client area: width and client height + 30 are raised to 440.
Geometry geometryForClient(int clientWidth, int clientHeight);
// Render size, screen centre and mouse clamp from windowWidth and windowHeight. Window sizes
// below the minimum are raised to it first, so the render area is never empty.
void deriveRenderSize(Geometry& g);

// The zoom at start-up: half the render height (integer half) as a float.
inline float initialZoom(const Geometry& g) { return static_cast<float>(g.renderHeight / 2); }
// "zoom in" and "zoom out" multiply the zoom by these floats (0x3F99999A, 0x3F4CCCCD).
inline constexpr float kZoomInFactor = 1.2f;
inline constexpr float kZoomOutFactor = 0.8f;

struct NextModelPlacement {
    uint16_t offsetX = 200, offsetY = 200;
    uint16_t depth = 200;
    int16_t scale = 200;
    uint32_t rotation = (65526u << 16) | 400u;  // x in the low half, y in the high half
};

struct ViewState {
    float zoom = 0.0f;
    int32_t angleY = 0, angleX = 0, angleZ = 0;  // 1/256 turns, kept in 0..255
    uint16_t customRotation[2] = {0, 0};          // horizontal, vertical
    int32_t pickedVertex = -1;  // 1-based
    int32_t pickedFace = -1;    // 0-based
    int32_t pickedEdge = -1;    // 1-based
    uint16_t dragOrigin[2] = {0, 0};
    uint16_t dragPosition[2] = {0, 0};
    Mat3 viewRotation{};
    Mat3 viewMatrix{};
    NextModelPlacement nextModel;
};

}  // namespace vx
