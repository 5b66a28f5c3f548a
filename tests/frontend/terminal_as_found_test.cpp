// The real binary on the terminals people have: windows shorter than 25
// rows, a shell whose prompt and scrollback must survive, standard input
// redirected while a person is at the keyboard, a terminal that cannot
// place the cursor, and help texts written with LF line ends.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tests/support/terminal_holder.h"
#include "tests/support/text.h"
#include "tests/terminal/harness/pty_harness.h"

namespace tombrix::test {

namespace {

namespace fs = std::filesystem;

const char kAltC[] = "\x1b" "c";

// A help text of `blocks` help blocks, each one text line; the end marker
// last unless `end_marker` is false (the fatal error report then follows the
// last block).
std::string help_text(int blocks, bool end_marker = true) {
  std::string t;
  for (int b = 1; b <= blocks; ++b) {
    t += "/" + std::string(b < 10 ? "0" : "") + std::to_string(b) + " Block\r\ntext " + std::to_string(b) + "\r\n";
  }
  t += end_marker ? "/00\r\n" : "/99\r\n";
  return t;
}

// The break dialogue's row as it stands while the question waits.
bool dialogue_on(const PtySession& s, int row) {
  std::string text = s.row_text(row);
  return text.starts_with("proc CONVERT line ") && text.find(", paused...") != std::string::npos &&
         text.size() > 61 && text.substr(61) == "  Continue?";
}

class TerminalAsFoundTest : public ::testing::Test, protected ScratchFiles {
 protected:
  TerminalAsFoundTest() : ScratchFiles("tombrix-asfound") {}
  // A terminal of `rows` rows full of the shell's earlier lines, the
  // command's prompt on its last row: the cursor starts on the bottom row.
  PtyOptions options(const std::vector<std::string>& args, int rows = 25) {
    PtyOptions opt;
    opt.binary = TOMBRIX_BINARY;
    opt.args = args;
    opt.cwd = dir_.string();
    opt.rows = rows;
    for (int r = 0; r < rows - 1; ++r) opt.shell_lines.push_back("shell " + std::to_string(r));
    std::string prompt = "$ tombrix";
    for (const std::string& a : args) prompt += " " + a;
    opt.shell_lines.push_back(prompt);
    return opt;
  }
  // The end: `status`, the modes as found, and the terminal's cursor at the
  // start of `row`, where the shell's prompt goes.
  static void expect_end_with_prompt_on(PtySession& s, int row, int status = 0) {
    ASSERT_TRUE(s.wait_exit()) << dump_screen(s);
    EXPECT_EQ(s.exit_code(), status);
    EXPECT_TRUE(s.termios_restored());
    EXPECT_TRUE(s.cursor_visible());
    EXPECT_EQ(s.cursor(), (CursorPos{row, 0})) << dump_screen(s);
  }
};

// ---------------------------------------------------------------------------
// Terminals of fewer than 25 rows: what is written is always in view.

class ShortTerminalTest : public TerminalAsFoundTest, public ::testing::WithParamInterface<int> {};

// The break key during the compile: the question on the status line is in
// view while it waits, the answer "y" goes on, and the completion line is
// in view at the end.
TEST_P(ShortTerminalTest, BreakQuestionVisibleAndAnsweredThenTheCompletionLine) {
  const int rows = GetParam();
  put("help.txt", help_text(4));
  PtySession s(options({"help.txt"}, rows));
  ASSERT_TRUE(s.wait_for_text("Reading Block :   1")) << dump_screen(s);
  s.send(kAltC);
  ASSERT_TRUE(s.wait_for([](const PtySession& t) { return dialogue_on(t, 0) && t.cursor() == CursorPos{0, 73}; }))
      << dump_screen(s);
  s.send("y");
  s.send("    ");  // typed ahead: each ends one of the pauses still to come
  ASSERT_TRUE(s.wait_for_text("HELP.HLP has been created from HELP.TXT ...")) << dump_screen(s);
  // Console row 9 holds the completion line; the terminal then went on to
  // the next line, scrolling when row 9 was its last.
  const int completion_row = rows > 10 ? 9 : 8;
  expect_end_with_prompt_on(s, completion_row + 1);
  EXPECT_EQ(s.row_text(completion_row + 1), "");
  EXPECT_EQ(s.row_text(completion_row), "HELP.HLP has been created from HELP.TXT ...");
  EXPECT_EQ(s.row_text(completion_row - 8), "Number of help blocks found:   4");
  EXPECT_EQ(s.row_text(completion_row - 6), "Reading Block :   4");
  EXPECT_EQ(bytes("HELP.HLP").size(), 4u * 4 + 4 * 19 + 5);
}

// A fatal error report stands on the status line, in view, and the prompt
// follows below the figures, on a line of its own.
TEST_P(ShortTerminalTest, FatalErrorReportVisible) {
  put("help.txt", help_text(1, false));
  PtySession s(options({"help.txt"}, GetParam()));
  // Ends the pause after the help block, before the report.
  ASSERT_TRUE(type_ahead(s, " ")) << dump_screen(s);
  expect_end_with_prompt_on(s, 7, 1);
  EXPECT_EQ(s.row_text(7), "");
  EXPECT_EQ(s.row_text(0), "Proc CONVERT line 123, subscript range");
  // Standard error is this terminal: no line of its own below the screen.
  EXPECT_EQ(s.output().find("tombrix: "), std::string::npos);
  // The console's cells stay as they were.
  EXPECT_EQ(s.row_text(1), "Number of help blocks found:   1");
  EXPECT_TRUE(s.row_text(6).starts_with("Block Size    :")) << dump_screen(s);
}

// Without a key the compile runs to its end; the progress figures are seen
// while they change.
TEST_P(ShortTerminalTest, ProgressInViewWhileItChanges) {
  put("help.txt", help_text(2));
  PtySession s(options({"help.txt"}, GetParam()));
  ASSERT_TRUE(s.wait_for([](const PtySession& t) {
    return t.row_text(3) == "Reading Block :   2" && t.row_text(4) == "Starting Posit:       38 26h";
  })) << dump_screen(s);
  s.send(" ");  // ends the last pause
  ASSERT_TRUE(s.wait_exit());
  EXPECT_EQ(s.row_text(GetParam() > 10 ? 9 : 8), "HELP.HLP has been created from HELP.TXT ...")
      << dump_screen(s);
}

INSTANTIATE_TEST_SUITE_P(Rows, ShortTerminalTest, ::testing::Values(24, 10),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

// ---------------------------------------------------------------------------
// The shell's prompt and scrollback

// Twelve lines of output, then the command: the clearing scrolls them, the
// prompt and the banner into the scrollback instead of erasing them.
TEST_F(TerminalAsFoundTest, ClearingKeepsTheShellsRowsInTheScrollback) {
  put("help.txt", help_text(1));
  PtyOptions opt = options({"help.txt"});
  opt.shell_lines.assign(opt.shell_lines.end() - 1, opt.shell_lines.end());
  std::vector<std::string> earlier;
  for (int i = 0; i < 12; ++i) earlier.push_back("output " + std::to_string(i));
  opt.shell_lines.insert(opt.shell_lines.begin(), earlier.begin(), earlier.end());
  PtySession s(opt);
  ASSERT_TRUE(s.wait_for_text("Number of help blocks found:   1")) << dump_screen(s);
  s.send(" ");
  expect_end_with_prompt_on(s, 10);
  EXPECT_EQ(s.row_text(10), "");

  std::vector<std::string> want = earlier;
  want.push_back("$ tombrix help.txt");
  want.push_back("");  // the row the banner's first console line ended
  want.push_back(kTitle);
  want.push_back(kNotice);
  EXPECT_EQ(s.scrollback(), want);
  EXPECT_EQ(s.row_text(0), "");
  EXPECT_EQ(s.row_text(1), "Number of help blocks found:   1");
  EXPECT_EQ(s.row_text(9), "HELP.HLP has been created from HELP.TXT ...");
}

// Whatever ends the program, the prompt starts on a line of its own: the
// break dialogue answered no, a stop signal, a terminating signal.
TEST_F(TerminalAsFoundTest, PromptOnALineOfItsOwnAfterEveryEnding) {
  put("help.txt", help_text(6));
  {
    PtySession s(options({"help.txt"}));
    ASSERT_TRUE(s.wait_for_text("Reading Block :   1")) << dump_screen(s);
    s.send(kAltC);
    ASSERT_TRUE(s.wait_for([](const PtySession& t) { return dialogue_on(t, 0); })) << dump_screen(s);
    s.send("n");
    ASSERT_TRUE(s.wait_exit());
    // The cursor was back behind the figures on row 4 (or 6); the prompt
    // goes below that row.
    const CursorPos end = s.cursor();
    EXPECT_EQ(end.col, 0);
    EXPECT_TRUE(end.row == 5 || end.row == 7) << dump_screen(s);
    EXPECT_EQ(s.row_text(end.row), "");
    EXPECT_TRUE(s.row_text(end.row - 1).starts_with("Starting Posit:") ||
                s.row_text(end.row - 1).starts_with("Block Size    :"))
        << dump_screen(s);
    EXPECT_EQ(s.row_text(0), "");
    EXPECT_TRUE(s.termios_restored());
  }
  for (int sig : {SIGTERM, SIGHUP}) {
    fs::remove(dir_ / "HELP.HLP");
    PtySession s(options({"help.txt"}));
    ASSERT_TRUE(s.wait_for_text("Reading Block :   1")) << dump_screen(s);
    s.signal(sig);
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.term_signal(), sig);
    const CursorPos end = s.cursor();
    EXPECT_EQ(end.col, 0) << sig;
    EXPECT_EQ(s.row_text(end.row), "") << sig;
    EXPECT_NE(s.row_text(end.row - 1), "") << sig << "\n" << dump_screen(s);
    EXPECT_TRUE(s.termios_restored()) << sig;
  }
}

// ---------------------------------------------------------------------------
// Standard input redirected: the keyboard is still read.

// Standard input from /dev/null: the overwrite question waits for the
// keyboard instead of taking "N", and the break key works during the
// compile.
TEST_F(TerminalAsFoundTest, StandardInputFromDevNullKeyboardStillAnswers) {
  put("help.txt", help_text(6));
  put("HELP.HLP", "old");
  PtyOptions opt = options({"help.txt"});
  opt.stdin_file = "/dev/null";
  PtySession s(opt);
  ASSERT_TRUE(s.wait_for_text("Do you want to overwrite it? (Y/N)")) << dump_screen(s);
  // The question waits for the keyboard, with no time limit, instead of
  // ending the run with the "N" of an input at its end.
  EXPECT_TRUE(s.wait_until_waiting(true, std::chrono::milliseconds(300)))
      << "the question took an answer nobody gave\n" << dump_screen(s);
  EXPECT_EQ(bytes("HELP.HLP"), "old");
  s.send("y");
  ASSERT_TRUE(s.wait_for_text("Reading Block :   1")) << dump_screen(s);
  s.send(kAltC);
  ASSERT_TRUE(s.wait_for([](const PtySession& t) { return dialogue_on(t, 0); })) << dump_screen(s);
  s.send("n");
  ASSERT_TRUE(s.wait_exit());
  EXPECT_EQ(s.exit_code(), 3);  // ended at the user's request
  EXPECT_EQ(s.row_text(0), "");
  EXPECT_EQ(s.screen_text().find("has been created"), std::string::npos);
  EXPECT_TRUE(s.termios_restored());
}

// ---------------------------------------------------------------------------
// A terminal that cannot place the cursor

// TERM=dumb (or no terminal type at all): not one escape sequence; the
// keys still come from the terminal. The screen comes as plain lines: the
// banner and the question while it waits for its key, then, once the
// terminal's modes are back, the final screen.
TEST_F(TerminalAsFoundTest, DumbTerminalGetsPlainLinesAndStillGivesKeys) {
  put("help.txt", help_text(1));
  for (const auto& [term, stdout_pipe] : {std::pair{"dumb", false}, std::pair{"dumb", true}, std::pair{"", false}}) {
    SCOPED_TRACE(std::string("TERM=") + term + (stdout_pipe ? ", standard output a pipe" : ""));
    put("HELP.HLP", "old");
    PtyOptions opt = options({"help.txt"});
    opt.shell_lines = {"$ tombrix help.txt"};
    opt.env = {{"TERM", term}};
    opt.stdout_pipe = stdout_pipe;
    PtySession s(opt);
    const std::string asked =
        "Tombrix Utility (Version 1.0)\nCompiles a help text file into an indexed help file\n\n"
        "The file HELP.HLP already exists !\nDo you want to overwrite it? (Y/N)\n";
    // The question is in sight while it waits for its key.
    if (stdout_pipe) {
      for (int i = 0; i < 200 && s.stdout_text() != asked; ++i) s.pump(std::chrono::milliseconds(100));
      ASSERT_EQ(s.stdout_text(), asked);
    } else {
      ASSERT_TRUE(s.wait_for_text("Do you want to overwrite it? (Y/N)")) << dump_screen(s);
    }
    EXPECT_TRUE(s.wait_until_waiting(true, std::chrono::milliseconds(300))) << dump_screen(s);
    EXPECT_EQ(bytes("HELP.HLP"), "old");
    s.send("y");
    ASSERT_TRUE(s.wait_exit()) << dump_screen(s);
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.termios_restored());
    EXPECT_EQ(bytes("HELP.HLP").size(), 4u + 11 + 8 + 5);

    const std::string final_screen =
        "Number of help blocks found:   1\n\nReading Block :   1\nStarting Posit:       15 0Fh\n"
        "Ending Posit  :       21 15h\nBlock Size    :        6 06h\n\n\n"
        "HELP.HLP has been created from HELP.TXT ...\n";
    if (stdout_pipe) {
      EXPECT_EQ(s.output(), "");
      EXPECT_EQ(s.stdout_text(), asked + final_screen);
    } else {
      std::string want;
      for (char c : asked + final_screen) want += c == '\n' ? std::string("\r\n") : std::string(1, c);
      EXPECT_EQ(s.output(), want);
      EXPECT_EQ(s.row_text(6), "Number of help blocks found:   1") << dump_screen(s);
      EXPECT_EQ(s.row_text(14), "HELP.HLP has been created from HELP.TXT ...");
      EXPECT_EQ(s.cursor(), (CursorPos{15, 0}));
    }
  }
}

// ---------------------------------------------------------------------------
// Standard error redirected

// On a terminal with standard error sent elsewhere, an error ends with the
// notice on the screen as always and its one line in that file; the
// usage text's line too. With standard error on the terminal nothing more
// is written (see FatalErrorReportVisible).
TEST_F(TerminalAsFoundTest, StandardErrorElsewhereGetsTheLine) {
  put("bad.txt", help_text(1, false));
  struct Case {
    std::vector<std::string> words;
    int status;
    std::string line;
  };
  for (const Case& c : {Case{{"missing.txt"}, 1, "tombrix: missing.txt: No such file or directory\n"},
                        Case{{"bad.txt", "bad.hlp"}, 1,
                             "bad.txt:3: error: the last header line is not \"/00\": tombrix stops here "
                             "(subscript range)\n"},
                        Case{{}, 2,
                             "tombrix: one or two file names expected, the text file and the help file; see "
                             "tombrix --help\n"}}) {
    SCOPED_TRACE(c.line);
    PtyOptions opt;
    opt.binary = "/bin/sh";
    std::string script = "exec \"$0\"";
    for (const std::string& w : c.words) script += " " + w;
    opt.args = {"-c", script + " 2>err.txt", TOMBRIX_BINARY};
    opt.cwd = dir_.string();
    opt.shell_lines = {"$ tombrix"};
    PtySession s(opt);
    if (c.words.size() == 2) {
      // Ends the pause after the help block, before the report.
      ASSERT_TRUE(type_ahead(s, " ")) << dump_screen(s);
    }
    ASSERT_TRUE(s.wait_exit()) << dump_screen(s);
    EXPECT_EQ(s.exit_code(), c.status);
    EXPECT_TRUE(s.termios_restored());
    EXPECT_EQ(bytes("err.txt"), c.line);
    EXPECT_EQ(s.output().find("tombrix: "), std::string::npos);
  }
}

// ---------------------------------------------------------------------------
// Two runs on one terminal

// Two runs started together on one terminal (make -j2): the second waits
// until the first has given the terminal back, then draws below it; both
// complete, each completion line stands whole once, and the terminal's
// modes are as before.
TEST_F(TerminalAsFoundTest, TwoRunsOnOneTerminalTakeTurns) {
  put("a.txt", help_text(2));
  put("b.txt", help_text(3));
  PtyOptions opt;
  opt.binary = "/bin/sh";
  opt.args = {"-c", "\"$0\" a.txt & a=$!; \"$0\" b.txt & b=$!; wait $a; sa=$?; wait $b; exit $((sa * 10 + $?))",
              TOMBRIX_BINARY};
  opt.cwd = dir_.string();
  opt.shell_lines = {"$ make -j2"};
  PtySession s(opt);
  ASSERT_TRUE(s.wait_exit(std::chrono::seconds(60))) << dump_screen(s);
  EXPECT_EQ(s.exit_code(), 0);
  EXPECT_TRUE(s.termios_restored());
  EXPECT_EQ(bytes("A.HLP").size(), 4u * 2 + 2 * 11 + 2 * 8 + 5);
  EXPECT_EQ(bytes("B.HLP").size(), 4u * 3 + 3 * 11 + 3 * 8 + 5);
  std::string everything;
  for (const std::string& line : s.scrollback()) everything += line + "\n";
  everything += s.screen_text();
  for (const char* done : {"A.HLP has been created from A.TXT ...", "B.HLP has been created from B.TXT ..."}) {
    const std::size_t at = everything.find(done);
    EXPECT_NE(at, std::string::npos) << done << "\n" << everything;
    EXPECT_EQ(everything.find(done, at + 1), std::string::npos) << done << "\n" << everything;
  }
  // The run that went second started below the first one's last line.
  const std::size_t first_done = std::min(everything.find("A.HLP has been"), everything.find("B.HLP has been"));
  EXPECT_NE(everything.find(kTitle, first_done), std::string::npos) << everything;
}

// Another program has the terminal (a run stopped with its lock, a viewer):
// the run says so at once on standard error and draws nothing until the
// terminal is given back, then compiles; while it waits, Ctrl+C (the
// terminal in line mode here), SIGQUIT and SIGTERM end it by that signal
// with the terminal as found and no help file written.
TEST_F(TerminalAsFoundTest, AWaitForTheTerminalIsSaidAndCanBeEnded) {
  put("help.txt", help_text(1));
  for (const WaitEnding& c : kWaitEndings) {
    SCOPED_TRACE(c.how);
    fs::remove(dir_ / "HELP.HLP");
    PtyOptions opt;
    opt.binary = "/bin/sh";
    opt.args = {"-c", WhileTheTerminalIsHeld("\"$0\" help.txt 2>err.txt"), TOMBRIX_BINARY};
    opt.cwd = dir_.string();
    opt.shell_lines = {"$ tombrix help.txt"};
    PtySession s(opt);
    ASSERT_TRUE(s.wait_for([&](const PtySession&) {
      const std::string line = bytes("err.txt");
      return line.starts_with("tombrix: /dev/") && line.ends_with(kWaitingLineEnd);
    }, 5s)) << bytes("err.txt");
    s.pump(100ms);
    EXPECT_EQ(s.screen_text(), "$ tombrix help.txt");
    if (c.sig == 0) {
      ASSERT_TRUE(ReleaseTheTerminal(dir_));
      ASSERT_TRUE(type_ahead(s, " ")) << dump_screen(s);  // ends the pause after the block
      ASSERT_TRUE(s.wait_exit()) << dump_screen(s);
      EXPECT_EQ(s.exit_code(), 0);
      EXPECT_NE(s.screen_text().find("HELP.HLP has been created from HELP.TXT ..."), std::string::npos)
          << dump_screen(s);
    } else {
      if (c.sig == SIGINT) {
        s.send("\x03");
      } else {
        s.signal(c.sig);
      }
      ASSERT_TRUE(s.wait_exit(5s));
      EXPECT_EQ(s.term_signal(), c.sig);
      EXPECT_FALSE(fs::exists(dir_ / "HELP.HLP"));
      EXPECT_EQ(s.screen_text().find(kTitle), std::string::npos) << dump_screen(s);
      ASSERT_TRUE(ReleaseTheTerminal(dir_));
    }
    EXPECT_TRUE(s.termios_restored());
    EXPECT_TRUE(s.cursor_visible());
  }
}

// ---------------------------------------------------------------------------
// Help texts with LF line ends

TEST_F(TerminalAsFoundTest, LoneLfWarningAfterTheCompletionLine) {
  const std::string warning = "Warning: HELP.TXT has lines ending in LF alone; only CR LF ends a line ...";
  const std::string fix = "Convert it first, for example with unix2dos help.txt";
  struct Case {
    const char* name;
    std::string text;
    int completion_row;  // the completion line's row; the warning follows it
    bool warned;
    int blocks;  // each pauses after it
  };
  for (const Case& c : {Case{"lf only", "/01 Intro\nHello\n/00\n", 7, true, 0},
                        Case{"mixed", "/01 Intro\r\nHello\nWorld\r\n/00\r\n", 9, true, 1},
                        Case{"cr lf", "/01 Intro\r\nHello\r\n/00\r\n", 9, false, 1}}) {
    SCOPED_TRACE(c.name);
    put("help.txt", c.text);
    fs::remove(dir_ / "HELP.HLP");
    PtyOptions opt = options({"help.txt"});
    PtySession s(opt);
    if (c.blocks > 0) {
      // Ends the pause after the help block.
      ASSERT_TRUE(type_ahead(s, " ")) << dump_screen(s);
    }
    ASSERT_TRUE(s.wait_exit()) << dump_screen(s);
    EXPECT_EQ(s.row_text(c.completion_row), "HELP.HLP has been created from HELP.TXT ...") << dump_screen(s);
    EXPECT_EQ(s.row_text(c.completion_row + 1), c.warned ? warning : "");
    EXPECT_EQ(s.row_text(c.completion_row + 2), c.warned ? fix : "");
    EXPECT_EQ(s.cursor(), (CursorPos{c.completion_row + (c.warned ? 3 : 1), 0}));
  }
}

}  // namespace
}  // namespace tombrix::test
