// tombrix-view's start on a big help file: load 4000 blocks and draw the
// contents' first frame (the bytes that go to the terminal), against
// `tombrix-dump list` on the same file, which reads the same blocks
// through the same reader and writes a row per block. The interleaved
// benchmark runs both in each iteration and reports the ratio of their
// times: its median, lowest and highest.
#include <benchmark/benchmark.h>

#include <cstdio>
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
