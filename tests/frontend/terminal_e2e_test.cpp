// The real `tombrix` binary on a pseudo-terminal read back by a terminal
// emulator: what a user sees, screen by screen, and the keys as a terminal
// sends them.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <vterm.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tests/support/text.h"
#include "tests/terminal/harness/pty_harness.h"

namespace tombrix::test {

namespace {

namespace fs = std::filesystem;

const char kRefused[] = "Procedure ended at user's request ...";

// Keys as an xterm-style terminal sends them.
const char kAltC[] = "\x1b" "c";  // the break key
const char kAlt2[] = "\x1b" "2";
const char kCtrlS[] = "\x13";     // the pause key

std::vector<std::string> rows_of(const PtySession& s) {
  std::vector<std::string> rows;
  for (int r = 0; r < s.rows(); ++r) rows.push_back(s.row_text(r));
  return rows;
}

class TerminalRunTest : public ::testing::Test, protected ScratchFiles {
 protected:
  TerminalRunTest() : ScratchFiles("tombrix-e2e") {}
  // The program started below a shell prompt naming the command; the
  // cursor stands at column 0 of row 1.
  PtyOptions options(const std::vector<std::string>& args) {
    PtyOptions opt;
    opt.binary = TOMBRIX_BINARY;
    opt.args = args;
    opt.cwd = dir_.string();
    std::string prompt = "$ tombrix";
    for (const std::string& a : args) prompt += " " + a;
    opt.shell_lines = {prompt};
    return opt;
  }
  // Waits for the end: `status` and the terminal as it was found.
  static void expect_clean_exit(PtySession& s, int status = 0) {
    ASSERT_TRUE(s.wait_exit()) << dump_screen(s);
    EXPECT_EQ(s.exit_code(), status);
    EXPECT_TRUE(s.termios_restored());
    EXPECT_TRUE(s.cursor_visible());
    EXPECT_FALSE(s.used_alternate_screen());
  }
  // After the end: the terminal went on to the start of the line after the
  // program's last output, so the shell's prompt stands on `row` alone.
  static void expect_prompt_on(const PtySession& s, int row) {
    EXPECT_EQ(s.cursor(), (CursorPos{row, 0})) << dump_screen(s);
    EXPECT_EQ(s.row_text(row), "");
  }
  // Waits until the overwrite question stands on `row` and the next row.
  static bool wait_for_question(PtySession& s, int row) {
    return s.wait_for([row](const PtySession& t) {
      return t.row_text(row) == "The file HELP.HLP already exists !" &&
             t.row_text(row + 1) == "Do you want to overwrite it? (Y/N)" && t.cursor() == CursorPos{row + 1, 36};
    });
  }

  // Ends the half-second pauses after the example's two help blocks at once:
  // the keys wait in the type-ahead buffer until each pause takes one.
  static void end_the_pauses(PtySession& s) { ASSERT_TRUE(type_ahead(s, "  ")) << dump_screen(s); }
};

// ---------------------------------------------------------------------------
// The usage text and the missing-file notice

TEST_F(TerminalRunTest, UsageTextForNoWordsAndForThreeWords) {
  std::vector<std::string> screens;
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"a", "b", "c"}}) {
    PtySession s(options(args));
    expect_clean_exit(s, 2);
    std::vector<std::string> rows = rows_of(s);
    EXPECT_EQ(rows[1], "");
    EXPECT_EQ(rows[2], kTitle);
    EXPECT_EQ(rows[3], kNotice);
    EXPECT_EQ(rows[4], "");
    EXPECT_EQ(rows[5], "");
    EXPECT_EQ(rows[6], "The TOMBRIX program requires at least one command line parameter !");
    EXPECT_EQ(rows[8], "    SYNTAX:     tombrix [options] <textfile.ext> [<helpfile.ext>]");
    EXPECT_EQ(rows[17], "the text file name and append a \".HLP\" to it.");
    EXPECT_EQ(s.cursor(), (CursorPos{19, 0}));
    rows.erase(rows.begin());  // the prompt differs
    std::string joined;
    for (const std::string& r : rows) joined += r + "\n";
    screens.push_back(joined);
  }
  EXPECT_EQ(screens[0], screens[1]);
}

