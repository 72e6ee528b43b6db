#include "render/view.h"

#include <algorithm>

namespace vx {

namespace {

// Window sides are u16 and even; anything beyond fits neither.
constexpr int kMaxWindowSize = 65534;

uint16_t evenWindowSide(int v) {
    v = std::clamp(v, kMinWindowSize, kMaxWindowSize);
    return static_cast<uint16_t>(v & ~1);
}

}  // namespace

void deriveRenderSize(Geometry& g) {
    g.windowWidth = std::max<uint16_t>(g.windowWidth, kMinWindowSize);
    g.windowHeight = std::max<uint16_t>(g.windowHeight, kMinWindowSize);
    g.renderWidth = static_cast<uint16_t>((g.windowWidth - 430) & ~3);
    g.renderHeight = static_cast<uint16_t>(g.windowHeight - 100);
    g.screenCentre[0] = g.renderWidth / 2;
    g.screenCentre[1] = g.renderHeight / 2;
    g.screenCentre[2] = 0;
    g.screenCentre[3] = 0;
    g.mouseClampMax[0] = static_cast<uint16_t>(g.renderWidth - 6);
    g.mouseClampMax[1] = static_cast<uint16_t>(g.renderHeight - 6);
}

Geometry geometryForScreen(int screenWidth, int screenHeight) {
    Geometry g;
    g.windowWidth = evenWindowSide(screenWidth);
    g.windowHeight = evenWindowSide(screenHeight);
    deriveRenderSize(g);
    return g;
}

Geometry geometryForClient(int clientWidth, int clientHeight) {
    Geometry g;
    g.windowWidth = evenWindowSide(clientWidth);
    // The 30-pixel strip above the frame is not part of the reported client height.
    g.windowHeight = evenWindowSide(clientHeight > kMaxWindowSize ? kMaxWindowSize : clientHeight + 30);
    deriveRenderSize(g);
    return g;
}

}  // namespace vx
