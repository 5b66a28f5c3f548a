// The help file reader: opening (the backward pass over the text area and
// the check of every entry) and reading every block, on help files the
// compiler wrote, against a floor of looking at every byte once (a memchr
// pass for CR over the same bytes).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "compiler/compile.h"
#include "fileio/fileio.h"
#include "tests/support/scratch_dir.h"
#include "tombrix/helpfile.h"

namespace {

// The help file of `blocks` blocks of `lines` lines of about 70 bytes.
const std::string& HelpFile(int blocks, int lines) {
  static std::string cached;
  static int cached_blocks = -1;
  static int cached_lines = -1;
  if (blocks == cached_blocks && lines == cached_lines) return cached;
  std::string text;
  char line[128];
  for (int b = 1; b <= blocks; ++b) {
    std::snprintf(line, sizeof line, "/%02d Block %d\r\n", (b - 1) % 99 + 1, b);
    text += line;
    for (int l = 1; l <= lines; ++l) {
      std::snprintf(line, sizeof line, "Line %d of block %d: the quick brown fox jumps over the lazy dog.\r\n", l, b);
      text += line;
    }
  }
  text += "/00\r\n";
  const tombrix::test::ScratchDir scratch("tombrix-bench");
  tombrix::test::write_bytes(scratch.file("IN.TXT"), text);
  tombrix::fileio::Files files;
  tombrix::compiler::Workspace workspace;
  tombrix::compiler::compile_quietly(files, scratch.file("IN.TXT"), scratch.file("OUT.HLP"), workspace);
  cached = tombrix::test::read_bytes(scratch.file("OUT.HLP"));
  cached_blocks = blocks;
  cached_lines = lines;
  return cached;
}

void BM_ReaderOpen(benchmark::State& state) {
  const std::string& bytes = HelpFile(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    tombrix_help* help = nullptr;
    if (tombrix_help_open_memory(bytes.data(), bytes.size(), &help, nullptr) != TOMBRIX_HELP_OK) {
      state.SkipWithError("the help file did not open");
      break;
    }
    benchmark::DoNotOptimize(tombrix_help_count(help));
    tombrix_help_close(help);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

// The floor: every byte looked at once.
void BM_ScanForCR(benchmark::State& state) {
  const std::string& bytes = HelpFile(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    std::size_t crs = 0;
    for (const char* p = bytes.data(); (p = static_cast<const char*>(std::memchr(p, '\r', bytes.data() + bytes.size() - p)));
         ++p) {
      ++crs;
    }
    benchmark::DoNotOptimize(crs);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

// An application's work: open the file and fetch every block with one
// positioned read each.
void BM_ReadEveryBlock(benchmark::State& state) {
  const std::string& bytes = HelpFile(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const tombrix::test::ScratchDir scratch("tombrix-bench");
  tombrix::test::write_bytes(scratch.file("HELP.HLP"), bytes);
  std::string buffer(bytes.size(), '\0');
  for (auto _ : state) {
    tombrix_help* help = nullptr;
    if (tombrix_help_open(scratch.file("HELP.HLP").c_str(), &help, nullptr) != TOMBRIX_HELP_OK) {
      state.SkipWithError("the help file did not open");
      break;
    }
    for (std::size_t k = 1; k <= tombrix_help_count(help); ++k) {
      std::size_t length = 0;
      tombrix_help_read_block(help, k, buffer.data(), buffer.size(), &length, nullptr);
      benchmark::DoNotOptimize(length);
    }
    tombrix_help_close(help);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

// 4000 blocks of 4 lines (about 1.2 MiB) and of 60 lines (about 17 MiB).
BENCHMARK(BM_ReaderOpen)->Args({4000, 4})->Args({4000, 60})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanForCR)->Args({4000, 4})->Args({4000, 60})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadEveryBlock)->Args({4000, 4})->Args({4000, 60})->Unit(benchmark::kMicrosecond);

}  // namespace
