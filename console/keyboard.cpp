#include "console/keyboard.h"

#include <algorithm>
#include <climits>

#include "console/console.h"

namespace tombrix::console {

Keyboard::Keyboard(KeySource& source, Clock& clock) : source_(source), clock_(clock) {}

bool Keyboard::is_special(KeyPress key) { return key.pause || key.code == kBreakKey || key.code == key::kAltD; }

void Keyboard::absorb(KeyPress key) {
  if (is_special(key)) clear();
  if (full()) return;  // typed while 16 wait: lost
  buffer_[(head_ + count_) % kCapacity] = key;
  ++count_;
}

void Keyboard::look() {
  last_look_ms_ = clock_.monotonic_ms();
  calls_since_clock_ = 0;
  // A source that keeps its pending keys is not read past a full buffer, so
  // they stay there for later instead of being dropped here.
  while (!(full() && source_.holds_pending())) {
    std::optional<KeyPress> key = source_.next(0);
    if (!key) break;
    absorb(*key);
  }
}

void Keyboard::look_throttled() {
  if (last_look_ms_) {
    // A clock read costs more than a typical loop pass of a busy caller.
    if (++calls_since_clock_ < kCallsPerClockRead) return;
    calls_since_clock_ = 0;
    if (clock_.monotonic_ms() - *last_look_ms_ < kPollIntervalMs) return;
  }
  look();
}

KeyPress Keyboard::take() {
  KeyPress key = buffer_[head_];
  head_ = (head_ + 1) % kCapacity;
  --count_;
  last_ = key.code;
  return key;
}

KeyPress Keyboard::take_waiting() {
  for (;;) {
    look();
    if (!empty()) return take();
    if (source_.ended()) {
      // No key will ever come: answer as if "N" had been typed, so that a
      // run whose input is used up ends instead of hanging.
      last_ = key::kCapitalN;
      return KeyPress{key::kCapitalN, false};
    }
    if (std::optional<KeyPress> key = source_.next(-1)) absorb(*key);
  }
}

std::optional<KeyPress> Keyboard::take_within(std::int64_t limit_cs) {
  const std::int64_t start = clock_.time_of_day_cs();
  for (;;) {
    look();
    if (!empty()) return take();
    std::int64_t elapsed = clock_.time_of_day_cs() - start;
    if (elapsed < 0) elapsed += kDayCs;  // midnight passed during the wait
    if (elapsed >= limit_cs) return std::nullopt;
    std::int64_t remaining_ms = std::min<std::int64_t>((limit_cs - elapsed) * 10, INT_MAX);
    if (std::optional<KeyPress> key = source_.next(static_cast<int>(remaining_ms))) absorb(*key);
  }
}

}  // namespace tombrix::console
