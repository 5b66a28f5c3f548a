// The console's three ports: where it shows what it does (Display), where
// key presses come from (KeySource) and where it reads time (Clock), with
// the key press they carry. The real terminal implements them at the edge
// (terminal/), tests with scripted keys and a fake clock
// (tests/support/fakes.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tombrix::console {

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

}  // namespace tombrix::console
