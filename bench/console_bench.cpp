// Per-loop-pass overhead of the console: the break-key check on a quiet
// keyboard, and a progress field written with positioned text.
#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <string>

#include "console/console.h"

namespace {

using namespace tombrix::console;

// A keyboard nobody types on.
class QuietKeys : public KeySource {
 public:
  std::optional<KeyPress> next(int) override { return std::nullopt; }
  bool ended() const override { return false; }
};

// The real clock's cost: a steady-clock read per call.
class SteadyClock : public Clock {
 public:
  std::int64_t time_of_day_cs() override { return 0; }
  std::int64_t monotonic_ms() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
};

// A display that only swallows what it is told, so the model's own cost shows.
class NullDisplay : public Display {
 public:
  void put(int, int, std::string_view codes) override { benchmark::DoNotOptimize(codes.data()); }
  void blank(int, int, int, int) override {}
  void scroll_up() override {}
  void bell() override {}
  void show(int, int) override {}
};

void BM_KeyPollQuiet(benchmark::State& state) {
  NullDisplay display;
  QuietKeys keys;
  SteadyClock clock;
  Console con(display, keys, clock);
  for (auto _ : state) con.KEY_POLL();
}
BENCHMARK(BM_KeyPollQuiet);

void BM_ConSayPositionField(benchmark::State& state) {
  NullDisplay display;
  QuietKeys keys;
  SteadyClock clock;
  Console con(display, keys, clock);
  const std::string field = "  1234  04D2";
  for (auto _ : state) con.CON_SAY(4, 30, field);
}
BENCHMARK(BM_ConSayPositionField);

}  // namespace
