// Helpers for the file layer's tests: the shared scratch directory and a
// reference line reader that follows the reading rules one byte at a time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "tests/support/scratch_dir.h"

namespace tombrix::test {

// One line read the plain way: byte by byte from `pos` in `data`, CR
// swallowing the byte after it, Ctrl-Z ending the line, 512-byte pieces,
// the text cut at its first 0 byte. `pos` afterwards is where reading
// stopped.
struct ReferenceLine {
  std::string text;
  std::size_t pos;
};

inline ReferenceLine reference_readln(std::string_view data, std::size_t pos) {
  std::string text;
  while (text.size() < 512 && pos < data.size()) {
    const char c = data[pos++];
    if (c == 26) break;
    if (c == 13) {
      if (pos < data.size()) ++pos;
      break;
    }
    text += c;
  }
  if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  return {text, pos};
}

}  // namespace tombrix::test
