// A second compiler of help texts, for tests and the fuzz target only:
// written from docs/help-file-format.md alone, it shares no code with the
// file layer or the compiler, only the figures that document gives. The
// whole text is in memory; its lines are split by the document's rule for
// lines, and the blocks, the lookup table and the outcome are worked out
// straight from them, with no buffer, no second pass and no per-block
// tables. What the program writes must be what this gives, byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tombrix::test::reference {

// The document's figures: the longest line, the most help blocks, the
// bytes of a lookup entry.
inline constexpr std::size_t kPieceBytes = 512;
inline constexpr std::int64_t kMostBlocks = 4096;
inline constexpr std::size_t kEntryBytes = 4;

// One line of a help text: where it begins in the text, and its text (up
// to a 0 byte), without its line end.
struct Line {
  std::size_t begin = 0;
  std::string text;
  friend bool operator==(const Line&, const Line&) = default;
};

// The lines of a whole help text, in order.
std::vector<Line> split_lines(std::string_view text);

// How a compile ends, as the document's table of endings names them for a
// text that can be read and a help file that can be written.
enum class Ending {
  kCreated,               // the help file is written
  kNoHeaderLine,          // no line begins with "/": a notice, no help file
  kLastHeaderNotEndMarker,  // fatal "subscript range" after the last block
  kTooManyBlocks,         // fatal "subscript range" after block 4096
  kEndMarkerTooEarly,     // fatal "undefined identifier HELP_BEG" after the block behind the "/00"
};

struct Result {
  Ending ending = Ending::kCreated;
  // The help file's bytes, when created; nothing is left otherwise (an old
  // help file stays as it was).
  std::string help;
  // Where each block's text truly lies in the help file, past 64 KiB too:
  // its start and its length, block 1 first.
  struct Place {
    std::int64_t start = 0;
    std::int64_t length = 0;
  };
  std::vector<Place> places;
  // The help blocks: the header lines less one (0 without any).
  std::int64_t blocks = 0;
  // For a fatal ending, the text file's line of the header line at fault,
  // counted as editors count lines: 1 + the LF bytes before it.
  std::int64_t text_line = 0;
  // Some start or length of a created help file does not fit in 16 bits.
  bool table_overflow = false;
  // Some line's text holds an LF (a line end of another system).
  bool lone_lf = false;
  // The text's first line starts with the UTF-8 byte order mark.
  bool byte_order_mark = false;
};

Result compile(std::string_view text);

}  // namespace tombrix::test::reference