TEST_F(TerminalRunTest, MissingFileNotice) {
  PtySession s(options({"help.txt"}));
  expect_clean_exit(s, 1);
  EXPECT_EQ(s.row_text(2), kTitle);
  EXPECT_EQ(s.row_text(5), "The file HELP.TXT must be present in the current directory !");
  EXPECT_EQ(s.row_text(6), "Check your entry above and make corrections if necessary");
  expect_prompt_on(s, 7);
  EXPECT_FALSE(fs::exists(dir_ / "HELP.HLP"));
}

// ---------------------------------------------------------------------------
// A typical run, screen by screen: "tombrix help.txt" with help.txt holding
// two help blocks and no help file yet.

// Every distinct state of rows 0 to 9 that the program's output passes
// through, replayed byte by byte into an emulator of its own. Each state the
// program shows at the end of an operation is among them, however the bytes
// were split on their way, so the sequence does not depend on timing.
std::vector<std::vector<std::string>> replayed_states(const std::string& output) {
  VTerm* vt = vterm_new(25, 80);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  std::vector<std::vector<std::string>> states;
  for (char byte : output) {
    vterm_input_write(vt, &byte, 1);
    std::vector<std::string> rows;
    for (int r = 0; r < 10; ++r) {
      char buf[512];
      VTermRect rect{r, r + 1, 0, 80};
      std::size_t n = vterm_screen_get_text(screen, buf, sizeof buf, rect);
      rows.push_back(trimmed(std::string(buf, n)));
    }
    if (states.empty() || states.back() != rows) states.push_back(std::move(rows));
  }
  vterm_free(vt);
  return states;
}

// True when `wanted` occur among `states` in this order.
bool in_order(const std::vector<std::vector<std::string>>& states,
              const std::vector<std::vector<std::string>>& wanted) {
  auto it = states.begin();
  for (const auto& w : wanted) {
    it = std::find(it, states.end(), w);
    if (it == states.end()) return false;
  }
  return true;
}

TEST_F(TerminalRunTest, TypicalRunScreenByScreen) {
  put("help.txt", kExampleText);
  PtySession s(options({"help.txt"}));
  end_the_pauses(s);
  ASSERT_TRUE(s.wait_for_row(9, "HELP.HLP has been created from HELP.TXT ...")) << dump_screen(s);
  expect_clean_exit(s);

  using Rows = std::vector<std::string>;
  const Rows banner = {"", "", kTitle, kNotice, "", "", "", "", "", ""};
  const Rows scanning = {"", "Scanning the textfile ...", "", "", "", "", "", "", "", ""};
  const Rows block1 = {"",
                       "Number of help blocks found:   2",
                       "",
                       "Reading Block :   1",
                       "Starting Posit:       19 13h",
                       "Ending Posit  :       33 21h",
                       "Block Size    :       14 0Eh",
                       "",
                       "",
                       ""};
  const Rows block2_start = {"",
                             "Number of help blocks found:   2",
                             "",
                             "Reading Block :   2",
                             "Starting Posit:       45 2Dh",
                             "Ending Posit  :",
                             "Block Size    :",
                             "",
                             "",
                             ""};
  Rows block2 = block2_start;
  block2[5] = "Ending Posit  :       53 35h";
  block2[6] = "Block Size    :        8 08h";
  Rows completed = block2;
  completed[9] = "HELP.HLP has been created from HELP.TXT ...";

  std::vector<Rows> states = replayed_states(s.output());
  EXPECT_TRUE(in_order(states, {banner, scanning, block1, block2_start, block2, completed}))
      << dump_screen(s);

  // The final screen on the terminal itself; the clearing scrolled the
  // shell's prompt line and the banner up into the scrollback.
  Rows expected(25);
  std::copy(completed.begin(), completed.end(), expected.begin());
  EXPECT_EQ(rows_of(s), expected);
  EXPECT_EQ(s.scrollback(), (Rows{"$ tombrix help.txt", "", kTitle, kNotice}));
  expect_prompt_on(s, 10);
  EXPECT_EQ(bytes("HELP.HLP"), kExampleHelp);
  EXPECT_EQ(bytes("help.txt"), kExampleText);
}

