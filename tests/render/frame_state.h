// The state one frame reads and writes, over a render area of width x height with the screen centre
// in its middle: the frame tests build their scenes on it.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "base/worker_pool.h"
#include "panel/buttons.h"
#include "render/frame.h"
#include "render/shading_pass.h"
#include "render/work_buffers.h"
#include "support/support.h"

namespace vx::test {

struct FrameState {
    Mesh mesh;
    WorkBuffers buffers;
    Geometry geometry;
    ViewState view;
    ButtonTable buttons = makeButtonTable();
    LightState lights;
    RandomState rng;
    WorkerPool pool;

    FrameState(int width, int height, unsigned threads) : pool(threads) {
        setRenderSize(width, height);
        allocated = allocateWorkBuffers(buffers, width, height);
    }
    void setRenderSize(int width, int height) {
        geometry.renderWidth = uint16_t(width);
        geometry.renderHeight = uint16_t(height);
        geometry.screenCentre[0] = width / 2;
        geometry.screenCentre[1] = height / 2;
    }
    int width() const { return geometry.renderWidth; }
    int height() const { return geometry.renderHeight; }
    // The mesh with these vertices and faces and its side arrays (normals, texture coordinates).
    bool setMesh(const std::vector<Float3>& vertices, const std::vector<Face>& faces) {
        mesh = makeMesh(vertices, faces);
        SilentReporter reporter;
        return allocateMeshArrays(mesh, AllocMode::SideOnly, reporter);
    }
    FrameContext context(ShadingPass pass = {}) {
        return {mesh, buffers, geometry, view, buttons, lights, rng, pool, std::move(pass)};
    }
    // One frame of draw mode `mode`, culling on or off, shaded from `maps`: the colour buffer and then
    // the depth buffer.
    std::vector<uint32_t> frameAndDepth(int mode, bool culling, const ShadingMaps& maps) {
        setButtonState(buttons, kDrawModel, uint8_t(mode));
        setButtonState(buttons, kCulling, culling ? 0 : 1);
        FrameContext ctx = context(makeShadingPass(maps));
        ctx.texture = maps.texture;
        renderFrame(ctx);
        const size_t pixels = size_t(width()) * size_t(height());
        std::vector<uint32_t> out(buffers.frame.data(), buffers.frame.data() + pixels);
        out.insert(out.end(), buffers.depth.data(), buffers.depth.data() + pixels);
        return out;
    }

    bool allocated = false;  // the work buffers
};

}  // namespace vx::test
