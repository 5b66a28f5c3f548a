#include "terminal/tty.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>

#include "terminal/escapes.h"
#include "util/write_all.h"

namespace tombrix::terminal::tty {
namespace {

// Process-wide state, read by signal handlers: plain data and sig_atomic_t
// flags only.
int g_out_fd = -1;
int g_mode_fd = -1;
termios g_saved;
termios g_raw;
volatile sig_atomic_t g_active = 0;  // raw mode on, restore pending
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_continued = 0;

// The restore sequence, double-buffered: the main program fills the buffer
// not in use and then switches, so a handler always sees a whole one.
constexpr std::size_t kRestoreMax = 255;
char g_restore[2][kRestoreMax];
volatile sig_atomic_t g_restore_len[2] = {0, 0};
volatile sig_atomic_t g_restore_sel = 0;

std::terminate_handler g_previous_terminate = nullptr;

// Runs after the restore when a signal ends the process (async-signal-safe).
void (*volatile g_last_words)() = nullptr;

// SIGINT and SIGQUIT are ending signals too (a program whose terminal keys
// are keys in raw mode, so that these come only from kill); set before the
// ending signals are chosen.
bool g_interrupts_end = false;

// Signals whose default action ends the process, but that the program
// does not treat as an ending: the interrupt requests (made harmless,
// unless g_interrupts_end), SIGPIPE (a closed output is a failed write) and
// SIGXFSZ (a file past the size limit is a failed write, EFBIG). The others
// of that kind that are not listed here, nor among the stop and ignore ones
// below, all end it.
bool is_ending(int sig) {
  switch (sig) {
    case SIGINT: case SIGQUIT:
      return g_interrupts_end;
    case SIGKILL: case SIGSTOP:                               // cannot be caught
    case SIGPIPE: case SIGXFSZ:                               // not an ending here
    case SIGTSTP: case SIGTTIN: case SIGTTOU: case SIGCONT:   // stop and go on
    case SIGCHLD: case SIGURG: case SIGWINCH:                 // ignored by default
#ifdef SIGINFO
    case SIGINFO:
#endif
#ifdef SIGWAITING
    case SIGWAITING:
#endif
#ifdef SIGLWP
    case SIGLWP:
#endif
#ifdef SIGCANCEL
    case SIGCANCEL:
#endif
#ifdef SIGFREEZE
    case SIGFREEZE:
#endif
#ifdef SIGTHAW
    case SIGTHAW:
#endif
      return false;
    default:
      return true;
  }
}

// Raised by the program's own faults, at the instruction that made them:
// they are answered even when the process was started with them ignored,
// and never held back.
bool is_fault(int sig) {
  return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL || sig == SIGABRT || sig == SIGTRAP ||
         sig == SIGSYS;
}

#ifdef SIGRTMAX
int last_signal() { return SIGRTMAX; }
#else
int last_signal() { return NSIG - 1; }
#endif

// The signals the program answers by ending (see tty.h), chosen once when
// the handling is first installed: every ending signal, except one that
// came ignored from the parent (as under nohup), which stays ignored.
// Filled by the main program before any handler can run.
constexpr int kMaxSignals = 128;
int g_ending[kMaxSignals];
int g_ending_count = -1;
sigset_t g_ending_set;  // all of them
sigset_t g_held_set;    // those that a hold holds back: all but the faults

void choose_ending_signals() {
  if (g_ending_count >= 0) return;
  g_ending_count = 0;
  sigemptyset(&g_ending_set);
  sigemptyset(&g_held_set);
  for (int sig = 1; sig <= last_signal() && g_ending_count < kMaxSignals; ++sig) {
    if (!is_ending(sig)) continue;
    struct sigaction now {};
    // Numbers the system keeps for itself (the thread library's) fail here.
    if (sigaction(sig, nullptr, &now) != 0) continue;
    if (now.sa_handler == SIG_IGN && !is_fault(sig)) continue;
    g_ending[g_ending_count++] = sig;
    sigaddset(&g_ending_set, sig);
    if (!is_fault(sig)) sigaddset(&g_held_set, sig);
  }
}

void restore_now() {
  if (!g_active) return;
  g_active = 0;
  int sel = g_restore_sel;
  write_all(g_out_fd, std::string_view(g_restore[sel], static_cast<std::size_t>(g_restore_len[sel])));
  tcsetattr(g_mode_fd, TCSAFLUSH, &g_saved);
}

void on_fatal(int sig) {
  int saved_errno = errno;
  restore_now();
  if (void (*last_words)() = g_last_words) last_words();
  signal(sig, SIG_DFL);
  raise(sig);
  errno = saved_errno;
}

void on_stop(int) {
  int saved_errno = errno;
  restore_now();
  signal(SIGTSTP, SIG_DFL);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  raise(SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &tstp, nullptr);  // the stop happens here
  // Continued: back into raw mode (in the background this stops again with
  // SIGTTOU until the shell brings the program to the foreground).
  struct sigaction sa {};
  sa.sa_handler = on_stop;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTSTP, &sa, nullptr);
  tcsetattr(g_mode_fd, TCSANOW, &g_raw);
  g_active = 1;
  g_continued = 1;
  errno = saved_errno;
}

void on_resize(int) { g_resized = 1; }

void handle(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

// Every ending signal to on_fatal, which runs with all of them held back,
// so a second one cannot cut into the restore and the last words. The
// first time, each signal's handler is set and its former action read in
// one call (half the system calls of asking first, a quicker start); one
// that came ignored gets its SIG_IGN back at once, and since the signals
// are held back meanwhile, one sent in between is dropped by that SIG_IGN
// as it would have been, never answered by ending.
void handle_ending_signals() {
  struct sigaction sa {};
  sa.sa_handler = on_fatal;
  if (g_ending_count >= 0) {
    sa.sa_mask = g_ending_set;
    for (int i = 0; i < g_ending_count; ++i) sigaction(g_ending[i], &sa, nullptr);
    return;
  }
  sigset_t all;
  sigemptyset(&all);
  for (int sig = 1; sig <= last_signal(); ++sig) {
    if (is_ending(sig)) sigaddset(&all, sig);
  }
  sigset_t held;
  sigset_t before;
  sigemptyset(&held);
  for (int sig = 1; sig <= last_signal(); ++sig) {
    if (is_ending(sig) && !is_fault(sig)) sigaddset(&held, sig);
  }
  sigprocmask(SIG_BLOCK, &held, &before);
  sa.sa_mask = all;
  g_ending_count = 0;
  sigemptyset(&g_ending_set);
  sigemptyset(&g_held_set);
  for (int sig = 1; sig <= last_signal() && g_ending_count < kMaxSignals; ++sig) {
    if (!is_ending(sig)) continue;
    struct sigaction was {};
    // Numbers the system keeps for itself (the thread library's) fail here.
    if (sigaction(sig, &sa, &was) != 0) continue;
    if (was.sa_handler == SIG_IGN && !is_fault(sig)) {
      sigaction(sig, &was, nullptr);
      continue;
    }
    g_ending[g_ending_count++] = sig;
    sigaddset(&g_ending_set, sig);
    if (!is_fault(sig)) sigaddset(&g_held_set, sig);
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

void at_exit() { restore_now(); }

[[noreturn]] void on_terminate() {
  restore_now();
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

// Set while a RawMode guard is engaged; only the main program reads it.
bool g_engaged = false;

}  // namespace

RawMode::RawMode(int out_fd, int mode_fd) {
  if (g_engaged) return;
  termios saved;
  if (tcgetattr(mode_fd, &saved) != 0) return;
  g_out_fd = out_fd;
  g_mode_fd = mode_fd;
  g_saved = saved;
  termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON | IXOFF | PARMRK);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_cflag |= CS8;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  g_raw = raw;

  static bool hooks_installed = false;
  if (!hooks_installed) {
    hooks_installed = true;
    std::atexit(at_exit);
    g_previous_terminate = std::set_terminate(on_terminate);
  }
  handle_ending_signals();
  handle(SIGTSTP, on_stop);
  handle(SIGWINCH, on_resize);

  if (g_restore_len[g_restore_sel] == 0) set_restore_sequence(esc::restore_before_drawing());
  g_active = 1;
  if (tcsetattr(mode_fd, TCSANOW, &raw) != 0) {
    g_active = 0;
    return;
  }
  engaged_ = true;
  g_engaged = true;
}

void RawMode::restore() {
  if (!engaged_) return;
  engaged_ = false;
  g_engaged = false;
  restore_now();
}

void set_restore_sequence(std::string_view bytes) {
  int next = 1 - g_restore_sel;
  std::size_t n = bytes.size() < kRestoreMax ? bytes.size() : kRestoreMax;
  if (n > 0) std::memcpy(g_restore[next], bytes.data(), n);  // an empty view may have no data
  g_restore_len[next] = static_cast<sig_atomic_t>(n);
  g_restore_sel = next;
}

namespace {

// SIGINT and SIGQUIT as the process was started with them: ignored (a
// background job of a script, nohup) or not; looked at once, before the
// program changes them.
bool g_interrupts_seen = false;
bool g_interrupt_came_ignored[2] = {false, false};
constexpr int kInterrupts[2] = {SIGINT, SIGQUIT};

void see_interrupts() {
  if (g_interrupts_seen) return;
  g_interrupts_seen = true;
  for (int i = 0; i < 2; ++i) {
    struct sigaction now {};
    sigaction(kInterrupts[i], nullptr, &now);
    g_interrupt_came_ignored[i] = now.sa_handler == SIG_IGN;
  }
}

}  // namespace

void ignore_interrupts() {
  see_interrupts();
  handle(SIGINT, SIG_IGN);
  handle(SIGQUIT, SIG_IGN);
}

InterruptsEnd::InterruptsEnd() {
  see_interrupts();
  for (int i = 0; i < 2; ++i) {
    if (g_interrupt_came_ignored[i]) continue;
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    changed_[i] = sigaction(kInterrupts[i], &dfl, &saved_[i]) == 0;
  }
}

InterruptsEnd::~InterruptsEnd() {
  for (int i = 0; i < 2; ++i) {
    if (changed_[i]) sigaction(kInterrupts[i], &saved_[i], nullptr);
  }
}

void end_by_signals(void (*last_words)(), Interrupts interrupts) {
  see_interrupts();
  g_last_words = last_words;
  g_interrupts_end = interrupts == Interrupts::kEnd;
  handle_ending_signals();
}

void hold_ending_signals(bool hold) {
  // Holds nest; the mask from before the outermost one comes back, so
  // signals the process was started with blocked stay blocked.
  static sigset_t before;
  static int depth = 0;
  if (!hold) {
    if (depth > 0 && --depth == 0) sigprocmask(SIG_SETMASK, &before, nullptr);
    return;
  }
  if (depth++ > 0) return;
  choose_ending_signals();
  sigprocmask(SIG_BLOCK, &g_held_set, &before);
}

bool take_resized() {
  if (!g_resized) return false;
  g_resized = 0;
  return true;
}

bool take_continued() {
  if (!g_continued) return false;
  g_continued = 0;
  return true;
}

void write_all(int fd, std::string_view bytes) {
  util::write_all(bytes.data(), bytes.size(), [fd](const char* data, std::size_t size, std::size_t) {
    return ::write(fd, data, size);
  });
}

int open_controlling_terminal(int flags) { return ::open("/dev/tty", flags | O_NOCTTY | O_CLOEXEC); }

bool window_size(int fd, int& rows, int& cols) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
  rows = ws.ws_row;
  cols = ws.ws_col;
  return true;
}

}  // namespace tombrix::terminal::tty
