/*
 * Waits through pselect, ppoll or plain poll, as the platform decides, and turns the result into
 * one answer per descriptor. Signals that HeldSignals blocked beforehand can arrive under the mask
 * passed for the wait and cut it short. An interrupted wait counts as success with nothing marked
 * ready.
 */
#include "terminal/wait.h"

#include <errno.h>
#include <time.h>

#include <algorithm>
#include <climits>

#if defined(__APPLE__) || defined(TOMBRIX_WAIT_WITH_SELECT)
#define TOMBRIX_USE_SELECT 1
#include <sys/select.h>
#else
#include <poll.h>
#endif

namespace tombrix::terminal {

bool wait_for_input(const int* fds, Ready* ready, int n, std::int64_t timeout_ms, const sigset_t* during) {
  for (int i = 0; i < n; ++i) ready[i] = Ready::kNothing;
  timespec ts{};
  if (timeout_ms >= 0) {
    ts.tv_sec = static_cast<time_t>(timeout_ms / 1000);
    // The remainder keeps tv_nsec below one second: 1500 ms becomes 1 s and 500000000 ns.
    ts.tv_nsec = static_cast<long>(timeout_ms % 1000) * 1000000L;
  }
  const timespec* limit = timeout_ms < 0 ? nullptr : &ts;
#ifdef TOMBRIX_USE_SELECT
  fd_set readable;
  fd_set failed;
  FD_ZERO(&readable);
  FD_ZERO(&failed);
  int top = -1;
  for (int i = 0; i < n; ++i) {
    // FD_SET outside 0 to FD_SETSIZE - 1 would write beyond the set, so one such descriptor
    // refuses the whole wait.
    if (fds[i] < 0 || fds[i] >= FD_SETSIZE) return false;
    FD_SET(fds[i], &readable);
    FD_SET(fds[i], &failed);
    top = std::max(top, fds[i]);
  }
  // With n = 0, top stays -1 and the count passed is 0, leaving a plain sleep.
  const int r = pselect(top + 1, &readable, nullptr, &failed, limit, during);
  if (r < 0) return errno == EINTR;
  // A descriptor at its end selects as readable; the read then says so.
  for (int i = 0; i < n; ++i) {
    if (FD_ISSET(fds[i], &readable)) {
      ready[i] = Ready::kReadable;
    } else if (FD_ISSET(fds[i], &failed)) {
      ready[i] = Ready::kEnded;
    }
  }
  return true;
#else
  constexpr int kMost = 4;
  if (n > kMost) return false;
  pollfd p[kMost];
  // poll skips a negative descriptor, which therefore stays kNothing here.
  for (int i = 0; i < n; ++i) p[i] = pollfd{fds[i], POLLIN, 0};
#if defined(__linux__) || defined(__FreeBSD__) || defined(__NetBSD__) || defined(__OpenBSD__)
  const int r = ppoll(n > 0 ? p : nullptr, static_cast<nfds_t>(n), limit, during);
#else
  sigset_t outside;
  if (during != nullptr) sigprocmask(SIG_SETMASK, during, &outside);
  const int wait = timeout_ms < 0 ? -1 : static_cast<int>(std::min<std::int64_t>(timeout_ms, INT_MAX));
  const int r = poll(n > 0 ? p : nullptr, static_cast<nfds_t>(n), wait);
  // Restoring the mask may change errno, and the EINTR test below needs poll's own value.
  const int saved = errno;
  if (during != nullptr) sigprocmask(SIG_SETMASK, &outside, nullptr);
  errno = saved;
#endif
  if (r < 0) return errno == EINTR;
  for (int i = 0; i < n; ++i) {
    // Bytes first: a pipe whose writer has gone still holds what it wrote.
    if (p[i].revents & POLLIN) {
      ready[i] = Ready::kReadable;
    } else if (p[i].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      ready[i] = Ready::kEnded;
    }
  }
  return true;
#endif
}

HeldSignals::HeldSignals(std::initializer_list<int> signals) {
  sigset_t held;
  sigemptyset(&held);
  for (int sig : signals) sigaddset(&held, sig);
  sigprocmask(SIG_BLOCK, &held, &before_);
}

// Puts back the whole earlier mask, so nested holders must end in reverse order.
HeldSignals::~HeldSignals() { sigprocmask(SIG_SETMASK, &before_, nullptr); }

}  // namespace tombrix::terminal
