// The programs themselves: tombrix-dump's streams and exit status as a
// shell sees them, and the example application that prints a block through
// the reader library.
#include <string>
#include <vector>

#include "tests/dump/dump_test_util.h"
#include "tests/terminal/harness/pty_harness.h"

namespace tombrix::dump::test {
namespace {

using tombrix::testing::DetachedResult;
using tombrix::testing::run_without_terminal;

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
      {{"show", help_}, 2, "", "tombrix-dump: show needs a help file\nTry 'tombrix-dump --help' for more information.\n"},
      {{"--version"}, 0, "tombrix-dump 1.0\n", ""},
  };
  for (const Case& c : cases) {
    const DetachedResult r = run_without_terminal(TOMBRIX_DUMP, c.args);
    ASSERT_TRUE(r.exit_code.has_value()) << c.args[0];
    EXPECT_EQ(*r.exit_code, c.status) << c.args[0];
    EXPECT_EQ(r.stdout_text, c.out);
    EXPECT_EQ(r.stderr_text, c.err);
  }
}

TEST_F(ProgramTest, TheExampleApplicationPrintsABlock) {
  const DetachedResult one = run_without_terminal(PRINT_BLOCK, {help_, "1"});
  ASSERT_EQ(one.exit_code, 0) << one.stderr_text;
  EXPECT_EQ(one.stdout_text, "/01 Intro\nHello\r\n\r\nWorld");
  EXPECT_EQ(one.stderr_text, "");

  // The bundled example, compiled by the real compiler.
  std::string source = std::string(std::getenv("TOMBRIX_SOURCE_DIR")) + "/examples/help.txt";
  const std::string bundled = dir_.file("BUNDLED.HLP");
  write_bytes(bundled, Compiled(testing::read_bytes(source)));
  const DetachedResult first = run_without_terminal(PRINT_BLOCK, {bundled, "1"});
  ASSERT_EQ(first.exit_code, 0) << first.stderr_text;
  EXPECT_EQ(first.stdout_text,
            "/01 Getting started\n"
            "CARDS keeps names, addresses and telephone numbers in one file per\r\n"
            "address book. When you start it without a file name it opens the book\r\n"
            "you used last, or offers to create a new one.\r\n"
            "\r\n"
            "Press F1 at any time for help on the field or menu you are in.\r\n"
            "Press Esc to leave a window without saving.");

  const DetachedResult missing = run_without_terminal(PRINT_BLOCK, {help_, "3"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.stdout_text, "");
  EXPECT_EQ(missing.stderr_text, std::string(PRINT_BLOCK) + ": " + help_ + ": offset 0: no block 3: the file has 2 blocks\n");
}

}  // namespace
}  // namespace tombrix::dump::test
