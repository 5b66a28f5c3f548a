#include "console/terminal/keys.h"

#include <errno.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

namespace tombrix::terminal {

std::int64_t monotonic_now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

FdKeys::FdKeys(int fd, bool terminal) : fd_(fd), terminal_(terminal) {}

bool FdKeys::read_some(std::int64_t timeout_ms) {
  pollfd p{fd_, POLLIN, 0};
  int wait = timeout_ms < 0 ? -1 : static_cast<int>(std::min<std::int64_t>(timeout_ms, INT_MAX));
  int r = poll(&p, 1, wait);
  bool got = false;
  if (r > 0) {
    char buf[4096];
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n > 0) {
      decoder_.feed(std::string_view(buf, static_cast<std::size_t>(n)));
      incomplete_since_ms_ = -1;  // the time-out counts from the last byte
      got = true;
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      eof_ = true;  // end of the pipe or file, or the terminal hung up
    }
  } else if (r < 0 && errno != EINTR) {
    eof_ = true;  // not readable at all (standard input closed)
  }
  if (wake_hook_) wake_hook_();
  return got;
}

std::optional<console::KeyPress> FdKeys::next(int timeout_ms) {
  const std::int64_t start = monotonic_now_ms();
  for (;;) {
    if (std::optional<console::KeyPress> key = decoder_.next()) return key;
    std::int64_t now = monotonic_now_ms();
    if (decoder_.incomplete()) {
      if (incomplete_since_ms_ < 0) incomplete_since_ms_ = now;
      if (eof_ || now - incomplete_since_ms_ >= kEscTimeoutMs) {
        decoder_.expire();
        incomplete_since_ms_ = -1;
        continue;
      }
    }
    if (eof_) {
      // No key will come any more, but a timed wait (the pause after each
      // help block) still lasts its time: sleep it out instead of letting
      // the caller spin on the clock.
      std::int64_t left = start + timeout_ms - now;
      if (timeout_ms <= 0 || left <= 0) return std::nullopt;
      poll(nullptr, 0, static_cast<int>(std::min<std::int64_t>(left, INT_MAX)));
      if (wake_hook_) wake_hook_();
      continue;
    }
    std::int64_t wait = timeout_ms < 0 ? -1 : std::max<std::int64_t>(0, start + timeout_ms - now);
    if (decoder_.incomplete()) {
      std::int64_t esc_left = incomplete_since_ms_ + kEscTimeoutMs - now;
      wait = wait < 0 ? esc_left : std::min(wait, esc_left);
    }
    bool got = read_some(wait);
    if (!got && timeout_ms >= 0 && monotonic_now_ms() - start >= timeout_ms && decoder_.empty()) {
      return std::nullopt;
    }
  }
}

bool FdKeys::ended() const { return eof_ && decoder_.empty() && !decoder_.incomplete(); }

std::optional<CursorReport> FdKeys::await_cursor_report(int timeout_ms) {
  decoder_.want_cursor_report(true);
  const std::int64_t deadline = monotonic_now_ms() + timeout_ms;
  std::optional<CursorReport> report;
  while (!(report = decoder_.take_cursor_report())) {
    std::int64_t left = deadline - monotonic_now_ms();
    if (left <= 0 || eof_) break;
    read_some(left);
  }
  decoder_.want_cursor_report(false);
  return report;
}

void FdKeys::discard_keys() {
  while (decoder_.next()) {
  }
}

}  // namespace tombrix::terminal
