// The block operand K of tombrix-dump's and tombrix-view's command lines
// ("tombrix-dump show FILE K", "tombrix-view FILE K"): a block counted from
// 1, written in decimal digits only. Not a header line's block number
// (compiler::block_number), which is a field of the line itself.
#pragma once

#include <cstddef>
#include <string_view>

namespace tombrix::util {

// True with the number in `k` when `s` is one to nine decimal digits (no
// sign, no blank) worth at least 1; nine digits keep any value within
// std::size_t, far past the most blocks a help file has.
inline bool block_operand(std::string_view s, std::size_t& k) {
  if (s.empty() || s.size() > 9) return false;
  k = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
    k = k * 10 + static_cast<std::size_t>(c - '0');
  }
  return k >= 1;
}

}  // namespace tombrix::util
