// Writes the sample object: a (2,3) torus knot tube of 20,000 triangles, as a 3DS file.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <vector>

#include "model/mesh.h"
#include "model/side_files.h"

namespace {

// Sweeps a circle along a closed knot curve and writes the resulting tube as a 3DS file. The first
// pass appends one ring of vertices per curve step, and the second joins neighbouring rings by
// index, so it relies on the order i * kAround + j. Both passes share the two counts: 200 * 50
// gives 10,000 vertices and twice as many triangles. 3DS holds vertex indices in 16 bits, which
// limits how far the counts can grow.
constexpr int kAlong = 200;   // rings along the knot
constexpr int kAround = 50;   // vertices per ring
constexpr double kPi = 3.14159265358979323846;

struct Vec {
    double x, y, z;
};
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator*(Vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
Vec cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec unit(Vec a) { return a * (1.0 / std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z)); }

Vec knot(double t) {
    double r = 2.0 + std::cos(3.0 * t);
    return {r * std::cos(2.0 * t), r * std::sin(2.0 * t), -std::sin(3.0 * t)};
}

}  // namespace

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "sample.3ds";
    std::vector<vx::Float3> vertices;
    std::vector<vx::Face> faces;
    for (int i = 0; i < kAlong; ++i) {
        double t = 2.0 * kPi * i / kAlong;
        Vec p = knot(t);
        Vec tangent = unit(knot(t + 1e-4) - knot(t - 1e-4));
        // The cross product can't vanish here: r stays between 1 and 3, so the curve keeps moving
        // horizontally and its tangent is never parallel to z.
        Vec normal = unit(cross(tangent, Vec{0, 0, 1}));
        Vec binormal = cross(tangent, normal);
        for (int j = 0; j < kAround; ++j) {
            double a = 2.0 * kPi * j / kAround;
            Vec q = p + (normal * std::cos(a) + binormal * std::sin(a)) * 0.45;
            vertices.push_back({float(q.x), float(q.y), float(q.z)});
        }
    }
    for (int i = 0; i < kAlong; ++i) {
        for (int j = 0; j < kAround; ++j) {
            uint32_t a = i * kAround + j;
            // The modulo closes both loops without duplicate vertices: at i = 199, j = 49 the
            // corners are a = 9999, b = 9950, c = 49, d = 0.
            uint32_t b = i * kAround + (j + 1) % kAround;
            uint32_t c = ((i + 1) % kAlong) * kAround + j;
            uint32_t d = ((i + 1) % kAlong) * kAround + (j + 1) % kAround;
            faces.push_back({a, b, c});
            // Runs the shared edge b-c in the opposite direction to the first triangle, which
            // keeps the winding consistent.
            faces.push_back({b, d, c});
        }
    }
    std::vector<uint8_t> bytes = vx::encode3dsFile(vertices.data(), uint32_t(vertices.size()), faces.data(),
                                                   uint32_t(faces.size()));
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return 1;
    }
    std::printf("%s: %zu vertices, %zu faces\n", path, vertices.size(), faces.size());
    return 0;
}
