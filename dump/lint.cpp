// The lint: cuts the help text into lines by the help text's line rule
// (compiler/help_text.h, the rule tombrix's line reader applies: a CR and
// the byte after it, a Ctrl-Z, the end of the file, or 512 bytes end a
// line; a NUL cuts the rest of it), then looks at what an author would not
// expect. It goes through the text once, byte by byte as an editor shows
// it and line by line as the line reader takes it, keeping of each line
// only what a finding can need: where it began, its length and its first
// few bytes. Where the help file would pass 64 KiB it works out from those
// lengths; a test holds that to the real compiler's figures.
#include "dump/lint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>

#include "compiler/compile.h"
#include "compiler/help_text.h"
#include "compiler/warnings.h"
#include "dump/dump.h"
#include "fileio/fileio.h"

namespace tombrix::dump {

namespace {

using compiler::kCR;
using compiler::kCtrlZ;
using compiler::kLF;
using compiler::kLinePiece;
constexpr std::int64_t kSixteenBits = 0xFFFF;
constexpr std::size_t kScreenColumns = 80;
// The bytes of a line kept: what the header line rules and a quoted header
// line (its first 20 bytes, "..." when it goes on) need.
constexpr std::size_t kKeptBytes = 21;
constexpr char kTab = '\t';

// Where a byte stands as an editor shows it, both from 1.
struct Place {
  std::size_t line = 1;
  std::uint64_t column = 1;
};

// How findings on one line are ordered: by kind, then as found.
enum Rank {
  kByteOrderMark,
  kLoneLf,
  kLongLine,
  kWideLine,
  kTabs,
  kUtf8,
  kLineReader,  // NUL, CR without LF, Ctrl-Z, a cut before "/": by line piece
  kLastHeader,
  kHeaderLine,
  kAfterEndMarker,
  kSixtyFourKiB,
};

// The findings that can come once per line, each kept up to
// kKeptFindings times.
enum Repeats {
  kLongLines,
  kNuls,  // the line reader's four, in this order
  kLoneCrs,
  kCtrlZs,
  kCuts,
  kEarlyEndMarkers,
  kNoNumbers,
  kNumbersAgain,
  kOutOfPlace,
  kRepeatKinds,
  kOnce = kRepeatKinds,
};

// A kind reported once, at its first line, with the number of further
// lines that have it.
struct Once {
  bool seen = false;
  Place first;
  std::uint64_t value = 0;  // what the first one shows (a width, a code point)
  std::size_t more = 0;     // further lines
  std::size_t last_line = 0;
  void count(const Place& at, std::uint64_t shown) {
    if (!seen) {
      seen = true;
      first = at;
      value = shown;
    } else if (at.line != last_line) {
      ++more;
    }
    last_line = at.line;
  }
  std::string more_lines(const std::string& what) const {
    return more == 0 ? std::string() : " (" + what + std::to_string(more) + " more line" + (more == 1 ? ")" : "s)");
  }
};

// `start`: a line's first bytes; `length`: its whole length.
std::string quoted(std::string_view start, std::size_t length) {
  std::string s = "\"";
  for (char c : start.substr(0, 20)) s += (static_cast<unsigned char>(c) < 0x20 ? '?' : c);
  return s + (length > 20 ? "...\"" : "\"");
}

std::string code_point(std::uint32_t cp) {
  static const char* digits = "0123456789ABCDEF";
  std::string hex;
  for (int shift = cp > 0xFFFFF ? 20 : cp > 0xFFFF ? 16 : 12; shift >= 0; shift -= 4) hex += digits[(cp >> shift) & 15];
  return "U+" + hex;
}

// How many of the first n bytes are printable ASCII (blank to DEL) or NUL,
// the bytes that change no state of the editor's view of the text but the
// counts; eight at a time where it can.
std::size_t quiet_bytes(const unsigned char* p, std::size_t n) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  std::size_t i = 0;
  while (i + 8 <= n) {
    std::uint64_t x = 0;
    std::memcpy(&x, p + i, 8);
    if (x != 0 && ((x & kHigh) != 0 || ((x - kOnes * 0x20) & ~x & kHigh) != 0)) break;
    i += 8;
  }
  while (i < n && (p[i] == 0 || (p[i] >= 0x20 && p[i] < 0x80))) ++i;
  return i;
}

}  // namespace

