#include "terminal/tty.h"

#include <errno.h>
#include <signal.h>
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

// The signals that end the process after the terminal is restored.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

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
  for (int sig : kEndingSignals) handle(sig, on_fatal);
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

void ignore_interrupts() {
  handle(SIGINT, SIG_IGN);
  handle(SIGQUIT, SIG_IGN);
}

void end_by_signals(void (*last_words)()) {
  g_last_words = last_words;
  for (int sig : kEndingSignals) handle(sig, on_fatal);
}

void hold_ending_signals(bool hold) {
  // The mask from before the hold comes back, so signals the process was
  // started with blocked stay blocked.
  static sigset_t before;
  if (!hold) {
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return;
  }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigprocmask(SIG_BLOCK, &set, &before);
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

}  // namespace tombrix::terminal::tty
