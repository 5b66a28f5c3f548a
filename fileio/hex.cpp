// DEC2HEX and HEX2DEC: 16-bit numbers as upper-case hexadecimal text.
#include <cstdint>
#include <string>
#include <string_view>

#include "fileio/fileio.h"

namespace tombrix::fileio {
namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string DEC2HEX(Number n) {
  const auto v = static_cast<std::uint16_t>(to_int16(n));
  std::string out;
  // The width depends only on the high byte: 256 to 4095 keep a leading "0".
  const int first_shift = v < 256 ? 4 : 12;
  for (int shift = first_shift; shift >= 0; shift -= 4) out += kDigits[(v >> shift) & 0xF];
  return out;
}

std::int32_t HEX2DEC(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  // No digit at all is no valid number.
  if (text.empty()) return -1;
  // Only the last four characters count; anything before them is not looked at.
  if (text.size() > 4) text.remove_prefix(text.size() - 4);
  std::int32_t value = 0;
  for (char c : text) {
    const int d = digit_value(c);
    if (d < 0) return -1;
    value = value * 16 + d;
  }
  return value;
}

}  // namespace tombrix::fileio
