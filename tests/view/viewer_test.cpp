// The viewer's pages and keys on a screen model, without a terminal.
#include "view/viewer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>

#include "tests/view/view_test_util.h"
#include "view/keymap.h"
#include "view/layout.h"

namespace tombrix::test {

using namespace tombrix::view;

namespace {

using terminal::Frame;

// Bytes go through unsigned char, so one above 127 reaches key() as a positive code and not a
// negative one. No Enter is added: a test that fills a prompt sends key::kEnter itself.
void Type(Viewer& v, std::string_view keys) {
  for (unsigned char c : keys) v.key(static_cast<std::int16_t>(c));
}

// Which cells of a row are marked: 'm' for marked, '.' otherwise.
std::string Marks(const Frame& frame, int row) {
  std::string s;
  for (int c = 0; c < frame.cols(); ++c) s += frame.at(row, c).style == terminal::kMarked ? 'm' : '.';
  // On a row with no mark, find_last_not_of gives npos, and npos + 1 is 0, so the whole string
  // goes and the result is "". Otherwise only the dots after the last mark are cut, and the dots
  // before it give its column.
  s.erase(s.find_last_not_of('.') + 1);
  return s;
}

// The last column is the block's length in bytes as MakeDocument sets it: 5 for "Hello", 0 for the
// empty text, 8 for "Press F1".
TEST(Viewer, ContentsListEveryBlockWithTheCursorOnTheFirst) {
  Viewer v(MakeDocument({{"/01 Intro", "Hello"}, {"/02 Empty", ""}, {"/03 Keys", "Press F1"}}), "help.txt");
  v.resize(10, 40);
  const Frame f = v.draw();
  EXPECT_EQ(Row(f, 0), " Contents of help.txt          3 blocks");
  EXPECT_EQ(f.at(0, 0).style, terminal::kReverse);
  EXPECT_EQ(Row(f, 1), "1  Intro                               5");
  EXPECT_EQ(Row(f, 2), "2  Empty                               0");
  EXPECT_EQ(Row(f, 3), "3  Keys                                8");
  EXPECT_EQ(f.at(1, 10).style, terminal::kReverse);  // the cursor row
  EXPECT_EQ(f.at(2, 10).style, terminal::kPlainStyle);
  EXPECT_EQ(Row(f, 9).substr(0, 12), " Enter opens");
}

TEST(Viewer, EnterOpensTheBlockAndEmptyBlocksOpenAsEmptyPages) {
  Viewer v(MakeDocument({{"/01 Intro", "Hello\r\nWorld"}, {"/02 Empty", ""}}), "h");
  v.resize(10, 40);
  v.key(key::kEnter);
  Frame f = v.draw();
  EXPECT_EQ(v.page(), Viewer::Page::kBlock);
  EXPECT_EQ(Row(f, 0), " 1  Intro                           1/2");
  EXPECT_EQ(Row(f, 1), "Hello");
  EXPECT_EQ(Row(f, 2), "World");
  v.key(']');
  f = v.draw();
  EXPECT_EQ(Row(f, 0), " 2  Empty                           2/2");
  // Rows 1 to 8 lie between the two bars of a 10-row screen; row 9 says that the block is empty.
  for (int r = 1; r < 9; ++r) EXPECT_EQ(Row(f, r), "") << r;
  EXPECT_NE(Row(f, 9).find("empty"), std::string::npos);
}

TEST(Viewer, DigitsThenEnterOpenThatBlock) {
  Viewer v(NumberedDocument(12, 1), "h");
  v.resize(10, 40);
  // On the contents page a digit opens the go-to prompt by itself, without "g". Two digits show
  // that the prompt waits for Enter and does not jump at the first "1".
  Type(v, "11");
  EXPECT_EQ(Row(v.draw(), 9), std::string(kGotoPrompt) + "11");
  v.key(key::kEnter);
  EXPECT_EQ(v.page(), Viewer::Page::kBlock);
  // The number typed counts from 1, block() from 0.
  EXPECT_EQ(v.block(), 10u);
}

TEST(Viewer, NextAndPreviousBlockStopAtTheEnds) {
  // The third argument opens that block at once, counted from 1; without it the viewer starts on
  // the contents page.
  Viewer v(NumberedDocument(3, 1), "h", 1);
  v.resize(10, 40);
  v.key('[');
  EXPECT_EQ(v.block(), 0u);
  EXPECT_EQ(Row(v.draw(), 9), "This is the first block");
  // From index 0: Right gives 1, "]" gives 2, a further Right stays at 2 with the message, and
  // Left gives 1.
  v.key(key::kRight);
  v.key(']');
  EXPECT_EQ(v.block(), 2u);
  v.key(key::kRight);
  EXPECT_EQ(v.block(), 2u);
  EXPECT_EQ(Row(v.draw(), 9), "This is the last block");
  v.key(key::kLeft);
  EXPECT_EQ(v.block(), 1u);
}

TEST(Viewer, ScrollingStaysWithinTheBlock) {
  // 8 rows of text on a 10-row screen; 20 lines.
  Viewer v(NumberedDocument(1, 20), "h", 1);
  v.resize(10, 40);
  struct Step {
    std::int16_t key;
    std::size_t top;
  };
  // The steps build on each other, so their order matters. The highest top is 20 - 8 = 12: a space
  // goes from 1 to 9, PgDn would reach 17 and stops at 12. PgUp then goes from 12 to 4, and
  // Backspace would pass the start and stops at 0.
  const Step steps[] = {
      {key::kUp, 0},   {key::kDown, 1}, {' ', 9},          {key::kPgDn, 12},       {key::kDown, 12},
      {key::kHome, 0}, {key::kEnd, 12}, {key::kPgUp, 4},   {key::kBackspace, 0},  {key::kBackspace, 0},
  };
  for (const Step& s : steps) {
    v.key(s.key);
    EXPECT_EQ(v.top(), s.top) << "after key " << s.key;
  }
  v.key(key::kEnd);
  const Frame f = v.draw();
  EXPECT_EQ(Row(f, 1), "block 1 line 13");
  EXPECT_EQ(Row(f, 8), "block 1 line 20");
  EXPECT_NE(Row(f, 9).find("lines 13-20 of 20"), std::string::npos);
}

TEST(Viewer, SearchGoesToTheMatchAndMarksEveryMatchOnTheScreen) {
  Viewer v(MakeDocument({{"/01 A", "nothing here"},
                         {"/02 B", "one\r\nwords and Words\r\nmore"},
                         {"/03 C", "last word"}}),
           "h", 1);
  v.resize(10, 40);
  Type(v, "/word");
  EXPECT_EQ(Row(v.draw(), 9), "/word");
  ASSERT_TRUE(v.cursor().has_value());
  // The cursor stands after the five characters of "/word".
  EXPECT_EQ(v.cursor()->col, 5);
  v.key(key::kEnter);
  EXPECT_FALSE(v.cursor().has_value());
  EXPECT_EQ(v.block(), 1u);
  Frame f = v.draw();
  EXPECT_EQ(Row(f, 2), "words and Words");
  // Case is ignored: "word" matches at column 0 and "Words" at column 10, four cells each.
  EXPECT_EQ(Marks(f, 2), "mmmm......mmmm");
  // n: the next match in the same line, then the next block; N back.
  v.key('n');
  EXPECT_EQ(v.block(), 1u);
  v.key('n');
  EXPECT_EQ(v.block(), 2u);
  EXPECT_EQ(Marks(v.draw(), 1), ".....mmmm");
  v.key('n');  // wraps round past block 1, which has none, to block 2
  EXPECT_EQ(v.block(), 1u);
  // The wrap landed on the first match of block 2, so N leaves that block at once and wraps
  // backwards to block 3.
  v.key('N');
  EXPECT_EQ(v.block(), 2u);
  v.key('N');
  EXPECT_EQ(v.block(), 1u);
}

TEST(Viewer, SearchThatFindsNothingSaysSo) {
  Viewer v(NumberedDocument(3, 2), "h", 2);
  v.resize(10, 40);
  Type(v, "/nowhere");
  v.key(key::kEnter);
  EXPECT_EQ(v.block(), 1u);
  EXPECT_EQ(Row(v.draw(), 9), "Not found: nowhere");
  v.key(key::kDown);  // the message goes with the next key
  EXPECT_NE(Row(v.draw(), 9), "Not found: nowhere");
  // A search that failed is still remembered, so n repeats it and brings the message back.
  v.key('n');
  EXPECT_EQ(Row(v.draw(), 9), "Not found: nowhere");
}

// Block 1 has "keys" in its text but not in its title, so the search passes it over and stops at
// index 1.
TEST(Viewer, SearchInTheContentsLooksAtTheTitles) {
  Viewer v(MakeDocument({{"/01 Intro", "keys"}, {"/02 Keys", "x"}, {"/03 More keys", "y"}}), "h");
  v.resize(10, 40);
  Type(v, "/keys");
  v.key(key::kEnter);
  EXPECT_EQ(v.page(), Viewer::Page::kContents);
  EXPECT_EQ(v.cursor_row(), 1u);
  const Frame f = v.draw();
  // The title starts at column 3, after the number and two blanks. Both matching titles are
  // marked, not just the one under the cursor.
  EXPECT_EQ(Marks(f, 2), "...mmmm");
  EXPECT_EQ(Marks(f, 3), "........mmmm");
  v.key('n');
  EXPECT_EQ(v.cursor_row(), 2u);
}

TEST(Viewer, HistoryGoesBackThroughTheJumps) {
  Viewer v(NumberedDocument(6, 20), "h");
  v.resize(10, 40);
  v.key(key::kDown);
  v.key(key::kEnter);  // block 2
  v.key(' ');          // scrolled, no jump
  v.key(']');          // block 3
  Type(v, "g5");
  v.key(key::kEnter);  // block 5
  EXPECT_EQ(v.block(), 4u);
  // Each "l" undoes one jump: block 5 to 3, 3 to 2, then 2 to the contents. The space only
  // scrolled, so it adds no step of its own, but the place returned to is the one where the block
  // was left.
  v.key('l');
  EXPECT_EQ(v.block(), 2u);
  v.key('l');
  EXPECT_EQ(v.block(), 1u);
  EXPECT_EQ(v.top(), 8u);  // the place within the block too
  v.key('l');
  EXPECT_EQ(v.page(), Viewer::Page::kContents);
  EXPECT_EQ(v.cursor_row(), 1u);
  v.key('l');
  EXPECT_EQ(Row(v.draw(), 9), "No earlier place");
}

TEST(Viewer, GoToRefusesANumberOutOfRange) {
  Viewer v(NumberedDocument(4, 1), "h", 2);
  v.resize(10, 40);
  Type(v, "g9");
  v.key(key::kEnter);
  EXPECT_EQ(v.block(), 1u);
  EXPECT_EQ(Row(v.draw(), 9), "No block 9: the blocks are 1 to 4");
  Type(v, "gx");  // only digits are typed
  // Nothing was typed after the prompt, and Row() trims the blank at its end, so the expected text
  // drops its last character.
  EXPECT_EQ(Row(v.draw(), 9), kGotoPrompt.substr(0, kGotoPrompt.size() - 1));
  v.key(key::kEsc);
  EXPECT_EQ(v.page(), Viewer::Page::kBlock);
  EXPECT_FALSE(v.cursor().has_value());
}

TEST(Viewer, KeysPageAndBack) {
  Viewer v(NumberedDocument(2, 1), "h", 2);
  v.resize(24, 80);
  v.key(key::kF1);
  EXPECT_EQ(v.page(), Viewer::Page::kKeys);
  EXPECT_EQ(Row(v.draw(), 1), "Keys of tombrix-view");
  // A key without a meaning of its own still leaves the keys page for the block it was opened
  // from.
  v.key('x');
  EXPECT_EQ(v.page(), Viewer::Page::kBlock);
  v.key('?');
  EXPECT_EQ(v.page(), Viewer::Page::kKeys);
  v.key('q');  // goes back, does not quit
  EXPECT_FALSE(v.done());
  v.key('t');
  EXPECT_EQ(v.page(), Viewer::Page::kContents);
  // The contents cursor stands on the block just left, index 1.
  EXPECT_EQ(v.cursor_row(), 1u);
  v.key('q');
  EXPECT_TRUE(v.done());
}

// The table behind the dispatch and the keys page: on each page a key has
// one meaning, and every binding of a row is the one the dispatch finds (a
// row that works everywhere cannot hide a page's own, nor the reverse).
TEST(KeyTable, EachKeyHasOneMeaningOnEachPageAndEveryBindingIsReached) {
  for (Where page : {Where::kBlock, Where::kContents, Where::kKeysPage}) {
    SCOPED_TRACE(static_cast<int>(page));
    std::map<std::int16_t, std::string_view> seen;  // code: the row's keys
    for (const KeyRow& row : key_rows()) {
      // Rows that work everywhere do not count on the keys page, so a key may have another meaning
      // there.
      const bool here = row.where == page || (row.where == Where::kEverywhere && page != Where::kKeysPage);
      if (!here) continue;
      for (const Binding& b : row.bindings) {
        // emplace fails when an earlier row already has this code; seen then still holds that
        // row's keys for the message.
        EXPECT_TRUE(seen.emplace(b.code, row.keys).second) << "key " << b.code << " in \"" << row.keys
                                                           << "\" and in \"" << seen[b.code] << "\"";
        EXPECT_EQ(action_for(b.code, page), b.action) << "key " << b.code;
      }
    }
  }
  // Every row with keys has its line on the keys page.
  for (const KeyRow& row : key_rows()) {
    if (row.keys.empty()) continue;
    const std::string line = "  " + std::string(row.keys);
    // A count of exactly 1 catches a missing line as well as a doubled one. The text of row.what
    // is needed too, since the keys of one row may begin those of another.
    EXPECT_EQ(std::count_if(keys_page().begin(), keys_page().end(),
                            [&](const std::string& l) {
                              return l.compare(0, line.size(), line) == 0 &&
                                     l.find(row.what) != std::string::npos;
                            }),
              1)
        << row.keys;
  }
}

TEST(Viewer, ReloadKeepsThePlaceAndAReportStaysUntilTheNext) {
  Viewer v(NumberedDocument(5, 30), "h", 4);
  v.resize(10, 40);
  v.key(' ');
  v.key(key::kDown);
  EXPECT_EQ(v.top(), 9u);
  v.replace(NumberedDocument(5, 40));
  EXPECT_EQ(v.block(), 3u);
  EXPECT_EQ(v.top(), 9u);
  v.report("h: does not compile: no line begins with \"/\"");
  v.key(key::kDown);
  // Unlike a search message, a report outlasts a key. It is cut to the 40 columns: 39 characters
  // and ">".
  EXPECT_EQ(Row(v.draw(), 9), "h: does not compile: no line begins wit>");
  EXPECT_EQ(Row(v.draw(), 2), "block 4 line 12");  // the last good view stays
  // Fewer blocks and lines: as near as they reach.
  v.replace(NumberedDocument(2, 12));
  // Index 3 is gone, so the last block, index 1, is shown; its 12 lines on 8 rows allow a top of 4
  // at most.
  EXPECT_EQ(v.block(), 1u);
  EXPECT_EQ(v.top(), 4u);
  EXPECT_EQ(Row(v.draw(), 0), " 2  Block 2                         2/2");
  EXPECT_NE(Row(v.draw(), 9).find("lines 5-12 of 12"), std::string::npos);
  v.replace(Document{});
  EXPECT_EQ(v.page(), Viewer::Page::kContents);
  EXPECT_EQ(Row(v.draw(), 1), "(the file has no blocks)");
}

TEST(Viewer, ScreensOfAnySize) {
  Viewer v(NumberedDocument(30, 3), "h");
  struct Case {
    int rows;
    int cols;
  };
  for (const Case& c : {Case{10, 40}, Case{24, 80}, Case{60, 200}, Case{9, 40}, Case{10, 39}, Case{1, 1}}) {
    v.resize(c.rows, c.cols);
    const Frame f = v.draw();
    ASSERT_EQ(f.rows(), c.rows);
    ASSERT_EQ(f.cols(), c.cols);
    if (c.rows < kMinRows || c.cols < kMinCols) {
      // The notice is cut to the width with ">" in the last column; on a 1 by 1 screen only the
      // ">" is left.
      EXPECT_EQ(Row(f, 0), std::string(kTooSmall.substr(0, static_cast<std::size_t>(c.cols) - 1)) + ">") << c.rows;
      continue;
    }
    // The bars at the top and the bottom, as many blocks as fit between.
    EXPECT_EQ(f.at(0, 0).style, terminal::kReverse);
    EXPECT_EQ(f.at(c.rows - 1, c.cols - 1).style, terminal::kReverse);
    EXPECT_EQ(Row(f, 1).substr(0, 11), " 1  Block 1");
    // Two rows go to the bars, so 10 rows show 8 blocks and 24 show 22; 60 rows have room for 58,
    // but there are only 30.
    const int last = std::min(c.rows - 2, 30);
    char number[8];
    std::snprintf(number, sizeof number, "%2d", last);
    EXPECT_EQ(Row(f, last).substr(0, 2), number);
    // Holds only for the 60-row screen, where row 31 must be blank; on the smaller ones the row
    // after the last block is the bottom bar.
    if (last + 1 < c.rows - 1) {
      EXPECT_EQ(Row(f, last + 1), "");
    }
  }
}

}  // namespace
}  // namespace tombrix::test
