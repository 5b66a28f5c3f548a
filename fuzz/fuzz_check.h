// What every fuzz target's oracle needs: a check that stops the run, and a
// hash that has the same input always pick the same sizes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace tombrix::fuzz {

// A failed check names what failed on standard error and aborts, which
// libFuzzer takes for a crash: the run stops and the input is kept.
inline void Check(bool ok, std::string_view what = {}) {
  if (ok) return;
  if (!what.empty()) std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

// FNV-1a of the input.
inline std::uint64_t Hash(std::string_view bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return h;
}

}  // namespace tombrix::fuzz
