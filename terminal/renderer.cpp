#include "terminal/renderer.h"

#include <algorithm>

#include "terminal/cp437.h"
#include "terminal/escapes.h"

namespace tombrix::terminal {
namespace {

using console::kCols;
using console::kRows;

constexpr std::int16_t kBlank = 32;

}  // namespace

Placement place(int term_rows, int term_cols, int cursor_row) {
  Placement p;
  p.term_rows = std::max(term_rows, 1);
  p.term_cols = std::max(term_cols, 1);
  cursor_row = std::clamp(cursor_row, 0, p.term_rows - 1);
  p.origin = p.term_rows >= kRows ? std::max(0, cursor_row - (kRows - 1)) : p.term_rows - kRows;
  p.shell_row = cursor_row;
  return p;
}

TerminalRenderer::TerminalRenderer(Placement placement, Sink sink)
    : placement_(placement), sink_(std::move(sink)) {
  std::fill(&model_[0][0], &model_[0][0] + kRows * kCols, kUnknown);
  std::fill(&shown_[0][0], &shown_[0][0] + kRows * kCols, kUnknown);
  out_ = esc::kResetAttributes;
  shell_last_ = std::clamp(placement_.shell_row - placement_.origin, -1, kRows - 1);
}

bool TerminalRenderer::visible(int row, int col) const {
  const int term_row = placement_.origin + row;
  return term_row >= 0 && term_row < placement_.term_rows && col < placement_.term_cols;
}

void TerminalRenderer::move_to(int term_row, int term_col) {
  if (term_row == term_row_ && term_col == term_col_) return;
  esc::append_cursor_position(out_, term_row, term_col);
  term_row_ = term_row;
  term_col_ = term_col;
}

void TerminalRenderer::sync_cell(int row, int col) {
  std::int16_t code = model_[row][col];
  if (code == kUnknown || code == shown_[row][col] || !visible(row, col)) return;
  move_to(placement_.origin + row, col);
  out_ += cp437_utf8(static_cast<std::uint8_t>(code));
  shown_[row][col] = code;
  if (++term_col_ >= placement_.term_cols) {
    // The last column leaves a wrap pending; the next cell is placed anew.
    term_row_ = term_col_ = -1;
  }
}

void TerminalRenderer::sync_all() {
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) sync_cell(r, c);
  }
}

void TerminalRenderer::put(int row, int col, std::string_view codes) {
  for (unsigned char code : codes) {
    if (col >= kCols) break;
    model_[row][col] = code;
    sync_cell(row, col);
    ++col;
  }
}

void TerminalRenderer::blank(int top, int left, int bottom, int right) {
  if (top == 0 && left == 0 && bottom == kRows - 1 && right == kCols - 1) scroll_into_scrollback();
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c) {
      model_[r][c] = kBlank;
      sync_cell(r, c);
    }
  }
}

void TerminalRenderer::scroll_up() {
  std::copy(&model_[1][0], &model_[0][0] + kRows * kCols, &model_[0][0]);
  std::fill(&model_[kRows - 1][0], &model_[kRows - 1][0] + kCols, kBlank);
  shell_last_ = std::max(shell_last_ - 1, -1);

  // The console rows in view, as terminal rows.
  const int first = std::max(placement_.origin, 0);
  const int last = std::min(placement_.origin + kRows, placement_.term_rows) - 1;
  if (last > first) {
    const bool whole_terminal = first == 0 && last == placement_.term_rows - 1;
    if (!whole_terminal) {
      esc::append_scroll_region(out_, first, last);
    }
    esc::append_cursor_position(out_, last, 0);
    out_ += esc::kLineFeed;
    if (!whole_terminal) out_ += esc::kWholeScrollRegion;  // also homes the cursor
    term_row_ = term_col_ = -1;
    // The terminal moved the rows in view up by one and blanked the new
    // bottom row of the region; rows out of view show nothing of the
    // console.
    for (int r = 0; r < kRows; ++r) {
      const int term_row = placement_.origin + r;
      std::int16_t* cells = &shown_[r][0];
      if (term_row >= first && term_row < last) {
        std::copy(&shown_[r + 1][0], &shown_[r + 1][0] + kCols, cells);
      } else if (term_row == last) {
        for (int c = 0; c < kCols; ++c) cells[c] = visible(r, c) ? kBlank : kUnknown;
      } else {
        std::fill(cells, cells + kCols, kUnknown);
      }
    }
  } else {
    // A single row in view (or none): nothing to scroll, it is drawn anew.
    std::fill(&shown_[0][0], &shown_[0][0] + kRows * kCols, kUnknown);
  }
  sync_all();
}