// A lower-case name finds a file spelled otherwise, and the help file goes
// into the text file's directory under its upper-case name.
TEST_F(TerminalRunTest, NamesAreFoundWhateverTheirCase) {
  fs::create_directory(dir_ / "Docs");
  put("Docs/Help.Txt", kExampleText);
  PtySession s(options({"docs/help.txt"}));
  end_the_pauses(s);
  expect_clean_exit(s);
  EXPECT_EQ(s.row_text(9), "DOCS/HELP.HLP has been created from DOCS/HELP.TXT ...");
  EXPECT_EQ(bytes("Docs/HELP.HLP"), kExampleHelp);
}

// ---------------------------------------------------------------------------
// The overwrite question with real keys

struct Answer {
  const char* label;
  std::vector<std::string> keys;  // each sent on its own
  bool yes;
};

TEST_F(TerminalRunTest, OverwriteQuestionAnsweredWithRealKeys) {
  const Answer answers[] = {
      {"n", {"n"}, false},
      {"N", {"N"}, false},
      {"y", {"y"}, true},
      {"Alt+2", {kAlt2}, true},
      {"other keys first",
       {"x", "1", "\r", "\x1bOQ", "\x1b[A", "\x1b[15;5~", "\x03", "\x1b" "a", "t", "n"},
       false},
  };
  for (const Answer& a : answers) {
    put("help.txt", kExampleText);
    put("HELP.HLP", "old");
    PtySession s(options({"help.txt"}));
    ASSERT_TRUE(wait_for_question(s, 5)) << a.label << "\n" << dump_screen(s);
    std::vector<std::string> asked = rows_of(s);
    EXPECT_EQ(asked[2], kTitle);
    EXPECT_EQ(asked[3], kNotice);

    for (std::size_t i = 0; i + 1 < a.keys.size(); ++i) {
      s.send(a.keys[i]);
      // Ignored: nothing changes and the program waits on.
      s.pump(std::chrono::milliseconds(100));
      EXPECT_EQ(rows_of(s), asked) << a.label << ", key " << i;
      EXPECT_EQ(s.cursor(), (CursorPos{6, 36})) << a.label << ", key " << i;
      EXPECT_TRUE(s.running()) << a.label << ", key " << i;
    }
    s.send(a.keys.back());
    if (a.yes) end_the_pauses(s);
    expect_clean_exit(s, a.yes ? 0 : 3);
    if (a.yes) {
      EXPECT_EQ(s.row_text(9), "HELP.HLP has been created from HELP.TXT ...") << a.label;
      EXPECT_EQ(bytes("HELP.HLP"), kExampleHelp) << a.label;
    } else {
      std::vector<std::string> expected = asked;
      expected[5] = kRefused;
      expected[6] = "";
      EXPECT_EQ(rows_of(s), expected) << a.label;
      expect_prompt_on(s, 6);
      EXPECT_EQ(bytes("HELP.HLP"), "old") << a.label;
    }
  }
}

// Started with the banner ending on row 23 or row 24, the question ends on
// rows 23 and 24 and is cleared from both; the closing line stays on 24.
TEST_F(TerminalRunTest, OverwriteQuestionNearTheBottom) {
  for (int question_row : {23, 24}) {
    put("help.txt", kExampleText);
    put("HELP.HLP", "old");
    PtyOptions opt = options({"help.txt"});
    opt.shell_lines.clear();
    // The prompt on row question_row - 4: the banner then leaves the cursor
    // on question_row.
    for (int r = 0; r < question_row - 4; ++r) opt.shell_lines.push_back("shell line " + std::to_string(r));
    opt.shell_lines.push_back("$ tombrix help.txt");
    PtySession s(opt);
    ASSERT_TRUE(wait_for_question(s, 23)) << question_row << "\n" << dump_screen(s);
    int scrolls = question_row == 23 ? 1 : 2;
    EXPECT_EQ(s.row_text(20), kTitle);
    EXPECT_EQ(s.row_text(21), kNotice);
    s.send("n");
    expect_clean_exit(s, 3);
    // The closing line was on row 24; the line end after it scrolled the
    // terminal by one more row.
    EXPECT_EQ(s.row_text(19), kTitle) << question_row;
    EXPECT_EQ(s.row_text(20), kNotice) << question_row;
    EXPECT_EQ(s.row_text(22), "") << question_row;
    EXPECT_EQ(s.row_text(23), kRefused) << question_row;
    expect_prompt_on(s, 24);
    EXPECT_EQ(s.row_text(0), "shell line " + std::to_string(scrolls + 1)) << question_row;
    EXPECT_EQ(bytes("HELP.HLP"), "old");
  }
}

