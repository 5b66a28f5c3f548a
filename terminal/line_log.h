// The screen as lines of text, for where it cannot be drawn (no terminal,
// or a terminal that cannot place the cursor): a log of what the screen
// showed, printed at the moments it matters.
//
// The log remembers the rows it has printed. Before a wait without a time
// limit (a question) it prints the rows that changed since, from the first
// such row down to the cursor's row, so the question is in sight while the
// program waits and stays in the log. At the end it prints the changed rows
// down to the last non-blank one; blank rows where a printed run begins are
// left out. A run that never waits prints, at its end, exactly the rows from
// the first non-blank to the last. Rows go out as UTF-8 glyphs of code page
// 437 with trailing blanks removed. Scrolls move the remembered rows along
// with the screen.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "console/console.h"

namespace tombrix::terminal {

class LineLog final : public console::Display {
 public:
  // Rows go to `fd`, each ended by LF, or by CR LF (`crlf`) while a
  // terminal is in raw mode and the log goes to it.
  explicit LineLog(int fd) : fd_(fd) {}
  void attach(const console::Screen& screen) { screen_ = &screen; }
  void set_crlf(bool crlf) { crlf_ = crlf; }

  void put(int, int, std::string_view) override {}
  void blank(int, int, int, int) override {}
  void scroll_up() override;
  void bell() override {}
  void show(int, int) override {}
  void awaiting_key(int row, int col) override;

  // The end of the run: the changed rows down to the last non-blank one.
  void finish();
  // The system's error number of the first write that failed for another
  // reason than an output nobody takes (a pipe whose reader is gone, a
  // closed descriptor): a full device, say. 0 when none did. Nothing more
  // is written after it.
  int write_error() const { return write_error_; }
  // The rows a print down to row `last` writes, now marked as printed.
  std::string take_rows(int last);

 private:
  std::string row_text(int row) const;
  // The row's character codes into `codes`; returns how many remain once
  // trailing blanks are cut off (0 for a blank row).
  std::size_t row_end(int row, std::string& codes) const;
  void write(const std::string& bytes);

  int fd_;
  bool crlf_ = false;
  int write_error_ = 0;
  bool given_up_ = false;
  const console::Screen* screen_ = nullptr;
  // What each row showed when it was last printed ("" for a blank row,
  // also one never printed).
  std::array<std::string, console::kRows> printed_{};
};

}  // namespace tombrix::terminal
