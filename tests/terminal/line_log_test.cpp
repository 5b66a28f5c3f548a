// The screen as a log of lines: what is printed before a wait and at the
// end, with scrolls and a cleared screen.
#include "terminal/line_log.h"

#include <gtest/gtest.h>

#include <string>

#include "console/console.h"

namespace tombrix::terminal {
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

}  // namespace
}  // namespace tombrix::terminal
