// tombrix-view itself in a pseudo-terminal read back by libvterm: the pages
// and keys as a reader meets them, the live reload, and the terminal as it
// was found after every way out; and its plain output and exit status with
// no terminal.
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <termios.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/sanitizers.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/terminal_holder.h"
#include "tests/support/text.h"
#include "tests/terminal/harness/pty_harness.h"
#include "tests/view/view_test_util.h"
#include "view/keymap.h"

namespace tombrix::test {

using namespace tombrix::view;

namespace {

using namespace std::chrono_literals;

// Reads the example from the source tree named by TOMBRIX_SOURCE_DIR, which must be set in the
// environment. The tests below depend on its wording and on its 27 blocks, so an edit to the
// example can call for an edit here.
std::string Example() {
  std::ifstream in(std::string(std::getenv("TOMBRIX_SOURCE_DIR")) + "/examples/help.txt", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A help text of `blocks` blocks of `lines` lines each ("block k line l").
std::string NumberedText(int blocks, int lines) {
  // The "/00" line closes the text. With 60 lines a block is longer than the 23 text rows of a
  // 25-row screen, so the scrolling tests have somewhere to go.
  std::string text;
  for (int k = 1; k <= blocks; ++k) {
    text += HeaderText(k);
    text += "\r\n";
    for (int l = 1; l <= lines; ++l) {
      text += LineText(k, l);
      text += "\r\n";
    }
  }
  return text + "/00\r\n";
}

// Replaces the file in one step, as editors and tombrix save.
void Replace(const std::string& path, const std::string& bytes) {
  // The new bytes go to a second name in the same directory and are then renamed over the old one.
  // The path thus never shows a half-written file, but it now names a different file, which a
  // watch on the old file alone would miss. Other tests write in place to cover the other way of
  // saving.
  write_bytes(path + ".new", bytes);
  std::filesystem::rename(path + ".new", path);
}

// Each test gets its own fixture and so its own scratch directory. The viewer runs with that
// directory as its working directory, which is why the tests pass bare file names and find the
// same bare names in titles and messages.
class ViewTest : public ::testing::Test {
 protected:
  // Returns once the viewer has switched to the alternate screen, which does not yet mean that a
  // page is drawn: callers wait for a row before they read cells. The check is an EXPECT because
  // an ASSERT cannot be used in a function that returns a value.
  std::unique_ptr<PtySession> Start(const std::vector<std::string>& args, int rows = 25, int cols = 80) {
    PtyOptions opt;
    opt.binary = TOMBRIX_VIEW;
    opt.args = args;
    opt.cwd = dir_.file("");
    opt.rows = rows;
    opt.cols = cols;
    // These rows stand on the shell's screen before the viewer starts. ExpectTerminalAsFound
    // compares them row by row and expects the cursor below them, at row 3, column 0, so both
    // places must change together.
    opt.shell_lines = {"$ echo before", "before", "$ tombrix-view"};
    auto s = std::make_unique<PtySession>(opt);
    EXPECT_TRUE(s->wait_for([](const PtySession& t) { return t.on_alternate_screen(); }));
    return s;
  }
  // The shell's screen is back as it was, and the terminal's modes.
  static void ExpectTerminalAsFound(const PtySession& s) {
    // Call this only when the viewer has ended or is stopped; while it runs, the alternate screen
    // is still up.
    EXPECT_FALSE(s.on_alternate_screen());
    EXPECT_EQ(s.row_text(0), "$ echo before");
    EXPECT_EQ(s.row_text(1), "before");
    EXPECT_EQ(s.row_text(2), "$ tombrix-view");
    EXPECT_EQ(s.row_text(3), "");
    EXPECT_EQ(s.cursor(), (CursorPos{3, 0}));
    EXPECT_TRUE(s.cursor_visible());
    EXPECT_TRUE(s.termios_restored());
    EXPECT_EQ(s.lines_scrolled_off(), 0);
  }
  // Waits for the text instead of looking once, since the answer to a key arrives some time after
  // it was sent.
  static bool Row0Has(PtySession& s, const std::string& text) {
    return s.wait_for([&](const PtySession& t) { return t.row_text(0).find(text) != std::string::npos; });
  }

  ScratchDir dir_{"tombrix-view"};
};

TEST_F(ViewTest, ExampleContentsEnterNextSearchAndQuit) {
  write_bytes(dir_.file("help.txt"), Example());
  auto s = Start({"help.txt"});
  ASSERT_TRUE(s->wait_for_row(1, " 1  Getting started")) << dump_screen(*s);
  EXPECT_NE(s->row_text(0).find("Contents of help.txt"), std::string::npos);
  EXPECT_TRUE(s->row_text(0).ends_with("27 blocks"));
  EXPECT_TRUE(s->cell_style(1, 5).reverse);  // the cursor row
  EXPECT_FALSE(s->cell_style(2, 5).reverse);
  // Down moves the cursor row: only the cells of the two rows that change
  // are written, the screen is not cleared.
  const std::size_t before = s->output().size();
  // The output length is taken before the key is sent, so that the part cut out below holds only
  // what the key caused.
  s->send("\x1b[B");
  ASSERT_TRUE(s->wait_for([](const PtySession& t) { return t.cell_style(2, 5).reverse; }));
  const std::string frame = s->output().substr(before);
  EXPECT_EQ(frame.find("\x1b[2J"), std::string::npos);
  // Two rows of 80 cells plus 40 bytes for cursor moves and styles make 200 bytes; redrawing the
  // whole screen would take far more.
  EXPECT_LT(frame.size(), 2u * 80u + 40u) << frame.size();
  EXPECT_FALSE(s->cell_style(1, 5).reverse);
  s->send("\r");  // Enter
  ASSERT_TRUE(Row0Has(*s, "2/27")) << dump_screen(*s);
  EXPECT_NE(s->row_text(0).find("The main screen"), std::string::npos);
  EXPECT_EQ(s->row_text(1), "The main screen lists the cards of the open book, one per line, in the");
  s->send("]");
  ASSERT_TRUE(Row0Has(*s, "3/27"));
  EXPECT_NE(s->row_text(0).find("Adding a card"), std::string::npos);
  // The prompt, the word and Enter go out in one write, so the viewer must handle several keys
  // that arrive together. The search starts in block 3 and ends in block 5.
  s->send("/brought\r");
  ASSERT_TRUE(Row0Has(*s, "5/27")) << dump_screen(*s);
  // The word is marked where it stands, and nothing else is.
  const std::string line = s->row_text(2);
  const std::size_t at = line.find("brought");
  ASSERT_NE(at, std::string::npos) << dump_screen(*s);
  // Goes over the whole row, so a mark that is too long, too short or shifted fails as well as a
  // missing one. The 7 is the length of "brought".
  for (std::size_t c = 0; c < line.size(); ++c) {
    const bool inside = c >= at && c < at + 7;
    EXPECT_EQ(s->cell_style(2, static_cast<int>(c)).bg == 3, inside) << "column " << c;
  }
  // The author edits the text (written in place): the open block shows it.
  std::string edited = Example();
  // The 22 is the length of "cannot be brought back". If the example loses that phrase, find()
  // gives npos and replace() throws.
  edited.replace(edited.find("cannot be brought back"), 22, "is gone for good");
  write_bytes(dir_.file("help.txt"), edited);
  ASSERT_TRUE(s->wait_for_row(2, "A deleted card is gone for good, so keep a copy of the book file"))
      << dump_screen(*s);
  // The reload must not move the reader: the block found by the search is still the open one.
  EXPECT_NE(s->row_text(0).find("5/27"), std::string::npos);
  s->send("q");
  ASSERT_TRUE(s->wait_exit());
  EXPECT_EQ(s->exit_code(), 0);
  ExpectTerminalAsFound(*s);
}

TEST_F(ViewTest, PreviousBlockScrollingHistoryAndGoTo) {
  write_bytes(dir_.file("long.txt"), NumberedText(6, 60));
  auto s = Start({"long.txt", "2"});
  ASSERT_TRUE(Row0Has(*s, "2/6"));
  EXPECT_EQ(s->row_text(1), "block 2 line 1");
  s->send(" ");
  ASSERT_TRUE(s->wait_for_row(1, "block 2 line 24"));  // a page of 23 rows
  s->send("\x1b[B");  // Down
  ASSERT_TRUE(s->wait_for_row(1, "block 2 line 25"));
  // The last line comes to rest on the last text row, so the top line is 60 - 23 + 1 = 38.
  // Backspace then goes back a full page, 38 - 23 = 15, and that is the place the history has to
  // restore further down.
  s->send("\x1b[F");  // End
  ASSERT_TRUE(s->wait_for_row(23, "block 2 line 60"));
  EXPECT_EQ(s->row_text(1), "block 2 line 38");
  s->send("\x7f");  // Backspace
  ASSERT_TRUE(s->wait_for_row(1, "block 2 line 15"));
  s->send("[");
  ASSERT_TRUE(Row0Has(*s, "1/6"));
  s->send("g");
  ASSERT_TRUE(s->wait_for_row(24, "Go to block:"));
  s->send("5\r");
  ASSERT_TRUE(Row0Has(*s, "5/6"));
  s->send("l");
  ASSERT_TRUE(Row0Has(*s, "1/6"));
  s->send("l");
  ASSERT_TRUE(Row0Has(*s, "2/6"));
  EXPECT_EQ(s->row_text(1), "block 2 line 15");  // back at the same place in the block
  s->send("t");
  ASSERT_TRUE(Row0Has(*s, "Contents"));
  EXPECT_TRUE(s->cell_style(2, 3).reverse);  // the cursor on block 2
  s->send("q");
  ASSERT_TRUE(s->wait_exit());
  ExpectTerminalAsFound(*s);
}

TEST_F(ViewTest, SearchNextPreviousAndNotFound) {
  write_bytes(dir_.file("s.txt"),
                       "/01 One\r\nnothing\r\n/02 Two\r\na word, a Word\r\n/03 Three\r\nlast word\r\n/00\r\n");
  auto s = Start({"s.txt", "1"});
  ASSERT_TRUE(Row0Has(*s, "1/3"));
  s->send("/word\r");
  ASSERT_TRUE(Row0Has(*s, "2/3"));
  // The header can arrive before the text rows, so the mark is waited for too. In "a word, a Word"
  // the matches begin at columns 2 and 10; column 1 is the blank before the first and has the
  // default background, -1.
  ASSERT_TRUE(s->wait_for([](const PtySession& t) { return t.cell_style(1, 2).bg == 3; }));
  EXPECT_EQ(s->cell_style(1, 10).bg, 3);  // both on the screen are marked
  EXPECT_EQ(s->cell_style(1, 1).bg, -1);
  // The first n stays in block 2 and leaves its number in the header as it is, so only the second
  // one gives something to wait for.
  s->send("n");  // the second one in the same line, then block 3
  s->send("n");
  ASSERT_TRUE(Row0Has(*s, "3/3"));
  s->send("N");
  ASSERT_TRUE(Row0Has(*s, "2/3"));
  // A failed search leaves the open block alone and reports on the bottom row.
  s->send("/nowhere\r");
  ASSERT_TRUE(s->wait_for_row(24, "Not found: nowhere"));
  EXPECT_NE(s->row_text(0).find("2/3"), std::string::npos);
  s->send("q");
  ASSERT_TRUE(s->wait_exit());
  ExpectTerminalAsFound(*s);
}

TEST_F(ViewTest, ResizeRedrawsAtTheNewSizeDownToTheSmallest) {
  std::string text = "/01 Wide\r\n" + std::string(70, 'w') + "\r\nshort\r\n/00\r\n";
  write_bytes(dir_.file("w.txt"), text);
  auto s = Start({"w.txt", "1"});
  ASSERT_TRUE(s->wait_for_row(1, std::string(70, 'w')));
  s->resize(30, 100);
  // The title bar keeps its last column blank, so at 100 columns its text is 99 long. Row 29
  // exists only at the new height; text there shows that the bottom bar has moved down.
  ASSERT_TRUE(s->wait_for([](const PtySession& t) { return t.row_text(0).size() == 99 && t.row_text(29) != ""; }))
      << dump_screen(*s);
  EXPECT_TRUE(s->row_text(0).ends_with("1/1"));
  s->resize(10, 40);
  // The wide line is cut, with the marker in the last column.
  ASSERT_TRUE(s->wait_for_row(1, std::string(39, 'w') + ">")) << dump_screen(*s);
  EXPECT_TRUE(s->cell_style(1, 39).reverse);
  EXPECT_EQ(s->row_text(2), "short");
  EXPECT_TRUE(s->cell_style(9, 0).reverse);
  // Below 10 rows by 40 columns a message takes the place of the page. It is cut like a long line:
  // at 30 columns, 29 characters and the marker. Growing again must bring the page back without a
  // key.
  s->resize(8, 30);
  ASSERT_TRUE(s->wait_for_row(0, "The terminal is too small: 40>"));
  s->resize(25, 80);
  ASSERT_TRUE(s->wait_for_row(1, std::string(70, 'w')));
  s->send("q");
  ASSERT_TRUE(s->wait_exit());
  EXPECT_EQ(s->exit_code(), 0);
  EXPECT_FALSE(s->on_alternate_screen());
  EXPECT_TRUE(s->termios_restored());
}

TEST_F(ViewTest, ReloadsAChangedTextKeepingThePlaceAndKeepsTheViewWhenItStopsCompiling) {
  const std::string path = dir_.file("live.txt");
  write_bytes(path, NumberedText(3, 60));
  auto s = Start({"live.txt", "2"});
  ASSERT_TRUE(Row0Has(*s, "2/3"));
  s->send(" ");
  ASSERT_TRUE(s->wait_for_row(1, "block 2 line 24"));
  std::string changed = NumberedText(4, 60);
  const std::string from = "block 2 line 24\r\n";
  changed.replace(changed.find(from), from.size(), "changed line\r\n");
  Replace(path, changed);
  ASSERT_TRUE(s->wait_for_row(1, "changed line")) << dump_screen(*s);
  EXPECT_NE(s->row_text(0).find("2/4"), std::string::npos);
  // Written in place, and no longer a help text: the message, the view kept.
  write_bytes(path, "no header line here\r\n");
  ASSERT_TRUE(s->wait_for_row(24, "live.txt: does not compile: no line begins with \"/\"")) << dump_screen(*s);
  EXPECT_EQ(s->row_text(1), "changed line");
  EXPECT_NE(s->row_text(0).find("2/4"), std::string::npos);
  // Good again: the message goes.
  write_bytes(path, NumberedText(2, 60));
  ASSERT_TRUE(s->wait_for_row(1, "block 2 line 24"));
  ASSERT_TRUE(s->wait_for([](const PtySession& t) { return t.row_text(24).find("does not compile") == std::string::npos; }));
  s->send("q");
  ASSERT_TRUE(s->wait_exit());
  ExpectTerminalAsFound(*s);
}

TEST_F(ViewTest, ReloadsARewrittenHelpFile) {
  const std::string path = dir_.file("HELP.HLP");
  write_bytes(path, kExampleHelp);
  auto s = Start({"HELP.HLP", "2"});
  ASSERT_TRUE(Row0Has(*s, "2/2"));
  EXPECT_EQ(s->row_text(1), "Press F1");
  std::string other = kExampleHelp;
  // Old and new wording are both 8 bytes long, so the file keeps its size and the bytes behind the
  // change keep their offsets. A longer replacement would shift them.
  other.replace(other.find("Press F1"), 8, "Press F2");
  Replace(path, other);
  ASSERT_TRUE(s->wait_for_row(1, "Press F2")) << dump_screen(*s);
  // A help file cut short is reported; the view stays.
  write_bytes(path, other.substr(0, 30));
  // Only the file name at the start is compared; the test does not depend on the wording of the
  // error.
  ASSERT_TRUE(s->wait_for([](const PtySession& t) { return t.row_text(24).starts_with("HELP.HLP: "); }))
      << dump_screen(*s);
  EXPECT_EQ(s->row_text(1), "Press F2");
  s->send("q");
  ASSERT_TRUE(s->wait_exit());
  ExpectTerminalAsFound(*s);
}

// A FIFO where the file was: refused at start-up with tombrix-dump's words,
// and live with the reason on the bottom row, the view and the keys kept;
// never a wait for a writer that does not come.
TEST_F(ViewTest, AFifoUnderTheNameIsRefusedWithoutWaitingForAWriter) {
  ASSERT_EQ(::mkfifo(dir_.file("pipe.txt").c_str(), 0600), 0);
  PtyOptions opt;
  opt.binary = TOMBRIX_VIEW;
  opt.args = {"pipe.txt"};
  opt.cwd = dir_.file("");
  PtySession start(opt);
  ASSERT_TRUE(start.wait_exit(5s)) << "blocked on the FIFO";
  EXPECT_EQ(start.exit_code(), 1);
  EXPECT_EQ(start.screen_text(), "tombrix-view: pipe.txt: cannot open: not a regular file");
  EXPECT_FALSE(start.used_alternate_screen());

  const std::string path = dir_.file("live.txt");
  write_bytes(path, NumberedText(3, 5));
  auto s = Start({"live.txt", "1"});
  ASSERT_TRUE(Row0Has(*s, "1/3"));
  std::filesystem::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  ASSERT_TRUE(s->wait_for_row(24, "live.txt: cannot open: not a regular file", 5s)) << dump_screen(*s);
  EXPECT_EQ(s->row_text(1), "block 1 line 1");
  s->send("]");
  ASSERT_TRUE(Row0Has(*s, "2/3")) << dump_screen(*s);
  s->send("q");
  ASSERT_TRUE(s->wait_exit(5s));
  EXPECT_EQ(s->exit_code(), 0);
  ExpectTerminalAsFound(*s);
}

// Another program has the terminal (a tombrix on it, or one stopped with
// its lock): the view says so at once on standard error and draws nothing
// until the terminal is given back, then takes it; while it waits, Ctrl+C
// (the terminal in line mode here), SIGQUIT and SIGTERM end it by that
// signal with the terminal untouched.
TEST_F(ViewTest, WaitsForTheTerminalAnotherProgramHoldsSaysSoAndCanBeEnded) {
  write_bytes(dir_.file("help.txt"), Example());
  for (const WaitEnding& c : kWaitEndings) {
    SCOPED_TRACE(c.how);
    PtyOptions opt;
    opt.binary = "/bin/sh";
    opt.args = {"-c", WhileTheTerminalIsHeld("\"$0\" help.txt 3 2>err.txt"), TOMBRIX_VIEW};
    opt.cwd = dir_.file("");
    opt.shell_lines = {"$ echo before", "before", "$ tombrix-view"};
    PtySession s(opt);
    const std::string err = dir_.file("err.txt");
    ASSERT_TRUE(s.wait_for([&](const PtySession&) {
      const std::string line = read_bytes(err);
      return line.starts_with("tombrix-view: /dev/") && line.ends_with(kWaitingLineEnd);
    }, 5s)) << read_bytes(err);
    s.pump(100ms);
    EXPECT_FALSE(s.used_alternate_screen());
    if (c.sig == 0) {
      ASSERT_TRUE(ReleaseTheTerminal(dir_.file("")));
      ASSERT_TRUE(Row0Has(s, "3/27")) << dump_screen(s);
      s.send("q");
      ASSERT_TRUE(s.wait_exit(5s));
      EXPECT_EQ(s.exit_code(), 0);
      ExpectTerminalAsFound(s);
    } else {
      if (c.sig == SIGINT) {
        s.send("\x03");
      } else {
        s.signal(c.sig);
      }
      ASSERT_TRUE(s.wait_exit(5s));
      EXPECT_EQ(s.term_signal(), c.sig);
      EXPECT_TRUE(s.termios_restored());
      EXPECT_FALSE(s.used_alternate_screen());
      EXPECT_TRUE(s.cursor_visible());
      ASSERT_TRUE(ReleaseTheTerminal(dir_.file("")));
    }
  }
}

// Under a 64 MiB address-space limit: a file past the size the viewer loads
// (8 GiB, sparse) is refused before a byte is read, with its size and the
// limit, and a 40 MiB text that needs more memory than the limit leaves is
// reported; at start-up with status 1, live on the bottom row with the
// view and the keys kept. Never an abort.
TEST_F(ViewTest, AFileTooBigOrMemoryRunningOutIsSaidAndTheViewKept) {
#ifdef TOMBRIX_UNDER_ASAN
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit leaves";
#endif
  const std::string huge = dir_.file("huge.txt");
  write_bytes(huge, "");
  std::filesystem::resize_file(huge, 8ULL << 30);
  std::string big = "/01 Big\r\n";
  const std::string line = "A line of the big text, as long as most lines of a manual.\r\n";
  while (big.size() < (40u << 20)) big += line;
  big += "/00\r\n";
  write_bytes(dir_.file("big.txt"), big);
  big = std::string();
  struct Case {
    const char* file;
    std::string why;
  };
  const std::vector<Case> cases = {
      {"huge.txt", "too big to load: 8589934592 bytes (the limit is 67108864)"},
      {"big.txt", "not enough memory to load it"},
  };
  constexpr std::size_t kLimit = 64u << 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    PtyOptions opt;
    opt.binary = TOMBRIX_VIEW;
    opt.args = {c.file};
    opt.cwd = dir_.file("");
    opt.address_space_limit = kLimit;
    opt.cols = 120;  // the message on one row
    PtySession start(opt);
    ASSERT_TRUE(start.wait_exit(10s));
    EXPECT_EQ(start.exit_code(), 1);
    EXPECT_EQ(start.screen_text(), std::string("tombrix-view: ") + c.file + ": " + c.why);

    const std::string path = dir_.file("live.txt");
    write_bytes(path, NumberedText(3, 5));
    opt.args = {"live.txt", "1"};
    opt.cols = 80;
    opt.shell_lines = {"$ echo before", "before", "$ tombrix-view"};
    PtySession s(opt);
    ASSERT_TRUE(s.wait_for([](const PtySession& t) { return t.on_alternate_screen(); }));
    ASSERT_TRUE(Row0Has(s, "1/3"));
    std::filesystem::rename(dir_.file(c.file), path);
    ASSERT_TRUE(s.wait_for_row(24, "live.txt: " + c.why, 10s)) << dump_screen(s);
    EXPECT_EQ(s.row_text(1), "block 1 line 1");
    s.send("]");
    ASSERT_TRUE(Row0Has(s, "2/3")) << dump_screen(s);
    s.send("q");
    ASSERT_TRUE(s.wait_exit(5s));
    EXPECT_EQ(s.exit_code(), 0);
    ExpectTerminalAsFound(s);
    std::filesystem::rename(path, dir_.file(c.file));
  }
}

// A big text saved over the viewed one takes a while to compile: the bottom
// row says it loads, the keys are answered meanwhile (on the old text),
// and the new text comes when it is ready.
TEST_F(ViewTest, KeysAreAnsweredWhileABigReloadRuns) {
  std::string big = "/01 Big\r\n";
  const std::string line = "A line of the big text, as long as most lines of a manual.\r\n";
  while (big.size() < (48u << 20)) big += line;
  big += "/00\r\n";
  write_bytes(dir_.file("big.txt"), big);
  big = std::string();
  const std::string path = dir_.file("live.txt");
  write_bytes(path, NumberedText(3, 5));
  auto s = Start({"live.txt", "1"});
  ASSERT_TRUE(Row0Has(*s, "1/3"));
  std::filesystem::rename(dir_.file("big.txt"), path);
  ASSERT_TRUE(s->wait_for_row(24, "live.txt: loading...", 10s)) << dump_screen(*s);
  s->send("]");
  ASSERT_TRUE(s->wait_for([](const PtySession& t) {
    return t.row_text(0).find("2/3") != std::string::npos && t.row_text(24).find("loading...") != std::string::npos;
  })) << dump_screen(*s);
  // The new text, and the notice gone (a frame may come in in pieces).
  ASSERT_TRUE(s->wait_for([](const PtySession& t) {
    return t.row_text(0).find("Big") != std::string::npos && t.row_text(24).find("loading") == std::string::npos;
  })) << dump_screen(*s);
  s->send("q");
  ASSERT_TRUE(s->wait_exit());
  EXPECT_EQ(s->exit_code(), 0);
  ExpectTerminalAsFound(*s);
}

TEST_F(ViewTest, EndingSignalsLeaveTheTerminalAsFound) {
  write_bytes(dir_.file("help.txt"), Example());
  // SIGINT and SIGQUIT come only from kill (in raw mode Ctrl+C and Ctrl+\ are
  // keys); they end the view as the others do.
  for (int sig : {SIGTERM, SIGHUP, SIGSEGV, SIGUSR1, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(testing::Message() << "signal " << sig);
    auto s = Start({"help.txt", "3"});
    ASSERT_TRUE(Row0Has(*s, "3/27")) << sig;
    s->signal(sig);
    ASSERT_TRUE(s->wait_exit()) << sig;
    EXPECT_EQ(s->term_signal(), sig);
    ExpectTerminalAsFound(*s);
  }
}

TEST_F(ViewTest, LoneEscGoesToTheContentsAndCtrlCQuitsEvenInAPrompt) {
  write_bytes(dir_.file("help.txt"), Example());
  auto s = Start({"help.txt", "3"});
  ASSERT_TRUE(Row0Has(*s, "3/27"));
  // Arrow and function keys begin with the same byte, so the viewer has to notice that nothing
  // follows before it can take this as the Esc key.
  s->send("\x1b");  // Esc alone: no sequence follows
  ASSERT_TRUE(Row0Has(*s, "Contents"));
  EXPECT_TRUE(s->cell_style(3, 3).reverse);  // the cursor on block 3
  s->send("/ab");
  ASSERT_TRUE(s->wait_for_row(24, "/ab"));
  // Ctrl+C arrives as a byte, even while the prompt is taking letters, and ends the viewer with
  // status 0 and not by a signal.
  s->send("\x03");
  ASSERT_TRUE(s->wait_exit());
  EXPECT_EQ(s->exit_code(), 0);
  ExpectTerminalAsFound(*s);
}

TEST_F(ViewTest, CtrlZThenFgRedrawsAndTheStopLeavesTheTerminalAsFound) {
  write_bytes(dir_.file("help.txt"), Example());
  auto s = Start({"help.txt", "4"});
  ASSERT_TRUE(Row0Has(*s, "4/27"));
  s->send("\x1a");  // Ctrl+Z
  ASSERT_TRUE(s->wait_for([](const PtySession& t) { return t.stopped(); }));
  // The stop can be noticed before the last output has been read, so the harness reads on for a
  // moment before the screen is compared.
  s->pump(100ms);
  ExpectTerminalAsFound(*s);
  s->resume();
  ASSERT_TRUE(s->wait_for([](const PtySession& t) {
    return t.on_alternate_screen() && t.row_text(0).find("4/27") != std::string::npos;
  })) << dump_screen(*s);
  // A key that works without Enter shows that the viewer took the terminal's modes back after the
  // stop, and not only the screen.
  s->send("]");
  ASSERT_TRUE(Row0Has(*s, "5/27"));
  s->send("q");
  ASSERT_TRUE(s->wait_exit());
  EXPECT_EQ(s->exit_code(), 0);
  ExpectTerminalAsFound(*s);
}

TEST_F(ViewTest, KeysPageOnF1) {
  write_bytes(dir_.file("help.txt"), Example());
  auto s = Start({"help.txt"});
  ASSERT_TRUE(s->wait_for_row(1, " 1  Getting started"));
  s->send("\x1bOP");  // F1
  ASSERT_TRUE(s->wait_for_row(1, "Keys of tombrix-view"));
  s->send("x");
  ASSERT_TRUE(s->wait_for_row(1, " 1  Getting started"));
  s->send("q");
  ASSERT_TRUE(s->wait_exit());
}

// On a 25-row terminal the keys page is taller than the screen: its bottom
// row says which lines are shown and which keys scroll, and paging down with
// the keys it names brings every entry of the key table into sight, the
// page's last line too.
TEST_F(ViewTest, KeysPageOn25RowsSaysItScrollsAndShowsEveryEntry) {
  write_bytes(dir_.file("help.txt"), Example());
  auto s = Start({"help.txt"}, 25, 80);
  ASSERT_TRUE(s->wait_for_row(1, " 1  Getting started"));
  s->send("?");
  ASSERT_TRUE(s->wait_for_row(1, "Keys of tombrix-view"));
  const std::size_t total = keys_page().size();
  ASSERT_GT(total, 23u) << "the page fits; this test is about one that does not";
  const std::string first = " lines 1-23 of " + std::to_string(total) + "  Space, Down more  PgUp, Up back";
  ASSERT_TRUE(s->wait_for_row(24, first)) << dump_screen(*s);
  std::vector<std::string> seen;
  auto take_rows = [&] {
    for (int r = 1; r < 24; ++r) seen.push_back(s->row_text(r));
  };
  auto shows = [&](std::size_t top) {
    const std::size_t end = std::min(top + 23, total);
    return s->wait_for_row(24, " lines " + std::to_string(top + 1) + "-" + std::to_string(end) + " of ");
  };
  take_rows();
  // Down a line, then Space a page at a time until the last line shows.
  s->send("\x1b[B");
  ASSERT_TRUE(shows(1)) << dump_screen(*s);
  take_rows();
  const std::size_t last_top = total - 23;
  for (std::size_t top = 1; top < last_top;) {
    s->send(" ");
    top = std::min(top + 23, last_top);
    ASSERT_TRUE(shows(top)) << dump_screen(*s);
    take_rows();
  }
  for (const KeyRow& row : key_rows()) {
    if (row.keys.empty()) continue;
    const std::string line = "  " + std::string(row.keys);
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(),
                            [&](const std::string& l) {
                              return l.starts_with(line) && l.find(row.what) != std::string::npos;
                            }))
        << row.keys << " was never on the screen";
  }
  EXPECT_NE(std::find(seen.begin(), seen.end(), keys_page().back()), seen.end()) << dump_screen(*s);
  // Up goes back a line; another key leaves the page for the block.
  s->send("\x1b[A");
  ASSERT_TRUE(shows(last_top - 1)) << dump_screen(*s);
  s->send("x");
  ASSERT_TRUE(s->wait_for_row(1, " 1  Getting started"));
  s->send("q");
  ASSERT_TRUE(s->wait_exit());
}

TEST_F(ViewTest, IdleWritesNothing) {
  write_bytes(dir_.file("help.txt"), Example());
  auto s = Start({"help.txt"});
  ASSERT_TRUE(s->wait_for_row(1, " 1  Getting started"));
  ASSERT_TRUE(s->wait_until_waiting(false, 300ms));  // all it had to write is written
  const std::size_t before = s->output().size();
  s->pump(1200ms);  // two of the half-second looks a watch without inotify would make
  EXPECT_EQ(s->output().size(), before);
  s->send("q");
  ASSERT_TRUE(s->wait_exit());
}

TEST_F(ViewTest, PlainOutputWhenStandardOutputIsNoTerminal) {
  write_bytes(dir_.file("HELP.HLP"), kExampleHelp);
  write_bytes(dir_.file("box.txt"), "/01 Box\r\n\xC9\xCD\xBB \x82t\x82\r\n/00\r\n");
  write_bytes(dir_.file("bad.txt"), "no header line\r\n");
  // One command line with its exit status and both output streams. Status 1 is for a file or block
  // that cannot be shown, 2 for a wrong command line, and then a second line points to --help.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  // Plain output ends lines with LF alone and turns code page 437 into UTF-8: the bytes C9 CD BB
  // come out as three box-drawing characters. The sizes in the contents are still those of the
  // block text, so 14 for the first block is 5 + 2 + 2 + 5, with CR LF counted as two.
  const std::vector<Case> cases = {
      {{"HELP.HLP", "1"}, 0, "Hello\n\nWorld\n", ""},
      {{"HELP.HLP"}, 0, "1  Intro  14\n2  Keys    8\n", ""},
      {{"box.txt", "1"}, 0, "\u2554\u2550\u2557 \u00e9t\u00e9\n", ""},
      {{"HELP.HLP", "3"}, 1, "", "tombrix-view: HELP.HLP: no block 3: the file has 2 blocks\n"},
      {{"bad.txt"}, 1, "", "tombrix-view: bad.txt: does not compile: no line begins with \"/\"\n"},
      {{"missing.txt"}, 1, "", "tombrix-view: missing.txt: cannot open: No such file or directory\n"},
      {{"HELP.HLP", "x"}, 2, "", "tombrix-view: 'x' is no block number (1, 2, ...)\n"
                                 "Try 'tombrix-view --help' for more information.\n"},
      {{}, 2, "", "tombrix-view: a help file or help text is needed\nTry 'tombrix-view --help' for more information.\n"},
      {{"--bogus", "HELP.HLP"}, 2, "", "tombrix-view: unknown option '--bogus'\n"
                                       "Try 'tombrix-view --help' for more information.\n"},
  };
  for (const Case& c : cases) {
    const DetachedResult r = run_without_terminal(TOMBRIX_VIEW, c.args, std::nullopt, dir_.file(""));
    EXPECT_EQ(r.exit_code, c.status) << c.args.size();
    EXPECT_EQ(r.stdout_text, c.out) << c.args.size();
    EXPECT_EQ(r.stderr_text, c.err) << c.args.size();
  }
  // Only the beginning is compared, so a new version number or more help text does not break these
  // checks.
  const DetachedResult bad = run_without_terminal(TOMBRIX_VIEW, {"--version"});
  EXPECT_EQ(bad.stdout_text.rfind("tombrix-view ", 0), 0u);
  EXPECT_EQ(run_without_terminal(TOMBRIX_VIEW, {"--help"}).stdout_text.rfind("Usage: tombrix-view FILE [K]\n", 0), 0u);
}

TEST_F(ViewTest, ATerminalThatCannotPlaceTheCursorGetsPlainLines) {
  write_bytes(dir_.file("HELP.HLP"), kExampleHelp);
  // The session is built by hand because Start() waits for the alternate screen, which must not
  // appear here.
  PtyOptions opt;
  opt.binary = TOMBRIX_VIEW;
  opt.args = {"HELP.HLP"};
  opt.cwd = dir_.file("");
  opt.env = {{"TERM", "dumb"}};
  PtySession s(opt);
  ASSERT_TRUE(s.wait_exit());
  EXPECT_EQ(s.exit_code(), 0);
  EXPECT_EQ(s.screen_text(), "1  Intro  14\n2  Keys    8");
  EXPECT_FALSE(s.used_alternate_screen());
}

TEST_F(ViewTest, PipedFromATerminalItWritesPlainLines) {
  write_bytes(dir_.file("HELP.HLP"), kExampleHelp);
  PtyOptions opt;
  opt.binary = TOMBRIX_VIEW;
  opt.args = {"HELP.HLP", "2"};
  opt.cwd = dir_.file("");
  // Only standard output is a pipe; the session still has its terminal. The text must go to the
  // pipe, and the terminal must receive no bytes, not even a control sequence.
  opt.stdout_pipe = true;
  PtySession s(opt);
  ASSERT_TRUE(s.wait_exit());
  EXPECT_EQ(s.exit_code(), 0);
  EXPECT_EQ(s.stdout_text(), "Press F1\n");
  EXPECT_FALSE(s.used_alternate_screen());
  EXPECT_EQ(s.output(), "");
}

}  // namespace
}  // namespace tombrix::test
