// Console and message services: the 25x80 screen, the keyboard with its
// type-ahead buffer, message templates, the running procedure, the break
// dialogue, fatal error reports and the program end.
//
// This is the core: it knows no terminal and no process. It shows what it
// does through a `Display`, reads key presses from a `KeySource` and time
// from a `Clock`; the real terminal implements those three at the edge, and
// tests drive them with scripted keys and a fake clock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/key_codes.h"
#include "util/exit_status.h"

namespace tombrix::console {

inline constexpr int kRows = 25;
inline constexpr int kCols = 80;

// The descriptions ERR_REPORT meets.
inline constexpr std::string_view kSubscriptRange = "subscript range";
inline constexpr std::string_view kUndefinedIdentifier = "undefined identifier";

// The break key, which opens the break dialogue.
inline constexpr std::int16_t kBreakKey = key::kAltC;

// One key press as the keyboard delivers it. `pause` marks the key Ctrl+S
// itself, the pause key: its code is 19 like the Left arrow's, which is an
// ordinary key.
struct KeyPress {
  std::int16_t code = 0;
  bool pause = false;
  friend bool operator==(const KeyPress&, const KeyPress&) = default;
};

// Receives every change of the screen model as it happens. Rows and columns
// are always on the screen (0-24, 0-79).
//
// Changes arrive in the order they happen on the model: a scroll comes
// between the put() of the character that caused it and the put() of the
// next one, a bell in its place among the characters. Consecutive
// characters on one row come as one put(); a backspace reports its cell as a
// one-cell blank(). Every console operation (CON_LINE, CON_SAY, CON_CLREOL,
// CON_CLRBOX, CON_CLS, ERR_REPORT) ends with exactly one show(), even when
// it changed nothing; the break dialogue shows its question before it waits
// and shows again once row 0 is blank and the cursor is back. The key waits
// and the break-key check report nothing unless the dialogue runs. Screen's
// own write/put/blank do not show: their caller calls Screen::show().
class Display {
 public:
  virtual ~Display() = default;
  // Character codes written into consecutive cells of one row from
  // (row, col); never empty, never past column 79.
  virtual void put(int row, int col, std::string_view codes) = 0;
  // Every cell of the rectangle is blank (code 32) now.
  virtual void blank(int top, int left, int bottom, int right) = 0;
  // Rows 1-24 moved up by one; row 0's contents are gone, row 24 is blank.
  virtual void scroll_up() = 0;
  virtual void bell() = 0;
  // An operation is complete and the cursor stands at (row, col): everything
  // reported so far must be visible when this returns.
  virtual void show(int row, int col) = 0;
  // The program is about to wait for a key without a time limit (the
  // overwrite question, the break dialogue, the pause key's halt), the
  // cursor at (row, col), after show(). A display that shows the screen
  // only now and then shows it here, so that the question is in sight.
  virtual void awaiting_key(int /*row*/, int /*col*/) {}
};

// Where key presses come from.
class KeySource {
 public:
  virtual ~KeySource() = default;
  // The next key press. Waits up to timeout_ms for one (0: only look, a
  // negative value: no limit); nullopt when none came in time or the source
  // has ended. A positive timeout should be waited out even by a source that
  // has ended: a timed key wait has no other way to pass the time and would
  // otherwise spin on the clock until its limit.
  virtual std::optional<KeyPress> next(int timeout_ms) = 0;
  // True once no key will ever arrive again (input at its end).
  virtual bool ended() const = 0;
  // True when the keys the source would give next stay safely in it (a
  // pipe or a file): the intake then stops at a full type-ahead buffer
  // rather than dropping keys. It may change from one look to the next (a
  // key typed at the terminal while a pipe's keys wait).
  virtual bool holds_pending() const { return false; }
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Time of day in hundredths of a second, 0 to 8,639,999.
  virtual std::int64_t time_of_day_cs() = 0;
  // A monotonic reading in milliseconds; cheap (no system call).
  virtual std::int64_t monotonic_ms() = 0;
};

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

// The variables a message template can see, by upper-case name.
class Scope {
 public:
  virtual ~Scope() = default;
  virtual std::optional<std::string> lookup(std::string_view upper_name) const = 0;
};

// Program-wide text variables (TEXTFILE, HELPFILE). A name that was never
// set is not visible.
class Variables : public Scope {
 public:
  void set(std::string_view name, std::string value);  // name upper-cased, cut to 10
  std::optional<std::string> lookup(std::string_view upper_name) const override;

 private:
  std::map<std::string, std::string, std::less<>> values_;
};

// Fills in the "&name" references of a template from `scope`.
std::string MSG_EXPAND(std::string_view tmpl, const Scope& scope);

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
