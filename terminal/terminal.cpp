// The backends: the real terminal, the terminal for keys only, or none.
//
// Terminal mode (the process has a controlling terminal, /dev/tty opens):
// output goes to /dev/tty only, so redirecting standard output changes
// nothing on the screen. Keys come from the terminal in raw mode (standard
// input when it is the terminal, /dev/tty otherwise) and, when standard
// input is a pipe or a file, from its bytes as well (see keys.h). The
// cursor is learnt with CSI 6 n; without a reply within kCursorReportMs the
// cursor is taken to be at the start of the terminal's last row. A terminal
// that reports no size (0x0) is measured by a second report after
// CSI 999;999 H (with the cursor saved and restored around it), or taken as
// 24x80.
//
// Keys-only mode (a terminal that cannot address the cursor): the terminal
// gives the keys as above and is sent no byte at all; the screen is kept in
// memory and printed on standard output at the end, as with no terminal,
// once the terminal's modes are restored.
//
// No-terminal mode: the screen is kept in memory and printed on standard
// output at the end, from the first row that holds a non-blank character
// to the last, as UTF-8 glyphs with trailing blanks removed; the cursor
// starts at row 0, column 0; keys are the bytes of standard input.
#include "terminal/terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

#include "terminal/cp437.h"
#include "terminal/escapes.h"
#include "terminal/keys.h"
#include "terminal/renderer.h"
#include "terminal/tty.h"

namespace tombrix::terminal {
namespace {

// How long the start-up waits for the terminal's cursor report.
constexpr int kCursorReportMs = 500;

class SystemClock : public console::Clock {
 public:
  std::int64_t time_of_day_cs() override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    std::int64_t cs = (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * 100LL + ts.tv_nsec / 10000000;
    return cs % 8640000;
  }
  std::int64_t monotonic_ms() override { return monotonic_now_ms(); }
};

// The screen with no terminal: the model is all there is.
class MemoryDisplay : public console::Display {
 public:
  void put(int, int, std::string_view) override {}
  void blank(int, int, int, int) override {}
  void scroll_up() override {}
  void bell() override {}
  void show(int, int) override {}
};

bool blank_code(std::uint8_t c) { return c == ' ' || c == 0; }

// The first to the last non-blank row, glyphs in UTF-8, trailing blanks
// removed.
std::string screen_text(const console::Screen& screen) {
  int first = -1;
  int last = -1;
  for (int r = 0; r < console::kRows; ++r) {
    for (int c = 0; c < console::kCols; ++c) {
      if (!blank_code(screen.cell(r, c))) {
        if (first < 0) first = r;
        last = r;
      }
    }
  }
  std::string out;
  for (int r = first < 0 ? 0 : first; r <= last; ++r) {
    int end = console::kCols;
    while (end > 0 && blank_code(screen.cell(r, end - 1))) --end;
    for (int c = 0; c < end; ++c) out += cp437_utf8(screen.cell(r, c));
    out += '\n';
  }
  return out;
}

// The real terminal: raw mode, the renderer and the keys, set up in that
// order and torn down in reverse.
class TerminalBackend final : public Backend {
 public:
  ~TerminalBackend() override {
    leave();
    if (tty_fd_ >= 0) ::close(tty_fd_);
  }

  // Terminal mode when /dev/tty opens and its modes can be set; `draw`:
  // the screen is drawn on it, else kept in memory (keys-only mode).
  bool open(bool draw) {
    tty_fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty_fd_ < 0) return false;
    const bool stdin_is_tty = isatty(0) == 1;
    raw_.emplace(tty_fd_, stdin_is_tty ? 0 : tty_fd_);
    if (!raw_->engaged()) return false;

    FdKeys::Inputs inputs;
    inputs.terminal_fd = stdin_is_tty ? 0 : tty_fd_;
    if (!stdin_is_tty) inputs.stream_fd = 0;
    keys_ = std::make_unique<FdKeys>(inputs);
    if (!draw) {
      tty::set_restore_sequence({});  // not a byte to this terminal
      return true;
    }
    FdKeys& reports = *keys_;