// The UTF-8 sequences of a text, byte by byte. Code page 437 text holds
// bytes past 7Fh in any order, and now and then two of them happen to form
// a sequence (C4h BFh, two box-drawing glyphs): only a text whose every
// such byte belongs to a well-formed sequence, with more than one pair of
// them, is taken for UTF-8.
struct Utf8Reading {
  enum Read { kNothing, kCharacter, kByteOrderMark };

  // The byte at `at`, standing at `here`: a character or the byte order
  // mark when it ends a well-formed sequence (its first byte's place in
  // `place`, its code point in `value`).
  Read take(unsigned char b, std::uint64_t at, const Place& here) {
    if (needs > 0) {
      if ((b & 0xC0) == 0x80) {
        value = value << 6 | (b & 0x3F);
        if (--needs > 0) return kNothing;
        if (value >= least && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF)) {
          if (first_at == 0 && value == 0xFEFF) return kByteOrderMark;
          ++sequences;
          if (least > 0x80) long_one = true;
          return kCharacter;
        }
        not_utf8 = true;  // overlong, a surrogate or past U+10FFFF
        return kNothing;
      }
      needs = 0;
      not_utf8 = true;  // cut short
    }
    if (b >= 0xC2 && b <= 0xDF) {
      begin(1, b & 0x1F, 0x80);
    } else if (b >= 0xE0 && b <= 0xEF) {
      begin(2, b & 0x0F, 0x800);
    } else if (b >= 0xF0 && b <= 0xF4) {
      begin(3, b & 0x07, 0x10000);
    } else {
      if (b >= 0x80) not_utf8 = true;  // a continuation byte on its own, or no UTF-8 byte at all
      return kNothing;
    }
    first_at = at;
    place = here;
    return kNothing;
  }

  // Once the whole text is read: UTF-8 as a whole.
  bool whole_text_is_utf8() const { return needs == 0 && !not_utf8 && (sequences > 1 || long_one); }

  // The sequence being read.
  int needs = 0;
  std::uint32_t value = 0;
  std::uint32_t least = 0;
  std::uint64_t first_at = 0;
  Place place;
  // Of the whole text so far: some byte past 7Fh is in no well-formed
  // sequence; how many sequences there are; one of them takes 3 or 4 bytes.
  bool not_utf8 = false;
  std::uint64_t sequences = 0;
  bool long_one = false;

 private:
  void begin(int more, std::uint32_t bits, std::uint32_t smallest) {
    needs = more;
    value = bits;
    least = smallest;
  }
};

// Where each block lands in the help file, worked out from the lengths of
// its lines alone, counted from the first header line: the lookup table in
// front is added once its size is known. Kept up to the first block that
// passes 64 KiB, of blocks 1 to 4096.
struct BlockExtents {
  struct Extent {
    std::int64_t start;
    std::int64_t length;
    Place header;
  };

  // A text line of `text` bytes (after the first header line).
  void text_line(std::size_t text) {
    bytes += static_cast<std::int64_t>(text) + 2;
    has_lines = true;
  }
  // Header line number `headers_before` + 1, of `text` bytes: it ends the
  // block begun by the header line before, which stood at `last_header`.
  void header_line(std::int64_t headers_before, std::size_t text, const Place& last_header) {
    const std::int64_t size = static_cast<std::int64_t>(text) + 2;
    if (headers_before == 0) {
      at = size;
      return;
    }
    if (headers_before <= compiler::kMaxBlocks && !done) {
      const std::int64_t length = bytes - (has_lines ? 2 : 0);
      blocks.push_back({at, length, last_header});
      done = at > kSixteenBits || length > kSixteenBits;
    }
    at += bytes + size;
    bytes = 0;
    has_lines = false;
  }

  std::vector<Extent> blocks;

 private:
  std::int64_t at = 0;     // where the current block starts, from the first header line
  std::int64_t bytes = 0;  // its bytes so far
  bool has_lines = false;
  bool done = false;
};

// The findings as they are kept, in bounded numbers (kKeptFindings of
// each kind that can repeat), with what orders them on a line.
struct KeptFindings {
  struct Keyed {
    Place place;
    Rank rank;
    std::uint64_t order;
    Finding finding;
  };

