// The rules of the help text: header lines, end markers, block numbers and
// titles, and the line rule, which is held to the file layer's line reader
// over random texts and read buffers of several sizes.
#include "compiler/help_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fileio/fileio.h"
#include "tests/support/random_text.h"
#include "tests/support/scratch_dir.h"

namespace tombrix::test {

using namespace tombrix::compiler;

namespace {

// Built from a count and a character, because a "\0" literal passed as a C string would end at
// once and give an empty string.
const std::string kNul(1, '\0');
const std::string kZ(1, '\x1a');

// Which lines are header lines and end markers, and what a header line's
// block number (characters 2 to 4) and title are.
TEST(HelpTextTest, HeaderLineRules) {
  struct Case {
    std::string line;
    // Only a slash as the very first character makes a header line, so " /01" and "x/00" are
    // ordinary text.
    bool header;
    // The line must begin with "/00", whatever follows: "/000" and "/00 End" count, while "/0"
    // does not.
    bool end_marker;
    // Reading stops at character 4 or at the first character that cannot continue the number:
    // "/9.99" gives 9.9, "/12.3" gives 12 and "/1-2" gives 1. Leading white space uses up places
    // too, so the 7 in "/   7" is out of reach.
    double number;
    // Needed because a number of 0 is ambiguous: "/0" and "/ABC" both give 0, but only the first
    // has a digit.
    bool has_number;  // digits at all in characters 2 to 4
    // The title drops the whole leading number, not just three characters: "/123456 Long number"
    // has the number 123 and the title "Long number". A point goes with the number only when a
    // digit follows it, so "/1. x" leaves ". x". A leading CR or LF stays in the title, although
    // the number is read past it.
    std::string title;
  };
  const std::vector<Case> cases = {
      {"/01 Intro", true, false, 1, true, "Intro"},
      {"/7 Seven", true, false, 7, true, "Seven"},
      {"/ABC", true, false, 0, false, "ABC"},
      {"/1.5", true, false, 1.5, true, ""},
      {"/-12", true, false, -12, true, ""},
      {"/123456", true, false, 123, true, ""},
      {"/", true, false, 0, false, ""},
      {"/+5x", true, false, 5, true, "x"},
      {"/ 42", true, false, 42, true, ""},
      {"/\t9", true, false, 9, true, ""},
      {"/  7", true, false, 7, true, ""},
      {"/   7", true, false, 0, false, ""},
      {"/-", true, false, 0, false, ""},
      {"/0.", true, false, 0, true, "."},
      {"/.5", true, false, 0.5, true, ""},
      {"/9.99", true, false, 9.9, true, ""},
      {"/1-2", true, false, 1, true, "-2"},
      {"/00", true, true, 0, true, ""},
      {"/00 End", true, true, 0, true, "End"},
      {"/000", true, true, 0, true, ""},
      {"/0", true, false, 0, true, ""},
      {std::string("/\r\n3", 4), true, false, 3, true, std::string("\r\n3", 3)},
      {"", false, false, 0, false, ""},
      {"/+-1", true, false, 0, false, "-1"},
      {"/12.3", true, false, 12, true, ""},
      {"/+.5", true, false, 0.5, true, ""},
      {"/.", true, false, 0, false, "."},
      {" /01", false, false, 0, false, "/01"},
      {"x/00", false, false, 0, false, "/00"},
      {"/0" + kNul, true, false, 0, true, kNul},
      {"/02 The main screen", true, false, 2, true, "The main screen"},
      {"/123456 Long number", true, false, 123, true, "Long number"},
      {"/1.5 x", true, false, 1.5, true, "x"},
      {"/1. x", true, false, 1, true, ". x"},
      {"/-2 x", true, false, -2, true, "x"},
      {"/ 7\t x", true, false, 7, true, "x"},
      {"/07", true, false, 7, true, ""},
      {"/\n5 x", true, false, 5, true, "\n5 x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE('"' + c.line + '"');
    EXPECT_EQ(is_header(c.line), c.header);
    EXPECT_EQ(is_end_marker(c.line), c.end_marker);
    // Compared to within a few units in the last place, since a value such as 9.9 has no exact
    // double.
    EXPECT_DOUBLE_EQ(block_number(c.line), c.number);
    EXPECT_EQ(has_block_number(c.line), c.has_number);
    EXPECT_EQ(header_title(c.line), c.title);
  }
}

// A line of exactly kLinePiece bytes gets no line end, because the reader already stops there and
// would take a CR LF behind it as one more, empty line. One byte more leaves a rest of one byte,
// which needs its CR LF again.
TEST(HelpTextTest, LineEndForReadsBackAsTheLine) {
  EXPECT_EQ(line_end_for("abc"), "\r\n");
  EXPECT_EQ(line_end_for(""), "\r\n");
  EXPECT_EQ(line_end_for(std::string(compiler::kLinePiece - 1, 'x')), "\r\n");
  EXPECT_EQ(line_end_for(std::string(compiler::kLinePiece, 'x')), "");
  EXPECT_EQ(line_end_for(std::string(compiler::kLinePiece + 1, 'x')), "\r\n");
}

TEST(HelpTextTest, NextLineAndHowItEnded) {
  struct Case {
    const char* what;
    std::string bytes;
    // The text stops at the first 0 byte, but the search for the line end goes on behind it.
    std::string text;
    // Counts the line end and whatever was dropped, so the next line starts at this offset. A CR
    // takes the byte after it along, whatever it is: "abc\rXnext" takes 5 and the X is in neither
    // line.
    std::size_t taken;
    // A full piece ends the line without a look at what follows, so a CR LF or Ctrl-Z right behind
    // it is left for the next call. A Ctrl-Z within the piece, even as its last byte, still ends
    // the line as kCtrlZ.
    LineEnding ending;
    bool crlf;
    bool cut;
  };
  const std::string piece(compiler::kLinePiece, 'p');
  const std::vector<Case> cases = {
      {"cr lf", "abc\r\nnext", "abc", 5, LineEnding::kCr, true, false},
      {"cr and any byte", "abc\rXnext", "abc", 5, LineEnding::kCr, false, false},
      {"cr cr", "abc\r\r\n", "abc", 5, LineEnding::kCr, false, false},
      {"cr as the last byte", "abc\r", "abc", 4, LineEnding::kCr, false, false},
      {"ctrl-z", "ab" + kZ + "cd\r\n", "ab", 3, LineEnding::kCtrlZ, false, false},
      {"ctrl-z after a 0 byte", "a" + kNul + "b" + kZ + "c", "a", 4, LineEnding::kCtrlZ, false, true},
      {"0 byte", "a" + kNul + "b\r\n", "a", 5, LineEnding::kCr, true, true},
      {"0 byte first", kNul + "\r\n", "", 3, LineEnding::kCr, true, true},
      {"end of the text", "abc", "abc", 3, LineEnding::kEndOfText, false, false},
      {"lone lf", "a\nb\r\n", "a\nb", 5, LineEnding::kCr, true, false},
      {"511 bytes and cr lf", std::string(511, 'x') + "\r\n", std::string(511, 'x'), 513, LineEnding::kCr, true,
       false},
      {"a piece", piece + "\r\n", piece, compiler::kLinePiece, LineEnding::kPiece, false, false},
      {"a piece with a 0 byte", kNul + piece, "", compiler::kLinePiece, LineEnding::kPiece, false, true},
      {"a ctrl-z as byte 512", std::string(511, 'x') + kZ, std::string(511, 'x'), 512, LineEnding::kCtrlZ, false,
       false},
      {"a ctrl-z past the piece", piece + kZ, piece, compiler::kLinePiece, LineEnding::kPiece, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<TextLine> line = next_line(c.bytes);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->text, c.text);
    EXPECT_EQ(line->bytes, c.taken);
    EXPECT_EQ(line->ending, c.ending);
    EXPECT_EQ(line->crlf, c.crlf);
    EXPECT_EQ(line->cut, c.cut);
    // True when the text plus CR LF is exactly the bytes taken: "abc\r\n" takes 3 + 2. A full
    // piece loses nothing but has no CR LF, so it is false there.
    EXPECT_EQ(line->as_it_stands(), c.crlf && !c.cut);
  }
  // Empty input gives no line whether or not more is to come; ByNextLine relies on this to end its
  // loop.
  EXPECT_FALSE(next_line("").has_value());
  EXPECT_FALSE(next_line("", true).has_value());
}

// The LF that belongs to a CR LF does not count, nor does one past the line's end: after 600
// characters it lies beyond the first piece. One behind a 0 byte does count, although the text no
// longer shows it.
TEST(HelpTextTest, NextLineTellsOfAnLfBeforeTheLineEnd) {
  struct Case {
    std::string bytes;
    bool lf;
  };
  const std::vector<Case> cases = {
      {"abc\r\n", false},           {"a\nb\r\n", true},          {"\n", true},
      {"a" + kNul + "\nb\r\n", true}, {"a" + kZ + "\n", false},      {"abc\r\n\n", false},
      {std::string(20, 'x') + "\n" + std::string(20, 'y'), true}, {std::string(600, 'x') + "\n", false},
      {"a" + kNul + "b" + kZ + "\n", false},
  };
  for (const Case& c : cases) {
    const std::optional<TextLine> line = next_line(c.bytes);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->lf, c.lf) << c.bytes.size() << " bytes";
  }
}

TEST(HelpTextTest, NextLineWaitsWhileMoreBytesCouldChangeTheLine) {
  // Each of these is decided only by what follows.
  for (const std::string& bytes : {std::string("abc"), std::string("abc\r"), std::string(511, 'x'), kNul + "ab"}) {
    // After "abc\r" the next byte still belongs to the line, and 511 bytes may yet become a full
    // piece or meet their line end at byte 512.
    EXPECT_FALSE(next_line(bytes, true).has_value()) << bytes.size() << " bytes";
    EXPECT_TRUE(next_line(bytes, false).has_value()) << bytes.size() << " bytes";
  }
  // These are not.
  for (const std::string& bytes : {std::string("abc\r\n"), std::string("ab\rc"), "ab" + kZ, std::string(512, 'x')}) {
    const std::optional<TextLine> waiting = next_line(bytes, true);
    const std::optional<TextLine> at_end = next_line(bytes, false);
    ASSERT_TRUE(waiting.has_value()) << bytes.size() << " bytes";
    ASSERT_TRUE(at_end.has_value());
    EXPECT_EQ(waiting->bytes, at_end->bytes);
    EXPECT_EQ(waiting->text, at_end->text);
  }
}

// A line as the file layer's reader gave it, or as next_line does.
struct ReadLine {
  std::string text;
  std::int64_t after = 0;  // the position after it
  bool as_it_stands = false;
  // Comparing the position as well catches two readers that agree on the text but took different
  // numbers of bytes.
  bool operator==(const ReadLine&) const = default;
};

std::vector<ReadLine> ByTheLineReader(const std::string& path, std::size_t buffer_bytes) {
  fileio::Files files(fileio::real_system(), buffer_bytes);
  const fileio::Handle h = files.F_OPEN(path, 0);
  // An ASSERT cannot be used in a function that returns a value, so the loop condition checks the
  // handle again and a failed open returns no lines.
  EXPECT_GE(h, 0);
  std::vector<ReadLine> lines;
  while (h >= 0 && !files.F_EOF(h)) {
    bool whole = false;
    const std::string text(files.read_line(h, &whole));
    EXPECT_FALSE(files.read_failed(h));
    // The position is asked for after the read, so it includes the line end, as the sum of
    // TextLine::bytes does in ByNextLine.
    lines.push_back({text, files.F_TELL(h), whole});
  }
  files.close_all();
  return lines;
}

// The text fed in pieces of the given sizes, in turn, lines taken as soon
// as next_line gives them.
std::vector<ReadLine> ByNextLine(const std::string& text, const std::vector<std::size_t>& feeds) {
  // With the text "ab\r\ncd" and feeds of 3, "ab\r" must wait; the second feed completes it,
  // giving "ab" with position 4, and then "cd" with position 6 as the end of the text.
  std::vector<ReadLine> lines;
  std::size_t at = 0;      // where the unread bytes begin
  std::size_t known = 0;   // how many bytes have been fed
  std::size_t feed = 0;
  for (;;) {
    const bool more = known < text.size();
    const std::optional<TextLine> line = next_line(std::string_view(text).substr(at, known - at), more);
    if (line) {
      // Moves on by the bytes taken, not by the length of the text, and tries again before feeding
      // more, so every line already decided is taken first.
      at += line->bytes;
      lines.push_back({std::string(line->text), static_cast<std::int64_t>(at), line->as_it_stands()});
      continue;
    }
    if (!more) break;
    // The sizes are used in rotation and must not be 0, or the loop could stop advancing.
    known = std::min(text.size(), known + feeds[feed++ % feeds.size()]);
  }
  return lines;
}

TEST(HelpTextTest, NextLineCutsRandomTextsAsTheLineReaderDoes) {
  std::mt19937 rng(18);
  ScratchDir dir;
  const std::string path = dir.file("TEXT.TXT");
  for (int round = 0; round < 300; ++round) {
    const std::string text = random_help_text(rng);
    write_bytes(path, text);
    // The added 1 keeps each size above 0, as ByNextLine needs.
    const std::vector<std::size_t> feeds = {1 + rng() % 7, 1 + rng() % 600, 1 + rng() % 3000};
    // A single feed larger than the text hands it over whole; this result is the yardstick for the
    // piecewise feeds and for the file reader.
    const std::vector<ReadLine> expected = ByNextLine(text, {text.size() + 1});
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(text.size()) + " bytes");
    EXPECT_EQ(ByNextLine(text, feeds), expected) << "fed in pieces";
    for (std::size_t buffer : {std::size_t{1028}, std::size_t{1029}, std::size_t{1500}, std::size_t{4099},
                               fileio::kBufferBytes}) {
      // The same lines are expected for each size: where a buffer happens to end must not show in
      // the text, the position or the flag.
      EXPECT_EQ(ByTheLineReader(path, buffer), expected) << "buffer of " << buffer;
    }
  }
}

}  // namespace
}  // namespace tombrix::test