void TerminalRenderer::scroll_into_scrollback() {
  int last = shell_last_;
  for (int r = last + 1; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      std::int16_t code = model_[r][c];
      if (visible(r, c) && code != kUnknown && code != kBlank) {
        last = r;
        break;
      }
    }
  }
  shell_last_ = -1;
  const int n = std::min(placement_.origin + last + 1, placement_.term_rows);
  if (n <= 0) return;
  // Line feeds on the terminal's last row, with no scroll region set
  // (scroll_up never leaves one), push its top n rows into the scrollback.
  esc::append_cursor_position(out_, placement_.term_rows - 1, 0);
  out_.append(static_cast<std::size_t>(n), esc::kLineFeed);
  term_row_ = term_col_ = -1;
  // Each terminal row now shows what the row n below it showed; the bottom
  // n rows are new and blank.
  for (int r = 0; r < kRows; ++r) {
    const int term_row = placement_.origin + r;
    if (term_row < 0 || term_row >= placement_.term_rows) continue;
    std::int16_t* cells = &shown_[r][0];
    if (term_row + n < placement_.term_rows) {
      if (r + n < kRows) {
        std::copy(&shown_[r + n][0], &shown_[r + n][0] + kCols, cells);
      } else {
        std::fill(cells, cells + kCols, kUnknown);  // came from below the console
      }
    } else {
      for (int c = 0; c < kCols; ++c) cells[c] = visible(r, c) ? kBlank : kUnknown;
    }
  }
}

bool TerminalRenderer::follow(int row) {
  if (!small()) return false;
  const int height = placement_.term_rows;
  const int top = -placement_.origin;
  int new_top = top;
  if (row < top) new_top = row;
  if (row >= top + height) new_top = row - height + 1;
  new_top = std::clamp(new_top, 0, kRows - height);
  if (new_top == top) return false;
  placement_.origin = -new_top;
  // The shell's text no longer stands where it was: cells the program never
  // wrote are drawn as the blanks they are in the model.
  std::replace(&model_[0][0], &model_[0][0] + kRows * kCols, kUnknown, kBlank);
  shell_last_ = -1;
  invalidate();
  return true;
}

void TerminalRenderer::bell() { out_ += esc::kBell; }

void TerminalRenderer::show(int row, int col) {
  cursor_row_ = row;
  cursor_col_ = col;
  follow(row);
  int t_row = std::clamp(placement_.origin + row, 0, placement_.term_rows - 1);
  int t_col = std::clamp(col, 0, placement_.term_cols - 1);
  move_to(t_row, t_col);
  if (out_.empty()) return;
  sink_(out_);
  out_.clear();
}

void TerminalRenderer::resize(int term_rows, int term_cols) {
  placement_.term_rows = std::max(term_rows, 1);
  placement_.term_cols = std::max(term_cols, 1);
  if (!small()) {
    placement_.origin = std::clamp(placement_.origin, 0, placement_.term_rows - kRows);
  } else {
    // The view keeps the cursor's row, as near as it can to where it was.
    const int height = placement_.term_rows;
    int top = std::clamp(-placement_.origin, 0, kRows - height);
    top = std::clamp(top, cursor_row_ - height + 1, cursor_row_);
    placement_.origin = -std::clamp(top, 0, kRows - height);
  }
  // A terminal that reflows its lines to the new width has moved the
  // console's text about, split its rows and, when widened again, joined
  // them with what stood below. The rows the console has to itself are
  // therefore erased, from the first of them in view to the end of the
  // screen, and drawn whole, cells never written as the blanks they are in
  // the model; rows that may still show the shell's text are left to it.
  const int first = shell_last_ + 1;
  if (first < kRows) {
    std::replace(&model_[first][0], &model_[0][0] + kRows * kCols, kUnknown, kBlank);
    const int term_row = std::max(placement_.origin + first, 0);
    if (term_row < placement_.term_rows) {
      esc::append_cursor_position(out_, term_row, 0);
      out_ += esc::kEraseBelow;
    }
  }
  invalidate();
}

void TerminalRenderer::invalidate() {
  std::fill(&shown_[0][0], &shown_[0][0] + kRows * kCols, kUnknown);
  term_row_ = term_col_ = -1;
  sync_all();
}

