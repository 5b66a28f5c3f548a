// The main procedure and its notices and question, driven on the console
// fakes with real files in a scratch directory.
#include "frontend/frontend.h"
#include "frontend/session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compiler/compile.h"
#include "console/console.h"
#include "fileio/fileio.h"
#include "tests/support/fakes.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/text.h"

namespace tombrix::test {

using namespace tombrix::frontend;

namespace {

namespace fs = std::filesystem;
using Screenshot = std::vector<std::string>;

// The screen's 25 rows without trailing blanks.
Screenshot capture(const console::Screen& screen) {
  Screenshot rows;
  for (int r = 0; r < console::kRows; ++r) rows.push_back(trimmed(screen.row_text(r)));
  return rows;
}

// Scripted keys that also record the screen at the moment each key is taken
// from the keyboard, i.e. what the user saw when pressing it.
class WatchingKeys : public console::KeySource {
 public:
  explicit WatchingKeys(ScriptedKeys& script) : script_(script) {}
  void watch(const console::Screen& screen) { screen_ = &screen; }
  std::optional<console::KeyPress> next(int timeout_ms) override {
    std::optional<console::KeyPress> key = script_.next(timeout_ms);
    if (key && screen_) {
      seen.push_back(capture(*screen_));
      cursor_seen.push_back({screen_->row(), screen_->col()});
    }
    return key;
  }
  bool ended() const override { return script_.ended(); }
  bool holds_pending() const override { return script_.holds_pending(); }

  std::vector<Screenshot> seen;
  std::vector<std::pair<int, int>> cursor_seen;

 private:
  ScriptedKeys& script_;
  const console::Screen* screen_ = nullptr;
};

// A console on fakes whose keys record the screen.
struct Rig {
  RecordingDisplay display;
  FakeClock clock;
  ScriptedKeys script{clock};
  WatchingKeys keys{script};
  Session session{std::make_unique<FakeBackend>(display, keys, clock)};
  console::Console& con = session.con();
  fileio::Files& files = session.files();

  Rig() { keys.watch(con.screen()); }
  Screenshot screen() const { return capture(con.screen()); }
  // Keys that arrive one second apart, so each is taken by a wait of its own.
  void type_spaced(const std::vector<std::int16_t>& codes) {
    for (std::int16_t c : codes) script.type(c, 1000);
  }
};

// Runs the main procedure to its end (it never returns) in the rig's run;
// the exit status.
int run(Rig& rig, const std::vector<std::string>& words) {
  compiler::Workspace workspace;
  Program program;
  program.main = [&](console::Console& con, fileio::Files& files) { TOMBRIX(con, files, workspace, words); };
  return rig.session.run(program);
}

// Each test runs in a scratch directory "work" inside a scratch root, so
// names like "../help.txt" stay inside the root.
class FrontendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(root_.path() / "work");
    saved_cwd_ = fs::current_path();
    fs::current_path(root_.path() / "work");
  }
  void TearDown() override { fs::current_path(saved_cwd_); }

  static void put_file(const fs::path& path, const std::string& bytes) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    write_bytes(path, bytes);
  }
  static std::string file_bytes(const fs::path& path) { return read_bytes(path); }
  // The names in the working directory, sorted.
  static std::vector<std::string> listing() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(".")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  ScratchDir root_{"tombrix-frontend"};
  fs::path saved_cwd_;
};

// ---------------------------------------------------------------------------
// Names

// The last part of the path up to its first ".", upper-cased, in the text
// file's directory as typed.
TEST(HelpFileNames, DerivedFromTheTextBeforeTheFirstDot) {
  struct Case {
    const char* word;
    const char* help;
  } cases[] = {
      {"help.txt", "HELP.HLP"},           {"help", ".HLP"},
      {".profile", ".HLP"},               {"../help.txt", "../HELP.HLP"},
      {"./help.txt", "./HELP.HLP"},       {"../sub/help.txt", "../sub/HELP.HLP"},
      {"docs/help.txt", "docs/HELP.HLP"}, {"doc.old/help.txt", "doc.old/HELP.HLP"},
      {"a.b.c", "A.HLP"},                 {"", ".HLP"},
      {"Help.Txt", "HELP.HLP"},           {"dir/", "dir/.HLP"},
      {"back\\slash.txt", "BACK\\SLASH.HLP"},
  };
  for (const Case& c : cases) EXPECT_EQ(derive_help_name(c.word), c.help) << c.word;
}

