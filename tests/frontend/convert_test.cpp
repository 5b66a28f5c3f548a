// CONVERT and the quiet compile on real files: byte-exact help files, the
// progress display on the screen model, the failures and their messages.
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "compiler/help_format.h"
#include "compiler/progress.h"
#include "frontend/convert.h"
#include "tests/frontend/convert_test_util.h"
#include "tests/support/file_system.h"
#include "tests/support/text.h"

namespace tombrix::test {

using namespace tombrix::frontend;

namespace {

struct ByteCase {
  const char* name;
  std::string text;
  std::string help;
};

std::vector<ByteCase> ByteCases() {
  const std::string a511(511, 'a');
  const std::string a88(88, 'a');
  return {
      {"example", kExampleText, kExampleHelp},
      {"first_end_marker_begins_block_1", "/00\r\nabc\r\n/00\r\n", Bytes({9, 0, 3, 0}) + "/00\r\nabc\r\n/00\r\n"},
      {"lone_end_marker", "/00\r\n", Bytes({0}) + "/00\r\n"},
      {"only_lines_without_slash_after_header", "/01 Only\r\ntext\r\nmore\r\n", Bytes({0}) + "/01 Only\r\n"},
      // A block without text lines: end = start, length 0.
      {"block_without_text", "/01\r\n/02\r\nx\r\n/00\r\n",
       Bytes({13, 0, 0, 0, 18, 0, 1, 0}) + "/01\r\n/02\r\nx\r\n/00\r\n"},
      {"last_block_without_text", "/01\r\nx\r\n/02\r\n/00\r\n",
       Bytes({13, 0, 1, 0, 21, 0, 0, 0}) + "/01\r\nx\r\n/02\r\n/00\r\n"},
      {"only_an_empty_line", "/01\r\n\r\n/00\r\n", Bytes({9, 0, 0, 0}) + "/01\r\n\r\n/00\r\n"},
      {"last_line_empty", "/01\r\na\r\n\r\n/00\r\n", Bytes({9, 0, 3, 0}) + "/01\r\na\r\n\r\n/00\r\n"},
      // The second pass starts where the first header line began, however
      // that line ended.
      {"first_header_ends_with_ctrl_z", "/01 A\x1aHello\r\n/00\r\n",
       Bytes({11, 0, 5, 0}) + "/01 A\r\nHello\r\n/00\r\n"},
      {"first_header_is_last_line_without_end", "c\r\n/01", Bytes({0}) + "/01\r\n"},
      {"first_header_longer_than_512", "note\r\n/" + std::string(599, 'a') + "\r\n/00\r\n",
       Bytes({0x06, 0x02, 88, 0}) + "/" + a511 + "\r\n" + a88 + "\r\n/00\r\n"},
      // The 513th byte of a 600-byte line starts a piece of its own, here a
      // block header line.
      {"slash_at_byte_513", "/01\r\n" + std::string(512, 'x') + "/" + std::string(87, 'y') + "\r\n/00\r\n",
       Bytes({13, 0, 0x00, 0x02, 0x69, 0x02, 0, 0}) + "/01\r\n" + std::string(512, 'x') + "\r\n/" +
           std::string(87, 'y') + "\r\n/00\r\n"},
      {"lf_only_is_one_line", "/01 A\nHello\n/00\n", Bytes({0}) + "/01 A\nHello\n/00\n\r\n"},
      {"lf_only_in_pieces", "/01\n" + std::string(508, 'a') + "/00\n",
       Bytes({0x06, 0x02, 0, 0}) + "/01\n" + std::string(508, 'a') + "\r\n/00\n\r\n"},
      {"ctrl_z_at_the_end", kExampleText + "\x1a", kExampleHelp},
      {"zero_byte_cuts_line", std::string("/01\r\nab\0cd\r\n/00\r\n", 16), Bytes({9, 0, 2, 0}) + "/01\r\nab\r\n/00\r\n"},
      {"lines_after_end_marker", "/01\r\nx\r\n/00\r\ntrailer\r\n", Bytes({9, 0, 1, 0}) + "/01\r\nx\r\n/00\r\n"},
      {"blank_before_slash_is_text", "/01\r\n /02\r\n/00\r\n", Bytes({9, 0, 4, 0}) + "/01\r\n /02\r\n/00\r\n"},
      {"same_block_numbers_two_entries", "/05 A\r\nx\r\n/05 B\r\ny\r\n/00\r\n",
       Bytes({15, 0, 1, 0, 25, 0, 1, 0}) + "/05 A\r\nx\r\n/05 B\r\ny\r\n/00\r\n"},
      {"cr_with_any_byte_after_it", "/01\rXab\r\n/00\r\n", Bytes({9, 0, 2, 0}) + "/01\r\nab\r\n/00\r\n"},
  };
}

// Each case through CONVERT on the console and through the quiet compile:
// the same bytes, and the ones expected.
TEST(ConvertBytesTest, HelpFilesByteForByte) {
  for (const ByteCase& c : ByteCases()) {
    SCOPED_TRACE(c.name);
    ConvertConsole cc;
    ConvertConsole::Run run = cc.Convert(c.text);
    EXPECT_FALSE(run.ended);
    EXPECT_FALSE(run.result.table_overflow);
    ASSERT_TRUE(run.help.has_value());
    EXPECT_EQ(*run.help, c.help);

    QuietRun quiet = CompileText(c.text);
    EXPECT_EQ(quiet.outcome.failure, Failure::kNone);
    ASSERT_TRUE(quiet.help.has_value());
    EXPECT_EQ(*quiet.help, c.help);
  }
}

TEST(ConvertBytesTest, OverwritesAnExistingHelpFile) {
  ConvertConsole cc;
  write_bytes(cc.helpfile, std::string(1000, 'z'));
  ConvertConsole::Run run = cc.Convert(kExampleText);
  EXPECT_EQ(run.help, kExampleHelp);
}

TEST(ConvertBytesTest, ReadOnlyTextFileIsCompiled) {
  ConvertConsole cc;
  write_bytes(cc.textfile, kExampleText);
  fs::permissions(cc.textfile, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  ConvertConsole::Run run = cc.Convert(std::nullopt);
  EXPECT_FALSE(run.ended);
  EXPECT_EQ(run.help, kExampleHelp);
  EXPECT_EQ(ReadBytes(cc.textfile), kExampleText);
}

// The display states of the example, in the order shown, and what stood on
// the screen during each of the two pauses.
TEST(ConvertDisplayTest, ExampleStates) {
  ConvertConsole cc;
  ConvertConsole::Run run = cc.Convert(kExampleText);
  ASSERT_FALSE(run.ended);

  using Rows = std::vector<std::string>;  // rows 1, 3, 4, 5, 6
  auto rows_of = [](const MirrorDisplay::Shown& s) {
    return Rows{ConvertConsole::row_of(s, 1), ConvertConsole::row_of(s, 3), ConvertConsole::row_of(s, 4),
                ConvertConsole::row_of(s, 5), ConvertConsole::row_of(s, 6)};
  };
  const std::string found = "Number of help blocks found:   2";
  const Rows scanning = {"Scanning the textfile ...", "", "", "", ""};
  const Rows frame = {found, "Reading Block :", "Starting Posit:", "Ending Posit  :", "Block Size    :"};
  const Rows block1_begun = {found, "Reading Block :   1", "Starting Posit:       19 13h", "Ending Posit  :",
                             "Block Size    :"};
  const Rows block1_done = {found, "Reading Block :   1", "Starting Posit:       19 13h",
                            "Ending Posit  :       33 21h", "Block Size    :       14 0Eh"};
  const Rows block2_begun = {found, "Reading Block :   2", "Starting Posit:       45 2Dh", "Ending Posit  :",
                             "Block Size    :"};
  const Rows block2_done = {found, "Reading Block :   2", "Starting Posit:       45 2Dh",
                            "Ending Posit  :       53 35h", "Block Size    :        8 08h"};

  // The states appear in this order among everything shown.
  const std::vector<Rows> expected = {scanning, frame, block1_begun, block1_done, block2_begun, block2_done};
  std::size_t next = 0;
  for (const auto& shown : cc.display.shown) {
    if (next < expected.size() && rows_of(shown) == expected[next]) ++next;
  }
  EXPECT_EQ(next, expected.size()) << "state " << next << " never shown";

  ASSERT_EQ(cc.marking.pauses.size(), 2u);
  EXPECT_EQ(rows_of(cc.display.shown[cc.marking.pauses[0] - 1]), block1_done);
  EXPECT_EQ(rows_of(cc.display.shown[cc.marking.pauses[1] - 1]), block2_done);
  // After the last block the figures stay; the cursor is behind the size.
  EXPECT_EQ(rows_of(cc.display.shown.back()), block2_done);
  EXPECT_EQ(cc.con.CON_ROW(), 6);
  EXPECT_EQ(cc.con.CON_COL(), 16 + 12);
  // Two half-second pauses on the fake clock.
  EXPECT_EQ(cc.clock.now_ms(), 1000);
  EXPECT_EQ(cc.row(0), "");
}

TEST(ConvertDisplayTest, SingleHeaderLineHasNoBlockAndNoPause) {
  ConvertConsole cc;
  ConvertConsole::Run run = cc.Convert("/00\r\n");
  ASSERT_FALSE(run.ended);
  EXPECT_EQ(cc.row(1), "Number of help blocks found:   0");
  EXPECT_EQ(cc.row(3), "Reading Block :   0");
  EXPECT_EQ(cc.row(4), "Starting Posit:        6 06h");
  EXPECT_EQ(cc.row(5), "Ending Posit  :");
  EXPECT_EQ(cc.row(6), "Block Size    :");
  EXPECT_TRUE(cc.marking.pauses.empty());
  EXPECT_EQ(cc.clock.now_ms(), 0);
}

TEST(ConvertDisplayTest, BlockWithoutTextShowsItsStartAsEndAndSizeZero) {
  ConvertConsole cc;
  cc.Convert("/01\r\n/02\r\nx\r\n/00\r\n");
  ASSERT_EQ(cc.marking.pauses.size(), 2u);
  const auto& first_pause = cc.display.shown[cc.marking.pauses[0] - 1];
  EXPECT_EQ(ConvertConsole::row_of(first_pause, 4), "Starting Posit:       13 0Dh");
  EXPECT_EQ(ConvertConsole::row_of(first_pause, 5), "Ending Posit  :       13 0Dh");
  EXPECT_EQ(ConvertConsole::row_of(first_pause, 6), "Block Size    :        0 00h");
}

TEST(ConvertDisplayTest, BlockNumbersAsRead) {
  ConvertConsole cc;
  cc.Convert("/1.5 a\r\nx\r\n/-12\r\ny\r\n/ABC\r\nz\r\n/123456\r\nw\r\n/00\r\n");
  ASSERT_EQ(cc.marking.pauses.size(), 4u);
  std::vector<std::string> numbers;
  for (std::size_t at : cc.marking.pauses) numbers.push_back(ConvertConsole::row_of(cc.display.shown[at - 1], 3));
  EXPECT_EQ(numbers, (std::vector<std::string>{"Reading Block :   2", "Reading Block : -12", "Reading Block :   0",
                                               "Reading Block : 123"}));
}

// Block text of `size` bytes in lines of 68 characters and CR LF.
std::string Text(std::size_t size) {
  std::string t;
  while (t.size() + 70 <= size) t += std::string(68, 't') + "\r\n";
  t += std::string(size - t.size(), 'u') + "\r\n";
  return t;
}

TEST(ConvertOverflowTest, StartOrLengthPastSixteenBitsIsFlagged) {
  // One block of 69998 bytes: its length does not fit.
  ConvertConsole cc;
  ConvertConsole::Run run = cc.Convert("/01\r\n" + Text(69998) + "/00\r\n");
  ASSERT_FALSE(run.ended);
  EXPECT_TRUE(run.result.table_overflow);
  EXPECT_EQ(cc.row(6), "Block Size    :    69998 116Eh");
  ASSERT_TRUE(run.help.has_value());
  EXPECT_EQ(run.help->substr(0, 4), Bytes({9, 0, 0x6E, 0x11}));  // low 16 bits stored
  EXPECT_EQ(run.help->size(), 4u + 5 + 69998 + 2 + 5);

  // A second block that starts past 65535.
  QuietRun quiet = CompileText("/01\r\n" + Text(65600) + "/02\r\n" + Text(10) + "/00\r\n");
  EXPECT_EQ(quiet.outcome.failure, Failure::kNone);
  EXPECT_TRUE(quiet.outcome.table_overflow);
  const std::int64_t start2 = 8 + 5 + 65600 + 2 + 5;
  EXPECT_EQ(read_entry(*quiet.help, 2), (LookupEntry{static_cast<std::uint16_t>(start2 & 0xFFFF), 10}));
}

TEST(ConvertOverflowTest, TextEndingPastSixteenBitsWithFittingFieldsIsNotFlagged) {
  // Block 2 starts at 65020 and runs past 65535: both its fields still fit.
  const std::string text = "/01\r\n" + Text(65000) + "/02\r\n" + Text(1000) + "/00\r\n";
  QuietRun quiet = CompileText(text);
  EXPECT_EQ(quiet.outcome.failure, Failure::kNone);
  EXPECT_FALSE(quiet.outcome.table_overflow);
  EXPECT_EQ(read_entry(*quiet.help, 2), (LookupEntry{8 + 5 + 65000 + 2 + 5, 1000}));
}

// The three inputs that end in a fatal error report, with the report on
// row 0; no help file is left, and an old one stays as it was.
TEST(ConvertFatalTest, ReportsAndNoHelpFileLeft) {
  struct Case {
    const char* name;
    std::string text;
    std::string row0;
    Failure failure;
    int line;
  } cases[] = {
      {"last_header_not_end_marker", "/01\r\na\r\n/02\r\nb\r\n", "Proc CONVERT line 123, subscript range",
       Failure::kSubscriptRange, 123},
      {"end_marker_before_last_header", "/01\r\na\r\n/00\r\nx\r\n/02\r\n/00\r\n",
       "Proc CONVERT line 108, undefined identifier HELP_BEG", Failure::kUndefinedIdentifier, 108},
      {"end_marker_right_before_header", "/01\r\na\r\n/00\r\n/02\r\n/00\r\n",
       "Proc CONVERT line 108, undefined identifier HELP_BEG", Failure::kUndefinedIdentifier, 108},
  };
  for (const Case& c : cases) {
    for (const std::optional<std::string>& old : {std::optional<std::string>(), std::optional<std::string>("old")}) {
      SCOPED_TRACE(std::string(c.name) + (old ? " over an old help file" : ""));
      ConvertConsole cc;
      if (old) write_bytes(cc.helpfile, *old);
      ConvertConsole::Run run = cc.Convert(c.text);
      EXPECT_TRUE(run.ended);
      EXPECT_EQ(run.help, old);
      EXPECT_TRUE(run.hidden.empty());
      EXPECT_EQ(cc.row(0), c.row0);
      EXPECT_EQ(cc.con.CON_ROW(), 0);
      EXPECT_EQ(cc.con.CON_COL(), static_cast<int>(c.row0.size()));

      QuietRun quiet = CompileText(c.text, old);
      EXPECT_EQ(quiet.outcome.failure, c.failure);
      EXPECT_EQ(quiet.outcome.line, c.line);
      EXPECT_EQ(quiet.outcome.name, c.failure == Failure::kUndefinedIdentifier ? "HELP_BEG" : "");
      EXPECT_EQ(quiet.help, old);
      EXPECT_TRUE(quiet.hidden.empty());
    }
  }
}

TEST(ConvertFatalTest, UndefinedStartIsReportedAfterTheBlockEndIsShown) {
  ConvertConsole cc;
  cc.Convert("/01\r\na\r\n/00\r\nx\r\n/02\r\n/00\r\n");
  // Nothing cleared block 1's figures (no block began after the early end
  // marker); only its end was replaced by block 2's.
  EXPECT_EQ(cc.row(4), "Starting Posit:       17 11h");
  EXPECT_EQ(cc.row(5), "Ending Posit  :       26 1Ah");
  EXPECT_EQ(cc.row(6), "Block Size    :        1 01h");
}

// The two digits of block k's header, 01 to 99 over and over ("/00" would
// be an end marker).
std::string Digits(int k) {
  const int nn = (k - 1) % 99 + 1;
  return std::to_string(nn / 10) + std::to_string(nn % 10);
}

// Help text files of `blocks` blocks, each a header "/nn Block k" and one
// text line, after a comment line; the end marker last unless told.
std::string ManyBlocks(int blocks, bool end_marker = true) {
  std::string t = "Generated\r\n";
  for (int k = 1; k <= blocks; ++k) {
    t.append("/").append(Digits(k)).append(" Block ").append(std::to_string(k)).append("\r\n");
    t.append("Text of block ").append(std::to_string(k)).append("\r\n");
  }
  if (end_marker) t += "/00\r\n";
  return t;
}

TEST(ConvertLimitTest, FourThousandNinetySixBlocksComplete) {
  const int n = kMaxBlocks;
  ConvertConsole cc;
  ConvertConsole::Run run = cc.Convert(ManyBlocks(n));
  ASSERT_FALSE(run.ended);
  EXPECT_EQ(cc.row(1), "Number of help blocks found: ***");
  EXPECT_EQ(cc.row(3), "Reading Block :  " + Digits(n));
  EXPECT_EQ(cc.marking.pauses.size(), static_cast<std::size_t>(n));
  ASSERT_TRUE(run.help.has_value());
  const std::string& help = *run.help;
  // Every entry points at its own block's text, in file order.
  std::size_t expected_start = 4 * n + std::string("/01 Block 1\r\n").size();
  for (int k = 1; k <= n; ++k) {
    const std::string line = "Text of block " + std::to_string(k);
    LookupEntry e = read_entry(help, static_cast<std::size_t>(k));
    ASSERT_EQ(e.start, expected_start & 0xFFFF) << k;
    ASSERT_EQ(e.length, line.size()) << k;
    ASSERT_EQ(help.substr(expected_start, line.size() + 2), line + "\r\n");
    expected_start += line.size() + 2 + ("/00 Block " + std::to_string(k + 1)).size() + 2;
  }
  EXPECT_EQ(help.substr(help.size() - 5), "/00\r\n");
  EXPECT_TRUE(run.result.table_overflow);  // the text area is well past 64 KB
}

TEST(ConvertLimitTest, FourThousandNinetySevenBlocksStopAfterBlock4096) {
  const int n = kMaxBlocks + 1;
  const std::string text = ManyBlocks(n);
  ConvertConsole cc;
  ConvertConsole::Run run = cc.Convert(text);
  EXPECT_TRUE(run.ended);
  EXPECT_EQ(cc.row(0), "Proc CONVERT line 123, subscript range");
  EXPECT_EQ(cc.marking.pauses.size(), static_cast<std::size_t>(kMaxBlocks));
  EXPECT_FALSE(run.help.has_value());
  EXPECT_TRUE(run.hidden.empty());

  QuietRun quiet = CompileText(text);
  EXPECT_EQ(quiet.outcome.failure, Failure::kSubscriptRange);
  EXPECT_EQ(quiet.outcome.line, 123);
  EXPECT_EQ(quiet.outcome.blocks, n);
  EXPECT_FALSE(quiet.help.has_value());
}

TEST(ConvertMessageTest, NoBlockHeaderLine) {
  for (const std::string& text : {std::string(), std::string("just text\r\n /01 indented\r\n\r\n")}) {
    SCOPED_TRACE(text.empty() ? "empty file" : "no slash");
    ConvertConsole cc;
    ConvertConsole::Run run = cc.Convert(text);
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(cc.row(1), "Please check your text file to ensure that at least one line");
    EXPECT_EQ(cc.row(2), "starts with a \"/nn\" and that the last line starts with \"/00\"");
    EXPECT_EQ(cc.row(3), "Process ended incomplete ...");
    EXPECT_EQ(cc.row(4), "");
    EXPECT_FALSE(run.help.has_value());
    EXPECT_TRUE(run.hidden.empty());
    EXPECT_EQ(CompileText(text).outcome.failure, Failure::kNoHeaderLine);
  }
}

// What a text is flagged for, quietly and on the console alike, whatever
// else happens to it. A lone LF does not end a line: a file written with LF
// line ends (or with some) is flagged; CR LF and Ctrl-Z files are not. A
// text that starts with the UTF-8 byte order mark has a first line, the
// mark before "/01", that is no header line, so every block moves down by
// one; it is compiled as it is, the bytes the same as without the flag. A
// mark anywhere else is only bytes of a line.
TEST(ConvertTextFlagsTest, LoneLfAndByteOrderMarkAreFlaggedWheneverTheyArise) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char* name;
    std::string text;
    bool lone_lf;
    bool byte_order_mark;
    Failure failure;
  };
  const std::vector<Case> cases = {
      {"crlf", kExampleText, false, false, Failure::kNone},
      {"ctrl_z_ends", "/01\x1ax\x1a/00\x1a", false, false, Failure::kNone},
      {"cr_with_other_byte", "/01\rXab\r\n/00\r\n", false, false, Failure::kNone},
      {"lf_only", "/01 A\nHello\n/00\n", true, false, Failure::kNone},
      {"mixed", "/01 A\r\nHello\nWorld\r\n/00\r\n", true, false, Failure::kNone},
      {"lf_before_first_header", "note\nmore\r\n/01\r\nx\r\n/00\r\n", true, false, Failure::kNone},
      {"lf_after_end_marker", "/01\r\nx\r\n/00\r\ntrailer\nmore\r\n", true, false, Failure::kNone},
      {"lf_only_without_header", "just text\nmore text\n", true, false, Failure::kNoHeaderLine},
      {"crlf_without_header", "just text\r\n", false, false, Failure::kNoHeaderLine},
      {"lf_inside_and_no_end_marker", "/01\r\nx\ny\r\n/02\r\nz\r\n", true, false, Failure::kSubscriptRange},
      {"mark before the first header line", bom + "/01 One\r\na\r\n/02 Two\r\nb\r\n/00\r\n", false, true,
       Failure::kNone},
      {"mark before a note line", bom + "note\r\n/01 One\r\na\r\n/00\r\n", false, true, Failure::kNone},
      {"mark and LF line ends", bom + "/01 One\na\n/00\n", true, true, Failure::kNoHeaderLine},
      {"mark in a later line", "/01 One\r\n" + bom + "a\r\n/00\r\n", false, false, Failure::kNone},
      {"mark after a blank", " " + bom + "/01 One\r\na\r\n/00\r\n", false, false, Failure::kNone},
      {"mark and no header line after it", bom + "/01 Only\r\ntext\r\n", false, true, Failure::kNoHeaderLine},
      {"mark alone", bom, false, true, Failure::kNoHeaderLine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QuietRun quiet = CompileText(c.text);
    EXPECT_EQ(quiet.outcome.failure, c.failure);
    EXPECT_EQ(quiet.outcome.lone_lf, c.lone_lf);
    EXPECT_EQ(quiet.outcome.byte_order_mark, c.byte_order_mark);

    ConvertConsole cc;
    ConvertConsole::Run run = cc.Convert(c.text);
    EXPECT_EQ(run.ended, c.failure != Failure::kNone);
    if (!run.ended) {
      EXPECT_EQ(run.result.lone_lf, c.lone_lf);
      EXPECT_EQ(run.result.byte_order_mark, c.byte_order_mark);
    }
    EXPECT_EQ(run.help, quiet.help);  // the same bytes either way
  }
  // After the mark's line the first block is "/02 Two".
  const QuietRun shifted = CompileText(bom + "/01 One\r\na\r\n/02 Two\r\nb\r\n/00\r\n");
  ASSERT_TRUE(shifted.help.has_value());
  EXPECT_EQ(*shifted.help, *CompileText("x\r\n/02 Two\r\nb\r\n/00\r\n").help);
}

// The notice for a text without header lines is followed by the warning of
// the flag that explains it (LF-only files are the usual reason), and the
// line naming the fix, each a console line (a long name runs on into the
// rows below).
TEST(ConvertTextFlagsTest, EachWarningFollowsTheNoHeaderNotice) {
  struct Case {
    const char* name;
    std::string text;
    std::string warning;  // after "Warning: NAME"
    std::string fix;      // before " NAME"
  };
  const std::vector<Case> cases = {
      {"lone lf", "just text\nmore text\n", " has lines ending in LF alone; only CR LF ends a line ...",
       "Convert it first, for example with unix2dos"},
      {"byte order mark", "\xEF\xBB\xBF/01 Only\r\ntext\r\n",
       " starts with a UTF-8 byte order mark; its first line is not a header line ...",
       "Remove it first, for example with sed -i '1s/^\\xEF\\xBB\\xBF//'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConvertConsole cc;
    ConvertConsole::Run run = cc.Convert(c.text);
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(cc.row(1), "Please check your text file to ensure that at least one line");
    EXPECT_EQ(cc.row(2), "starts with a \"/nn\" and that the last line starts with \"/00\"");
    EXPECT_EQ(cc.row(3), "Process ended incomplete ...");
    const std::string warning = "Warning: " + cc.textfile + c.warning;
    const std::string fix = c.fix + " " + cc.textfile;
    const std::size_t warning_rows = (warning.size() + console::kCols - 1) / console::kCols;
    const std::string shown = cc.text_at(4, 0);
    EXPECT_EQ(trimmed(shown.substr(0, warning_rows * console::kCols)), warning);
    EXPECT_EQ(shown.substr(warning_rows * console::kCols), fix);
    EXPECT_FALSE(run.help.has_value());
  }
}

TEST(ConvertMessageTest, TextFileCannotBeOpened) {
  ConvertConsole cc;
  ConvertConsole::Run run = cc.Convert(std::nullopt);
  EXPECT_TRUE(run.ended);
  EXPECT_EQ(cc.text_at(1, 0), "File opening (" + cc.textfile + ") error, processing incomplete ...");
  EXPECT_FALSE(run.help.has_value());  // never created
}

TEST(ConvertMessageTest, HelpFileCannotBeCreated) {
  ConvertConsole cc;
  cc.helpfile = cc.dir.file("NO_SUCH_DIR/HELP.HLP");
  ConvertConsole::Run run = cc.Convert(kExampleText);
  EXPECT_TRUE(run.ended);
  EXPECT_EQ(cc.text_at(1, 0), "File creation error (" + cc.helpfile + "), unable to continue ...");
}

// A help file name that leads to anything but a regular file is a help file
// that cannot be created, before anything is written: /dev/full would
// refuse the writes, a fifo would wait for a reader, a device would lose
// its first bytes. The real devices only for a user other than root: root
// may rename files in /dev, so a run whose check failed would put a file
// in the device's place (DeviceCannotBeCreated below plays the devices for
// everyone).
TEST(ConvertMessageTest, NameOfNoRegularFileCannotBeCreated) {
  ConvertConsole cc;
  ASSERT_EQ(mkfifo(cc.dir.file("PIPE").c_str(), 0600), 0);
  fs::create_directory(cc.dir.path() / "DIR.HLP");
  fs::create_symlink("NOWHERE", cc.dir.path() / "DANGLING");
  fs::create_symlink("PIPE", cc.dir.path() / "TO_PIPE");
  std::vector<std::string> names = {cc.dir.file("PIPE"), cc.dir.file("DIR.HLP"), cc.dir.file("DANGLING"),
                                    cc.dir.file("TO_PIPE")};
  const bool root = ::geteuid() == 0;
  if (!root) names.push_back("/dev/null");
  // A socket, where the scratch directory's name leaves room for one.
  const std::string socket_name = cc.dir.file("SOCKET");
  sockaddr_un addr{};
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  if (socket_name.size() < sizeof addr.sun_path) {
    addr.sun_family = AF_UNIX;
    socket_name.copy(addr.sun_path, socket_name.size());
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    names.push_back(socket_name);
  }
  if (!root && have_dev_full()) names.push_back("/dev/full");
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ConvertConsole c2;
    c2.helpfile = name;
    ConvertConsole::Run run = c2.Convert(kExampleText);
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(c2.text_at(1, 0), "File creation error (" + name + "), unable to continue ...");
    EXPECT_EQ(c2.system.calls(Call::kPwrite), 0);
    EXPECT_EQ(c2.system.calls(Call::kWrite), 0);

    fileio::Files files;
    Workspace workspace;
    EXPECT_EQ(compile_quietly(files, c2.textfile, name, workspace).failure, Failure::kCreateHelpFile);
  }
  EXPECT_TRUE(fs::is_fifo(cc.dir.path() / "PIPE"));
  EXPECT_TRUE(fs::is_directory(cc.dir.path() / "DIR.HLP"));
  EXPECT_TRUE(fs::is_symlink(cc.dir.path() / "DANGLING"));
  EXPECT_FALSE(fs::exists(cc.dir.path() / "NOWHERE"));
  EXPECT_TRUE(HiddenEntries(cc.dir.path()).empty());
  if (socket_name.size() < sizeof addr.sun_path) {
    EXPECT_TRUE(fs::is_socket(socket_name));
  }
  ::close(sock);
}

// A block or character device as the help file, by its name or through a
// link, here a regular file that the file layer is told is one (a real
// device would lose its first bytes, or as seen by root its place in /dev,
// if the test failed): refused before anything is written, its bytes as
// they were.
TEST(ConvertMessageTest, DeviceCannotBeCreated) {
  for (mode_t type : {S_IFBLK, S_IFCHR}) {
    for (bool linked : {false, true}) {
      SCOPED_TRACE(std::string(type == S_IFBLK ? "block" : "character") + (linked ? ", through a link" : ""));
      ConvertConsole cc;
      const std::string device = cc.dir.file("DEVICE");
      write_bytes(device, "first bytes of the device");
      cc.system.stat_as(device, type);
      if (linked) {
        fs::create_symlink("DEVICE", cc.helpfile);
      } else {
        cc.helpfile = device;
      }
      ConvertConsole::Run run = cc.Convert(kExampleText);
      EXPECT_TRUE(run.ended);
      EXPECT_EQ(cc.text_at(1, 0), "File creation error (" + cc.helpfile + "), unable to continue ...");
      EXPECT_EQ(cc.system.calls(Call::kPwrite), 0);
      EXPECT_EQ(cc.system.calls(Call::kWrite), 0);
      EXPECT_EQ(cc.system.calls(Call::kOpen), 1);  // the text file's
      EXPECT_EQ(ReadBytes(device), "first bytes of the device");
      EXPECT_TRUE(run.hidden.empty());
    }
  }
}

// Every failure's console text, the open of the help file included (which
// no real file system lets fail once its creation has worked), its exit
// status and its line for standard error, with the names as typed.
TEST(ConvertMessageTest, ReportFailureTexts) {
  // The read and write errors stand two lines below the cursor, where the
  // completion message would.
  struct Case {
    Failure failure;
    std::string first_row;
    int row;
    int error;  // errno of the failed operation
    std::int64_t text_line;
    std::string diagnostic;
  } cases[] = {
      {Failure::kOpenTextFile, "File opening (IN.TXT) error, processing incomplete ...", 1, ENOENT, 0,
       "tombrix: in.txt: cannot open the text file: No such file or directory"},
      {Failure::kSameFile, "The help file must not be the text file IN.TXT !", 1, 0, 0,
       "tombrix: in.txt: the help file would replace the text file itself"},
      {Failure::kCreateHelpFile, "File creation error (OUT.HLP), unable to continue ...", 1, EACCES, 0,
       "tombrix: out.hlp: cannot create the help file: Permission denied"},
      {Failure::kOpenHelpFile, "File opening (OUT.HLP) error, processing incomplete ...", 1, 0, 0,
       "tombrix: out.hlp: cannot open the new help file"},
      {Failure::kReadTextFile, "Error reading IN.TXT, process incomplete ...", 3, EIO, 0,
       "tombrix: in.txt: read error: Input/output error"},
      {Failure::kWriteHelpFile, "Error writing to OUT.HLP, process incomplete ...", 3, ENOSPC, 0,
       "tombrix: out.hlp: write error: No space left on device"},
      {Failure::kSubscriptRange, "Proc CONVERT line 77, subscript range", 0, 0, 9,
       "in.txt:9: error: the last header line is not \"/00\": tombrix stops here (subscript range)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.diagnostic);
    TestConsole tc;
    tc.con.CON_CLS();
    tc.con.vars().set("TEXTFILE", "IN.TXT");
    tc.con.vars().set("HELPFILE", "OUT.HLP");
    console::ProcGuard guard(tc.con, "CONVERT");
    Outcome out;
    out.failure = c.failure;
    out.line = 77;
    out.error = c.error;
    out.text_line = c.text_line;
    try {
      report_failure(tc.con, out, "in.txt", "out.hlp");
      ADD_FAILURE() << "report_failure returned";
    } catch (const console::ProgramEnd& end) {
      EXPECT_EQ(end.status, kStatusError);
      EXPECT_EQ(end.diagnostic, c.diagnostic);
    }
    EXPECT_EQ(tc.row(c.row), c.first_row);
    for (int r = 1; r < c.row; ++r) EXPECT_EQ(tc.row(r), "");
  }
}

TEST(ConvertWorkspaceTest, OneWorkspaceServesRunAfterRun) {
  Workspace workspace;
  ScratchDir dir;
  fileio::Files files;
  // A failing run leaves table entries behind; the next run must not see them.
  write_bytes(dir.file("A.TXT"), ManyBlocks(50, false));
  EXPECT_EQ(compile_quietly(files, dir.file("A.TXT"), dir.file("A.HLP"), workspace).failure,
            Failure::kSubscriptRange);
  write_bytes(dir.file("B.TXT"), "/01\r\na\r\n/00\r\nx\r\n/02\r\n/00\r\n");
  Outcome out = compile_quietly(files, dir.file("B.TXT"), dir.file("B.HLP"), workspace);
  EXPECT_EQ(out.failure, Failure::kUndefinedIdentifier);
  write_bytes(dir.file("C.TXT"), kExampleText);
  EXPECT_EQ(compile_quietly(files, dir.file("C.TXT"), dir.file("C.HLP"), workspace).failure, Failure::kNone);
  EXPECT_EQ(ReadBytes(dir.file("C.HLP")), kExampleHelp);
}

}  // namespace
}  // namespace tombrix::test