  std::vector<Keyed> kept;
  std::size_t repeated[kRepeatKinds] = {};  // kept, of each kind that can repeat
  std::size_t omitted = 0;
  bool error = false;

  void add(const Place& at_place, Rank rank, std::uint64_t order, Severity severity, std::string message,
           Repeats kind) {
    if (severity == Severity::kError) error = true;
    if (kind != kOnce) {
      if (repeated[kind] == kKeptFindings) {
        ++omitted;
        return;
      }
      ++repeated[kind];
    }
    // A finding about a byte names its column; one about a line as a whole
    // does not.
    const bool at_a_byte = rank == kByteOrderMark || rank == kLoneLf || rank == kTabs || rank == kUtf8 ||
                           rank == kLineReader;
    kept.push_back({at_place, rank, order, {at_place.line, severity, std::move(message), at_a_byte ? at_place.column : 0}});
  }
  // The line reader's findings on one piece, in this order on it.
  enum PieceFinding { kNulInPiece, kLoneCrInPiece, kCtrlZInPiece, kCutBeforeSlash };
  void add_for_piece(const Place& at_place, std::uint64_t piece, PieceFinding which, Severity severity,
                     std::string message) {
    add(at_place, kLineReader, piece * 4 + static_cast<std::uint64_t>(which), severity, std::move(message),
        static_cast<Repeats>(kNuls + static_cast<int>(which)));
  }
  void add_repeating(const Place& at_place, Rank rank, Repeats kind, Severity severity, std::string message) {
    add(at_place, rank, kept.size(), severity, std::move(message), kind);
  }
  void add_once(const Place& at_place, Rank rank, Severity severity, std::string message) {
    add(at_place, rank, kept.size(), severity, std::move(message), kOnce);
  }
};

// The header lines as they come: how many, the last one (until the next
// shows it was not the last), the block numbers met, and text after the
// last one.
struct HeaderLines {
  struct Header {
    Place place;
    std::string start;
    std::size_t length = 0;
    bool marker = false;
  };
  std::int64_t count = 0;
  Header last;
  std::map<long long, std::size_t> numbers;  // block number (of blocks 1 to 999) -> line of its first header line
  bool text_after_last = false;
  Place text_after_place;
};

struct Linter::State : KeptFindings {
  // The text was converted from UTF-8: its bytes are code page 437
  // characters by construction, never UTF-8 left unconverted.
  bool converted = false;

  // The position.
  std::uint64_t offset = 0;
  std::size_t line = 1;
  std::uint64_t line_start = 0;  // the offset after the last LF
  unsigned char previous = 0;   // the byte before, 0 at the start

  // The line reader's lines ("pieces"), cut by the help text's line rule
  // (compiler::next_line): the bytes of one not yet decided, where the next
  // one begins, and what the last one left to decide.
  std::string undecided;  // never more than a piece and the CR after it
  std::uint64_t piece_offset = 0;
  std::size_t piece_line = 1;
  std::uint64_t piece_line_start = 0;  // the offset after the last LF before the piece
  std::uint64_t pieces = 0;  // read so far
  Place piece_start;
  std::size_t piece_text = 0;  // up to its first NUL
  std::string piece_first;  // a header line's first kKeptBytes bytes of text
  bool last_piece_cut = false;  // the last one ended after 512 bytes
  bool after_ctrl_z = false;    // the last one ended with a Ctrl-Z
  Place ctrl_z_place;           // that Ctrl-Z
  std::uint64_t ctrl_z_piece = 0;

  // The lines as an editor shows them: cut at CR, LF and Ctrl-Z.
  std::uint64_t editor_start = 0;
  Place editor_place;
  Once lone_lf, wide, tabs, utf8;

  Utf8Reading utf8_reading;

  // Header lines and blocks.
  HeaderLines header_lines;
  BlockExtents extents;

  Place current_place() const { return {line, offset - line_start + 1}; }


  // --- the lines as an editor shows them, and the bytes in them

  void end_editor_line() {
    const std::uint64_t length = offset - editor_start;
    if (length > kLinePiece) {
      add_repeating(editor_place, kLongLine, kLongLines, Severity::kWarning,
                   "line of " + std::to_string(length) + " bytes: it is read as pieces of " +
                       std::to_string(kLinePiece) + " bytes, each a line");
    }
    // A line past 512 bytes has its own warning, which says more.
    if (length > kScreenColumns && length <= kLinePiece) wide.count(editor_place, length);
    editor_start = offset + 1;
  }

