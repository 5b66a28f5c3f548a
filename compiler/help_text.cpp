#include "compiler/help_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tombrix::compiler {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal number at the start of `s`, after the bytes that `skipped`
// holds: an optional sign, digits, and "." with more digits. A "." with no
// digit after it is taken only when `lone_point` allows it.
struct NumberText {
  std::size_t end = 0;  // where the number ends (after the skipped bytes when there is none)
  bool any_digit = false;
  double value = 0;
};

NumberText scan_number(std::string_view s, std::string_view skipped, bool lone_point) {
  NumberText n;
  std::size_t i = 0;
  while (i < s.size() && skipped.find(s[i]) != std::string_view::npos) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  for (; i < s.size() && is_digit(s[i]); ++i) {
    n.value = n.value * 10 + (s[i] - '0');
    n.any_digit = true;
  }
  if (i < s.size() && s[i] == '.' && (lone_point || (i + 1 < s.size() && is_digit(s[i + 1])))) {
    double scale = 0.1;
    for (++i; i < s.size() && is_digit(s[i]); ++i) {
      n.value += (s[i] - '0') * scale;
      scale /= 10;
      n.any_digit = true;
    }
  }
  if (negative) n.value = -n.value;
  n.end = i;
  return n;
}

// Characters 2 to 4 of a header line, where its block number stands.
NumberText block_number_field(std::string_view header_line) {
  return scan_number(header_line.substr(header_line.empty() ? 0 : 1, 3), " \t\r\n", true);
}

// Where the first byte below a blank stands in the n bytes at p (n when
// none does), eight bytes at a time.
std::size_t first_control(const char* p, std::size_t n) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x = 0;
    std::memcpy(&x, p + i, 8);
    if (((x - kOnes * 0x20) & ~x & kHigh) != 0) break;
  }
  while (i < n && static_cast<unsigned char>(p[i]) >= 0x20) ++i;
  return i;
}

}  // namespace

double block_number(std::string_view header_line) {
  const NumberText n = block_number_field(header_line);
  return n.any_digit ? n.value : 0;
}

bool has_block_number(std::string_view header_line) { return block_number_field(header_line).any_digit; }

std::string_view header_title(std::string_view header_line) {
  if (header_line.empty()) return {};
  const std::string_view rest = header_line.substr(1);
  std::size_t i = scan_number(rest, " \t", false).end;
  while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
  return rest.substr(i);
}

std::optional<TextLine> next_line(std::string_view bytes, bool more) {
  if (bytes.empty()) return std::nullopt;
  const char* p = bytes.data();
  const std::size_t reach = std::min(bytes.size(), compiler::kLinePiece);

  // One look at the bytes up to the line's end: the CR or Ctrl-Z that ends
  // it within its piece, the first 0 byte, which ends the text and not the
  // line, and whether an LF stands among them.
  TextLine line;
  const char* cr = nullptr;
  std::size_t ctrl_z = reach;
  std::size_t nul = reach;
  std::size_t i = 0;
  for (;; ++i) {
    i += first_control(p + i, reach - i);
    if (i >= reach) break;
    const char c = p[i];
    if (c == compiler::kCR) {
      cr = p + i;
      break;
    }
    if (c == compiler::kCtrlZ) {
      ctrl_z = i;
      break;
    }
    if (c == compiler::kLF) line.lf = true;
    if (c == '\0' && nul == reach) nul = i;
  }
  const std::size_t length = i;
  line.text = std::string_view(p, std::min(nul, length));
  line.cut = nul < length;
  if (ctrl_z < reach) {
    line.bytes = ctrl_z + 1;
    line.ending = LineEnding::kCtrlZ;
    return line;
  }
  if (cr != nullptr && length + 1 < bytes.size()) {
    line.bytes = length + 2;
    line.ending = LineEnding::kCr;
    line.crlf = cr[1] == compiler::kLF;
    return line;
  }
  if (cr == nullptr && reach == compiler::kLinePiece) {
    line.bytes = reach;
    line.ending = LineEnding::kPiece;
    return line;
  }
  // The line runs to the end of the bytes at hand, or its CR is the last
  // of them: only the end of the text ends it.
  if (more) return std::nullopt;
  line.bytes = bytes.size();
  line.ending = cr != nullptr ? LineEnding::kCr : LineEnding::kEndOfText;
  return line;
}

}  // namespace tombrix::compiler
