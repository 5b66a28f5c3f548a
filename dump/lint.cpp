// The lint: cuts the help text into lines exactly as tombrix's line reader
// does (a CR and the byte after it, a Ctrl-Z, the end of the file, or 512
// bytes end a line; a NUL cuts the rest of it), then looks at what an author
// would not expect.
#include "dump/lint.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <ostream>
#include <string>

#include "compiler/compile.h"
#include "compiler/fields.h"
#include "dump/dump.h"
#include "fileio/fileio.h"

namespace tombrix::dump {

namespace {

using fileio::kCR;
using fileio::kCtrlZ;
using fileio::kLF;
using fileio::kLinePiece;
constexpr std::int64_t kSixteenBits = 0xFFFF;

enum class End { kCR, kCtrlZ, kLimit, kEof };

// One line as tombrix reads it.
struct Piece {
  std::size_t offset;
  std::size_t bytes;     // before its end, NULs included
  std::string_view text;  // up to its first NUL
  End end;
};

std::vector<Piece> Pieces(std::string_view s) {
  std::vector<Piece> pieces;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t start = i;
    while (i < s.size() && i - start < kLinePiece && s[i] != kCR && s[i] != kCtrlZ) ++i;
    Piece p{start, i - start, s.substr(start, i - start), End::kEof};
    p.text = p.text.substr(0, p.text.find('\0'));
    if (i - start == kLinePiece) {
      p.end = End::kLimit;
    } else if (i < s.size() && s[i] == kCtrlZ) {
      p.end = End::kCtrlZ;
      ++i;
    } else if (i < s.size()) {
      p.end = End::kCR;
      i += i + 1 < s.size() ? 2 : 1;
    }
    pieces.push_back(p);
  }
  return pieces;
}

bool IsHeader(std::string_view line) { return !line.empty() && line.front() == '/'; }
bool IsEndMarker(std::string_view line) { return line.substr(0, 3) == "/00"; }

// Whether characters 2 to 4 hold a number at all (the block number rule
// reads "/ABC" as 0, which "/00" also is).
bool HasBlockNumber(std::string_view line) {
  std::string_view s = line.substr(1, 3);
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  auto digit = [&](std::size_t at) { return at < s.size() && s[at] >= '0' && s[at] <= '9'; };
  return digit(i) || (i < s.size() && s[i] == '.' && digit(i + 1));
}

std::string Quoted(std::string_view line) {
  std::string s = "\"";
  for (char c : line.substr(0, 20)) s += (static_cast<unsigned char>(c) < 0x20 ? '?' : c);
  return s + (line.size() > 20 ? "...\"" : "\"");
}

class Linter {
 public:
  explicit Linter(std::string_view text) : text_(text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == kLF) lfs_.push_back(i);
    }
  }

  LintResult Run() {
    LineEnds();
    const std::vector<Piece> pieces = Pieces(text_);
    std::vector<std::size_t> headers;  // indices into pieces
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const Piece& p = pieces[i];
      if (IsHeader(p.text)) headers.push_back(i);
      if (p.bytes != p.text.size()) {
        const std::size_t nul = p.offset + p.text.size();
        Add(nul, Severity::kWarning,
            "a NUL byte at column " + std::to_string(Column(nul)) + ": the rest of the line is dropped");
      }
      const std::size_t after = p.offset + p.bytes + 1;  // the byte a CR takes with it
      if (p.end == End::kCR && after < text_.size() && text_[after] != kLF) {
        Add(after - 1, Severity::kWarning, "a CR without LF ends the line here and takes the next byte with it");
      }
      if (p.end == End::kCtrlZ && p.offset + p.bytes + 1 < text_.size()) {
        Add(p.offset + p.bytes, Severity::kWarning, "a Ctrl-Z before the end of the file ends the line here");
      }
      if (i > 0 && pieces[i - 1].end == End::kLimit && IsHeader(p.text)) {
        Add(p.offset, Severity::kWarning,
            "a line cut after 512 bytes goes on with \"/\" at column " + std::to_string(Column(p.offset)) +
                ": that piece is read as a header line");
      }
    }
    result_.blocks = static_cast<std::int64_t>(headers.size()) - 1;
    Headers(pieces, headers);
    Size(pieces, headers);
    std::stable_sort(result_.findings.begin(), result_.findings.end(),
                     [](const Finding& a, const Finding& b) { return a.line < b.line; });
    return result_;
  }

 private:
  std::size_t Line(std::size_t offset) const {
    return 1 + static_cast<std::size_t>(std::lower_bound(lfs_.begin(), lfs_.end(), offset) - lfs_.begin());
  }
  // From 1, on the line as an editor shows it.
  std::size_t Column(std::size_t offset) const {
    const auto it = std::lower_bound(lfs_.begin(), lfs_.end(), offset);
    return it == lfs_.begin() ? offset + 1 : offset - *(it - 1);
  }
  void Add(std::size_t offset, Severity severity, std::string message) {
    result_.findings.push_back({Line(offset), severity, std::move(message)});
  }

  // LF alone and over-long lines, on the lines as the author's editor
  // shows them.
  void LineEnds() {
    std::size_t lone = 0;
    std::size_t first_lone = 0;
    for (std::size_t lf : lfs_) {
      if (lf == 0 || text_[lf - 1] != kCR) {
        if (lone++ == 0) first_lone = lf;
      }
    }
    if (lone > 0) {
      Add(first_lone, Severity::kWarning,
          "line ends with LF alone" +
              (lone > 1 ? " (as do " + std::to_string(lone - 1) + " more)" : std::string()) +
              ": only CR LF ends a line, so the text is read in pieces of 512 bytes");
    }
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text_.size(); ++i) {
      if (i < text_.size() && text_[i] != kCR && text_[i] != kLF && text_[i] != kCtrlZ) continue;
      if (i - start > kLinePiece) {
        Add(start, Severity::kWarning,
            "line of " + std::to_string(i - start) + " bytes: it is read as pieces of 512 bytes, each a line");
      }
      start = i + 1;
    }
  }

  void Headers(const std::vector<Piece>& pieces, const std::vector<std::size_t>& headers) {
    if (headers.empty()) {
      Add(0, Severity::kError, "no line begins with \"/\": there is no help block, and tombrix stops");
      return;
    }
    const Piece& last = pieces[headers.back()];
    if (headers.size() == 1) {
      if (IsEndMarker(last.text)) {
        Add(last.offset, Severity::kWarning, "the only header line is the end marker: the help file has no block");
      } else {
        Add(last.offset, Severity::kError,
            "no end marker \"/00\": the only header line closes nothing, and the help file has no block");
      }
    } else if (!IsEndMarker(last.text)) {
      Add(last.offset, Severity::kError,
          "the last header line is not \"/00\": tombrix stops here (subscript range)");
    }
    std::map<long long, std::size_t> numbers;  // block number -> line of its first header line
    for (std::size_t k = 1; k < headers.size(); ++k) {  // the header line of block k, not the end marker
      const Piece& p = pieces[headers[k - 1]];
      if (k > 1 && IsEndMarker(p.text)) {
        Add(p.offset, Severity::kError,
            "a \"/00\" line before the last header line: tombrix stops after the next block (undefined identifier)");
      }
      if (k == static_cast<std::size_t>(compiler::kMaxBlocks) + 1) {
        Add(p.offset, Severity::kError, "block 4097: more than 4096 blocks, and tombrix stops here (subscript range)");
      }
      if (!HasBlockNumber(p.text)) {
        Add(p.offset, Severity::kWarning,
            "header line " + Quoted(p.text) + " has no block number in characters 2 to 4 (it shows as 0)");
        continue;
      }
      const long long number = std::llround(compiler::BlockNumber(p.text));
      const auto [it, fresh] = numbers.emplace(number, Line(p.offset));
      if (!fresh) {
        Add(p.offset, Severity::kWarning,
            "block number " + std::to_string(number) + " again: line " + std::to_string(it->second) + " has it too");
      }
    }
    if (IsEndMarker(last.text)) {
      for (std::size_t i = headers.back() + 1; i < pieces.size(); ++i) {
        if (!pieces[i].text.empty()) {
          Add(pieces[i].offset, Severity::kWarning, "text after the end marker is not copied into the help file");
          break;
        }
      }
    }
  }

  // Where each block lands in the help file, as the compiler places it: the
  // first one that a 16-bit lookup entry cannot hold.
  void Size(const std::vector<Piece>& pieces, const std::vector<std::size_t>& headers) {
    if (headers.size() < 2) return;
    const std::size_t blocks = std::min(headers.size() - 1, static_cast<std::size_t>(compiler::kMaxBlocks));
    std::int64_t at = static_cast<std::int64_t>(4 * (headers.size() - 1));
    at += static_cast<std::int64_t>(pieces[headers[0]].text.size()) + 2;
    for (std::size_t k = 1; k <= blocks; ++k) {
      const std::int64_t start = at;
      bool has_lines = false;
      for (std::size_t i = headers[k - 1] + 1; i < headers[k]; ++i) {
        at += static_cast<std::int64_t>(pieces[i].text.size()) + 2;
        has_lines = true;
      }
      const std::int64_t length = at - (has_lines ? 2 : 0) - start;
      if (start > kSixteenBits || length > kSixteenBits) {
        Add(pieces[headers[k - 1]].offset, Severity::kError,
            "the help file passes 64 KiB here: block " + std::to_string(k) + " starts at " + std::to_string(start) +
                " and has " + std::to_string(length) + " bytes, more than its 16-bit lookup entry holds");
        return;
      }
      at += static_cast<std::int64_t>(pieces[headers[k]].text.size()) + 2;
    }
  }

  std::string_view text_;
  std::vector<std::size_t> lfs_;
  LintResult result_;
};

}  // namespace

LintResult LintText(std::string_view text) { return Linter(text).Run(); }

int Lint(const std::string& text, std::ostream& out, std::ostream& err) {
  std::string bytes;
  std::string why;
  if (!ReadWholeFile(text, bytes, why)) {
    err << kProgram << ": " << text << ": " << why << '\n';
    return kBad;
  }
  const LintResult result = LintText(bytes);
  for (const Finding& f : result.findings) {
    out << text << ':' << f.line << ": " << (f.severity == Severity::kError ? "error" : "warning") << ": "
        << f.message << '\n';
  }
  return result.has_error() ? kBad : kOk;
}

}  // namespace tombrix::dump
