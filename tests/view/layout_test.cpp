// The pages on a screen model: what each row holds at a few sizes, the cut
// marker, the marked matches; the block texts' lines and titles; the plain
// output.
#include "view/layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/help_text.h"
#include "tests/view/view_test_util.h"

namespace tombrix::test {

using namespace tombrix::view;

namespace {

using terminal::Frame;

// Only the pair CR LF ends a line; a lone CR or LF stays in the text. Text ending in CR LF has an
// empty last line, so "a\r\n" gives two lines, while empty text gives none.
TEST(BlockText, LinesAreCutAtCrLfOnly) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"abc", {"abc"}},
      {"a\r\nb", {"a", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\rb\nc", {"a\rb\nc"}},
      {"a\r\n", {"a", ""}},
  };
  for (const Case& c : cases) {
    const Lines lines = split_lines(c.text);
    EXPECT_EQ(lines.size(), c.lines.size()) << ::testing::PrintToString(c.text);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end()), c.lines) << ::testing::PrintToString(c.text);
  }
}

// The number may carry a sign or a decimal part, and the blanks around it go too, so "/-2  y"
// leaves "y". Without a number the title starts right after the slash.
TEST(BlockText, TitleFollowsTheSlashAndTheNumber) {
  struct Case {
    const char* line;
    const char* title;
  };
  const std::vector<Case> cases = {
      {"/02 The main screen", "The main screen"}, {"/1.5 x", "x"}, {"/-2  y", "y"}, {"/ 7 z", "z"},
      {"/05", ""},                                {"/Intro", "Intro"}, {"/", ""},  {"/12\tTabbed", "Tabbed"},
  };
  for (const Case& c : cases) EXPECT_EQ(compiler::header_title(c.line), c.title) << c.line;
}

TEST(Layout, ContentsRowsHoldNumberTitleAndLength) {
  const Document doc = MakeDocument({{"/01 Intro", "Hello"}, {"/02 Keys", ""}, {"/03 A rather long title", "x"}});
  {
    Frame frame(1, 40);
    contents_row(doc, measure_contents(doc), 0, &frame, 0, nullptr);
    EXPECT_EQ(Row(frame, 0), "1  Intro                               5");
  }
  {
    // A title too long for its place is cut, and the length stays.
    Frame frame(1, 20);
    // The title's place is columns 3 to 16: 13 characters, then the marker. The span's end is
    // exclusive and leaves the marker out.
    const TitleSpan span = contents_row(doc, measure_contents(doc), 2, &frame, 0, nullptr);
    EXPECT_EQ(Row(frame, 0), "3  A rather long>  1");
    EXPECT_EQ(frame.at(0, 16).style, terminal::kReverse);
    EXPECT_EQ(span.begin, 3);
    EXPECT_EQ(span.end, 16);
  }
  std::string plain;
  contents_row(doc, measure_contents(doc), 1, nullptr, 0, &plain);
  EXPECT_EQ(plain, "2  Keys                 0");  // padded to the longest title
}

TEST(Layout, LongLinesAreCutWithAMarkerInTheLastColumn) {
  Frame frame(2, 10);
  EXPECT_EQ(put_cut(frame, 0, 0, "0123456789"), 10);
  EXPECT_EQ(Row(frame, 0), "0123456789");
  EXPECT_EQ(frame.at(0, 9).style, terminal::kPlainStyle);
  // Twelve characters in ten columns: nine are kept and the marker takes the tenth, so the
  // returned column is 10, as for the line that just fits.
  EXPECT_EQ(put_cut(frame, 1, 0, "0123456789AB"), 10);
  EXPECT_EQ(Row(frame, 1), "012345678>");
  EXPECT_EQ(frame.at(1, 9).style, terminal::kReverse);
}

TEST(Layout, MatchesAreMarkedButNotTheCutMarker) {
  Frame frame(1, 10);
  const std::string line = "ab AB xxab";
  put_cut(frame, 0, 0, line + "ab");
  // Matching ignores case and gets the uncut text. The match at 8 is marked only in column 8,
  // since column 9 holds the cut marker, and the one at 10 is off the frame.
  mark_matches(frame, 0, 0, line + "ab", "ab", frame.cols());
  std::string marks;
  for (int c = 0; c < 10; ++c) marks += frame.at(0, c).style == terminal::kMarked ? 'm' : '.';
  EXPECT_EQ(marks, "mm.mm...m.");
}

TEST(Layout, PlainOutputIsUtf8Lines) {
  const Document doc = MakeDocument({{"/01 Box", "\xC9\xCD\xBB\r\n\x82t\x82"}, {"/02 Empty", ""}});
  EXPECT_EQ(plain_block(doc, 1), "\u2554\u2550\u2557\n\u00e9t\u00e9\n");
  EXPECT_EQ(plain_block(doc, 2), "");
  // Lengths count the block's own bytes, not the UTF-8 ones: 3 box characters, CR LF and 3 more
  // make 8.
  EXPECT_EQ(plain_contents(doc), "1  Box    8\n2  Empty  0\n");
}

}  // namespace
}  // namespace tombrix::test
