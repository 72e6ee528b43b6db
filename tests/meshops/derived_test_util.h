// Helpers for the mesh-operation tests: a reporter that records, random meshes, exact compares.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/report.h"
#include "model/mesh.h"
#include "support/support.h"

namespace vx::test {

class RecordingReporter final : public Reporter {
public:
    void showProgress(const char* text) override {
        std::lock_guard<std::mutex> lock(mutex_);
        shown.push_back(text);
    }
    void clearProgress() override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++cleared;
    }
    void reportFailure(const char* text) override { failures.push_back(text); }

    std::vector<std::string> shown;
    int cleared = 0;
    std::vector<std::string> failures;

private:
    std::mutex mutex_;
};

struct RandomMeshShape {
    uint32_t maxVertices = 40;
    uint32_t maxFaces = 60;
};

// Random meshes with unused vertices (indices drawn from a subset), dead faces, repeated faces and
// NaN coordinates; sometimes empty or a single face.
inline Mesh randomMesh(std::mt19937& rng, RandomMeshShape shape = {}) {
    std::uniform_int_distribution<uint32_t> pick(0, 1000);
    const uint32_t vertexCount = 3 + pick(rng) % shape.maxVertices;
    uint32_t faceCount = pick(rng) % shape.maxFaces;
    if (pick(rng) % 10 == 0) faceCount = pick(rng) % 2;  // empty and one-face meshes
    std::uniform_real_distribution<float> coord(-10.0f, 10.0f);
    std::vector<Float3> vertices(vertexCount);
    for (Float3& v : vertices) {
        v = {coord(rng), coord(rng), coord(rng)};
        if (pick(rng) % 25 == 0) v.y = std::numeric_limits<float>::quiet_NaN();
    }
    std::vector<uint32_t> usable;
    for (uint32_t v = 0; v < vertexCount; ++v)
        if (pick(rng) % 3 != 0) usable.push_back(v);
    if (usable.size() < 3) usable = {0, 1, 2};
    std::vector<Face> faces(faceCount);
    for (uint32_t f = 0; f < faceCount; ++f) {
        auto corner = [&] { return usable[pick(rng) % usable.size()]; };
        const uint32_t kind = pick(rng) % 12;
        if (kind == 0 && f > 0) {
            faces[f] = faces[pick(rng) % f];  // a repeated face
        } else if (kind == 1) {
            const uint32_t a = corner();
            faces[f] = {a, a, corner()};  // dead
        } else if (kind == 2) {
            faces[f] = {0, 0, 0};  // dead, as deleted faces are marked
        } else {
            faces[f] = {corner(), corner(), corner()};
        }
    }
    return makeMesh(vertices, faces);
}

// Bit-exact comparison of float arrays (NaN equals NaN with the same bits).
inline bool sameBits(const Float3* a, const Float3* b, size_t n) { return std::memcmp(a, b, n * sizeof(Float3)) == 0; }

using FaceList = std::vector<std::array<uint32_t, 3>>;
using EdgeList = std::vector<std::pair<uint32_t, uint32_t>>;

inline FaceList facesOf(const Mesh& m) {
    FaceList out;
    for (uint32_t f = 0; f < m.faceCount; ++f) out.push_back({m.faces[f].a, m.faces[f].b, m.faces[f].c});
    return out;
}
inline EdgeList edgesOf(const Mesh& m) {
    EdgeList out;
    for (uint32_t e = 0; e < m.edgeCount; ++e) out.push_back({m.edges[e].lo, m.edges[e].hi});
    return out;
}

}  // namespace vx::test
