// Throughput of the line reader and the line writer through the buffered
// handles.
#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>

#include "fileio/fileio.h"
#include "tests/support/scratch_dir.h"

namespace tombrix::fileio {
namespace {

constexpr std::size_t kLineBytes = 70;  // 68 characters and CR LF
constexpr std::size_t kFileBytes = 64u << 20;

// A scratch directory for the benchmarks' files, removed at exit.
const test::ScratchDir& bench_dir() {
  static const test::ScratchDir dir("fileio-bench");
  return dir;
}

std::string line_text(std::size_t i) {
  std::string text(kLineBytes - 2, static_cast<char>('a' + i % 26));
  std::snprintf(text.data(), 9, "%08zu", i);
  text[8] = ' ';
  return text;
}

// 64 MiB of 70-byte lines, written once.
const std::string& text_file() {
  static const std::string path = [] {
    const std::string p = bench_dir().file("lines.txt");
    Files files;
    const Handle h = files.F_CREATE(p);
    for (std::size_t i = 0; i < kFileBytes / kLineBytes; ++i) files.F_WRITELN(h, line_text(i));
    files.F_CLOSE(h);
    return p;
  }();
  return path;
}

// The compiler's reading loop: F_EOF before every F_READLN, and F_TELL after it.
void BM_ReadLines(benchmark::State& state) {
  const std::string& path = text_file();
  std::int64_t bytes = 0;
  for (auto _ : state) {
    Files files;
    const Handle h = files.F_OPEN(path, 0);
    std::size_t lines = 0;
    while (!files.F_EOF(h)) {
      benchmark::DoNotOptimize(files.F_READLN(h));
      benchmark::DoNotOptimize(files.F_TELL(h));
      ++lines;
    }
    bytes += files.F_TELL(h);
    files.F_CLOSE(h);
    if (lines != kFileBytes / kLineBytes) state.SkipWithError("wrong line count");
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ReadLines)->Unit(benchmark::kMillisecond);

void BM_WriteLines(benchmark::State& state) {
  const std::string path = bench_dir().file("out.hlp");
  const std::size_t lines = static_cast<std::size_t>(state.range(0));
  const std::string text = line_text(1);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    Files files;
    const Handle h = files.F_CREATE(path);
    for (std::size_t i = 0; i < lines; ++i) bytes += files.F_WRITELN(h, text);
    if (!files.F_CLOSE(h)) state.SkipWithError("close failed");
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_WriteLines)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tombrix::fileio
