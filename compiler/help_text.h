// The rules of the help text, in one place: which line is a block header
// line and which the end marker, what a header line's block number and
// title are, and how the text is cut into lines (the line reader's rule,
// as F_READLN applies it to a file). Pure functions over bytes: no file,
// no console. The compiler, tombrix-dump's lint, source and header, and
// the viewer all ask here.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "compiler/help_format.h"

namespace tombrix::compiler {

// A block header line: its first character is "/"; an empty line never is.
inline bool is_header(std::string_view line) { return !line.empty() && line.front() == '/'; }

// The end marker: a header line whose first three characters are "/00"; a
// shorter line never is.
inline bool is_end_marker(std::string_view line) { return line.substr(0, 3) == "/00"; }

// The block number of a block header line: characters 2 to 4 (fewer when
// the line is shorter) read as a decimal number. Leading blanks, tabs, CR
// and LF are skipped, then an optional "+" or "-", digits, and optionally
// "." and more digits; the number ends at the first other character. Text
// without any digit gives 0. "/7 Seven" -> 7, "/1.5" -> 1.5, "/-12" -> -12,
// "/ABC" -> 0, "/123456" -> 123.
double block_number(std::string_view header_line);

// Whether characters 2 to 4 hold a number at all: "/ABC" has none, though
// its block number reads as 0, as "/00" does.
bool has_block_number(std::string_view header_line);

// The title of a header line: what follows the slash and the number that
// stands after it, however many digits it has ("/02 The main screen" has
// "The main screen"; "/1.5 x", "/-2 x" and "/ 7 x" have one too), blanks
// and tabs before it skipped.
std::string_view header_title(std::string_view header_line);

// How a line of the help text ended.
enum class LineEnding {
  kCr,         // a CR, and the byte after it whatever it is (none at the end of the text)
  kCtrlZ,      // a Ctrl-Z, which is not part of the line
  kPiece,      // kLinePiece bytes without either: the next piece is a line of its own
  kEndOfText,  // the end of the text
};

struct TextLine {
  std::string_view text;  // the line's text, up to its first 0 byte
  std::size_t bytes = 0;  // what the line takes of the text, its line end included
  LineEnding ending = LineEnding::kEndOfText;
  bool crlf = false;  // ended by a CR with an LF after it
  bool cut = false;   // a 0 byte cut the text short
  bool lf = false;    // an LF stands among its bytes before its line end
  // The line goes to a help file exactly as it stands (F_WRITELN of its
  // text, or CR LF for an empty line, gives back the bytes it took).
  bool as_it_stands() const { return crlf && !cut; }
};

// The next line of `bytes`, which begin at a line start. With `more`, the
// bytes are the text so far and more may follow: no line comes back while
// what follows could still change it. Without `more` they run to the end
// of the text, and no line comes back only when there are none left.
std::optional<TextLine> next_line(std::string_view bytes, bool more = false);

// What follows a line written into a help text so that the line reader
// reads it back as that line: CR LF, or nothing after a line of a whole
// piece, which ends by its length (a CR LF there would be read as an
// empty line of its own).
inline std::string_view line_end_for(std::string_view line) {
  return line.size() == kLinePiece ? std::string_view() : std::string_view("\r\n");
}

}  // namespace tombrix::compiler
