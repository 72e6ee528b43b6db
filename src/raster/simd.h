// Four-lane integer and float vectors (GCC/Clang vector extensions): the compiler maps them to the
// processor's 128-bit registers, so span loops work on four pixels at once without intrinsics.
#pragma once
#include <cstdint>
#include <cstring>

namespace vx {

using I32x4 = int32_t __attribute__((vector_size(16)));
using U32x4 = uint32_t __attribute__((vector_size(16)));
using F32x4 = float __attribute__((vector_size(16)));

// Unaligned loads and stores of four 32-bit words.
template <class V, class T>
inline V load4(const T* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class V, class T>
inline void store4(T* p, const V& v) {
    std::memcpy(p, &v, sizeof v);
}

// start + (0, 1, 2, 3) * step in wrapping 32-bit arithmetic: the values a scalar loop reaches by
// adding `step` once per pixel.
inline U32x4 lanesFrom(int32_t start, int32_t step) {
    const U32x4 k = {0, 1, 2, 3};
    return U32x4{} + uint32_t(start) + k * uint32_t(step);
}

}  // namespace vx
