// The one wait for input of the terminal layer: the key sources, the
// full-screen terminal and anything they wait on beside the keys (a file
// watch) all wait here, until a descriptor can be read or has ended, a
// signal comes or a time-out runs out.
//
// A signal the caller acts on between waits (the resize and stop signals)
// is held back outside the wait (HeldSignals) and let in only during it,
// through the mask given to the wait: one that comes just before the wait
// still ends it at once, and none is missed between a look at its flag and
// the wait.
//
// poll() is used where it handles terminals; on macOS, whose poll() does
// not, select() (TOMBRIX_WAIT_WITH_SELECT builds that form elsewhere too,
// to try it on a system whose poll() is sound).
#pragma once

#include <signal.h>

#include <cstdint>
#include <initializer_list>

namespace tombrix::terminal {

// What a wait found on one descriptor.
enum class Ready { kNothing, kReadable, kEnded };

// Waits up to `timeout_ms` (negative: no limit) until one of the `n`
// descriptors can be read or has come to its end (hung up, closed, in
// error); with n = 0 it only sleeps. `during`: the signal mask while it
// waits (null: the mask as it is). False when the wait itself failed for
// another reason than a signal: then none of them can be waited on.
bool wait_for_input(const int* fds, Ready* ready, int n, std::int64_t timeout_ms, const sigset_t* during = nullptr);

// Holds `signals` back for as long as it lives; during() is the mask from
// before, the one to wait with.
class HeldSignals {
 public:
  explicit HeldSignals(std::initializer_list<int> signals);
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
  const sigset_t& during() const { return before_; }

 private:
  sigset_t before_;
};

}  // namespace tombrix::terminal
