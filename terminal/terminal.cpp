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
// Before its modes are saved the terminal is claimed for this run (see
// claim.h): a second run on the same terminal waits until the first has
// restored it.
//
// Keys-only mode (a terminal that cannot address the cursor): the terminal
// gives the keys as above and is sent no byte at all; the screen goes to
// standard output as lines (see line_log.h), before each question and at
// the end, as with no terminal.
//
// No-terminal mode: the screen goes to standard output as lines (see
// line_log.h); a run without a question prints, at its end, the rows from
// the first non-blank to the last; the cursor starts at row 0, column 0;
// keys are the bytes of standard input.
//
// Without a terminal drawn on, nobody watches the screen change: the
// pauses after each help block take no time there (Backend::watched).
#include "terminal/terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

#include "terminal/claim.h"
#include "terminal/escapes.h"
#include "terminal/keys.h"
#include "terminal/line_log.h"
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

// The real terminal: raw mode, the renderer and the keys, set up in that
// order and torn down in reverse.
class TerminalBackend final : public Backend {
 public:
  ~TerminalBackend() override {
    leave();
    keys_.reset();
    if (keys_fd_ >= 0) ::close(keys_fd_);
    if (tty_fd_ >= 0) ::close(tty_fd_);
  }

  // Terminal mode when /dev/tty opens and its modes can be set; `draw`:
  // the screen is drawn on it, else kept in memory (keys-only mode).
  bool open(bool draw, std::string_view program) {
    tty_fd_ = tty::open_controlling_terminal(O_RDWR);
    if (tty_fd_ < 0) return false;
    const bool stdin_is_tty = isatty(0) == 1;
    // The terminal is this run's before its modes are saved; keys come from
    // a descriptor of its own that never blocks, so a key another process
    // took between the wait and the read cannot hang the run.
    keys_fd_ = claim_terminal(tty_fd_, program);
    if (keys_fd_ < 0) keys_fd_ = tty::open_controlling_terminal(O_RDONLY | O_NONBLOCK);
    if (keys_fd_ < 0) return false;
    raw_.emplace(tty_fd_, stdin_is_tty ? 0 : tty_fd_);
    if (!raw_->engaged()) return false;

    FdKeys::Inputs inputs;
    inputs.terminal_fd = keys_fd_;
    if (!stdin_is_tty) inputs.stream_fd = 0;
    keys_ = std::make_unique<FdKeys>(inputs);
    if (!draw) {
      tty::set_restore_sequence({});  // not a byte to this terminal
      // Standard output on the terminal in raw mode needs CR LF.
      if (isatty(1) == 1) log_.set_crlf(true);
      return true;
    }
    FdKeys& reports = *keys_;

    int rows = 24;
    int cols = 80;
    const bool sized = tty::window_size(tty_fd_, rows, cols);
    tty::write_all(tty_fd_, esc::cursor_query(!sized));
    std::optional<CursorReport> cursor = reports.await_cursor_report(kCursorReportMs);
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
    return log_;
  }
  console::KeySource& keys() override { return *keys_; }
  console::Clock& clock() override { return clock_; }
  int start_row() const override { return start_row_; }
  int start_col() const override { return start_col_; }
  void attach(const console::Screen& screen) override {
    screen_ = &screen;
    log_.attach(screen);
  }
  bool watched() const override { return renderer_ != nullptr; }
  // Standard error is the terminal drawn on when it is the controlling
  // terminal (/dev/tty, where the screen goes).
  bool drawn_on_stderr() const override { return renderer_ != nullptr && isatty(2) == 1 && tcgetsid(2) >= 0; }
  int output_error() const override { return renderer_ ? 0 : log_.write_error(); }

  // The last state shown, then the terminal as it was found; in keys-only
  // mode the screen printed after that, with the terminal's own line ends.
  // Then the terminal is free for the next run.
  void leave() override {
    if (left_ || !raw_) return;
    left_ = true;
    if (renderer_ && screen_) renderer_->show(screen_->row(), screen_->col());
    raw_->restore();
    if (!renderer_) {
      log_.set_crlf(false);
      log_.finish();
    }
    release_terminal(keys_fd_);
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
      int rows = 0;
      int cols = 0;
      if (tty::window_size(tty_fd_, rows, cols)) {
        renderer_->resize(rows, cols);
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
  int keys_fd_ = -1;  // the terminal's keys, and its claim
  std::optional<tty::RawMode> raw_;
  SystemClock clock_;
  std::unique_ptr<FdKeys> keys_;
  std::unique_ptr<TerminalRenderer> renderer_;
  LineLog log_{1};  // the display in keys-only mode
  const console::Screen* screen_ = nullptr;
  int start_row_ = 0;
  int start_col_ = 0;
  bool left_ = false;
};

// No terminal: the screen as a log on standard output.
class NoTerminalBackend final : public Backend {
 public:
  console::Display& display() override { return log_; }
  console::KeySource& keys() override { return keys_; }
  console::Clock& clock() override { return clock_; }
  int start_row() const override { return 0; }
  int start_col() const override { return 0; }
  void attach(const console::Screen& screen) override {
    attached_ = true;
    log_.attach(screen);
  }
  bool watched() const override { return false; }
  int output_error() const override { return log_.write_error(); }
  void leave() override {
    if (left_ || !attached_) return;
    left_ = true;
    log_.finish();
  }

 private:
  LineLog log_{1};
  FdKeys keys_{FdKeys::Inputs{-1, 0}};
  SystemClock clock_;
  bool attached_ = false;
  bool left_ = false;
};

// A batch run: nothing shown, no keys, no terminal touched.
class SilentBackend final : public Backend {
 public:
  console::Display& display() override { return display_; }
  console::KeySource& keys() override { return keys_; }
  console::Clock& clock() override { return clock_; }
  int start_row() const override { return 0; }
  int start_col() const override { return 0; }
  void attach(const console::Screen&) override {}
  void leave() override {}
  bool watched() const override { return false; }
  bool silent() const override { return true; }

 private:
  MemoryDisplay display_;
  FdKeys keys_{FdKeys::Inputs{-1, -1}};
  SystemClock clock_;
};

}  // namespace

std::unique_ptr<Backend> open_terminal(std::string_view program) {
  auto backend = std::make_unique<TerminalBackend>();
  if (!backend->open(true, program)) return nullptr;
  return backend;
}

std::unique_ptr<Backend> open_terminal_keys_only(std::string_view program) {
  auto backend = std::make_unique<TerminalBackend>();
  if (!backend->open(false, program)) return nullptr;
  return backend;
}

bool addresses_cursor(const char* term) {
  if (term == nullptr) return false;
  std::string_view name(term);
  return !name.empty() && name != "dumb";
}

std::unique_ptr<Backend> no_terminal() { return std::make_unique<NoTerminalBackend>(); }

std::unique_ptr<Backend> silent() { return std::make_unique<SilentBackend>(); }

void ignore_interrupts() { tty::ignore_interrupts(); }

void end_by_signals(void (*last_words)(), tty::Interrupts interrupts) {
  tty::end_by_signals(last_words, interrupts);
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

void hold_ending_signals(bool hold) { tty::hold_ending_signals(hold); }

}  // namespace tombrix::terminal
