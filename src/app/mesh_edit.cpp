/*
 * Turns a left press into a picked vertex, face or edge, and the release into new model positions.
 * pickPress stores the handle id in the view state and starts the drag; pickRelease reads that id
 * back and undoes the placement of each picked point. A frame has to be rendered between the two,
 * because the release reads the projected positions, not the distance the mouse moved. Both calls
 * need items of the same kind.
 */
#include "app/mesh_edit.h"

#include <algorithm>

namespace vx {

namespace {

constexpr uint32_t kNoHandle = 0xFFFFFFFF;
constexpr int32_t kMouseClampMin = 6;

// The lower bound is applied first, so the maximum wins when it is below 6: with clampMax 4, both
// 2 and 10 give 4.
int32_t clamped(int32_t v, uint16_t clampMax) {
    v = int16_t(v);
    if (v < kMouseClampMin) v = kMouseClampMin;
    if (v > int16_t(clampMax)) v = int16_t(clampMax);
    return v;
}

// The handle id under client (x, y), or kNoHandle outside the render area.
uint32_t handleUnder(const Workbench& bench, int x, int y) {
    const Geometry& g = bench.geometry;
    const int32_t rx = int16_t(x), ry = int32_t(int16_t(y)) - 30;
    if (rx < 0 || rx >= g.renderWidth || ry < 0 || ry >= g.renderHeight) return kNoHandle;
    // Row-major index: with a render width of 800, client (10, 32) is row 2, entry 2 * 800 + 10 =
    // 1610.
    const size_t pixel = size_t(ry) * g.renderWidth + size_t(rx);
    return pixel < bench.buffers.pick.capacity() ? bench.buffers.pick[pixel] : kNoHandle;
}

// The edit mode a pick works in: the pipe editor has only points.
int pickMode(const Workbench& bench, const EditItems& items) {
    return items.pipe ? 1 : buttonState(bench.buttons, kEditMesh);
}

// Writes item i back from the screen: through the next model's own placement for its vertices,
// through the view otherwise.
void writeBack(const Workbench& bench, const EditItems& items, uint32_t i) {
    if (i >= items.count) return;
    const Mesh& mesh = bench.mesh;
    // The next model's vertices are the last ones of the Mesh: with 100 vertices, 20 of them its
    // own, 80 .. 99 take its placement. The min keeps vertexCount - next from wrapping below zero.
    const uint32_t next = items.pipe ? 0 : std::min(mesh.nextModelVertexCount, mesh.vertexCount);
    Float3 p = items.projected[i];
    Mat3 inverse;
    if (i >= mesh.vertexCount - next && next > 0) {
        const Float3 o = nextModelScreenOffset(bench.geometry, bench.view.nextModel);
        p = {p.x - o.x, p.y - o.y, p.z - o.z};
        inverse = inverse3(nextModelMatrix(bench.view));
    } else {
        p.x -= float(bench.geometry.screenCentre[0]);
        p.y -= float(bench.geometry.screenCentre[1]);
        inverse = inverse3(bench.view.viewMatrix);
    }
    transformPoints(inverse, &p, &items.model[i], 1);
}

}  // namespace

RenderPoint dragPoint(const Geometry& geometry, int x, int y) {
    return {uint16_t(clamped(int16_t(x), geometry.mouseClampMax[0])),
            uint16_t(clamped(int32_t(int16_t(y)) - 30, geometry.mouseClampMax[1]))};
}

EditItems meshItems(Workbench& bench) {
    Mesh& m = bench.mesh;
    // The smallest of the three sizes, so an index below count is valid in both arrays.
    const uint32_t count = std::min<size_t>({size_t(m.vertexCount), m.vertices.capacity(), m.viewVertices.capacity()});
    return {m.vertices.data(), m.viewVertices.data(), count, false};
}

void pickPress(Workbench& bench, int x, int y, const EditItems& items) {
    const uint32_t id = handleUnder(bench, x, y);
    if (id == kNoHandle) return;
    ViewState& view = bench.view;
    // Faces are stored zero-based, edges and vertices one-based: handle 7 becomes face 7, edge 8
    // or vertex 8. pickRelease takes the one off again.
    switch (pickMode(bench, items)) {
    case 2: view.pickedFace = int32_t(id); break;
    case 3: view.pickedEdge = int32_t(id + 1); break;
    default: view.pickedVertex = int32_t(id + 1); break;
    }
    const RenderPoint p = dragPoint(bench.geometry, x, y);
    view.dragOrigin[0] = view.dragPosition[0] = p.x;
    view.dragOrigin[1] = view.dragPosition[1] = p.y;
}

void pickRelease(Workbench& bench, int x, int y, const EditItems& items) {
    // Any handle will do here; it is not compared with the picked one.
    if (handleUnder(bench, x, y) == kNoHandle) return;
    const ViewState& view = bench.view;
    const Mesh& mesh = bench.mesh;
    switch (pickMode(bench, items)) {
    case 2:
        if (view.pickedFace >= 0 && uint32_t(view.pickedFace) < std::min<size_t>(mesh.faceCount, mesh.faces.capacity())) {
            const Face& f = mesh.faces[uint32_t(view.pickedFace)];
            writeBack(bench, items, f.a);
            writeBack(bench, items, f.b);
            writeBack(bench, items, f.c);
        }
        break;
    case 3:
        if (view.pickedEdge >= 1 && uint32_t(view.pickedEdge) <= std::min<size_t>(mesh.edgeCount, mesh.edges.capacity())) {
            const Edge& e = mesh.edges[uint32_t(view.pickedEdge - 1)];
            writeBack(bench, items, e.lo);
            writeBack(bench, items, e.hi);
        }
        break;
    default:
        if (view.pickedVertex >= 1) writeBack(bench, items, uint32_t(view.pickedVertex - 1));
        break;
    }
}

}  // namespace vx
