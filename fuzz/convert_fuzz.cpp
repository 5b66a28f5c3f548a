// Fuzzes the help-file compiler against the reference compiler of the
// tests (tests/support/reference_compiler.h), which works the help file
// out from the whole text in memory by the format document's rules: every
// input's outcome, the header line at fault, the warnings and the help
// file must be the reference's, byte for byte, and a failed compile must
// leave nothing behind. Reading in bulk must also match reading line by
// line.
//
// Each input picks, from a hash of its bytes, the read buffer (from the
// file layer's least, 1028 bytes, to a few KiB), the scan step and the copy
// piece, so that buffer loads, scan steps and copy pieces fall anywhere in
// small texts; some inputs are grown past 64 KiB and past 1 MiB by
// repeating a piece of themselves, which reaches the 16-bit wrap of the
// lookup table and the program's own buffer and steps. Most compiles go
// over an old help file, which a failed one must leave as it was.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "compiler/compile.h"
#include "fileio/fileio.h"
#include "tests/support/reference_check.h"
#include "tests/support/reference_compiler.h"
#include "tests/support/scratch_dir.h"
#include "fuzz/fuzz_check.h"

namespace {

using tombrix::fuzz::Check;
using tombrix::fuzz::Hash;

using tombrix::compiler::Outcome;
using tombrix::compiler::Reading;
using tombrix::compiler::Steps;

struct Plan {
  std::size_t buffer = tombrix::fileio::kBufferBytes;
  Steps steps;
  std::size_t grow_to = 0;  // 0: the input as it is
  bool over_old = true;     // an old help file stands where the new one goes
};

// Small sizes for most inputs, the program's own for one in eight; one in
// sixteen grown past 64 KiB, one in 256 past 1 MiB.
Plan PlanFor(std::string_view input) {
  std::uint64_t h = Hash(input);
  auto take = [&h](std::uint64_t n) {
    const std::uint64_t v = h % n;
    h /= n;
    return v;
  };
  Plan p;
  const bool own_sizes = take(8) == 0;
  const std::uint64_t buffer = 1028 + take(3 * 1024);
  const std::uint64_t scan = 1 + take(2 * 1024);
  const std::uint64_t copy = 1 + take(4 * 1024);
  if (!own_sizes) p = {buffer, {scan, static_cast<std::int64_t>(copy)}, 0};
  p.over_old = take(4) != 0;
  const std::uint64_t grow = take(256);
  if (grow == 0) {
    p.grow_to = (1 << 20) + take(3000);
  } else if (grow < 16) {
    p.grow_to = (64 << 10) + take(3000);
  }
  return p;
}

// The input with a piece of itself (chosen by its hash) repeated in place
// until it is longer than `size`.
std::string Grown(std::string_view input, std::size_t size) {
  if (input.empty()) return std::string(input);
  const std::uint64_t h = Hash(input) >> 20;
  const std::size_t from = static_cast<std::size_t>(h % input.size());
  const std::size_t length = 1 + static_cast<std::size_t>((h >> 16) % (input.size() - from));
  const std::string_view piece = input.substr(from, length);
  std::string text(input.substr(0, from + length));
  text.reserve(size + input.size());
  while (text.size() + input.size() - from - length <= size) text += piece;
  text += input.substr(from + length);
  return text;
}

// The help files of a fuzz run need not survive a crash of the machine:
// no fsync, or the disk would set the pace.
struct NoSync : tombrix::fileio::System {
  int fsync(int) override { return 0; }
};

struct Compiled {
  Outcome outcome;
  std::optional<std::string> help;
};

// What stands where the help file goes before a compile over an old one.
constexpr std::string_view kOldHelp = "an old help file\r\n";

// One compile of `in` into `out` in the scratch directory, over an old help
// file or none. A failed compile must leave the old one as it was (and
// comes back with no help file); the directory must then hold no other
// file than the two (no temporary file left behind).
Compiled CompileOnce(const tombrix::test::ScratchDir& dir, const Plan& plan, Reading reading, const char* out) {
  static NoSync system;
  static tombrix::compiler::Workspace workspace;
  namespace fs = std::filesystem;
  if (plan.over_old) {
    tombrix::test::write_bytes(dir.file(out), kOldHelp);
  } else {
    fs::remove(dir.file(out));
  }
  tombrix::fileio::Files files(system, plan.buffer);
  Compiled c;
  c.outcome = tombrix::compiler::compile_quietly(files, dir.file("IN.TXT"), dir.file(out), workspace, reading,
                                                 plan.steps);
  std::error_code ec;
  if (fs::is_regular_file(dir.file(out), ec)) c.help = tombrix::test::read_bytes(dir.file(out));
  if (plan.over_old && c.outcome.failure != tombrix::compiler::Failure::kNone) {
    Check(c.help == std::string(kOldHelp), "the old help file is not as it was after a failed compile");
    c.help.reset();
  }
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    Check(name == "IN.TXT" || name == "BULK.HLP" || name == "PLAIN.HLP", "a file left behind: " + name);
  }
  return c;
}

void CheckText(const std::string& text, const Plan& plan) {
  static const tombrix::test::ScratchDir dir("tombrix_fuzz");
  tombrix::test::write_bytes(dir.file("IN.TXT"), text);
  const std::string sizes = " (buffer " + std::to_string(plan.buffer) + ", scan step " +
                            std::to_string(plan.steps.scan_step) + ", copy piece " +
                            std::to_string(plan.steps.copy_piece) + ", " + std::to_string(text.size()) +
                            " bytes, " + (plan.over_old ? "over an old help file)" : "no old help file)");

  const Compiled bulk = CompileOnce(dir, plan, Reading::kBulk, "BULK.HLP");
  const std::string differences =
      tombrix::test::reference_differences(tombrix::test::reference::compile(text), bulk.outcome, bulk.help);
  Check(differences.empty(), "the compile differs from the reference: " + differences + sizes);

  const Compiled plain = CompileOnce(dir, plan, Reading::kLineByLine, "PLAIN.HLP");
  const Outcome& a = bulk.outcome;
  const Outcome& b = plain.outcome;
  Check(a.failure == b.failure && a.line == b.line && a.name == b.name && a.blocks == b.blocks &&
            a.text_line == b.text_line && a.table_overflow == b.table_overflow && a.lone_lf == b.lone_lf &&
            a.byte_order_mark == b.byte_order_mark,
        "bulk reading has not the outcome of line-by-line reading" + sizes);
  Check(bulk.help == plain.help, "bulk reading does not write the bytes of line-by-line reading" + sizes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const Plan plan = PlanFor(input);
  if (plan.grow_to > 0) {
    CheckText(Grown(input, plan.grow_to), plan);
    return 0;
  }
  CheckText(input, plan);
  // The same input across the read buffer's first load, after a block of
  // ordinary lines (a small buffer's: the program's own would take a
  // megabyte of padding).
  if (size / 2 + 64 > plan.buffer || plan.buffer > 8192) return 0;
  std::string padded = "/01 padding\r\n";
  const std::size_t goal = plan.buffer - size / 2;
  while (padded.size() + 40 < goal) padded += "an ordinary line of padding text....\r\n";
  padded += std::string(goal - padded.size() - 2, 'p') + "\r\n";
  CheckText(padded + input, plan);
  return 0;
}
