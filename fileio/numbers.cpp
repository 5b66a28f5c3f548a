// The program's numbers taken as 16-bit and 32-bit integers.
#include <cmath>
#include <cstdint>
#include <limits>

#include "fileio/fileio.h"

namespace tombrix::fileio {
namespace {

// Cuts the fraction toward zero and clamps to the 64-bit range, so the
// narrowing below never meets a value it cannot convert.
std::int64_t to_int64_saturated(Number n) {
  if (std::isnan(n)) return 0;
  const double t = std::trunc(n);
  // 2^63 is exactly representable; everything at or above it saturates.
  if (t >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (t < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(t);
}

}  // namespace

std::int16_t to_int16(Number n) {
  // Unsigned narrowing keeps the low bits; the signed view is two's complement.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(to_int64_saturated(n)));
}

std::int32_t to_int32(Number n) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(to_int64_saturated(n)));
}

}  // namespace tombrix::fileio
