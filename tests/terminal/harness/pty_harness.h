// End-to-end test harness: runs a program in a pseudo-terminal whose output
// is read back by a real terminal emulator (libvterm), or with no
// controlling terminal at all.
//
// PtySession starts the program on the slave side of a pty of the given
// size (80x25 unless told otherwise), with the pty as its controlling
// terminal, as the foreground job of a small stand-in for the shell (the
// session leader, which waits for the program and ends as it ended), so job
// control signals act as they do on a real job (a stopped program loses the
// terminal to the shell until `resume`); and it feeds everything the program
// writes to the pty into a libvterm screen. libvterm answers the program's queries (the
// cursor position report CSI 6 n among them) through the pty, as a real
// terminal would. Before the program starts, the emulator can be given
// earlier shell output and a starting cursor position.
//
// Nothing is read from the pty unless a session method runs: every
// observation (`wait_for`, `row_text`, `cell`, ...) first takes in what the
// program wrote so far. Waits always have a time-out and return false when
// it ran out; tests assert on that result, never on how long things took.
//
//   PtyOptions opt;
//   opt.binary = TOMBRIX_BINARY;
//   opt.args = {"help.txt"};
//   opt.cwd = dir;
//   opt.shell_lines = {"$ tombrix help.txt"};   // cursor ends on row 1, col 0
//   PtySession s(opt);
//   ASSERT_TRUE(s.wait_for_text("Number of help blocks"));
//   s.send("\x1b" "c");                           // Alt+C as the terminal sends it
//   ASSERT_TRUE(s.wait_for([](const PtySession& t) { return t.row_text(0).starts_with("proc "); }));
//   ASSERT_TRUE(s.wait_exit());
//   EXPECT_EQ(s.exit_code(), 0);
//   EXPECT_TRUE(s.termios_restored());
//
// `run_without_terminal` runs a program with no controlling terminal (a new
// session, standard input from a given text, standard output captured), as
// in CI or cron.
//
// Thread-compatible: one session is used by one thread. Sessions may run in
// parallel in one process.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tombrix::test {

using namespace std::chrono_literals;

// The default time-out of every wait: generous, so that slow machines and
// sanitizer builds pass; a passing test never waits that long.
inline constexpr std::chrono::milliseconds kDefaultWait = 20s;

struct PtyOptions {
  std::string binary;             // path of the program
  std::vector<std::string> args;  // argv[1...]; argv[0] is the binary's path
  std::string cwd;                // working directory; empty: the test's own
  // Environment additions or overrides. TERM=xterm-256color and
  // LANG=C.UTF-8 are set unless given here; the rest is the test's own
  // environment.
  std::vector<std::pair<std::string, std::string>> env;
  int rows = 25;
  int cols = 80;
  // The pty reports no size (0x0), as one opened without a size does; the
  // emulator still has rows x cols.
  bool pty_size_unset = false;
  // Earlier output of the shell, written into the emulator (not the pty)
  // before the program starts: each line followed by CR LF, so the cursor
  // ends at column 0 of the row after the last line.
  std::vector<std::string> shell_lines;
  // Then the cursor is put here (0-based), when given.
  std::optional<std::pair<int, int>> start_cursor;
  // Standard input is a pipe the test writes with `send_stdin` instead of
  // the terminal (the terminal still is the controlling terminal).
  bool stdin_pipe = false;
  // Standard input opened from this file (say /dev/null) instead of the
  // terminal, when not empty.
  std::string stdin_file;
  // Standard output goes to a pipe read back by `stdout_text` instead of the
  // terminal.
  bool stdout_pipe = false;
  // The emulator answers queries (cursor position report, device
  // attributes); false simulates a terminal that does not.
  bool answer_queries = true;
  // Address-space limit (RLIMIT_AS) of the program in bytes; 0: none.
  std::size_t address_space_limit = 0;
};

// How a cell is drawn: its attributes and its colours (the palette index,
// -1 for the terminal's default colour).
struct CellStyle {
  bool reverse = false;
  bool bold = false;
  bool underline = false;
  int fg = -1;
  int bg = -1;
};

struct CursorPos {
  int row = 0;
  int col = 0;
  friend bool operator==(const CursorPos&, const CursorPos&) = default;
};

