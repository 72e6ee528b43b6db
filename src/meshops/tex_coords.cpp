#include "meshops/tex_coords.h"

#include <cmath>
#include <limits>

namespace vx {

namespace {

constexpr long double kPi = 3.141592653589793238462643383279502884L;

// Adding and taking away 1.5 x 2^(digits - 1) leaves t rounded to an integer in the current
// rounding mode (nearest, ties to even), much faster than nearbyint on long double.
const long double kRoundMagic = std::ldexp(1.5L, std::numeric_limits<long double>::digits - 1);

int16_t toTexel(long double t) {
    if (std::isnan(t)) return 0;
    if (t <= -32768.0L) return -32768;
    if (t >= 32767.0L) return 32767;
    return static_cast<int16_t>((t + kRoundMagic) - kRoundMagic);
}

long double planar(float c) { return static_cast<long double>(c) * 256.0L + 256.0L; }

}  // namespace

void generateTexCoords(const Float3* vertices, uint32_t count, int mapping, TexCoord* out) {
    for (uint32_t i = 0; i < count; ++i) {
        const Float3 p = vertices[i];
        long double u, v;
        switch (mapping) {
            case kMapXZ:
                u = planar(p.y);
                v = planar(p.z);
                break;
            case kMapYZ:
                u = planar(p.z);
                v = planar(p.y);
                break;
            case kMapSphere: {
                const long double x = p.x, y = p.y, z = p.z;
                const long double length = std::sqrt(x * x + y * y + z * z);
                u = std::atan2(x, z) / (2.0L * kPi) * 256.0L + 256.0L;
                v = std::atan2(y, length) / kPi * 256.0L + 256.0L;
                break;
            }
            default:
                u = planar(p.x);
                v = planar(p.y);
                break;
        }
        out[i] = {toTexel(u), toTexel(v)};
    }
}

}  // namespace vx
