// Shared pieces of the compiler tests: the quiet compile of a given help
// text, the files it leaves, and a large text for the fault tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "compiler/compile.h"
#include "compiler/in_memory.h"
#include "fileio/fileio.h"
#include "tests/support/faulty_system.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/text.h"

namespace tombrix::test {

namespace fs = std::filesystem;

// The bytes of a regular file; nothing for a missing file or a device
// (/dev/full would read as endless zeros).
inline std::optional<std::string> ReadBytes(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  return read_bytes(path);
}

// The hidden entries of a directory: what an unfinished help file would
// leave behind under its temporary name.
inline std::vector<std::string> HiddenEntries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    if (!n.empty() && n[0] == '.') names.push_back(n);
  }
  return names;
}

struct QuietRun {
  compiler::Outcome outcome;
  std::optional<std::string> help;
  std::vector<std::string> hidden;
};

// The quiet compile of `text`, over an old help file when one is given.
// Without one it runs in a folder in memory (compiler/in_memory.h): the
// same compile run, with no disk to wait for, so tests can compile texts by
// the thousand; over an old help file it runs in a scratch directory, where
// the old file's replacement is the real one.
inline QuietRun CompileText(const std::string& text, const std::optional<std::string>& old_help = std::nullopt,
                            compiler::Strictness strictness = compiler::Strictness::kLenient) {
  if (!old_help) {
    compiler::MemoryFolder memory("/tombrix-test");
    const std::string in = memory.put("IN.TXT", text);
    const std::string out = memory.folder() + "/OUT.HLP";
    QuietRun run;
    {
      fileio::Files files(memory);
      compiler::Workspace workspace;
      run.outcome =
          compiler::compile_quietly(files, in, out, workspace, compiler::Reading::kBulk, {}, strictness);
    }
    run.help = memory.take(out);
    for (const std::string& name : memory.names()) {
      if (name[0] == '.') run.hidden.push_back(name);
    }
    return run;
  }
  ScratchDir dir;
  write_bytes(dir.file("IN.TXT"), text);
  if (old_help) write_bytes(dir.file("OUT.HLP"), *old_help);
  fileio::Files files;
  compiler::Workspace workspace;
  QuietRun run;
  run.outcome = compiler::compile_quietly(files, dir.file("IN.TXT"), dir.file("OUT.HLP"), workspace,
                                          compiler::Reading::kBulk, {}, strictness);
  run.help = ReadBytes(dir.file("OUT.HLP"));
  run.hidden = HiddenEntries(dir.path());
  return run;
}

// What the fault tests put where the help file goes, to see it survive.
inline const std::string kOldHelp = "the old help file";

// Three blocks of about 90 KB each, read and written through buffers of
// 64 KiB: both passes read the text in several loads and the help file goes
// out in several writes.
constexpr std::size_t kFaultBuffer = 64 * 1024;

inline std::string LargeText() {
  std::string t;
  for (int b = 1; b <= 3; ++b) {
    t += "/0" + std::to_string(b) + " Block\r\n";
    for (int i = 0; i < 1300; ++i) t += "line " + std::to_string(i) + " of block " + std::to_string(b) + std::string(40, '.') + "\r\n";
  }
  return t + "/00\r\n";
}

// Bytes from a list of byte values.
inline std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

}  // namespace tombrix::test
