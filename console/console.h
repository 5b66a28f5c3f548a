// Console and message services: the operations the procedures call on the
// 25x80 screen (console/screen.h), the keyboard with its type-ahead buffer
// (console/keyboard.h) and message templates (console/templates.h); the
// running procedure, the break dialogue, fatal error reports and the
// program end.
//
// This is the core: it knows no terminal and no process. It shows what it
// does through a `Display`, reads key presses from a `KeySource` and time
// from a `Clock` (console/ports.h); the real terminal implements those
// three at the edge, and tests drive them with scripted keys and a fake
// clock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "console/key_codes.h"
#include "console/ports.h"
#include "console/screen.h"
#include "console/templates.h"
#include "util/exit_status.h"

namespace tombrix::console {

// The descriptions ERR_REPORT meets.
inline constexpr std::string_view kSubscriptRange = "subscript range";
inline constexpr std::string_view kUndefinedIdentifier = "undefined identifier";

// The break key, which opens the break dialogue.
inline constexpr std::int16_t kBreakKey = key::kAltC;

// Thrown by PROG_END (and everything that ends the program) to unwind to
// the run's owner at the program's entry, which closes the files left open,
// restores the terminal and exits with `status`. `diagnostic`, when not
// empty, is what went wrong (and what to heed) as the lines of a report on
// standard error, each whole ("tombrix: FILE: message", "FILE:LINE: error:
// message"), one per line; the owner writes them where the console itself
// is not seen (see frontend::Session).
struct ProgramEnd {
  int status = 0;
  std::string diagnostic;
};

class Keyboard;  // type-ahead buffer and intake, console-internal

// The console services the procedures call.
class Console {
 public:
  Console(Display& display, KeySource& keys, Clock& clock);
  ~Console();

  // The screen, to read: only the operations below change it, so that each
  // change is shown by their rules.
  const Screen& screen() const { return screen_; }
  Variables& vars() { return vars_; }

  // Start-up, before the program proper runs. The cursor placed where the
  // shell left it, nothing written or shown:
  void place_cursor(int row, int col) { screen_.set_cursor(row, col); }
  // Text written at the cursor by the line rules and shown, with no
  // break-key check (the start-up's own notice).
  void write_at_cursor(std::string_view text);

  // Output. Rows, columns and corners are taken as unsigned 16-bit numbers.
  void CON_LINE(std::string_view text);
  void CON_SAY(std::int64_t row, std::int64_t col, std::string_view text);
  void CON_CLREOL(std::int64_t row, std::int64_t col);
  void CON_CLRBOX(std::int64_t top, std::int64_t left, std::int64_t bottom, std::int64_t right);
  void CON_CLS();
  int CON_ROW() const { return screen_.row(); }
  int CON_COL() const { return screen_.col(); }

  // Keyboard. KEY_WAIT(0) waits without limit; a limit is in seconds.
  std::int16_t KEY_WAIT(double seconds);
  std::int16_t KEY_LAST() const;
  void KEY_POLL();

  // A template filled in from the program-wide variables.
  std::string MSG_EXPAND(std::string_view tmpl) const;

  // Ends the program: unwinds with `status` (and the diagnostic, see
  // ProgramEnd) to where the program end is caught, which closes every file
  // left open.
  [[noreturn]] void PROG_END(int status = kStatusOk, std::string diagnostic = {});
  // The fatal error report on row 0, then PROG_END with kStatusError and
  // `diagnostic`. `name` follows the description "undefined identifier".
  [[noreturn]] void ERR_REPORT(std::string_view description, std::string_view name = {},
                               std::string diagnostic = {});

  // Whether the timed key waits (the pause after each help block) wait at
  // all: only where someone watches the screen as it changes. Without an
  // audience a timed wait takes no time and no key.
  void set_timed_waits(bool on) { timed_waits_ = on; }

  // The running procedure and its statement line number (status line).
  const std::string& proc_name() const { return proc_; }
  int proc_line() const { return line_; }
  void set_line(int line) { line_ = line; }

 private:
  friend class ProcGuard;
  // What a taken break key, pause key or Alt+D does.
  void act_on(KeyPress key);
  void pause();
  // A wait without limit for the first key, the display told first.
  KeyPress take_waiting();
  // Ends the program through PROG_END unless the answer is Y, y, T or t.
  void break_dialogue();

  Screen screen_;
  Variables vars_;
  std::unique_ptr<Keyboard> keyboard_;
  bool timed_waits_ = true;
  std::string proc_;
  int line_ = 0;
};

// Sets the running procedure on entry (line 0) and restores the caller's
// name and line number on return.
class ProcGuard {
 public:
  ProcGuard(Console& con, std::string_view name);
  ~ProcGuard();
  ProcGuard(const ProcGuard&) = delete;
  ProcGuard& operator=(const ProcGuard&) = delete;
  void line(int n) { con_.set_line(n); }

 private:
  Console& con_;
  std::string saved_proc_;
  int saved_line_;
};

}  // namespace tombrix::console
