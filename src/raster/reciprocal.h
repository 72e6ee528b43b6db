// The truncated quotients 32768 / d and 65536 / d of the walks, from a table for small divisors: the
// same integers as the division, without one division per edge and per span.
#pragma once
#include <array>
#include <cstdint>

namespace vx {

inline constexpr int32_t kReciprocalTableSize = 4096;

template <int32_t Numerator>
constexpr std::array<int32_t, kReciprocalTableSize> makeReciprocalTable() {
    std::array<int32_t, kReciprocalTableSize> t{};
    t[0] = 0;  // never read: a zero divisor is the caller's case
    for (int32_t d = 1; d < kReciprocalTableSize; ++d) t[size_t(d)] = Numerator / d;
    return t;
}

inline constexpr std::array<int32_t, kReciprocalTableSize> kQuotients32768 = makeReciprocalTable<32768>();
inline constexpr std::array<int32_t, kReciprocalTableSize> kQuotients65536 = makeReciprocalTable<65536>();

// Numerator / d truncated toward zero, d != 0. Truncation is symmetric, so a negative divisor takes
// the negated quotient of its magnitude.
template <int32_t Numerator>
inline int32_t truncatedQuotient(int32_t d) {
    const std::array<int32_t, kReciprocalTableSize>& table = Numerator == 32768 ? kQuotients32768 : kQuotients65536;
    if (d > 0 && d < kReciprocalTableSize) return table[size_t(d)];
    if (d < 0 && d > -kReciprocalTableSize) return -table[size_t(-d)];
    return Numerator / d;
}

}  // namespace vx
