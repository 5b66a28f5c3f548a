/*
 * Takes over a terminal for a program that fills the screen, lends it out as a draw, wait and read
 * loop, and hands it back. The constructor picks the key descriptor first, since the claim, raw
 * mode and waits all depend on it. Callers check engaged() before drawing; the destructor cleans
 * up after a partial set-up too.
 */
#include "terminal/full_screen.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "terminal/claim.h"
#include "terminal/renderer.h"

namespace tombrix::terminal {

FullScreen::FullScreen(int out_fd, std::string_view program) : out_fd_(out_fd) {
  const int tty_fd = tty::open_controlling_terminal(O_RDONLY | O_NONBLOCK);
  if (tty_fd >= 0) {
    const int claim_fd = claim_terminal(tty_fd, program);
    if (claim_fd >= 0) {
      ::close(tty_fd);
      keys_fd_ = claim_fd;
      claimed_ = true;
    } else {
      keys_fd_ = tty_fd;
    }
    keys_opened_ = true;
  } else if (isatty(STDIN_FILENO) == 1) {
    keys_fd_ = STDIN_FILENO;
  } else {
    return;
  }
  raw_.emplace(out_fd_, keys_fd_);
  if (!raw_->engaged()) return;
  tty::set_restore_sequence(FullScreenRenderer::restore_sequence());
  held_.emplace(std::initializer_list<int>{SIGWINCH, SIGTSTP});
}

FullScreen::~FullScreen() {
  restore();
  if (keys_opened_) ::close(keys_fd_);
}

void FullScreen::restore() {
  // The modes go back while the claim is still held, so the next claimant cannot save raw modes as
  // the ones to restore.
  if (raw_) raw_->restore();
  held_.reset();
  if (claimed_) {
    release_terminal(keys_fd_);
    claimed_ = false;
  }
}

void FullScreen::write(std::string_view bytes) const { tty::write_all(out_fd_, bytes); }

void FullScreen::size(int& rows, int& cols) const {
  if (!tty::window_size(out_fd_, rows, cols)) {
    rows = 24;
    cols = 80;
  }
}

FullScreen::Woken FullScreen::wait(const int (&others)[kOthers], std::int64_t timeout_ms) const {
  int fds[1 + kOthers] = {keys_fd_};
  int which[1 + kOthers] = {-1};
  int n = 1;
  // Absent descriptors are squeezed out and which[] remembers the slots: others {-1, 7} gives n =
  // 2 and which[1] = 1, so ready[1] sets other[1].
  for (int i = 0; i < kOthers; ++i) {
    if (others[i] < 0) continue;
    fds[n] = others[i];
    which[n++] = i;
  }
  Ready ready[1 + kOthers];
  Woken woken;
  if (!wait_for_input(fds, ready, n, timeout_ms, held_ ? &held_->during() : nullptr)) {
    woken.gone = true;
    return woken;
  }
  woken.keys = ready[0] == Ready::kReadable;
  woken.gone = ready[0] == Ready::kEnded;
  // An ended descriptor counts as readable too.
  for (int k = 1; k < n; ++k) woken.other[which[k]] = ready[k] != Ready::kNothing;
  return woken;
}

bool FullScreen::read_keys(std::string& bytes) const {
  char buffer[256];
  const ssize_t n = ::read(keys_fd_, buffer, sizeof buffer);
  if (n > 0) {
    bytes.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  return n < 0 && (errno == EINTR || errno == EAGAIN);  // 0: the terminal is gone
}

void FullScreen::suspend() const {
  // The stop handler gives the terminal back, stops, and on continuing
  // takes it again; SIGTSTP is held back here, so it is let in for it.
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  // Blocked, the signal stays pending here; the unblock below delivers it before returning.
  raise(SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
  sigprocmask(SIG_BLOCK, &tstp, nullptr);
}

}  // namespace tombrix::terminal
