// In-memory stand-ins for the console's display, keyboard and clock, so the
// console, the compiler and the front end can be tested without a terminal.
#pragma once

#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "terminal/backend.h"
#include "tests/support/text.h"

namespace tombrix::test {

// A clock that moves only when told to (or when a ScriptedKeys wait lets
// time pass).
class FakeClock : public console::Clock {
 public:
  explicit FakeClock(std::int64_t start_of_day_cs = 12 * 360000) : start_cs_(start_of_day_cs) {}
  std::int64_t time_of_day_cs() override { return (start_cs_ + now_ms_ / 10) % 8640000; }
  std::int64_t monotonic_ms() override {
    ++monotonic_reads_;
    return now_ms_;
  }
  void advance_ms(std::int64_t ms) { now_ms_ += ms; }
  std::int64_t now_ms() const { return now_ms_; }
  // How often monotonic_ms() has been read.
  std::int64_t monotonic_reads() const { return monotonic_reads_; }

 private:
  std::int64_t start_cs_;
  std::int64_t now_ms_ = 0;
  std::int64_t monotonic_reads_ = 0;
};

// Key presses that arrive at given moments of the fake clock. A wait lets
// the clock run to the next key or to the end of the wait. A wait without
// limit while no key is scripted and input has not ended would hang a real
// program: here it throws, so the test fails instead of hanging.
class ScriptedKeys : public console::KeySource {
 public:
  explicit ScriptedKeys(FakeClock& clock) : clock_(clock) {}

  // A key that arrives `after_ms` after the previous scripted key (or after
  // the clock's present reading when none is pending).
  void type(console::KeyPress key, std::int64_t after_ms = 0) {
    std::int64_t base = keys_.empty() ? clock_.now_ms() : keys_.back().at_ms;
    keys_.push_back({key, base + after_ms});
  }
  void type(std::int16_t code, std::int64_t after_ms = 0) { type(console::KeyPress{code, false}, after_ms); }
  // Each byte of the text as the key that gives that character.
  void type_text(std::string_view text) {
    for (unsigned char c : text) type(static_cast<std::int16_t>(c));
  }
  void pause_key(std::int64_t after_ms = 0) { type(console::KeyPress{key::kCtrlS, true}, after_ms); }
  void break_key(std::int64_t after_ms = 0) { type(console::kBreakKey, after_ms); }
  // No key arrives after the scripted ones.
  void end_input() { ended_ = true; }
  void set_holds_pending(bool v) { holds_pending_ = v; }

  std::optional<console::KeyPress> next(int timeout_ms) override {
    ++looks_;
    if (!keys_.empty() && keys_.front().at_ms <= clock_.now_ms()) return take();
    if (timeout_ms == 0) return std::nullopt;
    if (!keys_.empty() && (timeout_ms < 0 || keys_.front().at_ms <= clock_.now_ms() + timeout_ms)) {
      clock_.advance_ms(keys_.front().at_ms - clock_.now_ms());
      return take();
    }
    if (timeout_ms < 0) {
      if (ended_) return std::nullopt;
      throw std::logic_error("wait without limit, but no key is scripted and input has not ended");
    }
    clock_.advance_ms(timeout_ms);
    return std::nullopt;
  }
  bool ended() const override { return ended_ && keys_.empty(); }
  bool holds_pending() const override { return holds_pending_; }

  std::size_t pending() const { return keys_.size(); }
  // How often the console looked at the keyboard.
  std::int64_t looks() const { return looks_; }

