// The 25x80 screen model: cells of character codes 0-255, the cursor and
// the line rules, every change reported to the display (console/ports.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/ports.h"

namespace tombrix::console {

inline constexpr int kRows = 25;
inline constexpr int kCols = 80;

// The 25x80 screen model: cells of character codes 0-255, the cursor, and
// the line rules. Every change is reported to the display.
class Screen {
 public:
  explicit Screen(Display& display);
  // The character code of a cell. REQUIRES: 0 <= row < kRows and
  // 0 <= col < kCols; throws std::out_of_range otherwise.
  std::uint8_t cell(int row, int col) const;
  // The 80 character codes of a row. REQUIRES: 0 <= row < kRows; throws
  // std::out_of_range otherwise.
  std::string row_text(int row) const;
  int row() const { return row_; }
  int col() const { return col_; }
  // Places the cursor without writing (start-up).
  void set_cursor(int row, int col);
  // Applies the line rules (CR, LF, BS, bell, every other byte a character;
  // wrap and scroll) to each byte of the text.
  void write(std::string_view text);
  // Cell writing of positioned text: every byte a character, no scrolling.
  void put(std::string_view text);
  // Blanks a rectangle (already on the screen) without moving the cursor.
  void blank(int top, int left, int bottom, int right);
  // Tells the display that an operation is complete.
  void show();
  // Tells the display that a wait without limit begins.
  void awaiting_key() { display_.awaiting_key(row_, col_); }

 private:
  Display& display_;
  std::uint8_t cells_[kRows][kCols];
  int row_ = 0;
  int col_ = 0;
};

}  // namespace tombrix::console