  void read_utf8(unsigned char b, const Place& here) {
    switch (utf8_reading.take(b, offset, here)) {
      case Utf8Reading::kByteOrderMark:
        add_once(utf8_reading.place, kByteOrderMark, Severity::kError,
                 compiler::warning_message(compiler::Warning::kByteOrderMark, {}, {}));
        break;
      case Utf8Reading::kCharacter:
        utf8.count(utf8_reading.place, utf8_reading.value);
        break;
      case Utf8Reading::kNothing:
        break;
    }
  }

  // --- the line reader's lines

  // Where byte `i` of the piece `raw`, which begins at piece_offset, stands.
  Place piece_place(std::string_view raw, std::size_t i) const {
    const std::size_t lf = raw.substr(0, i).rfind(static_cast<char>(kLF));
    if (lf == std::string_view::npos) return {piece_line, piece_offset + i - piece_line_start + 1};
    const auto lfs =
        static_cast<std::size_t>(std::count(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(lf), kLF));
    return {piece_line + lfs + 1, i - lf};
  }

  // One line as the line reader takes it: `raw`, its bytes with its line end.
  void take_piece(std::string_view raw, const compiler::TextLine& l) {
    if (after_ctrl_z) {
      after_ctrl_z = false;
      add_for_piece(ctrl_z_place, ctrl_z_piece, kCtrlZInPiece, Severity::kWarning,
                  "a Ctrl-Z before the end of the file ends the line here");
    }
    ++pieces;
    piece_start = piece_place(raw, 0);
    piece_text = l.text.size();
    if (l.cut) {
      const Place nul_place = piece_place(raw, l.text.size());
      add_for_piece(nul_place, pieces, kNulInPiece, Severity::kWarning,
                  "a NUL byte at column " + std::to_string(nul_place.column) + ": the rest of the line is dropped");
    }
    // An LF in a line the line reader reads: what tombrix calls a line
    // ending in LF alone (one after a NUL is dropped with the rest).
    for (std::size_t lf = l.text.find(static_cast<char>(kLF)); lf != std::string_view::npos;
         lf = l.text.find(static_cast<char>(kLF), lf + 1)) {
      lone_lf.count(piece_place(raw, lf), 0);
    }
    const bool header = compiler::is_header(l.text);
    if (last_piece_cut && header) {
      add_for_piece(piece_start, pieces, kCutBeforeSlash, Severity::kWarning,
                  "a line cut after " + std::to_string(kLinePiece) + " bytes goes on with \"/\" at column " +
                      std::to_string(piece_start.column) + ": that piece is read as a header line");
    }
    last_piece_cut = l.ending == compiler::LineEnding::kPiece;
    if (header) {
      piece_first.assign(l.text.substr(0, kKeptBytes));
      header_line();
    } else {
      text_line();
    }
    // The byte after a CR belongs to its line end; at the end of the text
    // there may be none.
    if (l.ending == compiler::LineEnding::kCr && !l.crlf && raw.size() >= 2 && raw[raw.size() - 2] == kCR) {
      add_for_piece(piece_place(raw, raw.size() - 2), pieces, kLoneCrInPiece, Severity::kWarning,
                  "a CR without LF ends the line here and takes the next byte with it");
    }
    if (l.ending == compiler::LineEnding::kCtrlZ) {
      after_ctrl_z = true;
      ctrl_z_place = piece_place(raw, raw.size() - 1);
      ctrl_z_piece = pieces;
    }
    // The LFs in it, each a line of the editor's: usually one, the byte
    // after its CR.
    if (l.lf) {
      const char* const end = raw.data() + raw.size();
      for (const char* p = raw.data();
           (p = static_cast<const char*>(std::memchr(p, kLF, static_cast<std::size_t>(end - p)))) != nullptr;) {
        ++piece_line;
        ++p;
        piece_line_start = piece_offset + static_cast<std::uint64_t>(p - raw.data());
      }
    } else if (l.crlf) {
      ++piece_line;
      piece_line_start = piece_offset + raw.size();
    }
    piece_offset += raw.size();
  }