// The break key while the question waits: the dialogue on row 0 names the
// waiting procedure; "y" goes on and answers yes, "t" goes on and the
// question still waits. The pause ended with "n" answers no.
TEST_F(TerminalRunTest, BreakAndPauseKeysDuringTheQuestion) {
  std::string dialogue = "proc YESNO line 20, paused...";
  dialogue.resize(61, ' ');
  dialogue += "  Continue?";

  {
    put("help.txt", kExampleText);
    put("HELP.HLP", "old");
    PtySession s(options({"help.txt"}));
    ASSERT_TRUE(wait_for_question(s, 5)) << dump_screen(s);
    s.send(kAltC);
    ASSERT_TRUE(s.wait_for_row(0, dialogue)) << dump_screen(s);
    EXPECT_EQ(s.row_text(5), "The file HELP.HLP already exists !");
    s.send("y");
    end_the_pauses(s);
    expect_clean_exit(s);
    EXPECT_EQ(s.row_text(9), "HELP.HLP has been created from HELP.TXT ...");
    EXPECT_EQ(bytes("HELP.HLP"), kExampleHelp);
  }
  {
    put("HELP.HLP", "old");
    PtySession s(options({"help.txt"}));
    ASSERT_TRUE(wait_for_question(s, 5)) << dump_screen(s);
    std::vector<std::string> asked = rows_of(s);
    s.send(kAltC);
    ASSERT_TRUE(s.wait_for_row(0, dialogue)) << dump_screen(s);
    s.send("t");
    ASSERT_TRUE(s.wait_for([](const PtySession& t) { return t.row_text(0).empty(); })) << dump_screen(s);
    asked[0] = "";  // the dialogue blanked the prompt's row
    EXPECT_EQ(rows_of(s), asked);
    EXPECT_EQ(s.cursor(), (CursorPos{6, 36}));
    EXPECT_TRUE(s.running());
    s.send("n");
    expect_clean_exit(s, 3);
    EXPECT_EQ(s.row_text(5), kRefused);
    EXPECT_EQ(bytes("HELP.HLP"), "old");
  }
  {
    PtySession s(options({"help.txt"}));
    ASSERT_TRUE(wait_for_question(s, 5)) << dump_screen(s);
    s.send(kCtrlS);
    s.pump(std::chrono::milliseconds(100));
    EXPECT_TRUE(s.running());
    EXPECT_TRUE(wait_for_question(s, 5));
    // The pause throws away keys that arrived with it; should the "n" come
    // in the same read as Ctrl+S, a later "n" ends the pause instead.
    for (int i = 0; i < 20; ++i) {
      s.send("n");
      if (s.wait_for_row(5, kRefused, std::chrono::milliseconds(1000))) break;
    }
    expect_clean_exit(s, 3);
    EXPECT_EQ(s.row_text(5), kRefused);
    EXPECT_EQ(bytes("HELP.HLP"), "old");
  }
  // The break dialogue answered with anything else ends the run at the
  // user's request.
  {
    PtySession s(options({"help.txt"}));
    ASSERT_TRUE(wait_for_question(s, 5)) << dump_screen(s);
    s.send(kAltC);
    ASSERT_TRUE(s.wait_for_row(0, dialogue)) << dump_screen(s);
    s.send("q");
    expect_clean_exit(s, 3);
    EXPECT_EQ(s.row_text(0), "");
    EXPECT_EQ(bytes("HELP.HLP"), "old");
  }
}

// ---------------------------------------------------------------------------
// The same-file guard

TEST_F(TerminalRunTest, SameFileIsRefused) {
  put("help.txt", kExampleText);
  // The help file's name is taken as typed: another way of writing the
  // text file's own name.
  PtySession s(options({"help.txt", "./help.txt"}));
  expect_clean_exit(s, 1);
  EXPECT_EQ(s.row_text(5), "The help file must not be the text file HELP.TXT !");
  expect_prompt_on(s, 6);
  EXPECT_EQ(bytes("help.txt"), kExampleText);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace tombrix::test
