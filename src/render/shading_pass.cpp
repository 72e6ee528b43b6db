#include "render/shading_pass.h"

#include <algorithm>
#include <cstddef>
#include <memory>

#include "panel/buttons.h"
#include "raster/float_depth.h"
#include "render/band.h"
#include "render/edge_lines.h"
#include "render/float_attribute_faces.h"
#include "render/ray_shadows.h"
#include "render/strip_pass.h"
#include "render/transparency_pass.h"

namespace vx {

namespace {

bool needsDepthPrePass(const ShadingInputs& in) {
    return in.rayShadows || (in.drawMode != 21 && in.drawMode >= 17);
}

// Every face in order, unculled, as a depth-only triangle: the glass modes and the ray-cast shadows
// then see the nearest depth of the whole object before shading.
void depthPrePass(const ShadingInputs& in) {
    const Mesh& mesh = *in.mesh;
    const size_t pixels = size_t(in.width) * size_t(in.height);
    if (in.buffers->depth.capacity() < pixels) return;
    const RasterTarget target{nullptr, in.buffers->depth.data(), in.width, in.height};
    const size_t vertexLimit = std::min<size_t>(mesh.vertexCount, mesh.viewVertices.capacity());
    const size_t faceLimit = std::min<size_t>(mesh.faceCount, mesh.faces.capacity());
    const Float3* screen = mesh.viewVertices.data();
    for (size_t f = 0; f < faceLimit; ++f) {
        const Face& face = mesh.faces[f];
        if (face.a >= vertexLimit || face.b >= vertexLimit || face.c >= vertexLimit) continue;
        const Float3 &a = screen[face.a], &b = screen[face.b], &c = screen[face.c];
        drawDepthOnlyTriangle(target, {packScreenCorner(a), a.z}, {packScreenCorner(b), b.z},
                              {packScreenCorner(c), c.z});
    }
}

// The ray-cast frame: the occluders' hierarchy over this frame's screen positions, then each
// quadrant's column half in row strips (a pixel depends on nothing else, and the rows of a clip never
// change the walk's attributes, so this is the four quadrant workers' image). With every face binned
// to the strips (`binned`), each strip walks its own faces only.
void runRayShadowPass(const ShadingInputs& inputs, const FaceBins* binned, const VertexCache* corners) {
    ShadingInputs in = inputs;
    const Mesh& mesh = *in.mesh;
    FaceBvh bvh;
    SilentReporter silent;  // without the memory the plain search draws the same image
    WorkerPool own(1);
    WorkerPool& pool = in.pool != nullptr ? *in.pool : own;
    const uint32_t vertices = uint32_t(std::min<size_t>(mesh.vertexCount, mesh.viewVertices.capacity()));
    const uint32_t faces = uint32_t(std::min<size_t>(mesh.faceCount, mesh.faces.capacity()));
    FaceBvhOrigin origins[3];
    // A caller may hand over the hierarchy over this frame's screen positions (the benchmark times the
    // searches apart from the build); otherwise the pass builds it.
    if (in.occluders == nullptr && buildFaceBvh(bvh, mesh.viewVertices.data(), vertices, mesh.faces.data(), faces,
                                                pool, silent))
        in.occluders = &bvh;
    if (in.occluders != nullptr) {
        // Every segment of a light starts at the light.
        if (in.lights != nullptr && prepareOrigins(*in.occluders, mesh.viewVertices.data(), vertices,
                                                   in.lights->positions, 3, origins, pool, silent))
            in.lightOrigins = origins;
    }
    const RasterTarget target{in.buffers->frame.data(), in.buffers->depth.data(), in.width, in.height};
    if (binned != nullptr) {
        pool.run(2 * tileCount(binned->grid), [&](unsigned task) {
            const uint32_t strip = task / 2;
            const ClipWindow rows = tileWindow(binned->grid, strip);
            ClipWindow w = bandWindow(in.drawMode, int32_t(task & 1), in.width, in.height);
            w.rowStart = rows.rowStart;
            w.rowEnd = rows.rowEnd;
            drawRayShadowFaceList(in, w, target, tileFacesBegin(*binned, strip), tileFacesEnd(*binned, strip),
                                  corners);
        });
        return;
    }
    constexpr int32_t kShadowStripRows = 16;
    const int32_t strips = (in.height + kShadowStripRows - 1) / kShadowStripRows;
    pool.run(unsigned(2 * strips), [&](unsigned task) {
        ClipWindow w = bandWindow(in.drawMode, int32_t(task & 1), in.width, in.height);
        w.rowStart = int32_t(task / 2) * kShadowStripRows;
        w.rowEnd = std::min(w.rowStart + kShadowStripRows, in.height);
        drawRayShadowBand(in, w, target);
    });
}

void runBands(const ShadingInputs& in, unsigned count) {
    auto band = [&in](unsigned index) { renderBand(in, int32_t(index)); };
    if (in.pool != nullptr) {
        in.pool->run(count, band);
        return;
    }
    for (unsigned i = 0; i < count; ++i) band(i);
}

}  // namespace

ShadingInputs shadingInputs(FrameContext& ctx, const ShadingMaps& maps) {
    ShadingInputs in;
    in.mesh = &ctx.mesh;
    in.buffers = &ctx.buffers;
    in.width = ctx.geometry.renderWidth;
    in.height = ctx.geometry.renderHeight;
    in.drawMode = drawMode(ctx.buttons);
    in.rayShadows = buttonState(ctx.buttons, kRayShadows) == 1;
    in.culling = buttonState(ctx.buttons, kCulling) == 0;
    in.maps = maps;
    in.lights = &ctx.lights;
    in.pool = &ctx.pool;
    return in;
}

void runShadingPass(const ShadingInputs& in) {
    if (in.mesh == nullptr || in.buffers == nullptr || in.width <= 0 || in.height <= 0) return;
    if (!in.rayShadows && isEdgeLineMode(in.drawMode)) {
        const size_t pixels = size_t(in.width) * size_t(in.height);
        WorkBuffers& b = *in.buffers;
        if (b.frame.capacity() < pixels || b.depth.capacity() < pixels) return;
        const RasterTarget target{b.frame.data(), b.depth.data(), in.width, in.height};
        ShadingScratch own;
        if (!drawEdgeLines(in, target, in.scratch != nullptr ? *in.scratch : own)) drawEdgeLinesRows(in, target, 0, in.height);
        return;
    }
    if (isTransparencyMode(in.drawMode, in.rayShadows)) {
        if (in.scratch != nullptr && renderTransparencyStrips(in, *in.scratch)) return;
        if (in.scratch == nullptr) {
            ShadingScratch own;
            if (renderTransparencyStrips(in, own)) return;
        }
        runShadingPassPlain(in);
        return;
    }
    if (hasStripPath(in)) {
        if (in.scratch != nullptr && renderStrips(in, *in.scratch)) return;
        if (in.scratch == nullptr) {
            ShadingScratch own;
            if (renderStrips(in, own)) return;
        }
    }
    runShadingPassPlain(in);
}

void runShadingPassPlain(const ShadingInputs& in) {
    if (in.mesh == nullptr || in.buffers == nullptr || in.width <= 0 || in.height <= 0) return;
    const int32_t mode = in.drawMode;
    // Depth peeling runs its own passes in place of both steps.
    if (!in.rayShadows && mode == 20) {
        depthPeelingPlain(in);
        return;
    }
    // Mode 19 fills its four depth layers with its own pre-pass instead.
    const bool prePass = needsDepthPrePass(in) && !(mode == 19 && !in.rayShadows);
    const bool tiles = !in.rayShadows && isFloatAttributeMode(mode);
    const bool threads = in.pool != nullptr && in.pool->threadCount() > 1;
    // The threads' pre-pass, the per-pixel tiles and the ray-cast frame (on any number of threads:
    // without bins each of its strips would set up every face) walk strips over one cache of the
    // corners.
    const bool binnedPrePass = prePass && (threads || mode == kRayShadowMode);
    const bool strips = tiles || binnedPrePass;
    std::unique_ptr<ShadingScratch> own;
    ShadingScratch* scratch = in.scratch;
    if (strips && scratch == nullptr) {
        own = std::make_unique<ShadingScratch>();
        scratch = own.get();
    }
    const bool cached = strips && cacheScreenCorners(in, *scratch);
    // The threads' pre-pass bins every face, and the tiles then walk those bins.
    const bool everyFaceBinned = binnedPrePass && cached && binFacesToStrips(in, *scratch, nullptr);
    if (everyFaceBinned)
        depthPrePassStrips(in, *scratch);
    else if (prePass)
        depthPrePass(in);
    // The per-pixel modes draw the quadrants' image tile by tile (the bands, should that fail).
    if (tiles && cached && renderFloatAttributeTiles(in, *scratch, everyFaceBinned)) return;
    if (mode == kRayShadowMode) {
        const size_t pixels = size_t(in.width) * size_t(in.height);
        if (in.buffers->frame.capacity() >= pixels && in.buffers->depth.capacity() >= pixels)
            runRayShadowPass(in, everyFaceBinned ? &scratch->bins : nullptr,
                             everyFaceBinned ? &scratch->cache : nullptr);
        return;
    }
    if (!in.rayShadows && mode == 19) layerDepthPrePass(in);
    if (in.rayShadows || mode >= 15 || mode < 9)
        runBands(in, mode >= 15 ? 4u : 2u);
    else
        renderBand(in, 1);  // the line, point and float-depth flat modes cover the whole image at once
}

ShadingPass makeShadingPass(const ShadingMaps& maps, Reporter* reporter) {
    auto scratch = std::make_shared<ShadingScratch>();
    return [maps, scratch, reporter](FrameContext& ctx) {
        ShadingInputs in = shadingInputs(ctx, maps);
        in.scratch = scratch.get();
        in.reporter = reporter;
        runShadingPass(in);
    };
}

}  // namespace vx