 private:
  struct Timed {
    console::KeyPress key;
    std::int64_t at_ms;
  };
  console::KeyPress take() {
    console::KeyPress k = keys_.front().key;
    keys_.pop_front();
    return k;
  }
  FakeClock& clock_;
  std::deque<Timed> keys_;
  bool ended_ = false;
  bool holds_pending_ = false;
  std::int64_t looks_ = 0;
};

// Records what the console reported, for tests that check the display
// protocol itself; the screen model is what most tests look at.
class RecordingDisplay : public console::Display {
 public:
  void put(int row, int col, std::string_view codes) override {
    events.push_back("put " + std::to_string(row) + "," + std::to_string(col) + " " + std::string(codes));
  }
  void blank(int top, int left, int bottom, int right) override {
    events.push_back("blank " + std::to_string(top) + "," + std::to_string(left) + "-" + std::to_string(bottom) +
                     "," + std::to_string(right));
  }
  void scroll_up() override { events.push_back("scroll"); }
  void bell() override { events.push_back("bell"); }
  void show(int row, int col) override {
    ++shows;
    events.push_back("show " + std::to_string(row) + "," + std::to_string(col));
  }
  std::vector<std::string> events;
  int shows = 0;
};

// A recording display that also keeps its own copy of the 25x80 cells, built
// only from what it is told, and a copy of that at every show(). Tests
// compare it with the screen model (nothing reported wrongly or held back)
// and look at what was visible while the console waited for a key. A report
// outside the screen throws.
class MirrorDisplay : public RecordingDisplay {
 public:
  struct Shown {
    int row;
    int col;
    std::vector<std::string> rows;
  };

  MirrorDisplay() : rows(console::kRows, std::string(console::kCols, ' ')) {}

  void put(int row, int col, std::string_view codes) override {
    RecordingDisplay::put(row, col, codes);
    check(row, col, row, col + static_cast<int>(codes.size()) - 1);
    rows[row].replace(static_cast<std::size_t>(col), codes.size(), codes);
  }
  void blank(int top, int left, int bottom, int right) override {
    RecordingDisplay::blank(top, left, bottom, right);
    check(top, left, bottom, right);
    for (int r = top; r <= bottom; ++r) {
      rows[r].replace(static_cast<std::size_t>(left), static_cast<std::size_t>(right - left + 1),
                      static_cast<std::size_t>(right - left + 1), ' ');
    }
  }
  void scroll_up() override {
    RecordingDisplay::scroll_up();
    rows.erase(rows.begin());
    rows.push_back(std::string(console::kCols, ' '));
  }
  void show(int row, int col) override {
    RecordingDisplay::show(row, col);
    check(row, col, row, col);
    shown.push_back({row, col, rows});
  }

  std::vector<std::string> rows;
  std::vector<Shown> shown;

 private:
  static void check(int top, int left, int bottom, int right) {
    if (top < 0 || left < 0 || bottom >= console::kRows || right >= console::kCols || top > bottom || left > right) {
      throw std::logic_error("display told about cells off the screen");
    }
  }
};

// A backend on the fakes, for the run's owner (frontend::Session): the
// cursor starts where the test says, and every leave() is counted.
class FakeBackend : public terminal::Backend {
 public:
  FakeBackend(console::Display& display, console::KeySource& keys, console::Clock& clock, int start_row = 0,
              int start_col = 0)
      : display_(display), keys_(keys), clock_(clock), start_row_(start_row), start_col_(start_col) {}
  console::Display& display() override { return display_; }
  console::KeySource& keys() override { return keys_; }
  console::Clock& clock() override { return clock_; }
  int start_row() const override { return start_row_; }
  int start_col() const override { return start_col_; }
  void attach(const console::Screen& screen) override { attached = &screen; }
  void leave() override { ++leaves; }

  const console::Screen* attached = nullptr;
  int leaves = 0;

 private:
  console::Display& display_;
  console::KeySource& keys_;
  console::Clock& clock_;
  int start_row_;
  int start_col_;
};

// A console on fakes, ready for a test: type keys into `keys`, run the code
// under test, read `con.screen()`, or what the display was told and showed.
struct TestConsole {
  MirrorDisplay display;
  FakeClock clock;
  ScriptedKeys keys{clock};
  console::Console con{display, keys, clock};

  // Row text without trailing blanks (character codes as bytes).
  std::string row(int r) const { return trimmed(con.screen().row_text(r)); }
};

}  // namespace tombrix::test
