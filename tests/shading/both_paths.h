// One triangle of a per-pixel mode drawn by the plain rasterizer into `plain` and queued on the
// batched path: the comparison tests of the two paths share it.
#pragma once
#include "shading/fragment_batch.h"
#include "shading/glass.h"
#include "shading/phong.h"

namespace vx::test {

// c: the textured corners; the untextured modes take their position and four values.
inline void drawOnBothPaths(PerPixelMode mode, const RasterTarget& plain, FragmentBatch& batch,
                            const PreparedLight (&lights)[3], const uint32_t* texture,
                            const PhongTexturedCorner (&c)[3], const FloatClip& clip) {
    PhongCorner p[3];
    for (int k = 0; k < 3; ++k)
        p[k] = phongCorner(c[k].position, c[k].value[0], c[k].value[1], c[k].value[2], c[k].value[3]);
    switch (mode) {
        case PerPixelMode::Phong:
            drawPhongTriangle(plain, lights, kPhongSurfaceColour, p[0], p[1], p[2], clip);
            drawBatchedTriangle(batch, p[0], p[1], p[2], clip);
            break;
        case PerPixelMode::PhongTextured:
            drawPhongTexturedTriangle(plain, lights, texture, c[0], c[1], c[2], clip);
            drawBatchedTriangle(batch, c[0], c[1], c[2], clip);
            break;
        case PerPixelMode::Glass:
            drawGlassTriangle(plain, lights, p[0], p[1], p[2], clip);
            drawBatchedTriangle(batch, p[0], p[1], p[2], clip);
            break;
        case PerPixelMode::GlassTextured:
            drawGlassTexturedTriangle(plain, lights, texture, c[0], c[1], c[2], clip);
            drawBatchedTriangle(batch, c[0], c[1], c[2], clip);
            break;
        case PerPixelMode::Transparent:  // its pixels come from the transparency walks
            break;
    }
}

}  // namespace vx::test
