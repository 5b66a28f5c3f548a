// Throughput of the help-file compiler: CONVERT's compile run with the
// silent observer (no display, no pauses) on generated help text files.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "compiler/compile.h"
#include "fileio/fileio.h"
#include "tests/support/scratch_dir.h"

namespace {

// A help text file of `blocks` blocks with `lines` text lines of about 70
// bytes each (and an empty line now and then), CR LF line ends.
std::string Generate(int blocks, int lines) {
  std::string t = "Generated help text for the benchmark\r\n\r\n";
  char line[128];
  for (int b = 1; b <= blocks; ++b) {
    // Header numbers 01 to 99 over and over: "/00" would end the file.
    std::snprintf(line, sizeof line, "/%02d Block %d\r\n", (b - 1) % 99 + 1, b);
    t += line;
    for (int l = 1; l <= lines; ++l) {
      if (l % 8 == 0) {
        t += "\r\n";
        continue;
      }
      std::snprintf(line, sizeof line, "Line %d of block %d: the quick brown fox jumps over the lazy dog.\r\n", l, b);
      t += line;
    }
  }
  t += "/00\r\n";
  return t;
}

// Arguments: blocks, lines per block, and 1 to read line by line (the
// reference the bulk reading must match) instead of in bulk.
void BM_CompileQuietly(benchmark::State& state) {
  const int blocks = static_cast<int>(state.range(0));
  const int lines = static_cast<int>(state.range(1));
  const auto reading =
      state.range(2) != 0 ? tombrix::compiler::Reading::kLineByLine : tombrix::compiler::Reading::kBulk;
  const tombrix::test::ScratchDir scratch("tombrix-bench");
  const std::string text = Generate(blocks, lines);
  tombrix::test::write_bytes(scratch.file("IN.TXT"), text);
  tombrix::compiler::Workspace workspace;
  tombrix::fileio::Files files;
  for (auto _ : state) {
    tombrix::compiler::Outcome out =
        tombrix::compiler::compile_quietly(files, scratch.file("IN.TXT"), scratch.file("OUT.HLP"), workspace, reading);
    if (out.failure != tombrix::compiler::Failure::kNone) {
      state.SkipWithError("compilation failed");
      break;
    }
    benchmark::DoNotOptimize(out.blocks);
  }
  // Each run reads the text file twice; this counts it once, as its size.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.counters["text_bytes"] = static_cast<double>(text.size());
  state.counters["blocks"] = blocks;
}
BENCHMARK(BM_CompileQuietly)
    ->ArgsProduct({{100}, {10}, {0, 1}})
    ->ArgsProduct({{1000}, {50}, {0, 1}})
    ->ArgsProduct({{4000}, {20, 100}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
