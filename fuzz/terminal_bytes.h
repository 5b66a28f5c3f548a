// What may reach the terminal: the renderer's own control sequences (CSI
// with parameters and a final letter, ESC 7 and ESC 8), CR, LF and BEL, and
// UTF-8 text without C0 or C1 control characters. Anything else would let
// text act on the terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "util/ascii.h"

namespace tombrix::fuzz {

// True when `bytes` holds nothing but the above.
inline bool only_safe_terminal_bytes(std::string_view bytes) {
  std::size_t i = 0;
  const auto at = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
  while (i < bytes.size()) {
    const std::uint8_t b = at(i);
    if (b == 0x1B) {
      if (i + 1 >= bytes.size()) return false;
      if (bytes[i + 1] == '7' || bytes[i + 1] == '8') {
        i += 2;
        continue;
      }
      if (bytes[i + 1] != '[') return false;
      std::size_t k = i + 2;
      while (k < bytes.size() && ((bytes[k] >= '0' && bytes[k] <= '9') || bytes[k] == ';' || bytes[k] == '?')) ++k;
      if (k >= bytes.size() || !util::ascii_is_letter(bytes[k])) return false;
      i = k + 1;
      continue;
    }
    if (b == '\r' || b == '\n' || b == 0x07) {
      ++i;
      continue;
    }
    if (b < 0x20 || b == 0x7F) return false;
    if (b < 0x80) {
      ++i;
      continue;
    }
    // A UTF-8 sequence of 2 to 4 bytes, its code point no C1 control.
    const std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
    if (n == 0 || b > 0xF4 || i + n > bytes.size()) return false;
    std::uint32_t cp = b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      if ((at(i + k) & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (at(i + k) & 0x3F);
    }
    if (cp >= 0x80 && cp <= 0x9F) return false;
    i += n;
  }
  return true;
}

}  // namespace tombrix::fuzz
