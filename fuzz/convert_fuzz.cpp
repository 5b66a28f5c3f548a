// Fuzzes the help-file compiler: the input is a help text file, compiled
// with the silent observer. Whenever compilation succeeds, the help file
// must agree with its own lookup table.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "compiler/compile.h"
#include "compiler/help_format.h"
#include "fileio/fileio.h"

namespace {

using tombrix::compiler::Failure;
using tombrix::compiler::kEntryBytes;
using tombrix::compiler::LookupEntry;
using tombrix::compiler::read_entry;

// The read buffer of the compile runs: a few kilobytes and an odd size, so
// that its loads fall anywhere among the 256-byte steps of the line scan,
// and more than half the longest input the fuzz run makes (8 KiB), so that
// every input is also tried across the first load.
constexpr std::size_t kFuzzBufferBytes = 8192 + 3;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "help file check failed: %s\n", what);
    abort();
  }
}

const std::string& ScratchDir() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/tombrix_fuzz_XXXXXX";
    Check(mkdtemp(tmpl) != nullptr, "mkdtemp");
    return std::string(tmpl);
  }();
  return dir;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The help file of a successful compile of n blocks, with every start and
// length exact (no 16-bit overflow).
void CheckHelpFile(const std::string& help, std::int64_t n) {
  const std::size_t table = n == 0 ? 1 : static_cast<std::size_t>(n) * kEntryBytes;
  Check(help.size() >= table + 3, "room for the table and one header line");
  if (n == 0) Check(help[0] == '\0', "an empty table is one 0 byte");

  // The text area: CR LF separated lines, no 0 byte, no lone CR, starting
  // with a header line and ending with one and its CR LF.
  const std::string area = help.substr(table);
  Check(area.front() == '/', "text area starts with the first header line");
  Check(area.compare(area.size() - 2, 2, "\r\n") == 0, "text area ends with CR LF");
  Check(area.find('\0') == std::string::npos, "no 0 byte in the text area");
  for (std::size_t i = area.find('\r'); i != std::string::npos; i = area.find('\r', i + 1)) {
    Check(i + 1 < area.size() && area[i + 1] == '\n', "every CR is part of a CR LF");
  }

  // Block by block: its header line right where the previous block ended,
  // one line long; its text; then the next header line, and the end
  // marker after the last block.
  std::size_t header = table;
  for (std::int64_t k = 1; k <= n; ++k) {
    const LookupEntry e = read_entry(help, static_cast<std::size_t>(k));
    const std::size_t start = e.start;
    const std::size_t end = start + e.length;
    Check(help[header] == '/', "a header line stands where the previous block ended");
    Check(start >= header + 3 && help.find("\r\n", header) == start - 2, "a block starts after its header line");
    if (e.length > 0) {
      Check(end + 2 <= help.size(), "the block's text lies inside the file");
      Check(help.compare(end, 2, "\r\n") == 0, "a block's text is followed by CR LF");
      Check(help[start] != '/', "a block's text does not begin with a header line");
      Check(help.substr(start, e.length).find("\r\n/") == std::string::npos, "no header line inside a block");
      header = end + 2;
    } else {
      // No text lines at all, or a single empty one.
      header = help.compare(start, 2, "\r\n") == 0 ? start + 2 : start;
    }
  }
  Check(header < help.size() && help[header] == '/', "the last header line follows the last block");
  Check(help.find("\r\n", header) == help.size() - 2, "the last header line ends the file");
  if (n > 0) Check(help.compare(header, 3, "/00") == 0, "the last header line is the end marker");
}

// Reading in bulk and reading line by line give the same result.
void CheckBothReadings(const std::string& text_bytes) {
  using tombrix::compiler::compile_quietly;
  using tombrix::compiler::Outcome;
  using tombrix::compiler::Reading;
  static tombrix::compiler::Workspace workspace;
  // The help files of a fuzz run need not survive a crash of the machine:
  // no fsync, or the disk would set the pace.
  struct NoSync : tombrix::fileio::System {
    int fsync(int) override { return 0; }
  };
  static NoSync system;
  // A small read buffer, so that the seams of its loads are met often and
  // cheaply.
  static tombrix::fileio::Files files(system, kFuzzBufferBytes);
  const std::string in = ScratchDir() + "/IN.TXT";
  const std::string out = ScratchDir() + "/OUT.HLP";
  const std::string plain_out = ScratchDir() + "/PLAIN.HLP";
  {
    std::ofstream text(in, std::ios::binary | std::ios::trunc);
    text.write(text_bytes.data(), static_cast<std::streamsize>(text_bytes.size()));
  }
  const Outcome outcome = compile_quietly(files, in, out, workspace, Reading::kBulk);
  if (outcome.failure == Failure::kNone && !outcome.table_overflow) CheckHelpFile(ReadAll(out), outcome.blocks);
  Check(outcome.failure != Failure::kOpenTextFile && outcome.failure != Failure::kCreateHelpFile &&
            outcome.failure != Failure::kOpenHelpFile && outcome.failure != Failure::kWriteHelpFile,
        "the scratch files can always be opened and written");
  const Outcome plain = compile_quietly(files, in, plain_out, workspace, Reading::kLineByLine);
  Check(outcome.failure == plain.failure && outcome.line == plain.line && outcome.name == plain.name &&
            outcome.blocks == plain.blocks && outcome.table_overflow == plain.table_overflow &&
            outcome.lone_lf == plain.lone_lf,
        "bulk reading has the outcome of line-by-line reading");
  Check(ReadAll(out) == ReadAll(plain_out), "bulk reading writes the bytes of line-by-line reading");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  CheckBothReadings(input);
  // The same input across the read buffer's first load, after a block of
  // ordinary lines.
  if (size / 2 + 64 > kFuzzBufferBytes) return 0;
  std::string padded = "/01 padding\r\n";
  const std::size_t goal = kFuzzBufferBytes - size / 2;
  while (padded.size() + 40 < goal) padded += "an ordinary line of padding text....\r\n";
  padded += std::string(goal - padded.size() - 2, 'p') + "\r\n";
  CheckBothReadings(padded + input);
  return 0;
}
