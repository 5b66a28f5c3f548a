// Key presses read from a file descriptor: standard input (the terminal in
// raw mode, or a pipe or file whose bytes are the keys), decoded by the
// KeyDecoder. A lone ESC becomes the Esc key once kEscTimeoutMs pass with
// no further byte.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "console/console.h"
#include "console/terminal/keydecode.h"

namespace tombrix::terminal {

class FdKeys : public console::KeySource {
 public:
  // `terminal`: the descriptor is a terminal in raw mode (keys beyond a full
  // type-ahead buffer are lost there, as typed keys are); otherwise keys not
  // yet taken stay in the pipe or file.
  FdKeys(int fd, bool terminal);

  std::optional<console::KeyPress> next(int timeout_ms) override;
  bool ended() const override;
  bool holds_pending() const override { return !terminal_; }

  // Waits up to `timeout_ms` for a cursor position report (the reply to
  // CSI 6 n). Keys read meanwhile, before or after the report, are kept.
  std::optional<CursorReport> await_cursor_report(int timeout_ms);
  // Throws away the keys decoded so far.
  void discard_keys();

  // Called whenever a wait for input wakes up (a byte arrived, a signal
  // interrupted it, or it timed out), to let the terminal catch up with a
  // resize or a continue.
  void set_wake_hook(std::function<void()> hook) { wake_hook_ = std::move(hook); }

 private:
  // Waits up to `timeout_ms` (negative: no limit) and reads what is there.
  // True when bytes came in.
  bool read_some(std::int64_t timeout_ms);

  int fd_;
  bool terminal_;
  bool eof_ = false;
  KeyDecoder decoder_;
  std::int64_t incomplete_since_ms_ = -1;
  std::function<void()> wake_hook_;
};

// A monotonic reading in milliseconds.
std::int64_t monotonic_now_ms();

}  // namespace tombrix::terminal
