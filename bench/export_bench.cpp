// tombrix-dump html on a help file of 4000 blocks against tombrix-dump list
// on the same file, both in-process and interleaved (bench/interleaved.h):
// the page costs a conversion of every byte where the list reads header
// lines only, and stays within twice its time. BM_ExportHtmlMemory exports
// help files of 1000 and of 4000 blocks in child processes and reports
// their peak memory, which does not grow with the file.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "bench/interleaved.h"
#include "compiler/compile.h"
#include "dump/dump.h"
#include "tests/support/scratch_dir.h"

namespace {

// Output thrown away: the work is the export, not the writing.
struct Discard : std::streambuf {
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// A help file of `blocks` blocks of 60 lines of about 70 bytes, some of
// them box drawing, in the scratch directory; its path.
std::string HelpFile(const tombrix::test::ScratchDir& dir, int blocks) {
  std::string text;
  char line[160];
  for (int b = 1; b <= blocks; ++b) {
    std::snprintf(line, sizeof line, "/%02d Block %d <of> the file\r\n", (b - 1) % 99 + 1, b);
    text += line;
    for (int l = 1; l <= 60; ++l) {
      if (l % 10 == 0) {
        text += "\xC9" + std::string(60, '\xCD') + "\xBB\r\n";
      } else {
        std::snprintf(line, sizeof line, "Line %d of block %d: the quick brown fox & the lazy dog.\r\n", l, b);
        text += line;
      }
    }
  }
  text += "/00\r\n";
  const std::string txt = dir.file("BENCH" + std::to_string(blocks) + ".TXT");
  tombrix::test::write_bytes(txt, text);
  std::string help;
  tombrix::compiler::compile_in_memory(txt, help);
  const std::string hlp = dir.file("BENCH" + std::to_string(blocks) + ".HLP");
  tombrix::test::write_bytes(hlp, help);
  return hlp;
}

int Dump(const std::vector<std::string>& args) {
  Discard discard;
  std::ostream out(&discard);
  std::ostream err(&discard);
  return tombrix::dump::run(args, out, err);
}

void BM_ExportHtmlAgainstList(benchmark::State& state) {
  const tombrix::test::ScratchDir dir("tombrix-bench");
  const std::string file = HelpFile(dir, 4000);
  tombrix::bench::interleaved_ratio(
      state, [&] { benchmark::DoNotOptimize(Dump({"html", file})); },
      [&] { benchmark::DoNotOptimize(Dump({"list", file})); });
}

// Peak memory (KiB) of a child process that exports `file`.
long ChildPeak(const std::string& file) {
  const pid_t pid = fork();
  if (pid == 0) _exit(Dump({"html", file}));
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return -1;
  return usage.ru_maxrss;
}

void BM_ExportHtmlMemory(benchmark::State& state) {
  const tombrix::test::ScratchDir dir("tombrix-bench");
  const std::string small = HelpFile(dir, 1000);
  const std::string large = HelpFile(dir, 4000);
  long small_peak = 0;
  long large_peak = 0;
  for (auto _ : state) {
    small_peak = std::max(small_peak, ChildPeak(small));
    large_peak = std::max(large_peak, ChildPeak(large));
  }
  state.counters["peak_kib_1000_blocks"] = static_cast<double>(small_peak);
  state.counters["peak_kib_4000_blocks"] = static_cast<double>(large_peak);
}

}  // namespace

BENCHMARK(BM_ExportHtmlAgainstList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportHtmlMemory)->Unit(benchmark::kMillisecond)->Iterations(3);