    winsize ws{};
    bool sized = ioctl(tty_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0;
    tty::write_all(tty_fd_, esc::cursor_query(!sized));
    std::optional<CursorReport> cursor = reports.await_cursor_report(kCursorReportMs);
    int rows = sized ? ws.ws_row : 24;
    int cols = sized ? ws.ws_col : 80;
    if (!sized && cursor) {
      if (std::optional<CursorReport> size = reports.await_cursor_report(kCursorReportMs)) {
        rows = size->row;
        cols = size->col;
      }
    }

    int row = cursor ? cursor->row - 1 : rows - 1;
    start_col_ = cursor ? cursor->col - 1 : 0;
    renderer_ = std::make_unique<TerminalRenderer>(place(rows, cols, row), [this](std::string_view bytes) {
      tty::write_all(tty_fd_, bytes);
      tty::set_restore_sequence(renderer_->restore_sequence());
    });
    start_row_ = row - renderer_->placement().origin;
    tty::set_restore_sequence(renderer_->restore_sequence());
    keys_->set_wake_hook([this] { catch_up(); });
    return true;
  }

  console::Display& display() override {
    if (renderer_) return *renderer_;
    return memory_;
  }
  console::KeySource& keys() override { return *keys_; }
  console::Clock& clock() override { return clock_; }
  int start_row() const override { return start_row_; }
  int start_col() const override { return start_col_; }
  void attach(const console::Screen& screen) override { screen_ = &screen; }

  // The last state shown, then the terminal as it was found; in keys-only
  // mode the screen printed after that, with the terminal's own line ends.
  void leave() override {
    if (left_ || !raw_) return;
    left_ = true;
    if (renderer_ && screen_) renderer_->show(screen_->row(), screen_->col());
    raw_->restore();
    if (!renderer_ && screen_) tty::write_all(1, screen_text(*screen_));
  }

 private:
  // Between operations, while waiting for keys: follow a resize, redraw
  // after a suspend. A stopped program is not the terminal's foreground job,
  // so a resize meanwhile sends it no signal: the size is read again on
  // continuing.
  void catch_up() {
    bool changed = false;
    bool continued = tty::take_continued();
    if (tty::take_resized() || continued) {
      winsize ws{};
      if (ioctl(tty_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        renderer_->resize(ws.ws_row, ws.ws_col);
        changed = true;
      }
    }
    // A resize has drawn everything anew already.
    if (continued && !changed) {
      renderer_->invalidate();
      changed = true;
    }
    if (changed && screen_) renderer_->show(screen_->row(), screen_->col());
  }

  int tty_fd_ = -1;
  std::optional<tty::RawMode> raw_;
  SystemClock clock_;
  std::unique_ptr<FdKeys> keys_;
  std::unique_ptr<TerminalRenderer> renderer_;
  MemoryDisplay memory_;  // the display in keys-only mode
  const console::Screen* screen_ = nullptr;
  int start_row_ = 0;
  int start_col_ = 0;
  bool left_ = false;
};

// No terminal: the screen model is all there is until it is printed.
class NoTerminalBackend final : public Backend {
 public:
  console::Display& display() override { return display_; }
  console::KeySource& keys() override { return keys_; }
  console::Clock& clock() override { return clock_; }
  int start_row() const override { return 0; }
  int start_col() const override { return 0; }
  void attach(const console::Screen& screen) override { screen_ = &screen; }
  void leave() override {
    if (left_ || !screen_) return;
    left_ = true;
    tty::write_all(1, screen_text(*screen_));
  }

 private:
  MemoryDisplay display_;
  FdKeys keys_{FdKeys::Inputs{-1, 0}};
  SystemClock clock_;
  const console::Screen* screen_ = nullptr;
  bool left_ = false;
};

}  // namespace

std::unique_ptr<Backend> open_terminal() {
  auto backend = std::make_unique<TerminalBackend>();
  if (!backend->open(true)) return nullptr;
  return backend;
}

std::unique_ptr<Backend> open_terminal_keys_only() {
  auto backend = std::make_unique<TerminalBackend>();
  if (!backend->open(false)) return nullptr;
  return backend;
}

bool addresses_cursor(const char* term) {
  if (term == nullptr) return false;
  std::string_view name(term);
  return !name.empty() && name != "dumb";
}

std::unique_ptr<Backend> no_terminal() { return std::make_unique<NoTerminalBackend>(); }

void ignore_interrupts() { tty::ignore_interrupts(); }

void end_by_signals(void (*last_words)()) {
  tty::end_by_signals(last_words);
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

void hold_ending_signals(bool hold) { tty::hold_ending_signals(hold); }

}  // namespace tombrix::terminal
