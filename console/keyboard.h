// The keyboard behind the console: the type-ahead buffer of 16 key presses,
// its intake from a KeySource, the last key code, and the waits for a key.
//
// Intake. Looking at the keyboard moves every key press the source has ready
// into the buffer, in the order typed. The break key (302), the pause key
// (the KeyPress marked `pause`; code 19 alone is also the Left arrow's) and
// Alt+D (288) first empty the buffer and then wait alone in it. A key that
// arrives while 16 are waiting is lost, unless the source holds pending keys
// itself (holds_pending()): such a source is read only while the buffer has
// room, so nothing is lost.
//
// This class knows nothing of what the special keys do; the console acts on
// them once they are taken.
#pragma once

#include <cstdint>
#include <optional>

#include "console/ports.h"

namespace tombrix::console {

class Keyboard {
 public:
  static constexpr int kCapacity = 16;
  // The break-key check looks at the source at most this often.
  static constexpr std::int64_t kPollIntervalMs = 5;
  // ... and reads the clock only on every this many calls between looks.
  static constexpr int kCallsPerClockRead = 16;
  // One day in hundredths of a second (the time of day turns over there).
  static constexpr std::int64_t kDayCs = 8640000;

  Keyboard(KeySource& source, Clock& clock);

  // The break, pause and Alt+D keys: not ordinary keys.
  static bool is_special(KeyPress key);

  // Moves every key the source has ready into the buffer.
  void look();
  // The same, but at most once every kPollIntervalMs of the monotonic
  // clock, and the clock itself is read only on every kCallsPerClockRead-th
  // call (the first call always looks); between looks the keys wait in the
  // source and are noticed at the next look. A key is therefore noticed
  // within kPollIntervalMs plus the time of kCallsPerClockRead calls'
  // worth of the caller's work: callers that poll in a loop keep each pass
  // short (a loop pass of the compiler looks at no more than 64 KiB of its
  // read buffer, or copies one piece of 128 KiB).
  void look_throttled();

  // Waits without limit and takes the first key. When the source has ended
  // for good and the buffer is empty, the key "N" is taken as if typed.
  KeyPress take_waiting();
  // Waits up to `limit_cs` hundredths of a second (measured on the time of
  // day, over a day's turn) and takes the first key; nullopt when none came.
  std::optional<KeyPress> take_within(std::int64_t limit_cs);

  bool empty() const { return count_ == 0; }
  int size() const { return count_; }
  // The first waiting key. REQUIRES: !empty().
  KeyPress front() const { return buffer_[head_]; }
  // Removes the first waiting key and records its code as the last key
  // code. REQUIRES: !empty().
  KeyPress take();
  // Discards every waiting key.
  void clear() { head_ = count_ = 0; }

  std::int16_t last() const { return last_; }

 private:
  // One key from the source into the buffer by the intake rules.
  void absorb(KeyPress key);
  bool full() const { return count_ == kCapacity; }

  KeySource& source_;
  Clock& clock_;
  KeyPress buffer_[kCapacity];
  int head_ = 0;
  int count_ = 0;
  std::int16_t last_ = 0;
  std::optional<std::int64_t> last_look_ms_;
  int calls_since_clock_ = 0;
};

}  // namespace tombrix::console
