/*
 * Lists view angles over a grid of three inclusive ranges, and reduces such a list to its distinct
 * views in ascending order.
 */
#include "meshops/view_passes.h"

#include <algorithm>

namespace vx {

std::vector<ViewAngles> viewGrid(int32_t z0, int32_t z1, int32_t y0, int32_t y1, int32_t x0, int32_t x1,
                                 int32_t step) {
    std::vector<ViewAngles> views;
    for (int32_t a1 = z0; a1 <= z1; a1 += step)
        for (int32_t a2 = y0; a2 <= y1; a2 += step)
            for (int32_t a3 = x0; a3 <= x1; a3 += step) views.push_back({a1, a2, a3});
    return views;
}

std::vector<ViewAngles> distinctViews(std::vector<ViewAngles> views) {
    // std::unique removes only neighbouring repeats, so the sort must come first.
    std::sort(views.begin(), views.end());
    views.erase(std::unique(views.begin(), views.end()), views.end());
    return views;
}

}  // namespace vx
