// Two pieces of work timed against each other in one benchmark loop: both
// run in each iteration, taking turns at going first, so that the
// machine's changing load falls on both alike. The counters are the ratios
// of their times, measured / baseline: median, min and max.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace tombrix::bench {

template <typename Measured, typename Baseline>
void interleaved_ratio(benchmark::State& state, Measured measured, Baseline baseline) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> ratios;
  bool measured_first = true;
  for (auto _ : state) {
    Clock::duration measured_time{};
    Clock::duration baseline_time{};
    for (int turn = 0; turn < 2; ++turn) {
      const auto start = Clock::now();
      if ((turn == 0) == measured_first) {
        measured();
        measured_time = Clock::now() - start;
      } else {
        baseline();
        baseline_time = Clock::now() - start;
      }
    }
    measured_first = !measured_first;
    ratios.push_back(std::chrono::duration<double>(measured_time).count() /
                     std::chrono::duration<double>(baseline_time).count());
  }
  if (ratios.empty()) return;
  std::sort(ratios.begin(), ratios.end());
  state.counters["ratio_median"] = ratios[ratios.size() / 2];
  state.counters["ratio_min"] = ratios.front();
  state.counters["ratio_max"] = ratios.back();
}

}  // namespace tombrix::bench
