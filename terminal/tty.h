// The terminal device as a process resource: raw mode, the signals that
// concern it, and the restore that leaves it as it was found on every way
// out of the process.
//
// Raw mode clears ICANON, ECHO, ECHONL, ISIG and IEXTEN (single unechoed
// bytes; Ctrl+C, Ctrl+\ and Ctrl+Z arrive as keys 3, 28 and 26), IXON and
// IXOFF (Ctrl+S and Ctrl+Q are keys, no flow control), ICRNL, INLCR, IGNCR,
// ISTRIP, INPCK, BRKINT and PARMRK (bytes as typed), and OPOST (output bytes
// as written); sets CS8, VMIN 1, VTIME 0. It is entered with TCSANOW, so keys
// typed before it stay readable.
//
// Signals while engaged: every signal whose default action ends the
// process (SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
// SIGXCPU, SIGIO, SIGPWR, the real-time ones, and the faults SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS) restores the terminal
// and then ends the process by the same signal; only SIGINT and SIGQUIT
// (unless end_by_signals asks for them), SIGPIPE and SIGXFSZ are not among
// them, and one that the process was started with ignored (as under nohup)
// stays ignored, the faults excepted. SIGTSTP restores the terminal, stops, and on continuing re-enters raw mode and reports it
// (take_continued). SIGWINCH is reported (take_resized). The restore also
// runs at exit() and when std::terminate is called.
//
// Restoring writes the restore sequence last given to set_restore_sequence
// (see TerminalRenderer::restore_sequence) and puts back the saved modes
// with TCSAFLUSH, so keys typed but never read do not spill into the shell.
// It is idempotent, and async-signal-safe.
#pragma once

#include <signal.h>

#include <string_view>

namespace tombrix::terminal::tty {

// The raw-mode guard: engaged for as long as it lives, and the only way in.
// One process has one terminal to restore, so at most one guard is engaged
// at a time.
class RawMode {
 public:
  // Saves the modes of `mode_fd`, installs the signal handling above and
  // enters raw mode; the restore sequence goes to `out_fd`. Not engaged
  // (nothing changed) when the modes cannot be read or set, or while
  // another guard is engaged.
  RawMode(int out_fd, int mode_fd);
  ~RawMode() { restore(); }
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;

  bool engaged() const { return engaged_; }
  // Restores the terminal now (see above); later calls do nothing.
  void restore();

 private:
  bool engaged_ = false;
};

// The bytes the restore writes; kept at most 255 bytes.
void set_restore_sequence(std::string_view bytes);
// Makes the interrupt request harmless with no terminal: SIGINT and SIGQUIT
// are ignored.
void ignore_interrupts();
// For as long as it lives, SIGINT and SIGQUIT end the process by their
// default action (nothing of the terminal changed yet: a wait before raw
// mode), unless the process was started with them ignored.
class InterruptsEnd {
 public:
  InterruptsEnd();
  ~InterruptsEnd();
  InterruptsEnd(const InterruptsEnd&) = delete;
  InterruptsEnd& operator=(const InterruptsEnd&) = delete;

 private:
  struct sigaction saved_[2] {};
  bool changed_[2] = {false, false};
};
// Whether SIGINT and SIGQUIT are ending signals as well: kEnd for a
// program that has its terminal in raw mode all along (Ctrl+C and Ctrl+\ are
// its keys there, so these signals come only from kill).
enum class Interrupts { kNotEnding, kEnd };
// The ending signals end the process as above (the terminal restored if
// raw mode is on), with or without a terminal, and `last_words`
// (async-signal-safe; null for none) runs after the restore. The choice of
// signals is made at the first call.
void end_by_signals(void (*last_words)(), Interrupts interrupts = Interrupts::kNotEnding);
// Holds the ending signals back (true) until released (false), around a
// change that `last_words` must never see half done; holds nest. The
// faults are not held: they come from the program's own instructions.
void hold_ending_signals(bool hold);
// True once after the terminal changed size / after a stop and continue.
bool take_resized();
bool take_continued();

// Writes all of `bytes` to `fd`, retrying after interruptions; gives up on
// errors (a terminal that has gone away).
void write_all(int fd, std::string_view bytes);

// A new descriptor of the controlling terminal (/dev/tty), opened with
// `flags` (O_RDWR, O_RDONLY | O_NONBLOCK...), never becoming the
// controlling terminal, closed on exec; -1 when the process has none.
int open_controlling_terminal(int flags);
// The terminal's size as it reports it; false when it reports none (0x0,
// or `fd` is no terminal).
bool window_size(int fd, int& rows, int& cols);

}  // namespace tombrix::terminal::tty
