/*
 * Turns the bytes of two descriptors into key presses under one time limit. Bytes enter the
 * decoders only through read_some, which also marks an input ended; nothing clears that mark
 * later. The next() loop asks the decoders first, then works out how long it may wait, reads and
 * starts over, while holds_pending and await_cursor_report read the terminal alone and leave its
 * decoded keys for next().
 */
#include "terminal/keys.h"

#include <errno.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "terminal/wait.h"

namespace tombrix::terminal {

std::int64_t monotonic_now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Whole milliseconds, rounded down: 2 s and 345678901 ns give 2345.
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

FdKeys::FdKeys(Inputs inputs) {
  inputs_[kTerminal].fd = inputs.terminal_fd;
  inputs_[kTerminal].ended = inputs.terminal_fd < 0;
  inputs_[kStream].fd = inputs.stream_fd;
  inputs_[kStream].ended = inputs.stream_fd < 0;
}

// The chosen inputs that have not ended are packed to the front, so index k means the same input
// in fds, in and ready. With none left it returns at once, without waiting or calling the hook.
bool FdKeys::read_some(std::int64_t timeout_ms, unsigned which) const {
  int fds[2];
  Input* in[2];
  int n = 0;
  for (int i = 0; i < 2; ++i) {
    if ((which & (1u << i)) != 0 && !inputs_[i].ended) {
      fds[n] = inputs_[i].fd;
      in[n] = &inputs_[i];
      ++n;
    }
  }
  if (n == 0) return false;
  Ready ready[2];
  bool got = false;
  if (!wait_for_input(fds, ready, n, timeout_ms)) {
    for (int k = 0; k < n; ++k) in[k]->ended = true;  // cannot be waited on at all
  } else {
    for (int k = 0; k < n; ++k) {
      if (ready[k] == Ready::kEnded) {
        in[k]->ended = true;
      } else if (ready[k] == Ready::kReadable) {
        char buf[4096];
        // One read per input and call; anything beyond 4096 bytes waits for the next call. EINTR
        // and EAGAIN leave the input live.
        ssize_t r = ::read(fds[k], buf, sizeof buf);
        if (r > 0) {
          in[k]->decoder.feed(std::string_view(buf, static_cast<std::size_t>(r)));
          got = true;
        } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
          in[k]->ended = true;  // end of the pipe or file, or the terminal hung up
        }
      }
    }
  }
  if (wake_hook_) wake_hook_();
  return got;
}

std::int64_t FdKeys::esc_wait(std::int64_t now_ms) const {
  std::int64_t wait = -1;
  for (const Input& in : inputs_) {
    const std::int64_t left = in.decoder.wait_ms(now_ms);
    if (left < 0) continue;
    // -1 means no limit, so it must not enter the minimum: -1 then 30 gives 30, and 30 then 12
    // gives 12.
    wait = wait < 0 ? left : std::min(wait, left);
  }
  return wait;
}

std::optional<console::KeyPress> FdKeys::next(int timeout_ms) {
  const std::int64_t start = monotonic_now_ms();
  for (;;) {
    // The terminal's keys first, then the stream's: before a key that
    // waits from the stream is handed out, the terminal is looked at.
    Input& terminal = inputs_[kTerminal];
    if (terminal.decoder.empty() && !terminal.ended && !inputs_[kStream].decoder.empty()) {
      read_some(0, 1u << kTerminal);
    }
    std::int64_t now = monotonic_now_ms();
    for (Input& in : inputs_) {
      // The terminal has index 0 and so is asked first.
      if (std::optional<console::KeyPress> key = in.decoder.next(now, in.ended)) return key;
    }
    // With start 1000, a timeout of 500 and now 1200, 300 ms remain; an ESC expiring in 40 ms
    // shortens the wait to 40.
    std::int64_t wait = timeout_ms < 0 ? -1 : std::max<std::int64_t>(0, start + timeout_ms - now);
    if (std::int64_t esc = esc_wait(now); esc >= 0) wait = wait < 0 ? esc : std::min(wait, esc);

    unsigned live = 0;
    for (int i = 0; i < 2; ++i) {
      if (!inputs_[i].ended) live |= 1u << i;
    }
    if (live == 0) {
      // No key will come any more, but a timed wait (the pause after each
      // help block) still lasts its time: sleep it out instead of letting
      // the caller spin on the clock.
      std::int64_t left = start + timeout_ms - now;
      if (timeout_ms <= 0 || left <= 0) return std::nullopt;
      wait_for_input(nullptr, nullptr, 0, left);
      if (wake_hook_) wake_hook_();
      // The sleep may end early, so the time left is worked out again.
      continue;
    }
    bool got = read_some(wait, live);
    // Bytes that arrived just as time ran out still get another round of decoding.
    if (!got && timeout_ms >= 0 && monotonic_now_ms() - start >= timeout_ms && inputs_[kTerminal].decoder.empty() &&
        inputs_[kStream].decoder.empty()) {
      return std::nullopt;
    }
  }
}

// An ended input may still hold undecoded keys, so both must be drained.
bool FdKeys::ended() const { return inputs_[kTerminal].drained() && inputs_[kStream].drained(); }

bool FdKeys::holds_pending() const {
  if (inputs_[kStream].drained()) return false;
  Input& terminal = inputs_[kTerminal];
  if (terminal.decoder.empty() && !terminal.ended) read_some(0, 1u << kTerminal);
  return terminal.decoder.empty();
}

std::optional<CursorReport> FdKeys::await_cursor_report(int timeout_ms) {
  Input& terminal = inputs_[kTerminal];
  terminal.decoder.decoder().want_cursor_report(true);
  const std::int64_t deadline = monotonic_now_ms() + timeout_ms;
  std::optional<CursorReport> report;
  // The report is looked for before the deadline is checked, so one that came with the last read
  // still counts.
  while (!(report = terminal.decoder.decoder().take_cursor_report())) {
    std::int64_t left = deadline - monotonic_now_ms();
    if (left <= 0 || terminal.ended) break;
    read_some(left, 1u << kTerminal);
  }
  terminal.decoder.decoder().want_cursor_report(false);
  return report;
}

}  // namespace tombrix::terminal
