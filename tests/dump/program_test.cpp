// The programs themselves: tombrix-dump's streams and exit status as a
// shell sees them, and the example application that prints a block through
// the reader library.
#include <cstdint>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "dump/lint.h"
#include "tests/dump/dump_test_util.h"
#include "tests/support/sanitizers.h"
#include "tests/terminal/harness/pty_harness.h"

namespace tombrix::test {

using namespace tombrix::dump;

namespace {

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    text_ = dir_.file("help.txt");
    help_ = dir_.file("HELP.HLP");
    write_bytes(text_, kWorkedExampleText);
    write_bytes(help_, kWorkedExample);
  }
  ScratchDir dir_;
  std::string text_;
  std::string help_;
};

TEST_F(ProgramTest, StreamsAndExitStatus) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  const std::string bad = dir_.file("BAD.HLP");
  write_bytes(bad, kWorkedExample.substr(0, 30));
  const std::vector<Case> cases = {
      {{"show", help_, "2"}, 0, "Press F1", ""},
      {{"check", help_, text_}, 0, help_ + ": 2 blocks, consistent, what " + text_ + " compiles to\n", ""},
      {{"list", bad}, 1, "", "tombrix-dump: " + bad + ": offset 30: the file does not end with CR LF\n"},
      {{"lint", dir_.file("none.txt")}, 1, "",
       "tombrix-dump: " + dir_.file("none.txt") + ": cannot open: No such file or directory\n"},
      {{"frobnicate"}, 1, "", "tombrix-dump: frobnicate: cannot open: No such file or directory\n"},
      {{"show", help_}, 2, "",
       "tombrix-dump: the block number is missing: show FILE K\nTry 'tombrix-dump --help' for more information.\n"},
      {{"--version"}, 0, "tombrix-dump 1.0\n", ""},
      {{"-V"}, 0, "tombrix-dump 1.0\n", ""},
  };
  for (const Case& c : cases) {
    const DetachedResult r = run_without_terminal(TOMBRIX_DUMP, c.args);
    ASSERT_TRUE(r.exit_code.has_value()) << c.args[0];
    EXPECT_EQ(*r.exit_code, c.status) << c.args[0];
    EXPECT_EQ(r.stdout_text, c.out);
    EXPECT_EQ(r.stderr_text, c.err);
  }
}

// Standard input as "-", beside a file, each named in its findings.
TEST_F(ProgramTest, LintReadsStandardInput) {
  const DetachedResult r =
      run_without_terminal(TOMBRIX_DUMP, {"lint", "-", text_}, std::string("/01 A\r\nx\ty\r\n/00\r\n"));
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_EQ(r.stdout_text,
            "<stdin>:2:2: warning: a tab character at column 2: it shows as a glyph of code page 437, not as blanks up "
            "to a tab stop; expand the tabs first, for example with expand\n");
  EXPECT_EQ(r.stderr_text, "");
}

// A command line run under an address-space limit of `kib` KiB (0: none),
// through the shell so that a generator can feed it: "$0" is tombrix-dump.
DetachedResult UnderLimit(std::size_t kib, const std::string& script, const std::string& cwd = {}) {
  const std::string limit = kib == 0 ? std::string() : "ulimit -v " + std::to_string(kib) + " && ";
  return run_without_terminal("/bin/sh", {"-c", limit + script, TOMBRIX_DUMP}, std::nullopt, cwd);
}

// The lint keeps its findings, not its input: a line of 1 GiB, a stream of
// NUL bytes that never ends a line, all in 64 MiB of address space; and
// it refuses /dev/zero instead of reading it for ever. (AddressSanitizer
// reserves more address space than the limit leaves: under it the runs go
// without the limit, and show the same output.) Three tests, so that they
// run side by side; the limit in KiB:
#ifdef TOMBRIX_UNDER_ASAN
constexpr std::size_t kLintLimit = 0;
#else
constexpr std::size_t kLintLimit = 64 * 1024;
#endif

