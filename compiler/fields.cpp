#include "compiler/fields.h"

#include <cmath>
#include <limits>

#include "util/hex.h"

namespace tombrix::compiler {

namespace {

// The low 16 bits as an unsigned value, the way the hexadecimal functions
// take a number; done here so 64-bit positions never pass through a double
// on their way to 16 bits.
util::Number low16(std::int64_t value) {
  return static_cast<util::Number>(static_cast<std::uint64_t>(value) & 0xFFFFu);
}

}  // namespace

std::string number_field(std::int64_t value, int width) {
  if (width <= 0) return {};
  // Digits of the magnitude, built without negating (INT64_MIN has no
  // positive counterpart).
  std::string digits;
  std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits.insert(digits.begin(), '-');
  if (digits.size() > static_cast<std::size_t>(width)) return std::string(static_cast<std::size_t>(width), '*');
  return std::string(static_cast<std::size_t>(width) - digits.size(), ' ') + digits;
}

std::string number_field(double value, int width) {
  if (width <= 0) return {};
  if (std::isnan(value)) return number_field(std::int64_t{0}, width);
  // Halves away from zero. The fraction is exact (an integer part taken off
  // a double is), and neither trunc nor fabs needs the maths library, so
  // the programs load one shared library fewer at start.
  double rounded = std::trunc(value);
  if (std::fabs(value - rounded) >= 0.5) rounded += value < 0 ? -1.0 : 1.0;
  // Anything beyond 64 bits has more digits than any field can hold.
  if (rounded >= 9.2e18 || rounded <= -9.2e18) return std::string(static_cast<std::size_t>(width), '*');
  return number_field(static_cast<std::int64_t>(rounded), width);
}

std::string position_field(std::int64_t value) {
  return number_field(value, 8) + " " + util::DEC2HEX(low16(value)) + "h";
}

std::string four_digit_hex(std::int64_t value) {
  std::string hex = util::DEC2HEX(low16(value));
  if (hex.size() == 2) hex.insert(0, "00");
  return hex;
}

}  // namespace tombrix::compiler