bool TerminalRenderer::shows_text(int row) const {
  for (int c = 0; c < kCols; ++c) {
    if (shown_[row][c] != kUnknown && shown_[row][c] != kBlank) return true;
  }
  return false;
}

std::string TerminalRenderer::restore_sequence() const {
  const int row = std::clamp(placement_.origin + cursor_row_, 0, placement_.term_rows - 1);
  const int col = std::clamp(cursor_col_, 0, placement_.term_cols - 1);
  // The shell's prompt goes on a line of its own: the row after the
  // cursor's when the cursor is not in column 0, and below every later row
  // that shows the console's text (the cursor stands on the status line
  // after a fatal error report, above the figures).
  int prompt_row = row + (cursor_col_ != 0 ? 1 : 0);
  for (int r = kRows - 1; r >= 0; --r) {
    const int term_row = placement_.origin + r;
    if (term_row < prompt_row) break;
    if (term_row < placement_.term_rows && shows_text(r)) {
      prompt_row = term_row + 1;
      break;
    }
  }
  if (prompt_row == row) return esc::restore_after_drawing(row, col);
  // CR LF from the row above, so that the terminal scrolls when the prompt's
  // row is below its last.
  std::string s = esc::restore_after_drawing(prompt_row - 1, prompt_row - 1 == row ? col : 0);
  s += esc::kNextLine;
  return s;
}

// The full-screen mode.

Frame::Frame(int rows, int cols)
    : rows_(std::max(rows, 0)), cols_(std::max(cols, 0)), cells_(static_cast<std::size_t>(rows_ * cols_)) {}

int Frame::put(int row, int col, std::string_view codes, std::uint8_t style) {
  if (row < 0 || row >= rows_) return col;
  for (unsigned char code : codes) {
    if (col >= cols_) break;
    if (col >= 0) at(row, col) = Cell{code, style};
    ++col;
  }
  return col;
}

void Frame::style_row(int row, std::uint8_t style, int col) {
  for (int c = std::max(col, 0); c < cols_; ++c) at(row, c).style = style;
}

std::string Frame::codes(int row) const {
  std::string s;
  for (int c = 0; c < cols_; ++c) s += static_cast<char>(at(row, c).code);
  return s;
}

void FullScreenRenderer::present(const Frame& frame, const FrameCursor* cursor) {
  std::string out;
  const bool whole = !entered_ || frame.rows() != shown_.rows() || frame.cols() != shown_.cols();
  if (!entered_) {
    out += esc::kEnterAlternateScreen;
    out += esc::kAutowrapOff;
    out += esc::kHideCursor;
    cursor_shown_ = false;
    entered_ = true;
  }
  if (whole) {
    out += esc::kResetAttributes;
    out += esc::kClearScreen;
    shown_ = Frame(frame.rows(), frame.cols());  // blank, as the terminal now is
  }
  int style = whole ? kPlainStyle : -1;  // the terminal's current style, -1: unknown
  int at_row = -1;
  int at_col = -1;
  bool hid = false;
  for (int r = 0; r < frame.rows(); ++r) {
    for (int c = 0; c < frame.cols(); ++c) {
      const Cell& cell = frame.at(r, c);
      if (cell == shown_.at(r, c)) continue;
      if (cursor_shown_ && !hid) {
        out += esc::kHideCursor;  // no cursor flickers across the screen while drawing
        hid = true;
      }
      if (r != at_row || c != at_col) esc::append_cursor_position(out, r, c);
      if (cell.style != style) {
        esc::append_style(out, cell.style);
        style = cell.style;
      }
      out += cp437_utf8(cell.code);
      shown_.at(r, c) = cell;
      at_row = r;
      at_col = c + 1;
    }
  }
  if (hid) cursor_shown_ = false;
  if (cursor != nullptr) {
    const int row = std::clamp(cursor->row, 0, std::max(frame.rows() - 1, 0));
    const int col = std::clamp(cursor->col, 0, std::max(frame.cols() - 1, 0));
    if (!cursor_shown_ || row != cursor_row_ || col != cursor_col_ || !out.empty()) {
      esc::append_cursor_position(out, row, col);
      if (!cursor_shown_) out += esc::kShowCursor;
      cursor_shown_ = true;
      cursor_row_ = row;
      cursor_col_ = col;
    }
  } else if (cursor_shown_) {
    out += esc::kHideCursor;
    cursor_shown_ = false;
  }
  if (!out.empty()) sink_(out);
}

std::string FullScreenRenderer::restore_sequence() { return esc::leave_full_screen(); }

}  // namespace tombrix::terminal
