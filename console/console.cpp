// The console services: output operations on the screen model, the key
// waits and the break-key check, the break dialogue, the pause, the fatal
// error report and the program end.
#include "console/console.h"

#include <cmath>
#include <string>
#include <utility>

#include "console/keyboard.h"

namespace tombrix::console {

namespace {

// Rows and columns are taken as unsigned 16-bit numbers: a negative value
// counts as a large one and so lies off the screen.
std::uint16_t as_u16(std::int64_t v) { return static_cast<std::uint16_t>(static_cast<std::uint64_t>(v)); }

constexpr int kQuestionCol = 61;

}  // namespace

Console::Console(Display& display, KeySource& keys, Clock& clock)
    : screen_(display), keyboard_(std::make_unique<Keyboard>(keys, clock)) {}

Console::~Console() = default;

void Console::CON_LINE(std::string_view text) {
  KEY_POLL();
  screen_.write("\r\n");
  screen_.write(text);
  screen_.show();
}

void Console::write_at_cursor(std::string_view text) {
  screen_.write(text);
  screen_.show();
}

void Console::CON_SAY(std::int64_t row, std::int64_t col, std::string_view text) {
  std::uint16_t r = as_u16(row);
  std::uint16_t c = as_u16(col);
  if (r < kRows && c < kCols) screen_.set_cursor(r, c);
  screen_.put(text);
  screen_.show();
}

void Console::CON_CLREOL(std::int64_t row, std::int64_t col) {
  std::uint16_t r = as_u16(row);
  std::uint16_t c = as_u16(col);
  if (r < kRows && c < kCols) screen_.set_cursor(r, c);
  screen_.blank(screen_.row(), screen_.col(), screen_.row(), kCols - 1);
  screen_.show();
}

void Console::CON_CLRBOX(std::int64_t top, std::int64_t left, std::int64_t bottom, std::int64_t right) {
  // A corner off the screen: the top or left one at row or column 0, the
  // bottom or right one at the last row or column.
  int top_row = as_u16(top);
  int left_col = as_u16(left);
  int bottom_row = as_u16(bottom);
  int right_col = as_u16(right);
  if (top_row > kRows - 1) top_row = 0;
  if (left_col > kCols - 1) left_col = 0;
  if (bottom_row > kRows - 1) bottom_row = kRows - 1;
  if (right_col > kCols - 1) right_col = kCols - 1;
  if (top_row <= bottom_row && left_col <= right_col) {
    screen_.blank(top_row, left_col, bottom_row, right_col);
    // The cursor goes inside the box's corner; a box on the last row or
    // column keeps it on the screen.
    screen_.set_cursor(top_row + 1, left_col + 1);
  }
  screen_.show();
}

void Console::CON_CLS() {
  KEY_POLL();
  screen_.blank(0, 0, kRows - 1, kCols - 1);
  screen_.set_cursor(0, 0);
  screen_.show();
}

std::int16_t Console::KEY_WAIT(double seconds) {
  // Seconds to hundredths, cut toward zero; 0 or less means no limit.
  double hundredths = std::trunc(seconds * 100.0);
  std::int64_t limit = 0;
  if (hundredths >= 1e15) {
    limit = 1'000'000'000'000'000;  // beyond any day: only a key ends it
  } else if (hundredths > 0) {
    limit = static_cast<std::int64_t>(hundredths);
  }
  KeyPress key;
  if (limit <= 0) {
    key = take_waiting();
  } else {
    if (!timed_waits_) return 0;
    std::optional<KeyPress> got = keyboard_->take_within(limit);
    if (!got) return 0;
    key = *got;
  }
  if (Keyboard::is_special(key)) {
    act_on(key);
    return 0;
  }
  return key.code;
}

std::int16_t Console::KEY_LAST() const { return keyboard_->last(); }

void Console::KEY_POLL() {
  keyboard_->look_throttled();
  if (!keyboard_->empty() && Keyboard::is_special(keyboard_->front())) act_on(keyboard_->take());
}

std::string Console::MSG_EXPAND(std::string_view tmpl) const { return console::MSG_EXPAND(tmpl, vars_); }

void Console::PROG_END(int status, std::string diagnostic) { throw ProgramEnd{status, std::move(diagnostic)}; }

KeyPress Console::take_waiting() {
  screen_.awaiting_key();
  return keyboard_->take_waiting();
}

void Console::ERR_REPORT(std::string_view description, std::string_view name, std::string diagnostic) {
  std::string text = "Proc ";
  text.append(proc_).append(" line ").append(std::to_string(line_)).append(", ").append(description);
  if (!name.empty()) text.append(" ").append(name);
  screen_.blank(0, 0, 0, kCols - 1);
  screen_.set_cursor(0, 0);
  screen_.put(text);
  screen_.show();
  PROG_END(kStatusError, std::move(diagnostic));
}

void Console::act_on(KeyPress key) {
  if (key.code == kBreakKey) {
    break_dialogue();
  } else if (key.pause) {
    pause();
  }
  // Alt+D: used up, nothing more.
}

void Console::pause() {
  keyboard_->clear();  // keys typed before the pause are lost
  KeyPress key = take_waiting();
  if (key.code == kBreakKey) break_dialogue();
  // Alt+D and every other key, the pause key included, just go on.
}

void Console::break_dialogue() {
  const int row = screen_.row();
  const int col = screen_.col();
  std::string text = "proc ";
  text.append(proc_);
  if (line_ != 0) text.append(" line ").append(std::to_string(line_));
  text.append(", paused...");
  screen_.blank(0, 0, 0, kCols - 1);
  screen_.set_cursor(0, 0);
  screen_.put(text);
  screen_.set_cursor(0, kQuestionCol);
  screen_.put("  Continue? ");
  screen_.show();

  keyboard_->clear();
  // Every key is an answer here, the break and pause keys included.
  std::int16_t answer = take_waiting().code;

  screen_.blank(0, 0, 0, kCols - 1);
  screen_.set_cursor(row, col);
  screen_.show();
  if (answer != 'Y' && answer != 'y' && answer != 'T' && answer != 't') PROG_END(kStatusStopped);
}

ProcGuard::ProcGuard(Console& con, std::string_view name)
    : con_(con), saved_proc_(con.proc_), saved_line_(con.line_) {
  con_.proc_ = std::string(name);
  con_.line_ = 0;
}

ProcGuard::~ProcGuard() {
  con_.proc_ = std::move(saved_proc_);
  con_.line_ = saved_line_;
}

}  // namespace tombrix::console
