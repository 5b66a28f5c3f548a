#include "tests/support/reference_compiler.h"

#include <algorithm>
#include <cstring>

namespace tombrix::test::reference {

namespace {

constexpr char kCr = 13;
constexpr char kCtrlZ = 26;

bool is_header(const std::string& line) { return !line.empty() && line[0] == '/'; }
bool is_end_marker(const std::string& line) { return line.compare(0, 3, "/00") == 0; }

void put16(std::string& out, std::int64_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

}  // namespace

std::vector<Line> split_lines(std::string_view t) {
  std::vector<Line> lines;
  std::size_t p = 0;
  // No line begins at the end of the text.
  while (p < t.size()) {
    const std::size_t piece_end = std::min(t.size(), p + kPieceBytes);
    // The first CR or Ctrl-Z of the piece decides how the line ends.
    std::size_t i = p;
    while (i < piece_end && t[i] != kCr && t[i] != kCtrlZ) ++i;
    std::size_t next = piece_end;  // a piece with neither: its end ends the line
    if (i < piece_end && t[i] == kCtrlZ) {
      next = i + 1;
    } else if (i < piece_end) {
      next = std::min(t.size(), i + 2);  // the CR and the byte after it, when there is one
    }
    std::string_view bytes = t.substr(p, i - p);
    // A 0 byte ends the text; the line still ends where it ends.
    bytes = bytes.substr(0, bytes.find('\0'));
    lines.push_back({p, std::string(bytes)});
    p = next;
  }
  return lines;
}

Result compile(std::string_view t) {
  Result r;
  const std::vector<Line> lines = split_lines(t);
  for (const Line& line : lines) {
    if (line.text.find('\n') != std::string::npos) r.lone_lf = true;
  }
  if (!lines.empty() && lines[0].text.compare(0, 3, "\xEF\xBB\xBF") == 0) r.byte_order_mark = true;

  std::vector<std::size_t> headers;  // indexes into `lines`
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (is_header(lines[i].text)) headers.push_back(i);
  }
  if (headers.empty()) {
    r.ending = Ending::kNoHeaderLine;
    return r;
  }
  const std::int64_t n = static_cast<std::int64_t>(headers.size()) - 1;
  r.blocks = n;
  // Header line h (from 1) as a text line number.
  auto line_of_header = [&](std::int64_t h) {
    const std::size_t at = lines[headers[static_cast<std::size_t>(h - 1)]].begin;
    return 1 + static_cast<std::int64_t>(std::count(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
  };
  auto header = [&](std::int64_t h) -> const std::string& { return lines[headers[static_cast<std::size_t>(h - 1)]].text; };
  auto fatal = [&](Ending ending, std::int64_t h) {
    r.ending = ending;
    r.text_line = line_of_header(h);
    return r;
  };

  // The blocks in order, each with the header line that ends it: the
  // first fault met on the way stops the compile.
  for (std::int64_t k = 1; k <= n; ++k) {
    // Block k began with a "/00" line: a block the compile has no start
    // for, or, past the most blocks, one it has no room for.
    if (k > kMostBlocks) return fatal(Ending::kTooManyBlocks, k);
    if (k >= 2 && is_end_marker(header(k))) return fatal(Ending::kEndMarkerTooEarly, k);
    if (is_end_marker(header(k + 1))) continue;
    // Header line k + 1 begins a block: there must be one more, and room
    // for it.
    if (k == kMostBlocks) return fatal(Ending::kTooManyBlocks, k + 1);
    if (k == n) return fatal(Ending::kLastHeaderNotEndMarker, k + 1);
  }

  // The text area: the first header line, then each block's text lines and
  // the header line after them, every line followed by CR LF.
  std::string area;
  std::vector<std::int64_t> starts;
  std::vector<std::int64_t> lengths;
  const std::int64_t table = n == 0 ? 1 : n * static_cast<std::int64_t>(kEntryBytes);
  area += header(1) + "\r\n";
  for (std::int64_t k = 1; k <= n; ++k) {
    const std::int64_t start = table + static_cast<std::int64_t>(area.size());
    const std::size_t first = headers[static_cast<std::size_t>(k - 1)] + 1;
    const std::size_t after = headers[static_cast<std::size_t>(k)];
    for (std::size_t i = first; i < after; ++i) area += lines[i].text + "\r\n";
    // The text ends before the CR LF of its last line; none at all: 0.
    const std::int64_t end = table + static_cast<std::int64_t>(area.size()) - (after > first ? 2 : 0);
    starts.push_back(start);
    lengths.push_back(end - start);
    r.places.push_back({start, end - start});
    area += header(k + 1) + "\r\n";
  }
  if (n == 0) {
    r.help.push_back('\0');
  } else {
    for (std::size_t k = 0; k < starts.size(); ++k) {
      if (starts[k] > 0xFFFF || lengths[k] > 0xFFFF) r.table_overflow = true;
      put16(r.help, starts[k]);
      put16(r.help, lengths[k]);
    }
  }
  r.help += area;
  r.ending = Ending::kCreated;
  return r;
}

}  // namespace tombrix::test::reference
