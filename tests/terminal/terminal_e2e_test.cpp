// The console on a real terminal, end to end: console_demo runs in a
// pseudo-terminal read back by libvterm, with real key bytes.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "tests/terminal/harness/pty_harness.h"
#include "tests/support/sanitizers.h"

namespace tombrix::test {
namespace {

PtyOptions demo(std::vector<std::string> args) {
  PtyOptions opt;
  opt.binary = CONSOLE_DEMO_BINARY;
  opt.args = std::move(args);
  return opt;
}

std::vector<std::string> shell_lines(int n) {
  std::vector<std::string> lines;
  for (int i = 0; i < n; ++i) lines.push_back("shell " + std::to_string(i));
  return lines;
}

// After the program: the terminal's modes as they were, a visible cursor,
// no scroll region (a line feed on the last row scrolls the whole screen),
// never the alternate screen.
void expect_terminal_restored(PtySession& s) {
  EXPECT_TRUE(s.termios_restored());
  EXPECT_TRUE(s.cursor_visible());
  EXPECT_FALSE(s.used_alternate_screen());
  int before = s.lines_scrolled_off();
  s.feed_emulator("\x1b[" + std::to_string(s.rows()) + ";1H\n");
  EXPECT_EQ(s.lines_scrolled_off(), before + 1) << "a scroll region was left behind";
}

// The row the cursor stands on: the last console line written.
std::string cursor_row_text(const PtySession& s) { return s.row_text(s.cursor().row); }

// The last console line leaves the cursor behind its text; at the end the
// terminal goes on to the start of the next line, where the shell's prompt
// then stands on a line of its own.
TEST(Terminal, StartsBelowTheShellCursorAndEndsOnTheLineAfterTheOutput) {
  PtyOptions opt = demo({"lines", "2"});
  opt.shell_lines = shell_lines(5);
  opt.shell_lines.push_back("\x1b[?25l$ demo");  // a prompt, and a hidden cursor to see it come back
  PtySession s(opt);
  ASSERT_TRUE(s.wait_exit()) << dump_screen(s);
  EXPECT_EQ(s.exit_code(), 0);
  EXPECT_EQ(s.row_text(4), "shell 4");
  EXPECT_EQ(s.row_text(5), "$ demo");
  EXPECT_EQ(s.row_text(6), "");  // the first console line ends the cursor's row
  EXPECT_EQ(s.row_text(7), "line 1");
  EXPECT_EQ(s.row_text(8), "line 2");
  EXPECT_EQ(s.row_text(9), "");
  EXPECT_EQ(s.cursor(), (CursorPos{9, 0}));
  expect_terminal_restored(s);
}

TEST(Terminal, ConsoleLineOnRow24ScrollsOnlyTheConsoleRows) {
  // A 30-row terminal with the cursor on row 27: the console is rows 3-27.
  PtyOptions opt = demo({"lines", "3"});
  opt.rows = 30;
  opt.shell_lines = shell_lines(27);
  PtySession s(opt);
  ASSERT_TRUE(s.wait_exit()) << dump_screen(s);
  EXPECT_EQ(s.exit_code(), 0);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(s.row_text(r), "shell " + std::to_string(r)) << dump_screen(s);
  EXPECT_EQ(s.row_text(3), "shell 6");  // the console rows moved up by three
  EXPECT_EQ(s.row_text(23), "shell 26");
  EXPECT_EQ(s.row_text(24), "");
  EXPECT_EQ(s.row_text(25), "line 1");
  EXPECT_EQ(s.row_text(27), "line 3");
  EXPECT_EQ(s.row_text(28), "");
  EXPECT_EQ(s.lines_scrolled_off(), 0);  // nothing left the whole screen
  EXPECT_EQ(s.cursor(), (CursorPos{28, 0}));  // the next line, below the console
  expect_terminal_restored(s);
}

TEST(Terminal, OutputGoesToTheTerminalNotToStandardOutput) {
  PtyOptions opt = demo({"lines", "2"});
  opt.stdout_pipe = true;
  PtySession s(opt);
  ASSERT_TRUE(s.wait_exit());
  EXPECT_EQ(s.row_text(2), "line 2");
  EXPECT_EQ(s.stdout_text(), "");
}

TEST(Terminal, NameWithControlBytesIsShownAsGlyphs) {
  PtyOptions opt = demo({"say", "\x1b[2J\x1b[31mred\x1b[?1049h\x01"});
  opt.shell_lines = {"$ demo"};
  PtySession s(opt);
  ASSERT_TRUE(s.wait_exit());
  EXPECT_EQ(s.row_text(0), "$ demo");  // not cleared
  EXPECT_EQ(s.row_text(2), "name: \u2190[2J\u2190[31mred\u2190[?1049h\u263a");
  EXPECT_FALSE(s.used_alternate_screen());
}

TEST(Terminal, BellRings) {
  PtySession s(demo({"bell"}));
  ASSERT_TRUE(s.wait_exit());
  EXPECT_EQ(s.row_text(1), "ding");
  EXPECT_EQ(s.bells(), 1);
}

TEST(Terminal, KeysArriveAsPcKeyCodes) {
  PtyOptions opt = demo({"keys"});
  PtySession s(opt);
  ASSERT_TRUE(s.wait_for_text("ready"));
  struct {
    const char* bytes;
    const char* line;
  } cases[] = {
      {"a", "key 97"},          {"\x1bOP", "key 28"},        {"\x1b[1;2P", "key -10"},
      {"\x1b[15;5~", "key -24"}, {"\x1b[1;5D", "key 26"},     {"\x1b" "2", "key 377"},
      {"\x7f", "key 8"},        {"\r", "key 13"},            {"\x1b", "key 27"},
      {"\xc3\xa9", "key 130"},  {"\x1b[D", "key 19"},        {"\x03", "key 3"},
  };
  for (const auto& c : cases) {
    s.send(c.bytes);
    ASSERT_TRUE(s.wait_for([&](const PtySession& t) { return cursor_row_text(t) == c.line; }))
        << c.line << "\n" << dump_screen(s);
    s.send("z");  // a separator, so the same line twice is seen as new
    ASSERT_TRUE(s.wait_for([&](const PtySession& t) { return cursor_row_text(t) == "key 122"; }));
  }
  s.send("q");
  ASSERT_TRUE(s.wait_exit());
  EXPECT_EQ(s.exit_code(), 0);
  expect_terminal_restored(s);
}

TEST(Terminal, InterruptIsHarmless) {
  PtySession s(demo({"keys"}));
  ASSERT_TRUE(s.wait_for_text("ready"));
  s.send("\x03\x1c");  // Ctrl+C and Ctrl+\ are keys in raw mode
  ASSERT_TRUE(s.wait_for([](const PtySession& t) { return cursor_row_text(t) == "key 28"; })) << dump_screen(s);
  EXPECT_EQ(s.row_text(s.cursor().row - 1), "key 3") << dump_screen(s);
  s.signal(SIGINT);
  s.signal(SIGQUIT);
  s.send("b");
  ASSERT_TRUE(s.wait_for_text("key 98")) << dump_screen(s);
  EXPECT_TRUE(s.running());
  s.send("q");
  ASSERT_TRUE(s.wait_exit());
  EXPECT_EQ(s.exit_code(), 0);
}

// The number the ticker shows on row 1 ("tick N last K"), or on the
// terminal row given.
long tick(const PtySession& s, int terminal_row = 1) {
  std::string row = s.row_text(terminal_row);
  if (row.rfind("tick ", 0) != 0) return -1;
  return std::stol(row.substr(5));
}

TEST(Terminal, BreakDialogueWithAltC) {
  PtyOptions opt = demo({"ticker"});
  opt.shell_lines = {"$ demo"};
  PtySession s(opt);
  ASSERT_TRUE(s.wait_for([](const PtySession& t) { return tick(t) >= 2; })) << dump_screen(s);
  s.send("\x1b" "c");
  ASSERT_TRUE(s.wait_for([](const PtySession& t) { return t.row_text(0).find("  Continue?") == 61; }))
      << dump_screen(s);
  // Taken by the break-key check (line 7) or by the key wait (line 9).
  std::string status = s.row_text(0);
  std::string at_check = "proc DEMO line 7, paused...";
  std::string at_wait = "proc DEMO line 9, paused...";
  at_check.resize(61, ' ');
  at_wait.resize(61, ' ');
  EXPECT_TRUE(status == at_check + "  Continue?" || status == at_wait + "  Continue?") << status;

  s.send("y");
  ASSERT_TRUE(s.wait_for([](const PtySession& t) { return t.row_text(0).empty(); })) << dump_screen(s);
  long after = tick(s);
  ASSERT_TRUE(s.wait_for([after](const PtySession& t) { return tick(t) > after; }));  // goes on

  s.send("\x1b" "c");
  ASSERT_TRUE(s.wait_for([](const PtySession& t) { return t.row_text(0).find("Continue?") != std::string::npos; }));
  s.send("n");
  ASSERT_TRUE(s.wait_exit()) << dump_screen(s);
  EXPECT_EQ(s.exit_code(), 3);  // ended at the user's request
  EXPECT_EQ(s.row_text(0), "");
  expect_terminal_restored(s);
}

TEST(Terminal, PauseWithCtrlSTakesTheNextKeyAndLeftArrowDoesNotPause) {
  PtySession s(demo({"ticker"}));
  ASSERT_TRUE(s.wait_for([](const PtySession& t) { return tick(t) >= 2; }));
  s.send("\x1b[D");  // Left: code 19 but an ordinary key
  ASSERT_TRUE(s.wait_for_text("key 19")) << dump_screen(s);

  s.send("\x13");
  // The pause halts the program: it waits for a key with no time limit
  // (its ticks wait 50 ms each), and the ticker stands still. Keys that
  // arrive with the pause key are thrown away with it, so the key that ends
  // the pause is typed only once the pause holds.
  bool halted = false;
  for (int i = 0; i < 20 && !halted; ++i) {
    const long before = tick(s);
    ASSERT_TRUE(s.wait_until_waiting(true, std::chrono::milliseconds(400))) << dump_screen(s);
    halted = tick(s) == before;
  }
  ASSERT_TRUE(halted) << dump_screen(s);
  const long paused_at = tick(s);

  // The key that ends the pause is used up: it becomes the last key code
  // but the program never gets it.
  s.send("x");
  ASSERT_TRUE(s.wait_for([paused_at](const PtySession& t) {
    return tick(t) > paused_at && t.row_text(1) == "tick " + std::to_string(tick(t)) + " last 120";
  })) << dump_screen(s);
  EXPECT_EQ(s.screen_text().find("key 120"), std::string::npos) << dump_screen(s);
  long now = tick(s);
  ASSERT_TRUE(s.wait_for([now](const PtySession& t) { return tick(t) > now; }));
  s.send("q");
  ASSERT_TRUE(s.wait_exit());
  EXPECT_EQ(s.exit_code(), 0);
}

TEST(Terminal, SigtermRestoresTheTerminalAndEnds) {
  PtyOptions opt = demo({"ticker"});
  opt.shell_lines = {"\x1b[?25l$ demo"};
  PtySession s(opt);
  ASSERT_TRUE(s.wait_for([](const PtySession& t) { return tick(t) >= 1; }));
  EXPECT_FALSE(s.termios_restored());  // raw mode while it runs
  s.signal(SIGTERM);
  ASSERT_TRUE(s.wait_exit());
  EXPECT_EQ(s.term_signal(), SIGTERM);
  expect_terminal_restored(s);
}

TEST(Terminal, SuspendRestoresTheTerminalAndContinueReentersRawMode) {
  PtySession s(demo({"ticker"}));
  ASSERT_TRUE(s.wait_for([](const PtySession& t) { return tick(t) >= 1; }));
  s.signal(SIGTSTP);
  ASSERT_TRUE(s.wait_for([](const PtySession& t) { return t.stopped(); }));
  EXPECT_TRUE(s.termios_restored()) << "not restored on stop";
  s.resume();
  ASSERT_TRUE(s.wait_for([](const PtySession& t) { return !t.termios_restored(); })) << "raw mode not back";
  long now = tick(s);
  ASSERT_TRUE(s.wait_for([now](const PtySession& t) { return tick(t) > now; }));
  s.send("q");
  ASSERT_TRUE(s.wait_exit());
  EXPECT_EQ(s.exit_code(), 0);
  expect_terminal_restored(s);
}

TEST(Terminal, TerminalResizedWhileStoppedIsMeasuredAgainOnContinue) {
  // A 30-row terminal with the cursor on row 29: the console is rows 5-29.
  PtyOptions opt = demo({"ticker"});
  opt.rows = 30;
  opt.shell_lines = shell_lines(29);
  PtySession s(opt);
  ASSERT_TRUE(s.wait_for([](const PtySession& t) { return tick(t, 6) >= 1; })) << dump_screen(s);
  s.signal(SIGTSTP);
  ASSERT_TRUE(s.wait_for([](const PtySession& t) { return t.stopped(); }));
  long before = tick(s, 6);
  // The shell holds the terminal now, so the resize signal goes to it. The
  // emulator keeps the cursor's row in view: the console moves up to rows
  // 0-24.
  s.resize(25, 80);
  s.resume();
  ASSERT_TRUE(s.wait_for([before](const PtySession& t) { return tick(t) > before; })) << dump_screen(s);
  EXPECT_EQ(s.row_text(24), "ticking") << dump_screen(s);
  s.send("q");
  ASSERT_TRUE(s.wait_exit());
  EXPECT_EQ(s.exit_code(), 0);
  // The console's last row shows "ticking", below the cursor: the prompt goes
  // below it, and the terminal scrolls up a row ("key 113" was on row 2).
  EXPECT_EQ(s.row_text(1), "key 113") << dump_screen(s);
  EXPECT_EQ(s.row_text(23), "ticking") << dump_screen(s);
  EXPECT_EQ(s.cursor(), (CursorPos{24, 0}));
  expect_terminal_restored(s);
}

TEST(Terminal, UncaughtExceptionStillRestoresTheTerminal) {
  PtySession s(demo({"throw"}));
  ASSERT_TRUE(s.wait_exit());
  EXPECT_EQ(s.term_signal(), SIGABRT);
  EXPECT_EQ(s.row_text(1), "about to fail") << dump_screen(s);
  EXPECT_TRUE(s.termios_restored());
  EXPECT_TRUE(s.cursor_visible());
}

TEST(Terminal, NotEnoughMemoryAtTheCursorWithStatus1) {
  for (const char* mode : {"nomem", "nomem-throw"}) {
    PtyOptions opt = demo({mode});
    opt.shell_lines = {"$ demo"};
    PtySession s(opt);
    ASSERT_TRUE(s.wait_exit()) << mode;
    EXPECT_EQ(s.exit_code(), 1) << mode;
    EXPECT_EQ(s.row_text(1), "Not enough memory") << mode << "\n" << dump_screen(s);
    EXPECT_EQ(s.cursor(), (CursorPos{2, 0})) << mode;
    EXPECT_EQ(s.screen_text(), "$ demo\nNot enough memory") << mode;
    expect_terminal_restored(s);
  }
}

TEST(Terminal, NotEnoughMemoryUnderAnAddressSpaceLimit) {
#ifdef TOMBRIX_UNDER_ASAN
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#else
  PtyOptions opt = demo({"bigmem"});
  opt.address_space_limit = std::size_t{256} << 20;
  PtySession s(opt);
  ASSERT_TRUE(s.wait_exit());
  EXPECT_EQ(s.exit_code(), 1);
  EXPECT_EQ(s.row_text(0), "Not enough memory") << dump_screen(s);

  PtySession plenty(demo({"bigmem"}));  // without the limit it gets its memory
  ASSERT_TRUE(plenty.wait_exit());
  EXPECT_EQ(plenty.exit_code(), 0);
#endif
}

TEST(Terminal, SmallTerminalShowsTheConsoleRowsAroundTheCursor) {
  PtyOptions opt = demo({"fill"});
  opt.rows = 20;
  opt.cols = 60;
  opt.shell_lines = shell_lines(10);
  PtySession s(opt);
  ASSERT_TRUE(s.wait_exit());
  EXPECT_EQ(s.exit_code(), 0);
  // The cursor ends on console row 24, so the view holds rows 5-24,
  // columns 0-59 of them; the cursor was in column 79, so the terminal
  // went on to the next line at the end, scrolling its rows up by one.
  for (int r = 0; r < 19; ++r) {
    std::string want;
    for (int c = 0; c < 60; ++c) want += static_cast<char>('A' + (r + 6 + c) % 26);
    EXPECT_EQ(s.row_text(r), want) << r << "\n" << dump_screen(s);
  }
  EXPECT_EQ(s.row_text(19), "");
  EXPECT_EQ(s.cursor(), (CursorPos{19, 0}));
  EXPECT_TRUE(s.termios_restored());
}

TEST(Terminal, KeysFromAPipeWhileTheScreenIsOnTheTerminal) {
  PtyOptions opt = demo({"keys"});
  opt.stdin_pipe = true;
  opt.shell_lines = shell_lines(3);
  PtySession s(opt);
  s.send_stdin("x\x1b[Dq");
  ASSERT_TRUE(s.wait_exit()) << dump_screen(s);
  EXPECT_EQ(s.exit_code(), 0);
  EXPECT_EQ(s.row_text(2), "shell 2");
  EXPECT_EQ(s.row_text(4), "ready");  // placed by the report read from the terminal
  EXPECT_EQ(s.row_text(5), "key 120");
  EXPECT_EQ(s.row_text(6), "key 19");
  EXPECT_EQ(s.row_text(7), "key 113");
  expect_terminal_restored(s);
}

// Standard input a pipe on a terminal: keys come from both, in the order
// they are sent; once the pipe has ended, a wait without limit still waits
// for the keyboard instead of taking "N".
TEST(Terminal, KeysFromThePipeAndTheKeyboardInTheirOrder) {
  PtyOptions opt = demo({"keys"});
  opt.stdin_pipe = true;
  opt.shell_lines = shell_lines(3);
  PtySession s(opt);
  ASSERT_TRUE(s.wait_for_text("ready")) << dump_screen(s);
  struct Step {
    bool keyboard;
    const char* bytes;
    const char* shown;
  };
  for (const Step& st : {Step{false, "a", "key 97"}, Step{true, "b", "key 98"}, Step{false, "c", "key 99"},
                         Step{true, "\x1b" "2", "key 377"}, Step{false, "\x1b[D", "key 19"}}) {
    if (st.keyboard) {
      s.send(st.bytes);
    } else {
      s.send_stdin(st.bytes);
    }
    ASSERT_TRUE(s.wait_for([&](const PtySession& t) { return cursor_row_text(t) == st.shown; }))
        << st.shown << "\n" << dump_screen(s);
  }
  s.close_stdin();
  s.pump(std::chrono::milliseconds(200));
  EXPECT_TRUE(s.running()) << dump_screen(s);
  EXPECT_EQ(cursor_row_text(s), "key 19");
  s.send("q");
  ASSERT_TRUE(s.wait_exit()) << dump_screen(s);
  EXPECT_EQ(s.exit_code(), 0);
  EXPECT_EQ(s.row_text(s.cursor().row - 1), "key 113");
  expect_terminal_restored(s);
}

TEST(Terminal, NoCursorReportAssumesTheLastRow) {
  PtyOptions opt = demo({"lines", "1"});
  opt.answer_queries = false;
  opt.shell_lines = shell_lines(3);
  PtySession s(opt);
  ASSERT_TRUE(s.wait_exit());
  EXPECT_EQ(s.exit_code(), 0);
  EXPECT_EQ(s.row_text(23), "line 1") << dump_screen(s);
  EXPECT_EQ(s.row_text(24), "");
  EXPECT_EQ(s.cursor(), (CursorPos{24, 0}));
  EXPECT_EQ(s.row_text(0), "shell 2");  // scrolled up by the console line and the line end
}

TEST(Terminal, TerminalWithoutASizeIsMeasuredByTheCursorReport) {
  PtyOptions opt = demo({"lines", "3"});
  opt.rows = 30;
  opt.cols = 100;
  opt.pty_size_unset = true;
  opt.shell_lines = shell_lines(12);
  PtySession s(opt);
  ASSERT_TRUE(s.wait_exit());
  EXPECT_EQ(s.exit_code(), 0);
  EXPECT_EQ(s.row_text(11), "shell 11") << dump_screen(s);
  EXPECT_EQ(s.row_text(13), "line 1") << dump_screen(s);
  EXPECT_EQ(s.row_text(15), "line 3");
  EXPECT_EQ(s.cursor(), (CursorPos{16, 0}));
  expect_terminal_restored(s);
}

// With no controlling terminal the final screen goes to standard output.
TEST(NoTerminal, FinalScreenOnStandardOutput) {
  DetachedResult r = run_without_terminal(CONSOLE_DEMO_BINARY, {"lines", "3"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.stdout_text, "line 1\nline 2\nline 3\n");  // from the first non-blank row

  r = run_without_terminal(CONSOLE_DEMO_BINARY, {"say", "\x1b[2J\xb0  "});
  EXPECT_EQ(r.stdout_text, "name: \u2190[2J\u2591\n");  // glyphs, trailing blanks removed

  r = run_without_terminal(CONSOLE_DEMO_BINARY, {"nomem"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.stdout_text, "Not enough memory\n");
}

TEST(NoTerminal, KeysFromStandardInputThenTheEnd) {
  DetachedResult r = run_without_terminal(CONSOLE_DEMO_BINARY, {"keys"}, std::string("a\x1b[D"));
  EXPECT_EQ(r.exit_code, 0);
  // Then the input ended: the wait takes "N".
  EXPECT_EQ(r.stdout_text, "ready\nkey 97\nkey 19\nkey 78\n");

  r = run_without_terminal(CONSOLE_DEMO_BINARY, {"keys"});  // standard input is /dev/null
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.stdout_text, "ready\nkey 78\n");
}

TEST(NoTerminal, PipedKeysAreNeverLostToAFullBuffer) {
  DetachedResult r = run_without_terminal(CONSOLE_DEMO_BINARY, {"keys"}, std::string(100, 'a') + "q");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(r.stdout_text.ends_with("\nkey 97\nkey 97\nkey 113\n")) << r.stdout_text;
}

}  // namespace
}  // namespace tombrix::test
