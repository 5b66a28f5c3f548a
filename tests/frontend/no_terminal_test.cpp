// The real binary with no controlling terminal: keys come from standard
// input and the final screen is printed on standard output.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/sanitizers.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/text.h"
#include "tests/terminal/harness/pty_harness.h"

namespace tombrix::test {

namespace {

namespace fs = std::filesystem;

class NoTerminalTest : public ::testing::Test, protected ScratchFiles {
 protected:
  NoTerminalTest() : ScratchFiles("tombrix-noterm") {}
  // `sh -c script` with "$0" the binary, no controlling terminal and
  // standard input from /dev/null unless the script says otherwise.
  DetachedResult run(const std::string& script) {
    return run_without_terminal("/bin/sh", {"-c", script, TOMBRIX_BINARY}, std::nullopt, dir_.string());
  }

  // The printed screen as lines without trailing blanks, and without the
  // empty lines at its end.
  static std::vector<std::string> lines(const std::string& out) {
    std::vector<std::string> rows;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
      while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
      rows.push_back(line);
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
  }
};

// The final screen from its first non-blank row to its last.
const std::vector<std::string> kFinalScreen = {
    "Number of help blocks found:   2",
    "",
    "Reading Block :   2",
    "Starting Posit:       45 2Dh",
    "Ending Posit  :       53 35h",
    "Block Size    :        8 08h",
    "",
    "",
    "OUT has been created from IN ...",
};

// The banner and the question as the log shows them while the question
// waits.
const std::vector<std::string> kAsked = {
    "Tombrix Utility (Version 1.0)",
    "Compiles a help text file into an indexed help file",
    "",
    "The file OUT already exists !",
    "Do you want to overwrite it? (Y/N)",
};

// `yes | tombrix IN OUT`: compiles byte for byte, over an existing OUT too
// (the "y" answers the question, which the log shows first), and prints the
// final screen.
TEST_F(NoTerminalTest, YesPipedIntoACompileRun) {
  put("in", kExampleText);
  for (bool existing : {false, true}) {
    if (existing) put("OUT", "old");
    DetachedResult r = run("yes | \"$0\" IN OUT");
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(bytes("OUT"), kExampleHelp) << existing;
    EXPECT_EQ(bytes("in"), kExampleText);
    std::string want;
    if (existing) {
      for (const std::string& line : kAsked) want += line + "\n";
    }
    for (const std::string& line : kFinalScreen) want += line + "\n";
    EXPECT_EQ(r.stdout_text, want);
    EXPECT_EQ(r.stderr_text, "");
  }
}

// A help text that starts with the UTF-8 byte order mark: compiled as it
// is, with the warning and the line naming the fix after the completion
// line (after the LF warning's lines when both apply); the same once on
// standard error in a batch run, whose console nobody sees.
TEST_F(NoTerminalTest, ByteOrderMarkWarningOnStandardOutput) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string text = bom + "/01 Intro\r\nHello\r\n/02 More\r\nWorld\r\n/00\r\n";
  // Longer than a row: the screen shows it on two.
  const std::string warning = "Warning: IN starts with a UTF-8 byte order mark; its first line is not a header line ...";
  const std::string fix = "Remove it first, for example with sed -i '1s/^\\xEF\\xBB\\xBF//' in";
  put("in", text);
  DetachedResult r = run("\"$0\" in out </dev/null");
  EXPECT_EQ(r.exit_code, 0);
  std::vector<std::string> got = lines(r.stdout_text);
  ASSERT_GE(got.size(), 4u) << r.stdout_text;
  EXPECT_EQ(got[got.size() - 4], "OUT has been created from IN ...");
  EXPECT_EQ(got[got.size() - 3], trimmed(warning.substr(0, 80)));
  EXPECT_EQ(got[got.size() - 2], warning.substr(80));
  EXPECT_EQ(got.back(), fix);
  EXPECT_EQ(r.stderr_text, "");

  // After the LF warning's lines when both apply; the LF text has no
  // header line, so the notice comes first.
  put("in", bom + "/01 Intro\nHello\n/00\n");
  fs::remove(dir_ / "out");
  r = run("\"$0\" in out </dev/null");
  got = lines(r.stdout_text);
  ASSERT_GE(got.size(), 5u) << r.stdout_text;
  EXPECT_EQ(got[got.size() - 5], "Warning: IN has lines ending in LF alone; only CR LF ends a line ...");
  EXPECT_EQ(got[got.size() - 3], trimmed(warning.substr(0, 80)));
  EXPECT_EQ(got[got.size() - 2], warning.substr(80));
  EXPECT_EQ(got.back(), fix);

  put("in", text);
  fs::remove(dir_ / "out");
  r = run("\"$0\" --batch in out </dev/null >/dev/null");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.stderr_text,
            "in:1:1: warning: the text starts with a UTF-8 byte order mark (EF BB BF), so its first line is not a "
            "header line: block 1 is lost and every block number moves up by one; remove the mark, for example "
            "with sed -i '1s/^\\xEF\\xBB\\xBF//' in\n");
}

