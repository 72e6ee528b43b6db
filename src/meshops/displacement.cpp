/*
 * Pushes vertices along their normals in one in-place pass: the texture coordinate picks a texel,
 * and its channel sum times the reciprocal of the divisor is the distance. Each step touches only
 * its own vertex and the normals stay unchanged, so vertex order does not matter.
 */
#include "meshops/displacement.h"

#include <cmath>

#include "base/approx.h"

namespace vx {

namespace {

constexpr uint32_t kTextureSize = 512;

// A negative coordinate wraps to a large unsigned value and clamps to 511, not 0. For u = 512, v =
// 3 the index is 3 * 512 + 511 = 2047.
uint32_t texelIndex(TexCoord t) {
    const uint32_t last = kTextureSize - 1;
    const uint32_t u = static_cast<uint16_t>(t.u), v = static_cast<uint16_t>(t.v);
    return (v < last ? v : last) * kTextureSize + (u < last ? u : last);
}

uint32_t brightness(uint32_t texel) { return (texel & 0xFF) + ((texel >> 8) & 0xFF) + ((texel >> 16) & 0xFF); }

}  // namespace

bool displaceMesh(Mesh& mesh, const DisplacementInput& input, Reporter& reporter) {
    const uint32_t n = mesh.vertexCount;
    if (!input.texture || mesh.vertices.capacity() < n || mesh.vertexNormals.capacity() < n ||
        mesh.texCoords.capacity() < n || (input.facingOnly && mesh.viewVertexNormals.capacity() < n))
        return false;
    reporter.showProgress("Making displacement ..");
    const float f = approxRcp(static_cast<float>(input.divisor));
    Float3* p = mesh.vertices.data();
    const Float3* normal = mesh.vertexNormals.data();
    const Float3* viewNormal = mesh.viewVertexNormals.data();
    const TexCoord* tex = mesh.texCoords.data();
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t texel = input.texture[texelIndex(tex[i])];
        if ((texel & 0x00FFFFFF) == input.keyColour) continue;
        // The sign bit is also set for -0.0, which a z < 0 test would miss.
        if (input.facingOnly && !std::signbit(viewNormal[i].z)) continue;
        // Texel 0x102030 sums to 96, so divisor 5800 gives about 0.0166.
        const float s = static_cast<float>(brightness(texel)) * f;
        p[i].x += s * normal[i].x;
        p[i].y += s * normal[i].y;
        p[i].z += s * normal[i].z;
    }
    reporter.clearProgress();
    return true;
}

}  // namespace vx
