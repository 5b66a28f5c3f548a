// The program's start-up and end on the real terminal, or without one.
//
// Terminal mode (the process has a controlling terminal, /dev/tty opens):
// output goes to /dev/tty only, so redirecting standard output changes
// nothing on the screen; keys come from standard input, in raw mode when it
// is the terminal, as plain bytes when it is a pipe or a file (then the
// cursor report is read from /dev/tty instead, and whatever is typed at the
// terminal is ignored). The cursor is learnt with CSI 6 n; without a reply
// within kCursorReportMs the cursor is taken to be at the start of the
// terminal's last row. A terminal that reports no size (0x0) is measured by
// a second report after CSI 999;999 H (with the cursor saved and restored
// around it), or taken as 24x80.
//
// No-terminal mode: the screen is kept in memory and printed on standard
// output at the end, rows 0 to the last that holds a non-blank character,
// as UTF-8 glyphs with trailing blanks removed; the cursor starts at row 0,
// column 0; keys are the bytes of standard input.
#include "console/terminal/terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <new>
#include <optional>
#include <string>

#include "console/terminal/cp437.h"
#include "console/terminal/keys.h"
#include "console/terminal/renderer.h"
#include "console/terminal/tty.h"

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

// Rows 0 to the last non-blank one, glyphs in UTF-8, trailing blanks removed.
std::string screen_text(const console::Screen& screen) {
  int last = -1;
  for (int r = 0; r < console::kRows; ++r) {
    for (int c = 0; c < console::kCols; ++c) {
      if (!blank_code(screen.cell(r, c))) last = r;
    }
  }
  std::string out;
  for (int r = 0; r <= last; ++r) {
    int end = console::kCols;
    while (end > 0 && blank_code(screen.cell(r, end - 1))) --end;
    for (int c = 0; c < end; ++c) out += cp437_utf8(screen.cell(r, c));
    out += '\n';
  }
  return out;
}

// Everything the run needs, in the order it is set up; torn down in reverse.
class Session {
 public:
  ~Session() { finish(); }

  // Terminal mode when /dev/tty opens and its modes can be set.
  void start() {
    tty_fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty_fd_ >= 0) {
      stdin_is_tty_ = isatty(0) == 1;
      if (!tty::engage(tty_fd_, stdin_is_tty_ ? 0 : tty_fd_)) {
        ::close(tty_fd_);
        tty_fd_ = -1;
      }
    }
    if (tty_fd_ < 0) {
      tty::ignore_interrupts();
      keys_ = std::make_unique<FdKeys>(0, false);
      display_ = std::make_unique<MemoryDisplay>();
      console_ = std::make_unique<console::Console>(*display_, *keys_, clock_, &files_);
      return;
    }

    keys_ = std::make_unique<FdKeys>(0, stdin_is_tty_);
    // In the pipe case the report arrives on the terminal, not on stdin.
    std::unique_ptr<FdKeys> tty_reader;
    if (!stdin_is_tty_) tty_reader = std::make_unique<FdKeys>(tty_fd_, true);
    FdKeys& reports = stdin_is_tty_ ? *keys_ : *tty_reader;

    winsize ws{};
    bool sized = ioctl(tty_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0;
    tty::write_all(tty_fd_, sized ? "\x1b[6n" : "\x1b[6n\x1b" "7\x1b[999;999H\x1b[6n\x1b" "8");
    std::optional<CursorReport> cursor = reports.await_cursor_report(kCursorReportMs);
    int rows = sized ? ws.ws_row : 24;
    int cols = sized ? ws.ws_col : 80;
    if (!sized && cursor) {
      if (std::optional<CursorReport> size = reports.await_cursor_report(kCursorReportMs)) {
        rows = size->row;
        cols = size->col;
      }
    }
    if (tty_reader) tty_reader->discard_keys();  // typed at the terminal, not keys

    int row = cursor ? cursor->row - 1 : rows - 1;
    int col = cursor ? cursor->col - 1 : 0;
    renderer_ = std::make_unique<TerminalRenderer>(place(rows, cols, row), [this](std::string_view bytes) {
      tty::write_all(tty_fd_, bytes);
      tty::set_restore_sequence(renderer_->restore_sequence());
    });
    console_ = std::make_unique<console::Console>(*renderer_, *keys_, clock_, &files_);
    console_->screen().set_cursor(row - renderer_->placement().origin, col);
    tty::set_restore_sequence(renderer_->restore_sequence());
    keys_->set_wake_hook([this] { catch_up(); });
  }

  console::Console& con() { return *console_; }
  fileio::Files& files() { return files_; }

  // The terminal as it was found, or the screen printed; once.
  void finish() {
    if (finished_ || !console_) return;
    finished_ = true;
    if (renderer_) {
      console_->screen().show();
      tty::restore();
    } else {
      tty::write_all(1, screen_text(console_->screen()));
    }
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
    if (continued) {
      renderer_->invalidate();
      changed = true;
    }
    if (changed) console_->screen().show();
  }

  int tty_fd_ = -1;
  bool stdin_is_tty_ = false;
  SystemClock clock_;
  fileio::Files files_;
  std::unique_ptr<FdKeys> keys_;
  std::unique_ptr<console::Display> display_;
  std::unique_ptr<TerminalRenderer> renderer_;
  std::unique_ptr<console::Console> console_;
  bool finished_ = false;
};

}  // namespace

int run(const Program& program) {
  Session session;
  session.start();
  console::Console& con = session.con();

  bool have_memory = false;
  try {
    have_memory = !program.obtain_memory || program.obtain_memory();
  } catch (const std::bad_alloc&) {
    have_memory = false;
  }
  if (!have_memory) {
    con.screen().write("Not enough memory\r\n");
    con.screen().show();
    return 1;
  }

  int status = 0;
  try {
    if (program.main) program.main(con, session.files());
    session.files().close_all();
  } catch (const console::ProgramEnd& end) {
    status = end.status;
  }
  session.finish();
  return status;
}

}  // namespace tombrix::terminal
