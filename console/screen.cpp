// The screen model and the line rules. Changes are reported to the display
// in the order they happen; consecutive characters written on one row go out
// as one put(), flushed before anything else is reported.
#include "console/screen.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tombrix::console {

namespace {

constexpr std::uint8_t kBlank = 32;

// Collects the characters written into consecutive cells of one row so the
// display gets them in one call.
class Run {
 public:
  explicit Run(Display& display) : display_(display) {}
  ~Run() { flush(); }
  void add(int row, int col, char c) {
    if (!text_.empty() && (row != row_ || col != col_ + static_cast<int>(text_.size()))) flush();
    if (text_.empty()) {
      row_ = row;
      col_ = col;
    }
    text_.push_back(c);
  }
  void flush() {
    if (text_.empty()) return;
    display_.put(row_, col_, text_);
    text_.clear();
  }

 private:
  Display& display_;
  std::string text_;
  int row_ = 0;
  int col_ = 0;
};

}  // namespace

Screen::Screen(Display& display) : display_(display) { std::memset(cells_, kBlank, sizeof cells_); }

std::uint8_t Screen::cell(int row, int col) const {
  if (row < 0 || row >= kRows || col < 0 || col >= kCols) throw std::out_of_range("Screen::cell: off the screen");
  return cells_[row][col];
}

std::string Screen::row_text(int row) const {
  if (row < 0 || row >= kRows) throw std::out_of_range("Screen::row_text: off the screen");
  return std::string(reinterpret_cast<const char*>(cells_[row]), kCols);
}

void Screen::set_cursor(int row, int col) {
  row_ = std::clamp(row, 0, kRows - 1);
  col_ = std::clamp(col, 0, kCols - 1);
}

void Screen::write(std::string_view text) {
  Run run(display_);
  auto scroll = [&] {
    run.flush();
    std::memmove(cells_[0], cells_[1], sizeof cells_ - sizeof cells_[0]);
    std::memset(cells_[kRows - 1], kBlank, kCols);
    display_.scroll_up();
  };
  for (char c : text) {
    switch (static_cast<unsigned char>(c)) {
      case 13:
        col_ = 0;
        break;
      case 10:
        if (row_ == kRows - 1) {
          scroll();
        } else {
          ++row_;
        }
        break;
      case 8:
        if (row_ == 0 && col_ == 0) break;
        if (col_ == 0) {
          --row_;
          col_ = kCols - 1;
        } else {
          --col_;
        }
        run.flush();
        cells_[row_][col_] = kBlank;
        display_.blank(row_, col_, row_, col_);
        break;
      case 7:
        run.flush();
        display_.bell();
        break;
      default:
        cells_[row_][col_] = static_cast<std::uint8_t>(c);
        run.add(row_, col_, c);
        if (++col_ == kCols) {
          col_ = 0;
          if (row_ == kRows - 1) {
            scroll();
          } else {
            ++row_;
          }
        }
    }
  }
}

void Screen::put(std::string_view text) {
  Run run(display_);
  for (std::size_t i = 0; i < text.size(); ++i) {
    cells_[row_][col_] = static_cast<std::uint8_t>(text[i]);
    run.add(row_, col_, text[i]);
    if (col_ < kCols - 1) {
      ++col_;
    } else if (row_ < kRows - 1) {
      // Past column 79: the next row, and the cursor ends there too.
      ++row_;
      col_ = 0;
    } else if (i + 1 < text.size()) {
      // Past the last cell: on at the top, never scrolling. Text that ends
      // here leaves the cursor in the last cell.
      row_ = 0;
      col_ = 0;
    }
  }
}

void Screen::blank(int top, int left, int bottom, int right) {
  for (int r = top; r <= bottom; ++r) std::memset(&cells_[r][left], kBlank, static_cast<std::size_t>(right - left + 1));
  display_.blank(top, left, bottom, right);
}

void Screen::show() { display_.show(row_, col_); }

}  // namespace tombrix::console
