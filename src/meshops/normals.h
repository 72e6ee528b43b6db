// Face and vertex normals, each computed on four pool tasks over disjoint ranges.
#pragma once

#include "base/report.h"
#include "base/worker_pool.h"
#include "meshops/chunks.h"
#include "model/mesh.h"

namespace vx {

// faceNormals[f] = normalised (B - A) x (C - B). A face whose cross product has no usable length
// (collinear corners, NaN or infinite coordinates, a corner past the vertices) gets (0, 0, 0):
// it has no direction and so adds nothing to the normals of its vertices.
void computeFaceNormals(Mesh& mesh, WorkerPool& pool, Reporter& reporter);

// vertexNormals[v] = normalised sum of the face normals of every corner that is v, added in face
// order. A vertex that no face uses, or whose sum has no usable length, gets (0, 0, 0).
// With a list (which must describe the current faces) the list is released afterwards; without
// one the same incidence is built in linear time. False after a reported memory failure, with
// vertexNormals unchanged.
bool computeVertexNormals(Mesh& mesh, VertexFaceList* list, WorkerPool& pool, Reporter& reporter);

}  // namespace vx