// ---------------------------------------------------------------------------
// The usage text

Screenshot usage_screen_from_row(int prompt_row) {
  Screenshot s(console::kRows);
  s[prompt_row] = "$ tombrix";
  const char* usage[] = {
      "",
      "The TOMBRIX program requires at least one command line parameter !",
      "",
      "    SYNTAX:     tombrix [options] <textfile.ext> [<helpfile.ext>]",
      "",
      "    EXAMPLES:   tombrix helpfile.txt helpfile.hlp",
      "                tombrix helpfile.txt",
      "",
      "At least one file name, the help text file, must be present on the command",
      "line. This includes the extension as shown in the example. An optional",
      "second command line parameter, the destination help file, can be given.",
      "If the second parameter is not present, TOMBRIX will use the main part of",
      "the text file name and append a \".HLP\" to it.",
      "Options: -b/--batch (for builds), -h/--help, -V/--version, -- (ends them).",
      "",
  };
  int r = prompt_row + 1;
  s[r++] = kTitle;
  s[r++] = kNotice;
  s[r] = "";  // the banner's empty line, where the usage text starts
  for (const char* line : usage) s[++r] = line;
  return s;
}

TEST_F(FrontendTest, UsageTextForNoWordsAndForThreeOrMore) {
  put_file("a", kExampleText);  // files that exist change nothing
  put_file("b", kExampleText);
  const std::vector<std::vector<std::string>> word_lists = {
      {}, {"a", "b", "c"}, {"", "", ""}, {"a", "b", "c", "d", "e"}};
  for (const auto& words : word_lists) {
    Rig rig;
    rig.con.place_cursor(1, 0);
    rig.con.write_at_cursor("$ tombrix");
    EXPECT_EQ(run(rig, words), kStatusUsage);
    EXPECT_EQ(rig.screen(), usage_screen_from_row(1)) << words.size() << " words";
    // Two empty rows between the banner and the first text line; the cursor
    // at the start of the last empty line.
    EXPECT_EQ(rig.con.CON_ROW(), 2 + 2 + 15);
    EXPECT_EQ(rig.con.CON_COL(), 0);
  }
  EXPECT_EQ(listing(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(FrontendTest, UsageTextScrollsFromTheBottomRow) {
  Rig rig;
  rig.con.place_cursor(24, 0);
  EXPECT_EQ(run(rig, {}), kStatusUsage);
  // The 18 console lines of banner and usage text, each one scrolling, end
  // on rows 7 to 24.
  Screenshot from_top = usage_screen_from_row(1);
  Screenshot expected(console::kRows);
  std::copy(from_top.begin() + 2, from_top.begin() + 20, expected.begin() + 7);
  EXPECT_EQ(rig.screen(), expected);
  EXPECT_EQ(rig.con.CON_ROW(), 24);
}

// ---------------------------------------------------------------------------
// The missing-file notice

TEST_F(FrontendTest, MissingTextFileNotice) {
  fs::create_directory("adir.txt");  // a directory is no file
  struct Case {
    std::vector<std::string> words;
    const char* shown;
  } cases[] = {
      {{"help.txt"}, "The file HELP.TXT must be present in the current directory !"},
      {{"sub/help.txt", "x"}, "The file SUB/HELP.TXT must be present in the current directory !"},
      {{"adir.txt"}, "The file ADIR.TXT must be present in the current directory !"},
      {{"-x"}, "The file -X must be present in the current directory !"},
      {{"--help"}, "The file --HELP must be present in the current directory !"},
      {{""}, "The file  must be present in the current directory !"},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.con.place_cursor(3, 0);
    EXPECT_EQ(run(rig, c.words), kStatusError);
    Screenshot expected(console::kRows);
    expected[4] = kTitle;
    expected[5] = kNotice;
    expected[7] = c.shown;
    expected[8] = "Check your entry above and make corrections if necessary";
    EXPECT_EQ(rig.screen(), expected) << c.words[0];
    EXPECT_EQ(rig.con.CON_ROW(), 8);
    EXPECT_EQ(rig.con.CON_COL(), 56);
  }
  EXPECT_EQ(listing(), (std::vector<std::string>{"adir.txt"}));
}

// ---------------------------------------------------------------------------
// The overwrite question

// A help file named on the command line is exactly that name, directory
// part too: a file whose name differs only in case is another file, neither
// replaced nor asked about (a make target "help.hlp" beside "HELP.HLP").
TEST_F(FrontendTest, AGivenHelpFileNameIsTakenExactly) {
  struct Case {
    std::vector<std::string> words;
    std::vector<const char*> others;  // files that differ only in case, left alone
    const char* made;
  } cases[] = {
      {{"help.txt", "help.hlp"}, {"HELP.HLP", "Help.Hlp"}, "help.hlp"},
      {{"help.txt", "HELP.TXT"}, {"help.txt"}, "HELP.TXT"},
      {{"help.txt", "sub/out.hlp"}, {"SUB/out.hlp"}, "sub/out.hlp"},
  };
  fs::create_directory("sub");
  fs::create_directory("SUB");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.made);
    put_file("help.txt", kExampleText);
    for (const char* other : c.others) {
      if (std::string_view(other) != "help.txt") put_file(other, "old");
    }
    Rig rig;  // no key scripted: a question would fail the test
    EXPECT_EQ(run(rig, c.words), kStatusOk);
    EXPECT_TRUE(rig.keys.seen.empty());
    EXPECT_EQ(file_bytes(c.made), kExampleHelp);
    for (const char* other : c.others) {
      EXPECT_EQ(file_bytes(other), std::string_view(other) == "help.txt" ? kExampleText : "old") << other;
    }
    fs::remove(c.made);
  }
}

// The help file name, as the question shows it, for words whose files exist.
TEST_F(FrontendTest, QuestionNamesTheDerivedOrGivenHelpFile) {
  struct Case {
    std::vector<std::string> words;
    std::vector<const char*> files;  // the text file first, then the help file
    const char* shown;
  } cases[] = {
      {{"help.txt"}, {"help.txt", "HELP.HLP"}, "HELP.HLP"},
      {{"help"}, {"help", ".HLP"}, ".HLP"},
      {{"../help.txt"}, {"../help.txt", "../help.hlp"}, "../HELP.HLP"},
      {{"Help.Txt", "out"}, {"Help.Txt", "out"}, "OUT"},
      {{"docs/help.txt"}, {"docs/help.txt", "docs/HELP.HLP"}, "DOCS/HELP.HLP"},
      {{"doc.old/help.txt"}, {"doc.old/help.txt", "doc.old/help.hlp"}, "DOC.OLD/HELP.HLP"},
      // The text file is found in another case; a given help file is its
      // name as typed, and a derived one is found in any case.
      {{"HELP.TXT", "manual.hlp"}, {"help.txt", "manual.hlp"}, "MANUAL.HLP"},
      {{"help.txt"}, {"help.txt", "help.hlp"}, "HELP.HLP"},
  };
  for (const Case& c : cases) {
    fs::path work = fs::current_path();
    put_file(c.files[0], kExampleText);
    put_file(c.files[1], "old");
    Rig rig;
    rig.type_spaced({'n'});
    EXPECT_EQ(run(rig, c.words), kStatusStopped);
    ASSERT_EQ(rig.keys.seen.size(), 1u) << c.shown;
    EXPECT_EQ(rig.keys.seen[0][4], std::string("The file ") + c.shown + " already exists !");
    EXPECT_EQ(rig.screen()[4], "Procedure ended at user's request ...");
    EXPECT_EQ(file_bytes(c.files[1]), "old");
    EXPECT_EQ(file_bytes(c.files[0]), kExampleText);
    fs::remove(c.files[0]);
    fs::remove(c.files[1]);
  }
}

struct Answer {
  const char* label;
  std::vector<std::int16_t> keys;
  bool yes;
};

class OverwriteAnswerTest : public FrontendTest {
 protected:
  void SetUp() override {
    FrontendTest::SetUp();
    put_file("help.txt", kExampleText);
    put_file("HELP.HLP", "old");
  }
};

// Started from row 4 (prompt on row 1): the question stands on rows 5 and
// 6 while it waits, the cursor behind the blank in column 36.
TEST_F(OverwriteAnswerTest, AnswersAndIgnoredKeys) {
  const Answer answers[] = {
      {"n", {'n'}, false},
      {"N", {'N'}, false},
      {"y", {'y'}, true},
      {"Y", {'Y'}, true},
      {"Alt+2", {377}, true},
      {"other keys, then n",
       {'a', '1', 13, 27, 8, 9, 3, ' ', -1, 28, -39, 5, 24, 19, 7, 0x100 + 30, 'q', 'T', 'n'},
       false},
      {"other keys, then Alt+2", {'x', -2, 0x100 + 44, 377}, true},
      {"F10 and Alt+F10 are no answer", {-9, -39, 'Y'}, true},
  };
  for (const Answer& a : answers) {
    fs::remove("HELP.HLP");
    put_file("HELP.HLP", "old");
    Rig rig;
    rig.con.place_cursor(1, 0);
    rig.con.write_at_cursor("$ tombrix help.txt");
    rig.type_spaced(a.keys);
    EXPECT_EQ(run(rig, {"help.txt"}), a.yes ? kStatusOk : kStatusStopped) << a.label;

    Screenshot question(console::kRows);
    question[1] = "$ tombrix help.txt";
    question[2] = kTitle;
    question[3] = kNotice;
    question[5] = "The file HELP.HLP already exists !";
    question[6] = "Do you want to overwrite it? (Y/N)";
    ASSERT_EQ(rig.keys.seen.size(), a.keys.size()) << a.label;
    for (std::size_t i = 0; i < a.keys.size(); ++i) {
      EXPECT_EQ(rig.keys.seen[i], question) << a.label << ", key " << i;
      EXPECT_EQ(rig.keys.cursor_seen[i], std::make_pair(6, 36)) << a.label << ", key " << i;
    }

    if (a.yes) {
      EXPECT_EQ(file_bytes("HELP.HLP"), kExampleHelp) << a.label;
      EXPECT_EQ(rig.screen()[1], "Number of help blocks found:   2") << a.label;
    } else {
      Screenshot refused(console::kRows);
      refused[1] = "$ tombrix help.txt";
      refused[2] = kTitle;
      refused[3] = kNotice;
      refused[5] = "Procedure ended at user's request ...";
      EXPECT_EQ(rig.screen(), refused) << a.label;
      EXPECT_EQ(file_bytes("HELP.HLP"), "old") << a.label;
    }
  }
}

// From row 23 (one scroll) and from row 24 (two scrolls) the question ends
// on rows 23 and 24, and both are cleared again; the closing line never
// scrolls.
TEST_F(OverwriteAnswerTest, QuestionNearTheBottomRows) {
  for (int start : {23, 24}) {
    Rig rig;
    for (int r = 0; r < console::kRows; ++r) {
      rig.con.place_cursor(r, 0);
      rig.con.write_at_cursor("line " + std::to_string(r));
    }
    rig.con.place_cursor(start, 0);
    rig.con.vars().set("HELPFILE", "HELP.HLP");
    rig.type_spaced({'z', 'n'});
    int status = -1;
    try {
      OVERWRIT(rig.con);
    } catch (const console::ProgramEnd& end) {
      status = end.status;
    }
    EXPECT_EQ(status, kStatusStopped);
    ASSERT_EQ(rig.keys.seen.size(), 2u);
    const Screenshot& asked = rig.keys.seen[0];
    EXPECT_EQ(asked[23], "The file HELP.HLP already exists !") << start;
    EXPECT_EQ(asked[24], "Do you want to overwrite it? (Y/N)") << start;
    EXPECT_EQ(rig.keys.cursor_seen[0], std::make_pair(24, 36));
    EXPECT_EQ(rig.keys.seen[1], asked);

    int scrolls = start == 23 ? 1 : 2;
    Screenshot got = rig.screen();
    for (int r = 0; r <= 22; ++r) {
      EXPECT_EQ(got[r], "line " + std::to_string(r + scrolls)) << start << " row " << r;
    }
    EXPECT_EQ(got[23], "") << start;
    EXPECT_EQ(got[24], "Procedure ended at user's request ...") << start;
  }
}

// A question started on row 10, column 9, clears exactly rows 10 to 12 from
// column 9 on: what stands left of column 9 and below row 12 stays.
TEST_F(OverwriteAnswerTest, ClearingRectangleFromTheStartingCell) {
  Rig rig;
  for (int r = 0; r < console::kRows; ++r) {
    rig.con.place_cursor(r, 0);
    rig.con.write_at_cursor("row " + std::to_string(r) + " text to be cleared");
  }
  rig.con.place_cursor(10, 9);
  rig.con.vars().set("HELPFILE", "HELP.HLP");
  rig.type_spaced({'y'});
  OVERWRIT(rig.con);  // yes: returns
  Screenshot got = rig.screen();
  EXPECT_EQ(got[9], "row 9 text to be cleared");
  EXPECT_EQ(got[10], "row 10 te");
  // The question lines start at column 0: left of column 9 they stay.
  EXPECT_EQ(got[11], "The file");
  EXPECT_EQ(got[12], "Do you wa");
  EXPECT_EQ(got[13], "row 13 text to be cleared");
  EXPECT_EQ(rig.con.CON_ROW(), 10);
  EXPECT_EQ(rig.con.CON_COL(), 9);
}

// The break key while the question waits: the dialogue names YESNO and its
// first key wait; "y" goes on and answers yes, "t" goes on and the question
// still waits. The pause ended with "n" answers no.
TEST_F(OverwriteAnswerTest, BreakAndPauseKeysDuringTheQuestion) {
  std::string dialogue = "proc YESNO line 20, paused...";
  dialogue.resize(61, ' ');
  dialogue += "  Continue?";

  {
    Rig rig;
    rig.script.break_key(1000);
    rig.script.type('y', 1000);
    EXPECT_EQ(run(rig, {"help.txt"}), kStatusOk);
    ASSERT_EQ(rig.keys.seen.size(), 2u);
    EXPECT_EQ(rig.keys.seen[1][0], dialogue);
    EXPECT_EQ(rig.keys.seen[1][4], "The file HELP.HLP already exists !");
    EXPECT_EQ(file_bytes("HELP.HLP"), kExampleHelp);
  }
  {
    put_file("HELP.HLP", "old");
    Rig rig;
    rig.script.break_key(1000);
    rig.script.type('t', 1000);
    rig.script.type('n', 1000);
    EXPECT_EQ(run(rig, {"help.txt"}), kStatusStopped);
    ASSERT_EQ(rig.keys.seen.size(), 3u);
    EXPECT_EQ(rig.keys.seen[1][0], dialogue);
    // After "t" the dialogue is gone and the question waits on.
    EXPECT_EQ(rig.keys.seen[2][0], "");
    EXPECT_EQ(rig.keys.seen[2][4], "The file HELP.HLP already exists !");
    EXPECT_EQ(rig.keys.seen[2][5], "Do you want to overwrite it? (Y/N)");
    EXPECT_EQ(rig.keys.seen[2], rig.keys.seen[0]);
    EXPECT_EQ(rig.screen()[4], "Procedure ended at user's request ...");
    EXPECT_EQ(file_bytes("HELP.HLP"), "old");
  }
  // The pause ended with "n" answers no; the break dialogue answered with
  // anything else ends the program there.
  struct Ending {
    const char* label;
    bool pause;
    std::int16_t key;
    const char* row4;
  };
  for (const Ending& e : {Ending{"pause, then n", true, 'n', "Procedure ended at user's request ..."},
                          Ending{"break, then q", false, 'q', "The file HELP.HLP already exists !"}}) {
    Rig rig;
    if (e.pause) {
      rig.script.pause_key(1000);
    } else {
      rig.script.break_key(1000);
    }
    rig.script.type(e.key, 1000);
    EXPECT_EQ(run(rig, {"help.txt"}), kStatusStopped) << e.label;
    EXPECT_EQ(rig.screen()[0], "") << e.label;
    EXPECT_EQ(rig.screen()[4], e.row4) << e.label;
    EXPECT_EQ(file_bytes("HELP.HLP"), "old") << e.label;
  }
}

// A key typed before the question is shown answers it at once.
TEST_F(OverwriteAnswerTest, KeyTypedAheadAnswers) {
  Rig rig;
  rig.script.type('Y');
  EXPECT_EQ(run(rig, {"help.txt"}), 0);
  EXPECT_EQ(file_bytes("HELP.HLP"), kExampleHelp);
}

// ---------------------------------------------------------------------------
// The same-file guard

TEST_F(FrontendTest, SameFileIsRefusedBeforeAnyQuestion) {
  put_file("help.txt", kExampleText);
  fs::create_hard_link("help.txt", "other.txt");
  fs::create_directory("sub");
  // The scratch directory's path, in capitals as the message shows it.
  std::string absolute = (fs::current_path() / "help.txt").string();
  std::string absolute_shown = absolute;
  std::transform(absolute_shown.begin(), absolute_shown.end(), absolute_shown.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  struct Case {
    std::vector<std::string> words;
    std::string shown;  // the text file's name in the message
  };
  const std::vector<Case> cases = {
      {{"help.txt", "help.txt"}, "HELP.TXT"},
      {{"help.txt", "./help.txt"}, "HELP.TXT"},
      {{"help.txt", "../work/help.txt"}, "HELP.TXT"},
      {{"help.txt", "sub/../help.txt"}, "HELP.TXT"},
      {{"HELP.TXT", "other.txt"}, "HELP.TXT"},
      {{absolute, "help.txt"}, absolute_shown},
  };
  for (const Case& c : cases) {
    const std::vector<std::string>& words = c.words;
    Rig rig;  // no key scripted: a question would fail the test
    rig.con.place_cursor(0, 0);
    EXPECT_EQ(run(rig, words), kStatusError) << words[1];
    EXPECT_EQ(rig.screen()[1], kTitle);
    // A long name runs on into the next row.
    const std::string shown =
        trimmed(rig.con.screen().row_text(4) + rig.con.screen().row_text(5) + rig.con.screen().row_text(6));
    EXPECT_EQ(shown, "The help file must not be the text file " + c.shown + " !") << words[1];
    EXPECT_EQ(rig.keys.seen.size(), 0u);
    EXPECT_EQ(file_bytes("help.txt"), kExampleText);
  }
}

// ---------------------------------------------------------------------------
// Compiling and the completion lines

TEST_F(FrontendTest, LowerCaseNameCompilesIntoUpperCaseHelpFile) {
  put_file("help.txt", kExampleText);
  Rig rig;
  rig.con.place_cursor(7, 0);
  rig.con.write_at_cursor("$ tombrix help.txt");
  EXPECT_EQ(run(rig, {"help.txt"}), 0);

  Screenshot expected(console::kRows);
  expected[1] = "Number of help blocks found:   2";
  expected[3] = "Reading Block :   2";
  expected[4] = "Starting Posit:       45 2Dh";
  expected[5] = "Ending Posit  :       53 35h";
  expected[6] = "Block Size    :        8 08h";
  expected[9] = "HELP.HLP has been created from HELP.TXT ...";
  EXPECT_EQ(rig.screen(), expected);
  EXPECT_EQ(rig.con.CON_ROW(), 9);
  EXPECT_EQ(rig.con.CON_COL(), 43);
  EXPECT_EQ(listing(), (std::vector<std::string>{"HELP.HLP", "help.txt"}));
  EXPECT_EQ(file_bytes("HELP.HLP"), kExampleHelp);
  EXPECT_EQ(file_bytes("help.txt"), kExampleText);
}

TEST_F(FrontendTest, SecondWordNamesTheHelpFileInAnotherDirectory) {
  put_file("../texts/Help.Txt", kExampleText);
  fs::create_directory("out");
  Rig rig;
  EXPECT_EQ(run(rig, {"../TEXTS/help.txt", "out/manual"}), 0);
  EXPECT_EQ(rig.screen()[9], "OUT/MANUAL has been created from ../TEXTS/HELP.TXT ...");
  // Created under the name as given.
  EXPECT_EQ(file_bytes("out/manual"), kExampleHelp);
  EXPECT_FALSE(fs::exists("out/MANUAL"));
}

// A text area past 64 KB cannot be described by the 16-bit lookup fields:
// the completion line is followed by the compiler's warning.
TEST_F(FrontendTest, OverflowWarningFollowsTheCompletionLine) {
  std::string text = "/01 Big\r\n";
  const std::string line(500, 'x');
  for (int i = 0; i < 140; ++i) text += line + "\r\n";
  text += "/02 After\r\nend\r\n/00\r\n";
  put_file("big.txt", text);
  Rig rig;
  EXPECT_EQ(run(rig, {"big.txt"}), 0);
  EXPECT_EQ(rig.screen()[9], "BIG.HLP has been created from BIG.TXT ...");
  // The warning runs on into the next row.
  EXPECT_EQ(trimmed(rig.con.screen().row_text(10) + rig.con.screen().row_text(11)),
            "Warning: BIG.HLP is too large for its lookup table, blocks past 64 KB cannot be found ...");
}

// A help text with LF line ends compiles (as few long lines), and the
// completion line is followed by the warning that says why and a line that
// names the fix; after the
// overflow warning when both apply. A CR LF file gets no warning.
TEST_F(FrontendTest, LoneLfWarningFollowsTheCompletionLines) {
  const std::string lf_warning = "Warning: LF.TXT has lines ending in LF alone; only CR LF ends a line ...";
  // The fix names the text file as typed, for the shell.
  const std::string lf_fix = "Convert it first, for example with unix2dos lf.txt";
  put_file("lf.txt", "/01 Intro\nHello\n/00\n");
  {
    Rig rig;
    EXPECT_EQ(run(rig, {"lf.txt"}), 0);
    Screenshot got = rig.screen();
    EXPECT_EQ(got[1], "Number of help blocks found:   0");
    EXPECT_EQ(got[7], "LF.HLP has been created from LF.TXT ...");
    EXPECT_EQ(got[8], lf_warning);
    EXPECT_EQ(got[9], lf_fix);
    EXPECT_EQ(got[10], "");
  }

  // 140 lines of 500 bytes and one LF: past 64 KB, and one lone LF.
  std::string text = "/01 Big\r\n";
  const std::string line(500, 'x');
  for (int i = 0; i < 140; ++i) text += line + (i == 70 ? "\n" : "\r\n");
  text += "/02 After\r\nend\r\n/00\r\n";
  put_file("lf.txt", text);
  fs::remove("LF.HLP");
  {
    Rig rig;
    EXPECT_EQ(run(rig, {"lf.txt"}), 0);
    Screenshot got = rig.screen();
    EXPECT_EQ(got[9], "LF.HLP has been created from LF.TXT ...");
    // The overflow warning runs on into the next row.
    EXPECT_EQ(got[10] + got[11],
              "Warning: LF.HLP is too large for its lookup table, blocks past 64 KB cannot be found ...");
    EXPECT_EQ(got[12], lf_warning);
    EXPECT_EQ(got[13], lf_fix);
  }

  put_file("crlf.txt", kExampleText);
  Rig rig;
  EXPECT_EQ(run(rig, {"crlf.txt"}), 0);
  Screenshot got = rig.screen();
  EXPECT_EQ(got[9], "CRLF.HLP has been created from CRLF.TXT ...");
  EXPECT_EQ(got[10], "");
}

// A compiler failure ends the program inside CONVERT: no completion line.
TEST_F(FrontendTest, CompilerFailureEndsWithoutCompletionLine) {
  put_file("notes.txt", "no header lines here\r\n");
  Rig rig;
  EXPECT_EQ(run(rig, {"notes.txt"}), kStatusError);
  Screenshot got = rig.screen();
  EXPECT_EQ(got[3], "Process ended incomplete ...");
  for (const std::string& row : got) EXPECT_EQ(row.find("has been created"), std::string::npos);
}

}  // namespace
}  // namespace tombrix::test
