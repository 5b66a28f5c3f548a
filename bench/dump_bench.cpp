// tombrix-dump's lint: one pass over a help text fed in 64 KiB pieces, as
// the program feeds it, against a floor of looking at every byte once (a
// memchr pass for CR over the same bytes). BM_LintAgainstFloor runs both in
// each iteration and reports the ratio of their times: its median, lowest
// and highest.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bench/interleaved.h"
#include "dump/lint.h"

namespace {

// A help text of 4000 blocks of 60 lines of about 70 bytes: about 17 MiB.
const std::string& HelpText() {
  static const std::string text = [] {
    std::string s;
    char line[128];
    for (int b = 1; b <= 4000; ++b) {
      std::snprintf(line, sizeof line, "/%02d Block %d\r\n", (b - 1) % 99 + 1, b);
      s += line;
      for (int l = 1; l <= 60; ++l) {
        std::snprintf(line, sizeof line, "Line %d of block %d: the quick brown fox jumps over the lazy dog.\r\n", l,
                      b);
        s += line;
      }
    }
    return s + "/00\r\n";
  }();
  return text;
}

std::int64_t Lint(const std::string& text) {
  tombrix::dump::Linter linter;
  for (std::size_t at = 0; at < text.size(); at += 65536) linter.feed(std::string_view(text).substr(at, 65536));
  return linter.finish().blocks;
}

std::size_t ScanForCR(const std::string& text) {
  std::size_t crs = 0;
  for (const char* p = text.data(); (p = static_cast<const char*>(std::memchr(p, '\r', text.data() + text.size() - p)));
       ++p) {
    ++crs;
  }
  return crs;
}

void BM_Lint(benchmark::State& state) {
  const std::string& text = HelpText();
  for (auto _ : state) benchmark::DoNotOptimize(Lint(text));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_LintFloor(benchmark::State& state) {
  const std::string& text = HelpText();
  for (auto _ : state) benchmark::DoNotOptimize(ScanForCR(text));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

// The two interleaved; the counters are ratios lint / floor.
void BM_LintAgainstFloor(benchmark::State& state) {
  const std::string& text = HelpText();
  tombrix::bench::interleaved_ratio(
      state, [&] { benchmark::DoNotOptimize(Lint(text)); }, [&] { benchmark::DoNotOptimize(ScanForCR(text)); });
}

}  // namespace

BENCHMARK(BM_Lint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LintFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LintAgainstFloor)->Unit(benchmark::kMillisecond);