TEST_F(ProgramTest, LintInBoundedMemoryOfALineOfAGigabyte) {
  constexpr std::size_t kLimit = kLintLimit;
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  const DetachedResult line = UnderLimit(
      kLimit, "{ printf '/01\\r\\n'; head -c " + std::to_string(kGiB) +
                  " /dev/zero | tr '\\0' a; printf '\\r\\n/00\\r\\n'; } | \"$0\" lint -");
  ASSERT_TRUE(line.exit_code.has_value()) << "signal " << line.term_signal.value_or(0) << ": " << line.stderr_text;
  EXPECT_EQ(*line.exit_code, 1);
  // Block 1 holds the line's 512-byte pieces, each with its CR LF.
  const std::uint64_t length = kGiB / 512 * 514;
  EXPECT_EQ(line.stdout_text, "<stdin>:1: error: the help file passes 64 KiB here: block 1 starts at 9 and has " +
                                  std::to_string(length) +
                                  " bytes, more than its 16-bit lookup entry holds, so the block cannot be found; "
                                  "split the text, or shorten the blocks before this one\n"
                                  "<stdin>:2: warning: line of " +
                                  std::to_string(kGiB) +
                                  " bytes: it is read as pieces of 512 bytes, each a line\n");
  EXPECT_EQ(line.stderr_text, "");
}

TEST_F(ProgramTest, LintInBoundedMemoryOfZeroBytes) {
  constexpr std::size_t kLimit = kLintLimit;
  constexpr std::uint64_t kZeros = std::uint64_t{256} << 20;
  const DetachedResult zeros = UnderLimit(kLimit, "head -c " + std::to_string(kZeros) + " /dev/zero | \"$0\" lint -");
  ASSERT_TRUE(zeros.exit_code.has_value()) << "signal " << zeros.term_signal.value_or(0) << ": " << zeros.stderr_text;
  EXPECT_EQ(*zeros.exit_code, 1);
  EXPECT_EQ(zeros.stderr_text, "");
  // One NUL warning per 512-byte piece, the first ones of them kept.
  const std::string& out = zeros.stdout_text;
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.substr(0, out.find('\n') + 1),
            "<stdin>:1: warning: line of " + std::to_string(kZeros) +
                " bytes: it is read as pieces of 512 bytes, each a line\n");
  EXPECT_EQ(out.substr(out.rfind('\n', out.size() - 2) + 1),
            "tombrix-dump: <stdin>: note: " + std::to_string(kZeros / 512 - kKeptFindings) +
                " more findings not shown (the first 1000 of each kind are)\n");
  EXPECT_NE(out.find("<stdin>:1: error: no line begins with \"/\": there is no help block, and tombrix stops\n"),
            std::string::npos);
}

TEST_F(ProgramTest, LintInBoundedMemoryRefusesADevice) {
  const DetachedResult device = UnderLimit(kLintLimit, "exec \"$0\" lint /dev/zero");
  EXPECT_EQ(device.exit_code, 1);
  EXPECT_EQ(device.stdout_text, "");
  EXPECT_EQ(device.stderr_text,
            "tombrix-dump: /dev/zero: not a regular file (lint reads regular files, and standard input as -)\n");
}

