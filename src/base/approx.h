// The program's "12-bit approximate" reciprocal and reciprocal square root. They return the exact
// IEEE results: that meets the stated precision and keeps every image identical across processors.
#pragma once
#include <cmath>

namespace vx {

inline float approxRcp(float x) { return 1.0f / x; }
inline float approxRsqrt(float x) { return 1.0f / std::sqrt(x); }

}  // namespace vx
