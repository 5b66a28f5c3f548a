// How tombrix-view lays its pages out on a screen of any size, and the same
// rows as plain lines for output that is no terminal. Pure: cells and
// bytes only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/renderer.h"
#include "view/document.h"

namespace tombrix::view {

// The smallest screen the pages are laid out for; a smaller one shows
// kTooSmall alone.
inline constexpr int kMinRows = 10;
inline constexpr int kMinCols = 40;
inline constexpr std::string_view kTooSmall = "The terminal is too small: 40x10 at least";

// The glyph (in reverse video) in the last column of a line that was cut.
inline constexpr char kCutMarker = '>';

// Writes `codes` on `row` from `col` on; when they do not fit before the
// right edge, the last column gets the cut marker instead. Returns the
// column after the last one written.
int put_cut(terminal::Frame& frame, int row, int col, std::string_view codes,
           std::uint8_t style = terminal::kPlainStyle);

// Gives the cells of `row` that show a match of `needle` in `codes`
// (written from `col` on) the marked style, up to column `end` (exclusive;
// the cut marker never).
void mark_matches(terminal::Frame& frame, int row, int col, std::string_view codes, std::string_view needle, int end);

// The contents' columns: the block number, the title, the length.
struct ContentsColumns {
  std::size_t number = 1;  // digits of the largest block number
  std::size_t length = 1;  // digits of the longest length
  std::size_t title = 0;   // bytes of the longest title
};
ContentsColumns measure_contents(const Document& doc);
// The row of block `index` (0-based): the number right-aligned, two
// blanks, the title, and the length right-aligned at the end. Drawn on
// `row` of `frame`, as wide as the frame, a title too long for its place
// cut with the cut marker; or, with no frame, as plain bytes as long as
// they need (every title whole, padded to the longest, two blanks before
// the length). Returns where the title shows: its first column and the column
// after its last shown byte.
struct TitleSpan {
  int begin = 0;
  int end = 0;
};
TitleSpan contents_row(const Document& doc, const ContentsColumns& columns, std::size_t index, terminal::Frame* frame,
                      int row, std::string* plain);

// Code page 437 bytes as UTF-8, the glyphs the console shows.
std::string utf8(std::string_view codes);

// Output that is no terminal: the contents, or block `block` (1-based) as
// its lines, each ended by a newline.
std::string plain_contents(const Document& doc);
std::string plain_block(const Document& doc, std::size_t block);

}  // namespace tombrix::view
