// The screen model: the line rules, console lines, positioned text and the
// clearing operations, checked on the model's cells and cursor.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "console/screen.h"
#include "tests/support/fakes.h"
#include "tests/support/text.h"

namespace tombrix::test {

using namespace tombrix::console;

namespace {

// Reads the model's row rather than the display's. The test:: is needed because the plain name,
// looked up inside this unnamed namespace, would find this overload alone and not the one that
// takes a string.
std::string trimmed(const Screen& s, int r) { return test::trimmed(s.row_text(r)); }

// Every row labelled with its number ("r00" ... "r24"), so scrolling shows.
std::string label(int r) { return std::string("r") + char('0' + r / 10) + char('0' + r % 10); }

// Moves the cursor and records display events, so callers set their own cursor afterwards and
// clear the events before counting any.
void label_rows(Screen& s) {
  for (int r = 0; r < kRows; ++r) {
    s.set_cursor(r, 0);
    s.put(label(r));
  }
}
void label_rows(Console& con) {
  for (int r = 0; r < kRows; ++r) con.CON_SAY(r, 0, label(r));
}

// The cursor before and after the write, and the rows worth checking; a row not listed in rows
// isn't compared with an expected text.
struct LineRuleCase {
  const char* what;
  int row, col;
  std::string text;
  int end_row, end_col;
  std::vector<std::pair<int, std::string>> rows;  // row, its text without trailing blanks
  int scrolls;
  int bells;
};

TEST(LineRules, Table) {
  const std::string eighty(80, 'x');
  // Wrapping happens as soon as column 79 is filled, not when the next character comes. From (4,
  // 78), "ab" fills columns 78 and 79 and moves to (5, 0), so the backspace returns to (4, 79) and
  // blanks the b. For the same reason the 80th character on row 24 already scrolls. The strings
  // with a zero byte need their explicit length, or they would end there.
  const std::vector<LineRuleCase> cases = {
      {"characters advance", 3, 10, "abc", 3, 13, {{3, "r03       abc"}}, 0, 0},
      {"carriage return to column 0", 3, 10, "\rZ", 3, 1, {{3, "Z03"}}, 0, 0},
      {"line feed keeps the column", 3, 10, "\nZ", 4, 11, {{4, "r04       Z"}}, 0, 0},
      {"line feed on row 24 scrolls", 24, 5, "\nZ", 24, 6, {{0, "r01"}, {23, "r24"}, {24, "     Z"}}, 1, 0},
      {"backspace at the origin does nothing", 0, 0, "\b", 0, 0, {{0, "r00"}}, 0, 0},
      {"backspace blanks the cell before", 3, 2, "\b", 3, 1, {{3, "r 3"}}, 0, 0},
      {"backspace from column 0 to the row above", 4, 78, "ab\b", 4, 79, {{4, "r04" + std::string(75, ' ') + "a"}}, 0,
       0},
      {"bell neither shows nor moves", 3, 4, "\a", 3, 4, {{3, "r03"}}, 0, 1},
      {"other control codes are characters", 3, 4, std::string("\t\x01\x00\x1b\x0c", 5), 3, 9,
       {{3, std::string("r03 \t\x01\x00\x1b\x0c", 9)}}, 0, 0},
      {"high codes are characters", 3, 0, "\xb0\xff", 3, 2, {{3, "\xb0\xff" "3"}}, 0, 0},
      {"passing column 79 wraps", 3, 78, "abc", 4, 1, {{3, "r03" + std::string(75, ' ') + "ab"}, {4, "c04"}}, 0, 0},
      {"80 characters end at column 0 of the next row", 3, 0, eighty, 4, 0, {{3, eighty}, {4, "r04"}}, 0, 0},
      {"the 80th character on row 24 scrolls", 24, 0, eighty, 24, 0, {{23, eighty}, {24, ""}, {0, "r01"}}, 1, 0},
      {"wrap on row 24 scrolls before the next character", 24, 79, "ab", 24, 1,
       {{23, "r24" + std::string(76, ' ') + "a"}, {24, "b"}}, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MirrorDisplay display;
    Screen s(display);
    label_rows(s);
    s.set_cursor(c.row, c.col);
    // Drops what labelling the rows recorded, so the counts below cover this write alone.
    display.events.clear();
    s.write(c.text);
    EXPECT_EQ(s.row(), c.end_row);
    EXPECT_EQ(s.col(), c.end_col);
    for (const auto& [r, text] : c.rows) EXPECT_EQ(trimmed(s, r), text) << "row " << r;
    int scrolls = 0, bells = 0;
    for (const auto& e : display.events) {
      // Each comparison adds 1 or 0, so other kinds of event don't count.
      scrolls += e == "scroll";
      bells += e == "bell";
    }
    EXPECT_EQ(scrolls, c.scrolls);
    EXPECT_EQ(bells, c.bells);
    // The display has to follow the model through scrolls and wraps, so all 25 rows are compared,
    // not just those the case lists.
    for (int r = 0; r < kRows; ++r) EXPECT_EQ(display.rows[r], s.row_text(r)) << "display row " << r;
  }
}

TEST(Cells, ReadOnlyOnTheScreenAndRefusedOffIt) {
  MirrorDisplay display;
  Screen s(display);
  s.set_cursor(24, 79);
  // put fills the last cell without scrolling: the z is still on row 24 afterwards. Writing the
  // same character with write would wrap and scroll.
  s.put("z");
  EXPECT_EQ(s.cell(24, 79), 'z');
  EXPECT_EQ(s.cell(0, 0), ' ');
  EXPECT_EQ(s.row_text(24), std::string(79, ' ') + "z");
  // One step beyond each edge, then beyond two at once. Column 80 must throw rather than run on
  // into the first cell of the next row.
  for (auto [row, col] : std::vector<std::pair<int, int>>{{-1, 0}, {25, 0}, {0, -1}, {0, 80}, {25, 80}}) {
    EXPECT_THROW(s.cell(row, col), std::out_of_range) << row << "," << col;
  }
  EXPECT_THROW(s.row_text(-1), std::out_of_range);
  EXPECT_THROW(s.row_text(25), std::out_of_range);
}

TEST(ConsoleLine, StartsANewRowAndLeavesTheCursorAfterTheText) {
  TestConsole t;
  // CON_LINE moves to a new row before its text, not after it: from (3, 5) an empty line ends at
  // (4, 0), and "hello" then goes to row 5.
  t.con.place_cursor(3, 5);
  t.con.CON_LINE("");
  EXPECT_EQ(t.con.CON_ROW(), 4);
  EXPECT_EQ(t.con.CON_COL(), 0);
  t.con.CON_LINE("hello");
  EXPECT_EQ(t.row(5), "hello");
  EXPECT_EQ(t.con.CON_ROW(), 5);
  EXPECT_EQ(t.con.CON_COL(), 5);
}

TEST(ConsoleLine, EightyCharactersLeaveAnEmptyRowBeforeTheNextLine) {
  TestConsole t;
  t.con.place_cursor(2, 0);
  // The text starts on row 3 and fills it, which wraps the cursor to (4, 0). The next line starts
  // a row of its own, 5, so row 4 stays empty.
  t.con.CON_LINE(std::string(80, 'x'));
  EXPECT_EQ(t.con.CON_ROW(), 4);
  EXPECT_EQ(t.con.CON_COL(), 0);
  t.con.CON_LINE("next");
  EXPECT_EQ(t.row(4), "");
  EXPECT_EQ(t.row(5), "next");
}

TEST(ConsoleLine, OnTheLastRowScrollsAndLosesRowZero) {
  TestConsole t;
  label_rows(t.con);
  t.con.place_cursor(24, 3);
  // The scroll comes from starting the new row, before any text is written; label r00 is pushed
  // out and "bottom" takes the emptied row 24.
  t.con.CON_LINE("bottom");
  EXPECT_EQ(t.row(0), "r01");
  EXPECT_EQ(t.row(23), "r24");
  EXPECT_EQ(t.row(24), "bottom");
  EXPECT_EQ(t.con.CON_ROW(), 24);
  EXPECT_EQ(t.con.CON_COL(), 6);
}

struct SayCase {
  const char* what;
  std::int64_t row, col;
  std::string text;
  int end_row, end_col;
  std::vector<std::pair<int, std::string>> rows;
};

TEST(PositionedText, Table) {
  const std::string ten = "0123456789";
  // The cursor stands at (7, 7) before each case.
  const std::vector<SayCase> cases = {
      {"runs on to the next row", 5, 75, ten, 6, 5, {{5, "r05" + std::string(72, ' ') + "01234"}, {6, "56789"}}},
      {"runs from row 24 on to row 0 without scrolling", 24, 75, ten, 0, 5,
       {{24, "r24" + std::string(72, ' ') + "01234"}, {0, "56789"}, {1, "r01"}}},
      {"ending in column 79 of row 24 stays there", 24, 70, ten, 24, 79, {{24, "r24" + std::string(67, ' ') + ten}}},
      {"ending in column 79 of another row goes on to the next", 10, 70, ten, 11, 0,
       {{10, "r10" + std::string(67, ' ') + ten}}},
      {"row 25 writes at the cursor", 25, 0, "ab", 7, 9, {{7, "r04    ab"}}},
      {"column 80 writes at the cursor", 0, 80, "ab", 7, 9, {{7, "r04    ab"}}},
      {"a negative row counts as a large one", -1, 3, "ab", 7, 9, {{7, "r04    ab"}}},
      {"control codes are characters", 2, 10, "\r\n\b\a", 2, 14, {{2, "r02       \r\n\b\a"}}},
      {"empty text only places the cursor", 12, 40, "", 12, 40, {{12, "r12"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestConsole t;
    label_rows(t.con);
    t.con.CON_SAY(7, 0, "r04");  // mark row 7 distinctly from its label
    t.con.place_cursor(7, 7);
    t.display.events.clear();
    t.con.CON_SAY(c.row, c.col, c.text);
    EXPECT_EQ(t.con.CON_ROW(), c.end_row);
    EXPECT_EQ(t.con.CON_COL(), c.end_col);
    for (const auto& [r, text] : c.rows) EXPECT_EQ(t.row(r), text) << "row " << r;
    // Neither running off the bottom nor the line feed and bell codes in the text may act on the
    // screen; they are only shown as characters.
    for (const auto& e : t.display.events) EXPECT_NE(e, "scroll");
    for (const auto& e : t.display.events) EXPECT_NE(e, "bell");
  }
}

TEST(ClearToEndOfRow, PlacesTheCursorAndBlanksTheRest) {
  TestConsole t;
  t.con.CON_SAY(3, 0, std::string(80, 'x'));
  t.con.CON_CLREOL(3, 10);
  EXPECT_EQ(t.row(3), std::string(10, 'x'));
  EXPECT_EQ(t.con.CON_ROW(), 3);
  EXPECT_EQ(t.con.CON_COL(), 10);

  // Off the screen: from wherever the cursor is.
  t.con.CON_SAY(5, 0, std::string(80, 'y'));
  t.con.CON_SAY(5, 20, "");
  // Row 30 is off the screen, so column 10 is ignored too, though it would be valid by itself:
  // blanking starts at the cursor's column 20.
  t.con.CON_CLREOL(30, 10);
  EXPECT_EQ(t.row(5), std::string(20, 'y'));
  EXPECT_EQ(t.con.CON_ROW(), 5);
  EXPECT_EQ(t.con.CON_COL(), 20);
}

struct BoxCase {
  const char* what;
  std::int64_t top, left, bottom, right;
  // The rectangle expected blank, or top > bottom for none.
  int t, l, b, r;
  int end_row, end_col;
};

TEST(RectangleClearing, Table) {
  // After a clearing the cursor stands one row below and one column right of the rectangle's top
  // left corner, as adjusted: (2, 3) gives (3, 4), and a left of -1 taken as 0 gives (6, 1). It is
  // held at row 24 and column 79. A rectangle that blanks nothing leaves the cursor at (7, 7).
  const std::vector<BoxCase> cases = {
      {"inside the screen", 2, 3, 4, 5, 2, 3, 4, 5, 3, 4},
      {"rows 23 to 25 clear rows 23 and 24", 23, 10, 25, 20, 23, 10, 24, 20, 24, 11},
      {"right beyond column 79 is cut", 0, 70, 1, 100, 0, 70, 1, 79, 1, 71},
      {"top beyond row 24 becomes 0", 30, 0, 1, 79, 0, 0, 1, 79, 1, 1},
      {"a negative left becomes 0", 5, -1, 5, 3, 5, 0, 5, 3, 6, 1},
      {"top greater than bottom blanks nothing", 5, 0, 4, 79, 1, 0, 0, 0, 7, 7},
      {"left greater than right blanks nothing", 0, 10, 24, 5, 1, 0, 0, 0, 7, 7},
      {"the last cell keeps the cursor on the screen", 24, 79, 24, 79, 24, 79, 24, 79, 24, 79},
      {"the whole screen", 0, 0, 24, 79, 0, 0, 24, 79, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestConsole t;
    for (int r = 0; r < kRows; ++r) t.con.CON_SAY(r, 0, std::string(80, 'x'));
    t.con.CON_SAY(7, 7, "");
    t.con.CON_CLRBOX(c.top, c.left, c.bottom, c.right);
    for (int r = 0; r < kRows; ++r) {
      for (int col = 0; col < kCols; ++col) {
        // The expected box 1, 0, 0, 0 has its top below its bottom, so no cell is inside and the
        // whole screen must still be x.
        bool inside = r >= c.t && r <= c.b && col >= c.l && col <= c.r;
        // ASSERT ends the test at the first wrong cell; EXPECT could report up to 2000 of them.
        ASSERT_EQ(t.con.screen().cell(r, col), inside ? ' ' : 'x') << r << "," << col;
      }
    }
    EXPECT_EQ(t.con.CON_ROW(), c.end_row);
    EXPECT_EQ(t.con.CON_COL(), c.end_col);
  }
}

TEST(ClearScreen, BlanksEverythingAndHomesTheCursor) {
  TestConsole t;
  // Also leaves the cursor at (24, 79), so its return to the origin can be seen.
  for (int r = 0; r < kRows; ++r) t.con.CON_SAY(r, 0, std::string(80, 'x'));
  t.con.CON_CLS();
  for (int r = 0; r < kRows; ++r) EXPECT_EQ(t.row(r), "");
  EXPECT_EQ(t.con.CON_ROW(), 0);
  EXPECT_EQ(t.con.CON_COL(), 0);
}

}  // namespace
}  // namespace tombrix::test
