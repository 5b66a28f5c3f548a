// The real binary ended in the middle of a compile over an existing help
// file, by signals on a terminal and without one; a standard output that
// fails; names found as typed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tests/support/text.h"
#include "tests/terminal/harness/pty_harness.h"

namespace tombrix::frontend {
namespace {

namespace fs = std::filesystem;
using testing::kExampleHelp;
using testing::kExampleText;
using testing::PtyOptions;
using testing::PtySession;

// A help text of `blocks` blocks with one text line each.
std::string BlocksText(int blocks) {
  std::string t;
  for (int b = 1; b <= blocks; ++b) {
    t += "/" + std::string(b < 10 ? "0" : "") + std::to_string(b) + " Block\r\ntext " + std::to_string(b) + "\r\n";
  }
  return t + "/00\r\n";
}

class NothingLostTest : public ::testing::Test {
 protected:
  void put(const std::string& name, const std::string& bytes) { testing::write_bytes(dir_ / name, bytes); }
  std::string bytes(const std::string& name) { return testing::read_bytes(dir_ / name); }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // `sh -c script` with "$0" the binary and no controlling terminal.
  testing::DetachedResult run(const std::string& script) {
    return testing::run_without_terminal("/bin/sh", {"-c", script, TOMBRIX_BINARY}, std::nullopt, dir_.string());
  }
  // The last non-empty line of a printed screen.
  static std::string last_line(const std::string& out) {
    std::istringstream in(out);
    std::string last;
    for (std::string line; std::getline(in, line);) {
      line = testing::trimmed(line);
      if (!line.empty()) last = line;
    }
    return last;
  }

  testing::ScratchDir scratch_{"tombrix-lost"};
  const fs::path dir_ = scratch_.path();
};

// SIGTERM and SIGHUP while the help file is being written over an old one
// that the user agreed to replace: the terminal is restored, the old file
// is intact and no temporary file is left.
TEST_F(NothingLostTest, SignalDuringTheCompileOnATerminal) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    put("help.txt", BlocksText(6));
    put("HELP.HLP", "old help file");
    PtyOptions opt;
    opt.binary = TOMBRIX_BINARY;
    opt.args = {"help.txt"};
    opt.cwd = dir_.string();
    PtySession s(opt);
    ASSERT_TRUE(s.wait_for_text("Do you want to overwrite it? (Y/N)")) << testing::dump_screen(s);
    s.send("y");
    ASSERT_TRUE(s.wait_for_text("Reading Block :   2")) << testing::dump_screen(s);
    s.signal(sig);
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.term_signal(), sig);
    EXPECT_TRUE(s.termios_restored());
    EXPECT_EQ(bytes("HELP.HLP"), "old help file");
    EXPECT_EQ(entries(), (std::vector<std::string>{"HELP.HLP", "help.txt"}));
  }
}

// The same with no terminal: "y" answers the question, then the input has
// ended and every pause waits out its half second, so the signal comes in
// the middle of the blocks.
TEST_F(NothingLostTest, SignalDuringTheCompileWithoutATerminal) {
  for (const char* sig : {"TERM", "HUP"}) {
    SCOPED_TRACE(sig);
    put("in", BlocksText(8));
    put("OUT", "old help file");
    const testing::DetachedResult r =
        run(std::string("printf y | \"$0\" in out & sleep 1; kill -") + sig + " $!; wait $!; echo \"status $?\" >&2");
    ASSERT_FALSE(r.timed_out);
    EXPECT_NE(r.stderr_text.find("status " + std::to_string(128 + (sig[0] == 'T' ? SIGTERM : SIGHUP))),
              std::string::npos)
        << r.stderr_text;
    EXPECT_EQ(bytes("OUT"), "old help file");
    EXPECT_EQ(entries(), (std::vector<std::string>{"OUT", "in"}));
  }
}

