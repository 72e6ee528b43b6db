// Four-lane integer and float vectors (GCC/Clang vector extensions): the compiler maps them to the
// processor's 128-bit registers, so span loops work on four pixels at once without intrinsics.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// Built from scalar sums: SSE2 has no 32-bit lane multiply, and its stand-in costs more than the adds.
inline U32x4 lanesFrom(int32_t start, int32_t step) {
    const uint32_t s0 = uint32_t(start), s1 = s0 + uint32_t(step), s2 = s1 + uint32_t(step);
    return U32x4{s0, s1, s2, s2 + uint32_t(step)};
}

// Lane by lane x | y << 8 | z << 16, each of x, y, z (all below 2^24) clamped to 255. With SSE2 the
// clamp is two packs, the signed one to 16 bits and the unsigned one to 8 bits (neither can go below 0
// here), and two byte interleaves put the three bytes and a zero byte in each lane.
inline U32x4 clampedBytes3(U32x4 x, U32x4 y, U32x4 z) {
#if defined(__SSE2__)
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(__m128i(x), __m128i(y)),
                                           _mm_packs_epi32(__m128i(z), _mm_setzero_si128()));
    const __m128i xz = _mm_unpacklo_epi8(bytes, _mm_srli_si128(bytes, 8));
    return U32x4(_mm_unpacklo_epi8(xz, _mm_srli_si128(xz, 8)));
#else
    auto clamped = [](U32x4 v) { return (v | U32x4(I32x4(v) > 255)) & 0xFFu; };
    return clamped(x) | (clamped(y) << 8) | (clamped(z) << 16);
#endif
}

// Lane by lane the correctly rounded square root, as std::sqrt gives it one lane at a time.
inline F32x4 sqrtLanes(F32x4 v) {
#if defined(__SSE2__)
    return F32x4(_mm_sqrt_ps(__m128(v)));
#else
    for (int i = 0; i < 4; ++i) v[i] = std::sqrt(v[i]);
    return v;
#endif
}

// True when any lane of a comparison mask is set.
inline bool anyLane(I32x4 mask) {
#if defined(__SSE2__)
    return _mm_movemask_epi8(__m128i(mask)) != 0;
#else
    uint64_t halves[2];
    std::memcpy(halves, &mask, sizeof halves);
    return (halves[0] | halves[1]) != 0;
#endif
}

}  // namespace vx
