// Bicubic Bezier patch surfaces: the teapot, teacup and teaspoon built from the teaset tables, and
// the state of their control-point editor.
#pragma once
#include <cstdint>
#include <vector>

#include "base/report.h"
#include "base/vec.h"
#include "base/worker_pool.h"
#include "meshops/derived.h"
#include "model/mesh.h"

namespace vx {

inline constexpr uint32_t kPatchCells = 8;  // cells per patch in each parameter direction
inline constexpr uint32_t kPatchVertices = (kPatchCells + 1) * (kPatchCells + 1);
inline constexpr uint32_t kPatchFaces = 2 * kPatchCells * kPatchCells;
// The Mesh blocks of a Bezier object are made this large, so drags rebuild inside them.
inline constexpr uint32_t kBezierVertexCapacity = 32768;
inline constexpr uint32_t kBezierFaceCapacity = 1048576;
inline constexpr float kBezierSeamTolerance = 0.0009f;

// One object: its point table (a copy of the built-in one, fitted into the unit box by every build
// and changed by finished drags, so edits last for the run) and its patches, 16 point numbers each
// counting from 1.
struct BezierObject {
    std::vector<Float3> points;
    const uint16_t* patches = nullptr;
    uint16_t patchCount = 0;
};

// A point number and the position it takes while a drag moves it; point 0 moves nothing.
struct DisplacedPoint {
    uint16_t point = 0;
    Float3 position{};
};

// A control-point drag: positions in window client coordinates.
struct BezierDrag {
    bool dragging = false;
    uint16_t point = 0;
    int16_t press[2] = {0, 0};
    int16_t current[2] = {0, 0};
    bool rebuilding = false;
};

// What identifies the Mesh a build made: its blocks and counts. Any other replacement of the Mesh
// (a file, the pipe, triangulation) changes them.
struct MeshStamp {
    const void* vertices = nullptr;
    const void* faces = nullptr;
    uint32_t vertexCount = 0, faceCount = 0;
};

struct BezierState {
    BezierObject objects[3];  // teapot, teacup, teaspoon
    uint8_t shown = 0;        // 1..3: the Mesh is that object's surface; 0: it is something else
    MeshStamp stamp;
    std::vector<Float3> gathered;    // 16 control points per patch, in patch order
    std::vector<Float3> viewPoints;  // the shown object's points on the screen, made by each frame
    BezierDrag drag;
};

// The three objects with copies of the built-in tables.
BezierState makeBezierState();

// Appends the (nu + 1) x (nv + 1) vertices of the patch with the 16 control points P (row r is
// P[4r .. 4r + 3]; s runs along a row, t across the rows) and its 2 nu nv faces, indices local to
// the patch. Vertex i (nu + 1) + j lies at s = i rcp(nv), t = j rcp(nu), both accumulated by single-
// precision additions. Returns the vertex count; *faceCount gets the face count.
uint32_t evaluateBezierPatch(const Float3* controlPoints, uint32_t nu, uint32_t nv, Float3* vertices, Face* faces,
                             uint32_t* faceCount);

// The control points of every patch in order, a displaced point taking its drag position.
void gatherControlPoints(const BezierObject& object, const DisplacedPoint& displaced, std::vector<Float3>& out);

// The surface into the Mesh's existing blocks: patches evaluated and numbered after each other,
// seams merged, face normals, chunks and the derived data. False (Mesh unchanged) when the blocks
// cannot hold the object; false after a reported failure of a later step.
bool rebuildBezierSurface(Mesh& mesh, const BezierObject& object, const DisplacedPoint& displaced,
                          std::vector<Float3>& gathered, const DerivedSettings& settings, WorkerPool& pool,
                          Reporter& reporter);

// A full build: fresh blocks of the Bezier capacities, the point table fitted into the unit box in
// place, then the surface. The Mesh is replaced only when the blocks could be had.
bool buildBezierSurface(Mesh& mesh, BezierObject& object, std::vector<Float3>& gathered,
                        const DerivedSettings& settings, WorkerPool& pool, Reporter& reporter);

MeshStamp meshStamp(const Mesh& mesh);
bool sameMesh(const MeshStamp& a, const MeshStamp& b);

}  // namespace vx