// With no terminal a standard output that is closed, a pipe nobody reads or
// a full device never kills the program: the final screen is given up
// quietly and the status is 0, the help file complete.
TEST_F(NothingLostTest, FailingStandardOutputWithoutATerminal) {
  put("in", kExampleText);
  std::vector<std::string> outputs = {">&-", "| :"};
  if (::access("/dev/full", W_OK) == 0) outputs.push_back(">/dev/full");
  for (const std::string& out : outputs) {
    SCOPED_TRACE(out);
    fs::remove(dir_ / "OUT");
    // The reader of the pipe is gone long before the half-second pauses
    // are over and the screen is printed.
    const testing::DetachedResult r = run("( \"$0\" in out </dev/null; echo \"status $?\" >&2 ) " + out);
    ASSERT_FALSE(r.timed_out);
    EXPECT_NE(r.stderr_text.find("status 0"), std::string::npos) << r.stderr_text;
    EXPECT_EQ(bytes("OUT"), kExampleHelp);
  }
}

// A help file name that leads to no regular file, as /dev/stdout (here a
// pipe) or a fifo with no reader, is refused before anything is written,
// and nothing waits.
TEST_F(NothingLostTest, HelpFileThatIsNoRegularFileIsRefused) {
  put("in", kExampleText);
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  for (const char* name : {"/dev/stdout", "fifo"}) {
    SCOPED_TRACE(name);
    const testing::DetachedResult r = run(std::string("\"$0\" in ") + name + " </dev/null");
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(last_line(r.stdout_text), "File creation error (" + std::string(name[0] == '/' ? "/DEV/STDOUT" : "FIFO") +
                                            "), unable to continue ...");
  }
  EXPECT_EQ(entries(), (std::vector<std::string>{"fifo", "in"}));
}

// Names are found as typed first, then upper-cased, then in any case, with
// a choice that leads nowhere taken back; the messages show them
// upper-cased.
TEST_F(NothingLostTest, NamesAreFoundAsTyped) {
  put("help.txt", kExampleText);
  put("HELP.TXT", "/01 Other\r\nwrong file\r\n/00\r\n");
  fs::create_directory(dir_ / "Docs");
  fs::create_directory(dir_ / "docs");
  put("docs/help.txt", kExampleText);
  struct Case {
    std::string args;
    std::string help;  // where the help file is written
    std::string last;  // the last line shown
  };
  const std::vector<Case> cases = {
      {"help.txt", "HELP.HLP", "HELP.HLP has been created from HELP.TXT ..."},
      {"docs/help.txt", "docs/HELP.HLP", "DOCS/HELP.HLP has been created from DOCS/HELP.TXT ..."},
      // The text file only in docs/; the new help file's name, found
      // nowhere, goes to the first directory that stands for DOCS.
      {"DOCS/HELP.TXT", "Docs/HELP.HLP", "DOCS/HELP.HLP has been created from DOCS/HELP.TXT ..."},
      {"Docs/help.txt out.hlp", "OUT.HLP", "OUT.HLP has been created from DOCS/HELP.TXT ..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    for (const char* old : {"HELP.HLP", "OUT.HLP", "docs/HELP.HLP", "Docs/HELP.HLP"}) fs::remove(dir_ / old);
    // Two blanks end the two pauses.
    const testing::DetachedResult r = run("printf '  ' | \"$0\" " + c.args);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(last_line(r.stdout_text), c.last);
    EXPECT_EQ(bytes(c.help), kExampleHelp);
  }
  EXPECT_FALSE(fs::exists(dir_ / "Docs" / "help.txt"));
}

// `tombrix victim.txt /proc/self/fd/N`: whichever descriptor the text file
// gets, the help file never replaces it.
TEST_F(NothingLostTest, HelpFileNamedByADescriptorNeverReplacesTheText) {
  if (::access("/proc/self/fd", F_OK) != 0) GTEST_SKIP() << "no /proc/self/fd";
  put("victim.txt", kExampleText);
  for (int fd = 3; fd <= 8; ++fd) {
    SCOPED_TRACE(fd);
    const testing::DetachedResult r = run("yes | \"$0\" victim.txt /proc/self/fd/" + std::to_string(fd));
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(bytes("victim.txt"), kExampleText);
  }
  EXPECT_EQ(entries(), std::vector<std::string>{"victim.txt"});
}

}  // namespace
}  // namespace tombrix::frontend