class PtySession {
 public:
  // Starts the program; throws std::runtime_error when the pty or the
  // process cannot be set up.
  explicit PtySession(const PtyOptions& options);
  // Kills the program (SIGKILL) if it still runs.
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Bytes typed at the terminal, exactly as given ("\x1b" "c" is Alt+C,
  // "\x13" Ctrl+S, "\x1b[D" Left). Sent in one write.
  void send(std::string_view bytes);
  // Writes to the program's standard input pipe (stdin_pipe only).
  void send_stdin(std::string_view bytes);
  void close_stdin();
  // Sends a signal to the program.
  void signal(int sig);
  // After the program has stopped: gives it the terminal again and
  // continues it, as a shell's fg does.
  void resume();
  // Resizes the terminal (the kernel tells the program with SIGWINCH) and
  // the emulator.
  void resize(int rows, int cols);
  // Bytes written into the emulator as if another program had written them
  // to the terminal (for probing the emulator's state after the program).
  void feed_emulator(std::string_view bytes);

  // Takes in output until `pred` holds (true) or the time-out runs out
  // (false). The predicate is checked after every piece of output and once
  // more after the program has ended.
  bool wait_for(const std::function<bool(const PtySession&)>& pred,
                std::chrono::milliseconds timeout = kDefaultWait);
  // Waits until `text` appears anywhere on the screen (or on `row`).
  bool wait_for_text(std::string_view text, std::chrono::milliseconds timeout = kDefaultWait);
  bool wait_for_row(int row, std::string_view text, std::chrono::milliseconds timeout = kDefaultWait);
  // Waits until the program's first output (for the cursor query, before it
  // is in raw mode, typed bytes would be echoed and line-buffered).
  bool wait_for_output(std::chrono::milliseconds timeout = kDefaultWait);
  // Waits until the program has ended and all its output is taken in.
  bool wait_exit(std::chrono::milliseconds timeout = kDefaultWait);
  // Takes in whatever output is there, waiting at most `ms` for some.
  void pump(std::chrono::milliseconds ms = 0ms);
  // Waits until the program is blocked waiting for input (a poll, a select
  // or a read), with no time limit when `without_limit`, with its output
  // taken in: what it writes before such a wait is all written, however
  // slow the machine. Linux tells it in /proc/PID/syscall; where that
  // cannot be read, `fallback` is pumped instead and the answer is true.
  // False when the program ended or the time-out passed first.
  bool wait_until_waiting(bool without_limit, std::chrono::milliseconds fallback,
                          std::chrono::milliseconds timeout = kDefaultWait);

  // The screen (0-based rows and columns), as the emulator shows it now.
  int rows() const;
  int cols() const;
  // A row as UTF-8, trailing blanks removed.
  std::string row_text(int row) const;
  // All rows joined with "\n", trailing blanks and trailing empty rows removed.
  std::string screen_text() const;
  // The code point in a cell (U+0020 for a blank or never written cell).
  char32_t cell(int row, int col) const;
  CursorPos cursor() const;
  bool cursor_visible() const;
  // Times the program rang the bell.
  int bells() const;
  // Lines the emulator scrolled off the top of the whole screen (not counting
  // scrolls inside a scroll region smaller than the screen).
  int lines_scrolled_off() const;
  // Those lines as UTF-8 text, oldest first, trailing blanks removed.
  const std::vector<std::string>& scrollback() const;
  // True when the program ever switched to the alternate screen.
  bool used_alternate_screen() const;
  // True while the program has the alternate screen on.
  bool on_alternate_screen() const;
  // The style of a cell.
  CellStyle cell_style(int row, int col) const;
  // Every byte the program wrote to the terminal, in order.
  const std::string& output() const;
  // The captured standard output (stdout_pipe only; complete after wait_exit).
  std::string stdout_text();

  // The program's process id; whether it still runs.
  pid_t pid() const;
  bool running();
  // True while the program is stopped (by SIGTSTP, SIGSTOP, SIGTTOU...): the
  // stand-in shell saw it stop, and no `resume` has followed.
  bool stopped() const;
  // After the program has ended: the exit status, or the signal that ended
  // it (nullopt when it ended the other way).
  std::optional<int> exit_code() const;
  std::optional<int> term_signal() const;

  // The terminal's modes now (read on the slave side, which the harness
  // keeps open) and as they were before the program started.
  termios current_termios() const;
  const termios& initial_termios() const;
  // True when input, output, control and local modes and the control
  // characters are as they were before the program started.
  bool termios_restored() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The text of a row of the emulator, for failure messages: every row as
// "NN|text".
std::string dump_screen(const PtySession& session);

// Sends `keys` once the program has the terminal in raw mode, so that they
// are neither echoed nor held back for a line: typed ahead, they wait in the
// program's keyboard until it takes them. False when raw mode never came.
bool type_ahead(PtySession& session, std::string_view keys);

struct DetachedResult {
  std::optional<int> exit_code;    // nullopt when killed by a signal or timed out
  std::optional<int> term_signal;  // the signal that ended it
  bool timed_out = false;          // killed by the harness after the time-out
  std::string stdout_text;
  std::string stderr_text;
};

// Runs a program with no controlling terminal: a new session, standard input
// fed from `stdin_text` (then closed; nullopt: /dev/null), standard output
// and standard error captured. Kills it after `timeout`.
DetachedResult run_without_terminal(const std::string& binary, const std::vector<std::string>& args,
                                    std::optional<std::string> stdin_text = std::nullopt,
                                    const std::string& cwd = {},
                                    const std::vector<std::pair<std::string, std::string>>& env = {},
                                    std::chrono::milliseconds timeout = kDefaultWait);

}  // namespace tombrix::test