  // The pieces of `bytes`, the text's next bytes (its last ones when not
  // `more`): those decided go to take_piece, the rest waits in `undecided`.
  void cut_pieces(std::string_view bytes, bool more) {
    // A piece begun in the bytes before is decided within a piece and the
    // byte after its CR.
    constexpr std::size_t kDecided = kLinePiece + 1;
    if (!undecided.empty()) {
      const std::size_t taken = std::min(bytes.size(), kDecided - undecided.size());
      undecided.append(bytes.substr(0, taken));
      const std::optional<compiler::TextLine> l = compiler::next_line(undecided, more || taken < bytes.size());
      if (!l) return;
      bytes.remove_prefix(l->bytes - (undecided.size() - taken));
      take_piece(std::string_view(undecided).substr(0, l->bytes), *l);
      undecided.clear();
    }
    while (const std::optional<compiler::TextLine> l = compiler::next_line(bytes, more)) {
      take_piece(bytes.substr(0, l->bytes), *l);
      bytes.remove_prefix(l->bytes);
    }
    undecided.assign(bytes);
  }

  void text_line() {
    if (header_lines.count == 0) return;
    extents.text_line(piece_text);
    if (!header_lines.text_after_last && piece_text > 0) {
      header_lines.text_after_last = true;
      header_lines.text_after_place = piece_start;
    }
  }

  void header_line() {
    HeaderLines& h = header_lines;
    if (h.count > 0) not_the_last(h.last, h.count);
    extents.header_line(h.count, piece_text, h.last.place);
    ++h.count;
    h.last = {piece_start, piece_first, piece_text, compiler::is_end_marker(piece_first)};
    h.text_after_last = false;
  }

  // Header line k, now known to begin block k.
  void not_the_last(const HeaderLines::Header& h, std::int64_t k) {
    if (k > 1 && h.marker) {
      add_repeating(h.place, kHeaderLine, kEarlyEndMarkers, Severity::kError,
                   std::string(compiler::kEndMarkerTooEarly));
    }
    if (k == compiler::kMaxBlocks + 1) {
      add_once(h.place, kHeaderLine, Severity::kError,
              std::string(compiler::kTooManyBlocks));
    }
    // An end marker too early is an error of its own (above).
    if (k > 1 && h.marker) return;
    if (!compiler::has_block_number(h.start)) {
      add_repeating(h.place, kHeaderLine, kNoNumbers, Severity::kError,
                    compiler::warning_message(compiler::Warning::kNoBlockNumber,
                                              "header line " + quoted(h.start, h.length) + " ", {}));
      return;
    }
    // Three characters hold no number past 999: the blocks after it are
    // not held to their places.
    if (k > 999) return;
    const double value = compiler::block_number(h.start);
    const long long number = std::llround(value);
    // A number met before is said as such: it is out of place too.
    if (value >= 1 && value <= 999 && value == std::floor(value)) {
      const auto [it, fresh] = header_lines.numbers.emplace(number, h.place.line);
      if (!fresh) {
        add_repeating(h.place, kHeaderLine, kNumbersAgain, Severity::kError,
                      "block number " + std::to_string(number) + " again: line " + std::to_string(it->second) +
                          " has it too; " + std::string(compiler::words(compiler::Warning::kNumberTwice).fix));
        return;
      }
    }
    if (value != static_cast<double>(k)) {
      add_repeating(h.place, kHeaderLine, kOutOfPlace, Severity::kError,
                    compiler::warning_message(compiler::Warning::kBlockOutOfPlace,
                                              "header line " + quoted(h.start, h.length) + " of block " +
                                                  std::to_string(k) + " has the number " +
                                                  compiler::number_text(value) + ", which ",
                                              {}));
    }
  }

  // --- one byte, and runs of plain ones

  void take_byte(unsigned char b) {
    const Place here = current_place();
    if (!converted) read_utf8(b, here);
    if (b == kTab) tabs.count(here, here.column);
    if (offset == editor_start) editor_place = here;
    if (b == kCR || b == kLF || b == kCtrlZ) end_editor_line();

    previous = b;
    ++offset;
    if (b == kLF) {
      ++line;
      line_start = offset;
    }
  }