// check compiles its text into memory: under rising address-space limits
// every run ends with status 1 and one line on standard error, the verdict
// on the help file once the memory is there, never with an abort: memory
// the in-memory file is refused is reported, not thrown out of main.
TEST_F(ProgramTest, MemoryRunningOutIsAMessage) {
#ifdef TOMBRIX_UNDER_ASAN
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limits allow";
#else
  std::string text = "/01 A\r\n";
  for (int i = 0; i < 100000; ++i) text += std::string(100, 'x') + "\r\n";
  text += "/00\r\n";
  write_bytes(dir_.file("big.txt"), text);
  const std::string verdict = "tombrix-dump: HELP.HLP: offset 0: not what big.txt compiles to (" +
                              std::to_string(Compiled(text).size()) + " bytes, 1 block)\n";
  int refused = 0;
  bool judged = false;
  for (std::size_t kib = 4096; kib <= 256 * 1024 && !judged; kib += 4096) {
    SCOPED_TRACE(kib);
    const DetachedResult r = UnderLimit(kib, "exec \"$0\" check HELP.HLP big.txt", dir_.path().string());
    ASSERT_FALSE(r.timed_out);
    // Below some limit the program cannot even be loaded.
    if (r.stderr_text.rfind("tombrix-dump: ", 0) != 0) continue;
    ASSERT_TRUE(r.exit_code.has_value()) << "signal " << r.term_signal.value_or(0) << ": " << r.stderr_text;
    EXPECT_EQ(*r.exit_code, 1);
    EXPECT_EQ(r.stdout_text, "");
    EXPECT_EQ(r.stderr_text.find('\n'), r.stderr_text.size() - 1) << r.stderr_text;
    if (r.stderr_text == verdict) {
      judged = true;
    } else {
      ++refused;
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_TRUE(judged);
#endif
}

// The one handler around the program: an exception from anywhere (here a
// standard output that throws on writing) is a message and status 1.
TEST(Program, AnExceptionIsAMessageAndStatusOne) {
  struct Refusing : std::streambuf {
    int overflow(int) override { return traits_type::eof(); }
  } refusing;
  std::ostream out(&refusing);
  out.exceptions(std::ios::badbit);
  std::ostringstream err;
  const char* argv[] = {"tombrix-dump", "--version"};
  EXPECT_EQ(run_program(2, argv, out, err), kStatusError);
  EXPECT_EQ(err.str().rfind("tombrix-dump: ", 0), 0u) << err.str();
  EXPECT_EQ(err.str().find('\n'), err.str().size() - 1) << err.str();

  // Without an exception, a failed write to standard output is still one.
  std::ostream quiet(&refusing);
  std::ostringstream quiet_err;
  EXPECT_EQ(run_program(2, argv, quiet, quiet_err), kStatusError);
  EXPECT_EQ(quiet_err.str(), "tombrix-dump: cannot write to standard output\n");
}

TEST_F(ProgramTest, TheExampleApplicationPrintsABlock) {
  const DetachedResult one = run_without_terminal(PRINT_BLOCK, {help_, "1"});
  ASSERT_EQ(one.exit_code, 0) << one.stderr_text;
  EXPECT_EQ(one.stdout_text, "/01 Intro\nHello\n\nWorld");
  EXPECT_EQ(one.stderr_text, "");

  // The bundled example, compiled by the real compiler.
  std::string source = std::string(std::getenv("TOMBRIX_SOURCE_DIR")) + "/examples/help.txt";
  const std::string bundled = dir_.file("BUNDLED.HLP");
  write_bytes(bundled, Compiled(read_bytes(source)));
  const DetachedResult first = run_without_terminal(PRINT_BLOCK, {bundled, "1"});
  ASSERT_EQ(first.exit_code, 0) << first.stderr_text;
  EXPECT_EQ(first.stdout_text,
            "/01 Getting started\n"
            "CARDS keeps names, addresses and telephone numbers in one file per\n"
            "address book. When you start it without a file name it opens the book\n"
            "you used last, or offers to create a new one.\n"
            "\n"
            "Press F1 at any time for help on the field or menu you are in.\n"
            "Press Esc to leave a window without saving.");

  // Code page 437 comes out as the glyphs' characters.
  const std::string glyphs = dir_.file("GLYPHS.HLP");
  write_bytes(glyphs, Compiled("/01 \xC9\xCD\xBB\r\n\x01 \xB0\x7F\r\n\x0Ex\xE1\r\n/00\r\n"));
  const DetachedResult drawn = run_without_terminal(PRINT_BLOCK, {glyphs, "1"});
  ASSERT_EQ(drawn.exit_code, 0) << drawn.stderr_text;
  EXPECT_EQ(drawn.stdout_text, "/01 \u2554\u2550\u2557\n\u263A \u2591\u2302\n\u266Bx\u00DF");

  const DetachedResult missing = run_without_terminal(PRINT_BLOCK, {help_, "3"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.stdout_text, "");
  EXPECT_EQ(missing.stderr_text, std::string(PRINT_BLOCK) + ": " + help_ + ": offset 0: no block 3: the file has 2 blocks\n");
}

}  // namespace
}  // namespace tombrix::test
