// Key presses read from the terminal and from standard input, decoded by a
// KeyDecoder each.
//
// Two inputs, either of which may be missing:
//   - the terminal in raw mode (standard input when that is the terminal,
//     else /dev/tty): keys as typed; keys beyond a full type-ahead buffer
//     are lost there, as typed keys are;
//   - a stream: standard input when it is a pipe or a file, whose bytes are
//     keys; keys not yet taken stay in it, so none is lost.
// Both are read whenever keys are looked for, in the order their bytes
// come. Keys already read from the terminal are handed out before keys
// still waiting from the stream, so a person's break or pause key never
// waits behind a pipe's backlog. The source has ended only when every input
// has ended: with a terminal there, a wait without limit goes on waiting
// for the keyboard after standard input has run dry.
//
// A lone ESC becomes the Esc key once kEscTimeoutMs pass with no further
// byte on its input. The wait for input (terminal/wait.h) looks at what
// each descriptor reports: readable, or at its end (hung up, closed, in
// error).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "console/console.h"
#include "terminal/keydecode.h"

namespace tombrix::terminal {

class FdKeys : public console::KeySource {
 public:
  // Descriptors of the two inputs; -1: that input is not there.
  struct Inputs {
    int terminal_fd = -1;
    int stream_fd = -1;
  };
  explicit FdKeys(Inputs inputs);

  std::optional<console::KeyPress> next(int timeout_ms) override;
  bool ended() const override;
  // True while the stream has keys to give and the terminal has none ready
  // (looked for without waiting): the intake then leaves the stream's keys
  // where they are rather than drop them, and still takes a key typed at
  // the terminal.
  bool holds_pending() const override;

  // Waits up to `timeout_ms` for a cursor position report (the reply to
  // CSI 6 n) from the terminal. Keys read meanwhile, before or after the
  // report, are kept.
  std::optional<CursorReport> await_cursor_report(int timeout_ms);

  // Called whenever a wait for input wakes up (a byte arrived, a signal
  // interrupted it, or it timed out), to let the terminal catch up with a
  // resize or a continue.
  void set_wake_hook(std::function<void()> hook) { wake_hook_ = std::move(hook); }

 private:
  struct Input {
    int fd = -1;
    bool ended = true;  // at its end, or not there at all
    TimedKeyDecoder decoder;
    bool drained() const { return ended && decoder.empty() && !decoder.incomplete(); }
  };
  static constexpr int kTerminal = 0;
  static constexpr int kStream = 1;

  // Waits up to `timeout_ms` (negative: no limit) for the inputs in `which`
  // (bit 1 << index) and reads what is there. True when bytes came in.
  bool read_some(std::int64_t timeout_ms, unsigned which) const;
  // Milliseconds until the earliest unfinished ESC sequence expires, or -1.
  std::int64_t esc_wait(std::int64_t now_ms) const;

  // Reading happens in const holds_pending() too: a look at the keyboard.
  mutable Input inputs_[2];
  std::function<void()> wake_hook_;
};

// A monotonic reading in milliseconds.
std::int64_t monotonic_now_ms();

}  // namespace tombrix::terminal