  // The bytes as an editor shows them, with runs of printable ASCII and
  // NULs, which change nothing but the counts, taken at once; then as the
  // line reader takes them.
  void feed(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t i = 0;
    while (i < bytes.size()) {
      if (utf8_reading.needs == 0 && offset > editor_start) {
        const std::size_t n = quiet_bytes(p + i, bytes.size() - i);
        if (n > 0) {
          previous = p[i + n - 1];
          offset += n;
          i += n;
          continue;
        }
      }
      take_byte(p[i++]);
    }
    cut_pieces(bytes, true);
  }

  LintResult finish() {
    cut_pieces({}, false);
    const Place here = current_place();
    if (offset == editor_start) editor_place = here;
    end_editor_line();

    if (lone_lf.seen) {
      add_once(lone_lf.first, kLoneLf, Severity::kError,
               compiler::warning_message(
                   compiler::Warning::kLoneLf,
                   lone_lf.more > 0 ? " (as do " + std::to_string(lone_lf.more) + " more)" : std::string(), {}));
    }
    if (wide.seen) {
      add_once(wide.first, kWideLine, Severity::kWarning,
              "line of " + std::to_string(wide.value) + " columns" + wide.more_lines("and ") +
                  ": wider than the " + std::to_string(kScreenColumns) +
                  " columns of the screen, where every byte takes one");
    }
    if (tabs.seen) {
      add_once(tabs.first, kTabs, Severity::kWarning,
              "a tab character at column " + std::to_string(tabs.value) + tabs.more_lines("and on ") +
                  ": it shows as a glyph of code page 437, not as blanks up to a tab stop; expand the tabs first, "
                  "for example with expand");
    }
    if (utf8.seen && utf8_reading.whole_text_is_utf8()) {
      add_once(utf8.first, kUtf8, Severity::kWarning,
               "the text reads as UTF-8: a UTF-8 sequence (" + code_point(static_cast<std::uint32_t>(utf8.value)) +
                   ") at column " + std::to_string(utf8.first.column) + utf8.more_lines("and on ") +
                   ": every byte shows as a glyph of code page 437, so each such character shows as several wrong "
                   "ones; compile it with tombrix --utf8, which converts it to code page 437 as it reads it and "
                   "names each character the code page lacks");
    }

    check_headers();
    check_size();

    std::stable_sort(kept.begin(), kept.end(), [](const Keyed& a, const Keyed& b) {
      return std::tie(a.place.line, a.rank, a.order) < std::tie(b.place.line, b.rank, b.order);
    });
    LintResult result;
    result.blocks = header_lines.count - 1;
    result.omitted = omitted;
    result.error = error;
    for (const Keyed& k : kept) {
      result.findings.push_back(k.finding);
      if (k.rank == kLoneLf && &k != &kept.back()) {
        result.findings.push_back({k.place.line, Severity::kNote,
                                   "the findings after this one follow from it: " +
                                       std::string(compiler::words(compiler::Warning::kLoneLf).fix) +
                                       ", and lint the text again",
                                   k.place.column});
      }
    }
    return result;
  }

  void check_headers() {
    const HeaderLines& h = header_lines;
    const HeaderLines::Header& last = h.last;
    if (h.count == 0) {
      add_once({}, kLastHeader, Severity::kError,
              std::string(compiler::kNoHeaderLineFound));
      return;
    }
    if (h.count == 1) {
      if (last.marker) {
        add_once(last.place, kLastHeader, Severity::kWarning,
                "the only header line is the end marker: the help file has no block");
      } else {
        add_once(last.place, kLastHeader, Severity::kError,
                "no end marker \"/00\": the only header line closes nothing, and the help file has no block");
      }
    } else if (!last.marker) {
      add_once(last.place, kLastHeader, Severity::kError,
              std::string(compiler::kLastHeaderNotEndMarker));
    }
    if (last.marker && h.text_after_last) {
      add_once(h.text_after_place, kAfterEndMarker, Severity::kWarning,
              "text after the end marker is not copied into the help file");
    }
  }

