// tombrix-view's start on a big help file: load 4000 blocks and draw the
// contents' first frame (the bytes that go to the terminal), against
// `tombrix-dump list` on the same file, which reads the same blocks
// through the same reader and writes a row per block. The interleaved
// benchmark runs both in each iteration and reports the ratio of their
// times: its median, lowest and highest.
//
// And the reload of a big help text (32 MiB): tombrix-view's load (read,
// compile in memory, the document) against the compile into memory alone,
// interleaved; with the most heap the load holds at once (counted by
// replacement operators new and delete, beyond what was live before), as a
// multiple of the text's size.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "bench/interleaved.h"
#include "compiler/compile.h"
#include "dump/dump.h"
#include "fileio/fileio.h"
#include "terminal/renderer.h"
#include "tests/support/scratch_dir.h"
#include "view/document.h"
#include "view/viewer.h"

namespace {

constexpr int kBlocks = 4000;

// A help file of 4000 blocks of three lines, on disk.
const std::string& HelpFilePath() {
  static const tombrix::test::ScratchDir scratch("tombrix-bench");
  static std::string path;
  if (!path.empty()) return path;
  std::string text;
  char line[128];
  for (int b = 1; b <= kBlocks; ++b) {
    std::snprintf(line, sizeof line, "/%02d Topic %d of the manual\r\n", (b - 1) % 99 + 1, b);
    text += line;
    for (int l = 1; l <= 3; ++l) {
      std::snprintf(line, sizeof line, "Line %d of topic %d: what the reader is told here.\r\n", l, b);
      text += line;
    }
  }
  text += "/00\r\n";
  tombrix::test::write_bytes(scratch.file("IN.TXT"), text);
  tombrix::fileio::Files files;
  tombrix::compiler::Workspace workspace;
  tombrix::compiler::compile_quietly(files, scratch.file("IN.TXT"), scratch.file("BIG.HLP"), workspace);
  path = scratch.file("BIG.HLP");
  return path;
}

// What tombrix-view does before the first key: load, lay out, draw.
std::size_t ViewContents(const std::string& path) {
  tombrix::view::Document doc;
  std::string why;
  if (!tombrix::view::load(path, doc, why)) return 0;
  tombrix::view::Viewer viewer(std::move(doc), path);
  viewer.resize(25, 80);
  std::size_t bytes = 0;
  tombrix::terminal::FullScreenRenderer renderer([&](std::string_view b) { bytes += b.size(); });
  renderer.present(viewer.draw());
  return bytes;
}

std::size_t DumpList(const std::string& path) {
  std::ostringstream out;
  std::ostringstream err;
  tombrix::dump::list(path, false, out, err);
  return out.str().size();
}

void BM_ViewOpenAndDrawContents(benchmark::State& state) {
  const std::string& path = HelpFilePath();
  for (auto _ : state) {
    if (ViewContents(path) == 0) {
      state.SkipWithError("the help file did not load");
      break;
    }
  }
}

// A help text of 32 MiB: about 2600 blocks of 240 lines as long as a manual's.
const std::string& BigTextPath() {
  static const tombrix::test::ScratchDir scratch("tombrix-bench-big");
  static std::string path;
  if (!path.empty()) return path;
  std::string text;
  text.reserve(33u << 20);
  char line[128];
  for (int b = 1; text.size() < (32u << 20); ++b) {
    std::snprintf(line, sizeof line, "/%02d Topic %d of the manual\r\n", (b - 1) % 99 + 1, b);
    text += line;
    for (int l = 1; l <= 240; ++l) {
      std::snprintf(line, sizeof line, "Line %d of topic %d: what the reader is told here.\r\n", l, b);
      text += line;
    }
  }
  text += "/00\r\n";
  tombrix::test::write_bytes(scratch.file("BIG.TXT"), text);
  path = scratch.file("BIG.TXT");
  return path;
}

std::size_t LoadText(const std::string& path) {
  tombrix::view::Document doc;
  std::string why;
  if (!tombrix::view::load(path, doc, why)) return 0;
  return doc.blocks.size();
}

std::size_t CompileInMemory(const std::string& path) {
  std::string helpfile;
  tombrix::compiler::compile_in_memory(path, helpfile);
  return helpfile.size();
}

// The heap as operator new sees it: bytes live now and the most live since
// the last reset, counted in the replacement operators below.
std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

void Count(void* p) {
  if (p == nullptr) return;
  const std::size_t now = g_live += malloc_usable_size(p);
  std::size_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

// The most heap a load of `path` holds at once, beyond what was live
// before it.
double LoadPeakBytes(const std::string& path) {
  const std::size_t before = g_live.load();
  g_peak = before;
  LoadText(path);
  return static_cast<double>(g_peak.load() - before);
}

void BM_ViewReloadOfABigText(benchmark::State& state) {
  const std::string& path = BigTextPath();
  for (auto _ : state) {
    if (LoadText(path) == 0) {
      state.SkipWithError("the text did not load");
      break;
    }
  }
  const double size = static_cast<double>(tombrix::test::read_bytes(path).size());
  const double peak = LoadPeakBytes(path);
  state.counters["text_mib"] = size / (1 << 20);
  state.counters["heap_peak_mib"] = peak / (1 << 20);
  state.counters["heap_peak_over_size"] = peak / size;
}

// The load against the compile inside it; the counters are ratios load /
// compile.
void BM_ViewReloadAgainstCompileInMemory(benchmark::State& state) {
  const std::string& path = BigTextPath();
  tombrix::bench::interleaved_ratio(
      state, [&] { benchmark::DoNotOptimize(LoadText(path)); }, [&] { benchmark::DoNotOptimize(CompileInMemory(path)); });
}

void BM_DumpListBaseline(benchmark::State& state) {
  const std::string& path = HelpFilePath();
  for (auto _ : state) benchmark::DoNotOptimize(DumpList(path));
}

// The two interleaved; the counters are ratios view / list.
void BM_ViewAgainstDumpList(benchmark::State& state) {
  const std::string& path = HelpFilePath();
  tombrix::bench::interleaved_ratio(
      state, [&] { benchmark::DoNotOptimize(ViewContents(path)); }, [&] { benchmark::DoNotOptimize(DumpList(path)); });
}

}  // namespace

BENCHMARK(BM_ViewOpenAndDrawContents)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DumpListBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewAgainstDumpList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewReloadOfABigText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewReloadAgainstCompileInMemory)->Unit(benchmark::kMillisecond);

// Every allocation of the benchmark program counted (see Count). These are
// the program's operators new and delete, so malloc and free pair up.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  Count(p);
  return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  g_live -= malloc_usable_size(p);
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