// Help texts with LF line ends, alone or mixed with CR LF: the warning line
// and the line naming the fix follow the completion line; none for CR LF.
TEST_F(NoTerminalTest, LoneLfWarningOnStandardOutput) {
  const std::string warning = "Warning: IN has lines ending in LF alone; only CR LF ends a line ...";
  const std::string fix = "Convert it first, for example with unix2dos in";
  struct Case {
    const char* name;
    std::string text;
    bool warned;
  };
  for (const Case& c : {Case{"lf only", "/01 Intro\nHello\n/00\n", true},
                        Case{"mixed", "/01 Intro\r\nHello\nWorld\r\n/00\r\n", true},
                        Case{"cr lf", kExampleText, false}}) {
    SCOPED_TRACE(c.name);
    put("in", c.text);
    fs::remove(dir_ / "out");
    DetachedResult r = run("\"$0\" in out </dev/null");
    EXPECT_EQ(r.exit_code, 0);
    std::vector<std::string> got = lines(r.stdout_text);
    ASSERT_GE(got.size(), 3u) << r.stdout_text;
    if (c.warned) {
      EXPECT_EQ(got[got.size() - 3], "OUT has been created from IN ...");
      EXPECT_EQ(got[got.size() - 2], warning);
      EXPECT_EQ(got.back(), fix);
    } else {
      EXPECT_EQ(got.back(), "OUT has been created from IN ...");
    }
    // The console is seen on standard output: warnings are not repeated.
    EXPECT_EQ(r.stderr_text, "");
  }
}

// Standard input at its end answers the question with no: the log holds
// the banner, the question as it waited and the closing line; the help file
// is left alone and the status says the run was ended as asked.
TEST_F(NoTerminalTest, InputAtItsEndRefusesTheOverwrite) {
  put("in", kExampleText);
  put("OUT", "old");
  DetachedResult r = run("\"$0\" in OUT </dev/null");
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(bytes("OUT"), "old");
  std::vector<std::string> want = kAsked;
  want.push_back("Procedure ended at user's request ...");
  EXPECT_EQ(lines(r.stdout_text), want);
  EXPECT_EQ(r.stderr_text, "");
}

// A run with 40 blocks and nobody watching takes no pauses: the pauses
// alone would take 20 seconds, 19.5 more than those of a run with one
// block. The two runs are timed one after the other, so a loaded machine
// slows both alike; with no pause the 40 blocks take hardly longer.
TEST_F(NoTerminalTest, NoPausesWithoutAnAudience) {
  auto timed = [this](int blocks) {
    std::string text;
    for (int b = 1; b <= blocks; ++b) text += "/" + std::to_string(b + 10) + " Block\r\ntext\r\n";
    put("in", text + "/00\r\n");
    std::filesystem::remove(dir_ / "out");
    const auto start = std::chrono::steady_clock::now();
    DetachedResult r = run("\"$0\" in out </dev/null");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(lines(r.stdout_text).back(), "OUT has been created from IN ...");
    return took;
  };
  const auto one = timed(1);
  const auto forty = timed(40);
  EXPECT_LT(forty - one, std::chrono::seconds(10));
}

// Address-space limits rising from where the program can start at all to
// where it compiles: every run ends with "Not enough memory" and status 1,
// the old help file kept, until the limit lets it complete with status 0.
// The memory a compile needs, the file buffers included, is obtained at
// the start, so no limit ends a run half-way: no run ends with SIGABRT.
TEST_F(NoTerminalTest, TooLittleMemoryIsFoundAtTheStart) {
#ifdef TOMBRIX_UNDER_ASAN
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limits allow";
#else
  put("in", kExampleText);
  bool refused = false;
  bool completed = false;
  for (int kib = 1024; kib <= 256 * 1024 && !completed; kib += 128) {
    SCOPED_TRACE(kib);
    put("OUT", "old");
    // "y" answers the question, the others end the two pauses.
    DetachedResult r = run_without_terminal(
        "/bin/sh", {"-c", "ulimit -v " + std::to_string(kib) + " && exec \"$0\" in OUT", TOMBRIX_BINARY},
        std::string("yyyyyyyy"), dir_.string());
    ASSERT_FALSE(r.timed_out);
    // Below some limit the program cannot be loaded, or cannot even throw:
    // nothing of it has run until it has said "Not enough memory" once.
    if (!refused && r.exit_code != 0 && r.stdout_text != "Not enough memory\n") continue;
    ASSERT_TRUE(r.exit_code.has_value()) << "signal " << r.term_signal.value_or(0) << ": " << r.stderr_text;
    if (*r.exit_code == 1) {
      refused = true;
      EXPECT_EQ(r.stdout_text, "Not enough memory\n");
      EXPECT_EQ(r.stderr_text, "tombrix: Not enough memory\n");
      EXPECT_EQ(bytes("OUT"), "old");
      continue;
    }
    ASSERT_EQ(*r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(bytes("OUT"), kExampleHelp) << r.stdout_text;
    EXPECT_EQ(r.stderr_text, "");
    completed = true;
  }
  EXPECT_TRUE(refused);
  EXPECT_TRUE(completed);
#endif
}

}  // namespace
}  // namespace tombrix::test