  // The first block that a 16-bit lookup entry cannot hold, now that the
  // table's size in front of the text area is known.
  void check_size() {
    const std::int64_t table = 4 * (header_lines.count - 1);
    for (std::size_t k = 1; k <= extents.blocks.size(); ++k) {
      const BlockExtents::Extent& e = extents.blocks[k - 1];
      const std::int64_t start = table + e.start;
      if (start > kSixteenBits || e.length > kSixteenBits) {
        add_once(e.header, kSixtyFourKiB, Severity::kError,
                 compiler::warning_message(compiler::Warning::kTableOverflow,
                                           compiler::overflow_figures(static_cast<std::int64_t>(k), start, e.length),
                                           {}));
        return;
      }
    }
  }
};

Linter::Linter(bool converted) : state_(std::make_unique<State>()) { state_->converted = converted; }
Linter::~Linter() = default;
void Linter::feed(std::string_view bytes) { state_->feed(bytes); }
LintResult Linter::finish() { return state_->finish(); }

LintResult lint_text(std::string_view text) {
  Linter linter;
  linter.feed(text);
  return linter.finish();
}

namespace {

// The descriptor to lint: standard input for "-", else the file, which must
// be a regular one (a device or a FIFO could go on for ever, or wait).
int open_text(const std::string& text, std::string& why) {
  if (text == "-") return STDIN_FILENO;
  int fd = -1;
  do {
    fd = ::open(text.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    why = std::string("cannot open: ") + std::strerror(errno);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    why = std::string("cannot open: ") + std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    why = "not a regular file (lint reads regular files, and standard input as -)";
  } else {
    return fd;
  }
  ::close(fd);
  return -1;
}

// With `converter`, the bytes read are UTF-8 and the converted ones are
// linted.
bool lint_descriptor(int fd, compiler::Utf8Converter* converter, LintResult& result, std::string& why) {
  Linter linter(converter != nullptr);
  std::vector<char> buffer(std::size_t{1} << 16);
  std::vector<char> converted(2 * buffer.size() + compiler::Utf8Converter::kMaxOutput);
  std::size_t kept = 0;  // bytes at the buffer's start a character of which goes on in the next read
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data() + kept, buffer.size() - kept);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = std::string("read error: ") + std::strerror(errno);
      return false;
    }
    if (converter == nullptr) {
      if (n == 0) break;
      linter.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
      continue;
    }
    const std::size_t have = kept + static_cast<std::size_t>(n);
    std::size_t at = 0;
    for (;;) {
      const auto step = converter->convert(buffer.data() + at, have - at, n == 0, converted.data(), converted.size());
      linter.feed(std::string_view(converted.data(), step.produced));
      at += step.consumed;
      if (step.consumed == 0 && step.produced == 0) break;
    }
    kept = have - at;
    std::memmove(buffer.data(), buffer.data() + at, kept);
    if (n == 0) break;
  }
  result = linter.finish();
  return true;
}

}  // namespace

int lint(const std::vector<std::string>& texts, const compiler::Utf8Options* utf8, std::ostream& out,
         std::ostream& err) {
  int status = kStatusOk;
  for (const std::string& text : texts) {
    const std::string name = text == "-" ? "<stdin>" : text;
    std::string why;
    LintResult result;
    compiler::Utf8FindingList findings;
    std::optional<compiler::Utf8Converter> converter;
    if (utf8 != nullptr) converter.emplace(*utf8, &findings);
    const int fd = open_text(text, why);
    const bool read = fd >= 0 && lint_descriptor(fd, converter ? &*converter : nullptr, result, why);
    if (fd > STDIN_FILENO) ::close(fd);
    if (!read) {
      complain(err, name, why);
      status = kStatusError;
      continue;
    }
    // The characters that cannot be converted first: lint's findings are
    // about the text they would be in.
    out << findings.diagnostics(kProgram, name);
    if (findings.errors > 0) status = kStatusError;
    for (const Finding& f : result.findings) {
      out << util::line_diagnostic(name, f.line, f.column, f.severity, f.message) << '\n';
    }
    if (result.omitted > 0) {
      out << util::file_diagnostic(kProgram, name,
                                   std::to_string(result.omitted) + " more finding" +
                                       (result.omitted == 1 ? "" : "s") + " not shown (the first " +
                                       std::to_string(kKeptFindings) + " of each kind are)",
                                   Severity::kNote)
          << '\n';
    }
    if (result.has_error()) status = kStatusError;
  }
  return status;
}

}  // namespace tombrix::dump
