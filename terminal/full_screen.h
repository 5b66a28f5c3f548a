// The whole terminal for a full-screen program (tombrix-view): the
// terminal as a process resource (tty.h) and the one wait (wait.h) put
// together for a loop that draws with FullScreenRenderer, reads keys and
// waits on one more descriptor of its own (a file watch).
//
// Keys come from a descriptor of the controlling terminal of their own,
// which never blocks (so a key another process took between the wait and
// the read cannot hang the loop, and the shell's descriptor keeps its
// flags), or else from standard input when that is the terminal. Before
// its modes are saved the terminal is claimed (claim.h), so a tombrix or
// another viewer on the same terminal takes turns with this one. Raw mode
// is on for as long as the object is engaged; the restore leaves the
// full-screen mode (FullScreenRenderer::restore_sequence) and puts back
// the modes, also on every ending signal, and the claim is given back
// after it. SIGWINCH and SIGTSTP are held back outside wait() and let in
// during it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "terminal/tty.h"
#include "terminal/wait.h"

namespace tombrix::terminal {

class FullScreen {
 public:
  // Takes the terminal that `out_fd` writes to; `program` names the run in
  // the line that says it waits for the terminal. Not engaged (nothing
  // changed) when there is no terminal to read keys from or its modes
  // cannot be set.
  FullScreen(int out_fd, std::string_view program);
  ~FullScreen();
  FullScreen(const FullScreen&) = delete;
  FullScreen& operator=(const FullScreen&) = delete;

  bool engaged() const { return raw_.has_value() && raw_->engaged(); }
  void write(std::string_view bytes) const;
  // The terminal's size; 24x80 when it tells none.
  void size(int& rows, int& cols) const;

  // What ended a wait.
  static constexpr int kOthers = 2;
  struct Woken {
    bool keys = false;                 // key bytes to read
    bool other[kOthers] = {false, false};  // that other descriptor can be read
    bool gone = false;                 // the terminal has hung up, or cannot be waited on
  };
  // Waits up to `timeout_ms` (negative: no limit) for keys, for one of the
  // `others` (-1: none there), or for a resize or a continue.
  Woken wait(const int (&others)[kOthers], std::int64_t timeout_ms) const;
  // Appends the key bytes there are to `bytes`; false when the terminal
  // has gone.
  bool read_keys(std::string& bytes) const;
  // Stops as the terminal's own suspend key would: the terminal given
  // back, the process stopped, and on continuing raw mode again (and
  // take_continued() true).
  void suspend() const;
  // True once after the terminal changed size / after a stop and continue.
  static bool take_resized() { return tty::take_resized(); }
  static bool take_continued() { return tty::take_continued(); }

  // Leaves the full-screen mode, puts back the modes and gives the
  // terminal back now; later calls do nothing.
  void restore();

 private:
  int out_fd_;
  int keys_fd_ = -1;
  bool keys_opened_ = false;  // keys_fd_ is ours to close
  bool claimed_ = false;      // keys_fd_ holds the claim
  std::optional<HeldSignals> held_;
  std::optional<tty::RawMode> raw_;
};

}  // namespace tombrix::terminal
