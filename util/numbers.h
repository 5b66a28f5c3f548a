// The program's numbers (doubles) taken as 16-bit and 32-bit integers, the
// way its number type narrows them: a fraction is cut toward zero, then the
// low 16 (or 32) bits are kept, two's complement for negative values. NaN
// gives 0; values beyond 64 bits saturate before narrowing.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace tombrix::util {

using Number = double;

// Cuts the fraction toward zero and clamps to the 64-bit range, so the
// narrowing below never meets a value it cannot convert.
inline std::int64_t to_int64_saturated(Number n) {
  if (std::isnan(n)) return 0;
  const double t = std::trunc(n);
  // 2^63 is exactly representable; everything at or above it saturates.
  if (t >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (t < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(t);
}

inline std::int16_t to_int16(Number n) {
  // Unsigned narrowing keeps the low bits; the signed view is two's complement.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(to_int64_saturated(n)));
}

inline std::int32_t to_int32(Number n) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(to_int64_saturated(n)));
}

}  // namespace tombrix::util
