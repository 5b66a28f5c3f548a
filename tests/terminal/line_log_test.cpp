// The screen as a log of lines: what is printed before a wait and at the
// end, with scrolls and a cleared screen.
#include "terminal/line_log.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"

namespace tombrix::test {

using namespace tombrix::terminal;

namespace {

struct Logged {
  LineLog log{-1};
  console::Screen screen{log};
  Logged() { log.attach(screen); }
  void line(const std::string& text) {
    screen.write("\r\n");
    screen.write(text);
  }
  // What a print down to the cursor's row writes (as before a wait).
  std::string at_wait() { return log.take_rows(screen.row()); }
};

TEST(LineLog, ARunWithoutAWaitPrintsFromTheFirstToTheLastNonBlankRow) {
  Logged l;
  l.line("");
  l.line("first");
  l.line("");
  l.line("last");
  EXPECT_EQ(l.log.take_rows(console::kRows - 1), "first\n\nlast\n" + std::string(20, '\n'));
}

TEST(LineLog, AWaitPrintsTheChangedRowsDownToTheCursorThenOnlyWhatChanged) {
  Logged l;
  l.line("banner");
  l.line("");
  l.line("The question ?");
  EXPECT_EQ(l.at_wait(), "banner\n\nThe question ?\n");
  // Nothing changed: a second wait prints nothing.
  EXPECT_EQ(l.at_wait(), "");
  // The question cleared, a closing line below it: only from there.
  l.screen.blank(3, 0, 3, console::kCols - 1);
  l.screen.set_cursor(2, 0);
  l.line("ended");
  EXPECT_EQ(l.at_wait(), "ended\n");
}

TEST(LineLog, RowsBelowTheCursorWaitForTheEnd) {
  Logged l;
  l.line("asked");
  l.screen.set_cursor(5, 0);
  l.screen.write("below");
  l.screen.set_cursor(1, 5);
  EXPECT_EQ(l.at_wait(), "asked\n");
  // Blank rows where the print begins say nothing.
  EXPECT_EQ(l.log.take_rows(5), "below\n");
}

TEST(LineLog, AClearedScreenStartsAtItsFirstNonBlankRow) {
  Logged l;
  l.line("old 1");
  l.line("old 2");
  EXPECT_EQ(l.at_wait(), "old 1\nold 2\n");
  l.screen.blank(0, 0, console::kRows - 1, console::kCols - 1);
  l.screen.set_cursor(2, 0);
  l.screen.write("new");
  EXPECT_EQ(l.log.take_rows(2), "new\n");
}

TEST(LineLog, ScrolledRowsAreNotPrintedAgain) {
  Logged l;
  for (int r = 1; r <= 24; ++r) l.line("row " + std::to_string(r));
  EXPECT_EQ(l.at_wait().substr(0, 6), "row 1\n");
  l.line("row 25");  // scrolls: "row 1" goes off the top
  EXPECT_EQ(l.at_wait(), "row 25\n");
}

TEST(LineLog, GlyphsAndLineEnds) {
  Logged l;
  l.log.set_crlf(true);
  l.line(std::string("\x01 \xE9  "));  // trailing blanks go
  EXPECT_EQ(l.at_wait(), "\u263A \u0398\r\n");
}

// Where the rows cannot go: a full device is remembered with its error and
// nothing more is written; a pipe whose reader is gone and a closed
// descriptor are an output nobody takes, no error to tell.
TEST(LineLog, AFailedWriteIsRememberedUnlessNobodyTakesTheOutput) {
  struct Case {
    const char* what;
    int fd;
    int error;
  };
  std::vector<Case> cases;
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ::close(pipe_fds[0]);
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old);
  cases.push_back({"a pipe nobody reads", pipe_fds[1], 0});
  cases.push_back({"a closed descriptor", 1000, 0});
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full >= 0) cases.push_back({"a full device", full, ENOSPC});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LineLog log(c.fd);
    console::Screen screen(log);
    log.attach(screen);
    screen.write("\r\nThe question ?");
    log.awaiting_key(screen.row(), screen.col());
    EXPECT_EQ(log.write_error(), c.error);
    screen.write("\r\nthe end");
    log.finish();
    EXPECT_EQ(log.write_error(), c.error);
  }
  ::sigaction(SIGPIPE, &old, nullptr);
  ::close(pipe_fds[1]);
  if (full >= 0) ::close(full);
}

}  // namespace
}  // namespace tombrix::test
