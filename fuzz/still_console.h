// What a fuzzed console runs on when only its output is looked at: no key
// ever comes (the keyboard has ended) and the clock stands still, so no wait
// takes time and every run of an input is the same.
#pragma once

#include <cstdint>
#include <optional>

#include "console/console.h"

namespace tombrix::fuzz {

class NoKeys : public console::KeySource {
 public:
  std::optional<console::KeyPress> next(int) override { return std::nullopt; }
  bool ended() const override { return true; }
};

class StillClock : public console::Clock {
 public:
  std::int64_t time_of_day_cs() override { return 0; }
  std::int64_t monotonic_ms() override { return 0; }
};

}  // namespace tombrix::fuzz
