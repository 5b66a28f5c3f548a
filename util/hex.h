// DEC2HEX and HEX2DEC: 16-bit numbers as upper-case hexadecimal text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/numbers.h"

namespace tombrix::util {

// The value of one hexadecimal digit (either case), or -1.
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Two upper-case hexadecimal digits when the value (taken as 16 bits,
// unsigned) is below 256, four otherwise.
inline std::string DEC2HEX(Number n) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  const auto v = static_cast<std::uint16_t>(to_int16(n));
  std::string out;
  // The width depends only on the high byte: 256 to 4095 keep a leading "0".
  const int first_shift = v < 256 ? 4 : 12;
  for (int shift = first_shift; shift >= 0; shift -= 4) out += kDigits[(v >> shift) & 0xF];
  return out;
}

// Up to the last four characters of the text (before its first 0 byte) as
// hexadecimal digits: 0 to 65535, or -1 when one of them is no digit or the
// text is empty.
inline std::int32_t HEX2DEC(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  // No digit at all is no valid number.
  if (text.empty()) return -1;
  // Only the last four characters count; anything before them is not looked at.
  if (text.size() > 4) text.remove_prefix(text.size() - 4);
  std::int32_t value = 0;
  for (char c : text) {
    const int d = hex_digit_value(c);
    if (d < 0) return -1;
    value = value * 16 + d;
  }
  return value;
}

}  // namespace tombrix::util
