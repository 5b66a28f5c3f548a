// The help text as authors write it today, UTF-8 with LF or CR LF line
// ends, turned into the code page 437 text with CR LF line ends that the
// compiler reads (and the way back, for tombrix-dump source --utf8).
//
// Every character becomes the byte whose glyph it is (the one glyph table,
// which the console and the viewer draw with): letters, box drawing, Greek,
// symbols, and the glyphs of 01h-1Fh and 7Fh (a smiley is 01h). A space is
// always 20h; 00h has no character of its own. Each line end, LF or CR LF,
// becomes CR LF; a tab becomes blanks up to the next multiple of
// kTabStop columns of the converted line. A byte order mark at the start is
// the encoding's mark and is dropped.
//
// What cannot be converted is a finding at its place in the source (line
// and byte column from 1): invalid UTF-8, a character the code page lacks
// (with `translit`, one of the project's own table of close forms takes its
// place and the finding is a warning), a glyph whose byte would change the
// text's lines (0Dh, a CR, and 1Ah, a Ctrl-Z), a raw control character
// other than tab, LF and CR, DEL, and a CR without an LF after it. An error
// writes one "?" in its place, so converting goes on to the end and finds
// every place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tombrix::compiler {

inline constexpr int kTabStop = 8;

// The code page 437 byte whose glyph is `cp`, including the glyphs of
// 01h-1Fh and 7Fh; U+0020 is 20h. Nothing for a character the code page
// lacks.
std::optional<std::uint8_t> cp437_byte(char32_t cp);

// The project's close form of a character the code page lacks ("(c)" for
// "©", "-" for "—", a letter's base letter), each byte of it a code page
// 437 character that changes no line; empty when there is none.
std::string_view close_form(char32_t cp);

struct Utf8Finding {
  std::int64_t offset = 0;  // of the character's first byte in the source
  std::int64_t line = 0;    // from 1
  std::int64_t column = 0;  // in bytes, from 1
  bool error = true;        // false: a warning (a --translit replacement)
  std::string message;
};

// Hears of every finding, in the order of the source.
class Utf8Findings {
 public:
  virtual ~Utf8Findings() = default;
  virtual void found(const Utf8Finding& finding) = 0;
};

// Keeps the first kShown findings and counts them all; the tools report
// them so.
class Utf8FindingList final : public Utf8Findings {
 public:
  static constexpr std::size_t kShown = 100;
  void found(const Utf8Finding& finding) override;

  std::int64_t errors = 0;
  std::int64_t warnings = 0;
  std::vector<Utf8Finding> shown;

  // The findings as diagnostics, each a line ending in LF:
  // "FILE:LINE:COLUMN: error: MESSAGE" (or "warning:"), then, when there
  // were more than kShown, "PROGRAM: FILE: N more ... not shown".
  std::string diagnostics(std::string_view program, std::string_view file) const;
};

struct Utf8Options {
  bool translit = false;
};

// The converter, fed the source in pieces. It keeps only where it stands
// (line, column, the converted line's width), so it can be started again
// at any line start.
class Utf8Converter {
 public:
  explicit Utf8Converter(Utf8Options options = {}, Utf8Findings* findings = nullptr)
      : options_(options), findings_(findings) {}

  // Stands at the start of the line `line` of the source, `offset` bytes
  // in. The start of the text (offset 0) drops a byte order mark.
  void restart(std::int64_t offset, std::int64_t line);

  struct Step {
    std::size_t consumed = 0;  // source bytes taken
    std::size_t produced = 0;  // bytes written to `out`
    // The last line start passed, if any: its source offset and line, and
    // how many of the bytes produced stand before it.
    std::int64_t line_offset = -1;
    std::int64_t line = 0;
    std::size_t line_output = 0;
  };
  // Converts from `in` into `out` until either runs out. `last`: `in` runs
  // to the end of the source. Without it, a character or a CR whose bytes
  // may go on past `in` is left for the next call, which must begin with
  // the bytes not consumed. `capacity` must be at least kMaxOutput.
  Step convert(const char* in, std::size_t size, bool last, char* out, std::size_t capacity);

  // The most bytes one source character becomes.
  static constexpr std::size_t kMaxOutput = kTabStop;

  std::int64_t offset() const { return offset_; }
  std::int64_t line() const { return line_; }
  // Whether it stands at the start of a line (where restart() can begin).
  bool at_line_start() const { return column_ == 0; }

 private:
  void find(bool error, std::string message);

  Utf8Options options_;
  Utf8Findings* findings_;
  std::int64_t offset_ = 0;
  std::int64_t line_ = 1;
  std::int64_t column_ = 0;  // source bytes of this line before `offset_`
  std::int64_t width_ = 0;   // converted bytes of this line so far
};

// The whole of `source` converted at once, its findings to `findings`.
std::string utf8_to_cp437(std::string_view source, Utf8Options options = {}, Utf8Findings* findings = nullptr);

// Whether the file at `path` (a regular file) reads as UTF-8 as a whole:
// it holds more than one character of two bytes or more, and tombrix
// --utf8 would convert it without an error. Reads it once, in pieces.
bool reads_as_utf8(const std::string& path);

// The way back: code page 437 bytes as UTF-8, every byte as its glyph's
// character (00h, whose glyph is blank, as a space).
void append_glyphs(std::string& out, std::string_view cp437);

}  // namespace tombrix::compiler
