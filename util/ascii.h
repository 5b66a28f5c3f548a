// ASCII letters and their case: a-z and A-Z only. Every other byte (digits,
// signs, 0, bytes above 127) is no letter and keeps its value.
#pragma once

#include <string>
#include <string_view>

namespace tombrix::util {

constexpr bool ascii_is_upper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool ascii_is_lower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool ascii_is_letter(char c) { return ascii_is_upper(c) || ascii_is_lower(c); }
constexpr char ascii_upper(char c) { return ascii_is_lower(c) ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char ascii_lower(char c) { return ascii_is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// The text with a-z turned into A-Z.
inline std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

}  // namespace tombrix::util
