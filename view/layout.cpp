/*
 * Turns a document into rows, as cells of a frame or as UTF-8 lines. For the contents,
 * measure_contents runs first over all blocks, and its widths go to each contents_row call to keep
 * the columns aligned. Text must be in the frame before mark_matches, which only restyles cells.
 * One byte takes one column throughout.
 */
#include "view/layout.h"

#include <algorithm>

#include "terminal/cp437.h"
#include "view/search.h"

namespace tombrix::view {

using terminal::Frame;

// With 40 columns, 45 bytes from column 0 put 39 bytes in columns 0 to 38 and the marker in 39,
// and 40 is returned. Exactly 40 bytes fit without a marker.
int put_cut(Frame& frame, int row, int col, std::string_view codes, std::uint8_t style) {
  const int room = frame.cols() - col;
  if (room <= 0) return col;
  if (static_cast<int>(codes.size()) <= room) return frame.put(row, col, codes, style);
  frame.put(row, col, codes.substr(0, static_cast<std::size_t>(room - 1)), style);
  frame.at(row, frame.cols() - 1) = terminal::Cell{static_cast<std::uint8_t>(kCutMarker), terminal::kReverse};
  return frame.cols();
}

// Matches are sought in the whole text, so one that runs past the cut is still marked as far as it
// shows.
void mark_matches(Frame& frame, int row, int col, std::string_view codes, std::string_view needle, int end) {
  if (row < 0 || row >= frame.rows()) return;
  end = std::min(end, frame.cols());
  for (std::size_t at : matches_in(codes, needle)) {
    for (std::size_t i = at; i < at + needle.size(); ++i) {
      const int c = col + static_cast<int>(i);
      if (c < 0 || c >= end) continue;
      terminal::Cell& cell = frame.at(row, c);
      // Code, style and column are all compared, so a plain '>' of the text itself can still be
      // marked.
      if (cell.code == static_cast<std::uint8_t>(kCutMarker) && cell.style == terminal::kReverse &&
          c == frame.cols() - 1) {
        continue;  // the cut marker stays as it is
      }
      cell.style = terminal::kMarked;
    }
  }
}

namespace {

std::size_t digits(std::size_t n) {
  std::size_t d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

std::string right_aligned(std::size_t n, std::size_t width) {
  std::string s = std::to_string(n);
  return std::string(width > s.size() ? width - s.size() : 0, ' ') + s;
}

}  // namespace

ContentsColumns measure_contents(const Document& doc) {
  ContentsColumns c;
  c.number = digits(doc.blocks.size());
  std::size_t longest = 0;
  for (const Block& b : doc.blocks) {
    longest = std::max(longest, b.length);
    c.title = std::max(c.title, b.title.size());
  }
  c.length = digits(longest);
  return c;
}

// The columns must be measured from the same document: the plain row's padding subtracts this
// title's size from the longest, unsigned. Without a frame, `plain` must be given.
TitleSpan contents_row(const Document& doc, const ContentsColumns& columns, std::size_t index, Frame* frame, int row,
                      std::string* plain) {
  const Block& block = doc.blocks[index];
  const std::string number = right_aligned(index + 1, columns.number) + "  ";
  const std::string length = right_aligned(block.length, columns.length);
  const int begin = static_cast<int>(number.size());
  const int title = static_cast<int>(block.title.size());
  if (frame == nullptr) {
    *plain = number + block.title + std::string(columns.title - block.title.size() + 2, ' ') + length;
    return {begin, begin + title};
  }
  // The title's place: what the number and the length leave, two blanks
  // before the length.
  const int room = frame->cols() - static_cast<int>(number.size() + 2 + length.size());
  if (room < 1) {
    // No column is left for the title, so the row is written as one string and cut at the right
    // edge.
    const int end = put_cut(*frame, row, 0, number + block.title + "  " + length);
    return {begin, std::min(begin + title, end - 1)};
  }
  frame->put(row, 0, number);
  if (title <= room) {
    frame->put(row, begin, block.title);
  } else {
    frame->put(row, begin, std::string_view(block.title).substr(0, static_cast<std::size_t>(room - 1)));
    frame->at(row, begin + room - 1) = terminal::Cell{static_cast<std::uint8_t>(kCutMarker), terminal::kReverse};
  }
  // With 40 columns, a 4-byte number part and a 5-byte length, room is 29: the title has columns 4
  // to 32 and the length starts at 35.
  frame->put(row, begin + room + 2, length);
  // A cut title shows room - 1 bytes; the span ends before its marker, which is no title byte.
  return {begin, begin + std::min(title, room - 1 + (title <= room ? 1 : 0))};
}

std::string utf8(std::string_view codes) {
  std::string out;
  out.reserve(codes.size());
  for (unsigned char c : codes) out += terminal::cp437_utf8(c);
  return out;
}

std::string plain_contents(const Document& doc) {
  const ContentsColumns columns = measure_contents(doc);
  std::string out;
  std::string row;
  for (std::size_t i = 0; i < doc.blocks.size(); ++i) {
    contents_row(doc, columns, i, nullptr, 0, &row);
    out += utf8(row);
    out += '\n';
  }
  return out;
}

std::string plain_block(const Document& doc, std::size_t block) {
  std::string out;
  for (const std::string_view line : doc.blocks[block - 1].lines) {
    out += utf8(line);
    out += '\n';
  }
  return out;
}

}  // namespace tombrix::view
