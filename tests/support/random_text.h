// Random help texts for the tests that hold a reader, the lint or a checker
// to the real compiler: pieces that make header lines, end markers, every
// kind of line end and the bytes that cut lines likely, strung together at
// random.
#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace tombrix::test {

// Header lines, end markers, every line end, NUL and Ctrl-Z, and lines long
// and short.
inline const std::vector<std::string>& help_text_pieces() {
  static const std::vector<std::string> pieces = {
      "/", "/00", "/01 T", "\r\n", "\r", "\n", std::string(1, '\0'), "\x1a", "a", " ", "0", std::string(300, 'x'),
      std::string(511, 'y')};
  return pieces;
}

// A text of 0 to 40 of `pieces` drawn with `rng`; the same seed gives the
// same texts.
inline std::string random_help_text(std::mt19937& rng,
                                    const std::vector<std::string>& pieces = help_text_pieces()) {
  std::string text;
  const int count = std::uniform_int_distribution<int>(0, 40)(rng);
  for (int j = 0; j < count; ++j) {
    text += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(rng)];
  }
  return text;
}

}  // namespace tombrix::test
