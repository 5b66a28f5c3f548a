// The reader on known help files: the worked example byte for byte, the
// smallest files, every way to open, the errors it reports, wrapped entries
// and misuse of the interface.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/reader/reader_test_util.h"
#include "tests/support/scratch_dir.h"

namespace tombrix::test {

namespace {

// Runs help files through HelpFile and the tombrix_help C calls beneath it, and compares what
// comes back with known values. Good input is the 60-byte worked example or the output of
// Compiled; Read then gathers header lines, texts and block records into a View that can be
// compared in one step. Bad input comes from BadFiles, mostly small edits of the same example, so
// the offsets expected in the messages depend on its exact layout. The remaining tests cover
// system errors, wrapped entries, bad arguments and a file that shrinks while open.
const std::string& kExample = kWorkedExample;

TEST(HelpFileReader, WorkedExampleByteForByte) {
  // The offsets below, and those in BadFiles, are counted on these 60 bytes, so a changed example
  // must stop the test here.
  ASSERT_EQ(kExample.size(), 60u);
  HelpFile f = HelpFile::open_memory(kExample);
  ASSERT_TRUE(f.ok()) << f.error().message;
  EXPECT_EQ(f.blocks(), 2u);
  // Two blocks take two 4-byte lookup entries, so the text area begins at 2 x 4 = 8.
  EXPECT_EQ(f.text_area(), 8u);
  EXPECT_EQ(f.size(), 60u);
  EXPECT_EQ(f.wrapped(), 0u);
  View v = Read(f);
  // The end marker is returned as a header line but has no block: n blocks give n + 1 header
  // lines.
  EXPECT_EQ(v.headers, (std::vector<std::string>{"/01 Intro", "/02 Keys", "/00"}));
  EXPECT_EQ(v.texts, (std::vector<std::string>{"Hello\r\n\r\nWorld", "Press F1"}));
  // The header line "/01 Intro" fills bytes 8 to 16 and its CR LF bytes 17 and 18, so the text
  // starts at 19. Its 14 bytes are 5 + 2 + 2 + 5; the CR LF that ends "World" is not counted.
  EXPECT_EQ(v.blocks[0].start, 19u);
  EXPECT_EQ(v.blocks[0].length, 14u);
  EXPECT_EQ(v.blocks[0].header_offset, 8u);
  EXPECT_EQ(v.blocks[0].header_length, 9u);
  // Block 1 ends at 19 + 14 = 33, its CR LF brings the next header line to 35, and 8 bytes of
  // header plus CR LF lead to 45.
  EXPECT_EQ(v.blocks[1].start, 45u);
  EXPECT_EQ(v.blocks[1].length, 8u);
  EXPECT_EQ(v.blocks[1].header_offset, 35u);
  EXPECT_FALSE(v.blocks[1].wrapped);
  // Ties the hand-written bytes to the compiler, so the reader is not checked against an example
  // the compiler no longer produces.
  EXPECT_EQ(Compiled(kWorkedExampleText), kExample);
}

// Texts compiled by the real compiler, and what the reader must give back.
struct Case {
  const char* name;
  std::string text;
  // One entry longer than texts, because the last header line closes the file and begins no block.
  std::vector<std::string> headers;
  std::vector<std::string> texts;
};

TEST(HelpFileReader, GivesBackWhatWasCompiled) {
  const std::vector<Case> cases = {
      {"end marker alone: no block", Lines({"/00"}), {"/00"}, {}},
      {"one header line that is no end marker", Lines({"/05 Only"}), {"/05 Only"}, {}},
      {"first header line /00 begins block 1", Lines({"/00", "abc", "/00"}), {"/00", "/00"}, {"abc"}},
      {"blocks without text, with one empty line, ending with an empty line",
       Lines({"/01", "/02", "", "/03", "x", "", "/00"}),
       {"/01", "/02", "/03", "/00"},
       {"", "", "x\r\n"}},
      {"header line of one slash, LF inside lines", Lines({"/", "a\nb", "/\n/", "/00"}), {"/", "/\n/", "/00"},
       {"a\nb", ""}},
      {"LF line ends only: one 512-byte-free line, no block", "/01 A\nfoo\n/00\n", {"/01 A\nfoo\n/00\n"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = Compiled(c.text);
    HelpFile f = HelpFile::open_memory(bytes);
    ASSERT_TRUE(f.ok()) << f.error().message;
    EXPECT_EQ(f.blocks(), c.texts.size());
    // Without blocks the text area still starts at 1, not 0, as one byte stands in front of it;
    // otherwise it starts after 4 bytes per block.
    EXPECT_EQ(f.text_area(), c.texts.empty() ? 1u : 4 * c.texts.size());
    View v = Read(f);
    EXPECT_EQ(v.headers, c.headers);
    EXPECT_EQ(v.texts, c.texts);
  }
}

// The seeds of the reader's fuzz run are help files the compiler writes
// today, which open: a seed that does not open leaves the reader's success
// path unfuzzed.
TEST(HelpFileReader, FuzzSeedsAreWhatTheCompilerWrites) {
  // TOMBRIX_SOURCE_DIR must be set when the test runs: getenv gives null for an unset variable,
  // and a std::string cannot be built from null.
  const std::string seeds = std::string(std::getenv("TOMBRIX_SOURCE_DIR")) + "/fuzz/seeds/";
  const struct {
    const char* file;
    std::string text;
    std::size_t blocks;
  } cases[] = {
      {"worked.hlp", kWorkedExampleText, 2},
      {"none.hlp", Lines({"/00"}), 0},
      {"shapes.hlp", Lines({"/01 Empty", "/02 Ends with an empty line", "text", "", "/03", "", "/00"}), 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string bytes = read_bytes(seeds + c.file);
    // Compares the stored seed byte for byte, so a change in the compiler's output means the seed
    // files have to be written again.
    EXPECT_EQ(bytes, Compiled(c.text));
    HelpFile f = HelpFile::open_memory(bytes);
    ASSERT_TRUE(f.ok()) << f.error().message;
    EXPECT_EQ(f.blocks(), c.blocks);
  }
}

TEST(HelpFileReader, FileDescriptorAndMemoryAgree) {
  ScratchDir dir;
  const std::string path = dir.file("HELP.HLP");
  write_bytes(path, kExample);

  HelpFile by_path = HelpFile::open(path);
  ASSERT_TRUE(by_path.ok()) << by_path.error().message;
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  tombrix_help* raw = nullptr;
  tombrix_help_error error{};
  ASSERT_EQ(tombrix_help_open_fd(fd, &raw, &error), TOMBRIX_HELP_OK) << error.message;
  close(fd);  // the handle keeps its own descriptor
  char text[64];
  std::size_t length = 0;
  ASSERT_EQ(tombrix_help_read_block(raw, 2, text, sizeof text, &length, &error), TOMBRIX_HELP_OK) << error.message;
  // Builds the string from the reported length, so the test does not rely on a terminating 0 byte
  // in the buffer.
  EXPECT_EQ(std::string(text, length), "Press F1");
  tombrix_help_close(raw);

  HelpFile in_memory = HelpFile::open_memory(kExample);
  View a = Read(by_path);
  View b = Read(in_memory);
  EXPECT_EQ(a.headers, b.headers);
  EXPECT_EQ(a.texts, b.texts);
}

// What the reader reports for bytes that are not a consistent help file.
struct Bad {
  const char* name;
  // A std::string rather than a C string, since several cases hold 0 bytes that would cut a C
  // string short.
  std::string bytes;
  tombrix_help_status status;
  std::string message;  // names the offset, which error.offset also holds
};

// Takes the string by value, so kExample itself stays unchanged. The index must lie inside the
// string, as operator[] does not check it. For example, With(kExample, 4, 0x2E) turns the start of
// entry 2 from 45 into 46 while the block stays at 45.
std::string With(std::string s, std::size_t at, char byte) {
  s[at] = byte;
  return s;
}

std::vector<Bad> BadFiles() {
  // The example without its 8 table bytes; the cases below put blanks in front of it in place of
  // the table.
  const std::string text = kExample.substr(8);
  // A compile stopped by a header line "/00" before the end leaves the
  // placeholder and the text up to the header after the block that follows.
  const std::string stopped = std::string(16, ' ') + Lines({"/01", "a", "/00", "b", "/02"});
  // A compile whose last header line is no end marker leaves the placeholder
  // and the whole text area.
  const std::string unfinished = std::string(8, ' ') + text.substr(0, text.size() - 5) + "/03\r\n";
  // A block count past the limit: a 4097th header line counted from the end.
  std::string many(20000, 'a');
  // Each "/" line takes 3 bytes after the 20000 letters. The 4097th from the end is the 904th from
  // the front, at 20000 + 3 x 903 = 22709, the offset expected below.
  for (int i = 0; i < 5000; ++i) many += "/\r\n";
  // The expected offsets follow from the bytes. In the case with an early "/00", 8 table bytes,
  // "/01 A" with CR LF (7) and "x" with CR LF (3) put that line at 18. With six blanks in front,
  // three header lines mean n = 2 and a text area at 4 x 2 = 8, but the first header line stands
  // at 6, so 8 is reported and not the placeholder.
  return {
      {"empty", "", TOMBRIX_HELP_E_INCOMPLETE,
       "offset 0: the file is empty, as a compile that stopped early leaves it"},
      {"cut short", kExample.substr(0, 59), TOMBRIX_HELP_E_FORMAT, "offset 59: the file does not end with CR LF"},
      {"one byte", "\r", TOMBRIX_HELP_E_FORMAT, "offset 1: the file does not end with CR LF"},
      {"lone CR in the text", With(kExample, 20, '\r'), TOMBRIX_HELP_E_FORMAT,
       "offset 20: a CR not followed by LF, where only a text area can stand: no block count fits"},
      {"NUL in the text", With(kExample, 20, '\0'), TOMBRIX_HELP_E_FORMAT,
       "offset 20: a NUL byte, where only a text area can stand: no block count fits"},
      {"Ctrl-Z in the text", With(kExample, 20, '\x1a'), TOMBRIX_HELP_E_FORMAT,
       "offset 20: a Ctrl-Z, where only a text area can stand: no block count fits"},
      {"no table in front", Lines({"/01", "/00"}), TOMBRIX_HELP_E_FORMAT,
       "offset 1: the text area does not describe itself: no block count n has n + 1 header lines from offset 4 x n"},
      {"text after the end marker", kExample + "junk\r\n", TOMBRIX_HELP_E_FORMAT,
       "offset 60: a text line after the last header line: the text area must end with it"},
      {"text after a lone header line", Bytes({0}) + Lines({"/05", "abc"}), TOMBRIX_HELP_E_FORMAT,
       "offset 6: a text line after the last header line: the text area must end with it"},
      {"last header line not /00", kExample.substr(0, 55) + "/03\r\n", TOMBRIX_HELP_E_FORMAT,
       "offset 55: the last header line is not the end marker \"/00\""},
      {"/00 before the last header line", Bytes({15, 0, 1, 0, 23, 0, 1, 0}) + Lines({"/01 A", "x", "/00", "y", "/00"}),
       TOMBRIX_HELP_E_FORMAT, "offset 18: a \"/00\" header line before the last header line"},
      {"entry disagrees", With(kExample, 4, 0x2E), TOMBRIX_HELP_E_TABLE,
       "offset 4: lookup entry 2 holds start 46 and length 8, but block 2 starts at 45 and has 8 bytes"},
      {"placeholder, stopped before the end", stopped, TOMBRIX_HELP_E_INCOMPLETE,
       "offset 0: the lookup table is still the placeholder of blanks: the file was left by a compile that did "
       "not finish"},
      {"placeholder, no end marker", unfinished, TOMBRIX_HELP_E_INCOMPLETE,
       "offset 0: the lookup table is still the placeholder of blanks: the file was left by a compile that did "
       "not finish"},
      {"placeholder before a whole text area", std::string(8, ' ') + text, TOMBRIX_HELP_E_INCOMPLETE,
       "offset 0: the lookup table is still the placeholder of blanks: the file was left by a compile that did "
       "not finish"},
      // A run killed while it copied: the text area breaks off anywhere, its
      // end no CR LF; a run killed while it wrote the table leaves blanks.
      {"placeholder, killed inside a line", std::string(8, ' ') + text.substr(0, 14), TOMBRIX_HELP_E_INCOMPLETE,
       "offset 0: the lookup table is still the placeholder of blanks: the file was left by a compile that did "
       "not finish"},
      {"placeholder, killed between CR and LF", std::string(8, ' ') + text.substr(0, 10), TOMBRIX_HELP_E_INCOMPLETE,
       "offset 0: the lookup table is still the placeholder of blanks: the file was left by a compile that did "
       "not finish"},
      {"placeholder, killed before the text", std::string(8, ' '), TOMBRIX_HELP_E_INCOMPLETE,
       "offset 0: the lookup table is still the placeholder of blanks: the file was left by a compile that did "
       "not finish"},
      {"placeholder, killed inside the table", std::string(3, ' '), TOMBRIX_HELP_E_INCOMPLETE,
       "offset 0: the lookup table is still the placeholder of blanks: the file was left by a compile that did "
       "not finish"},
      // Blanks that cannot be a table: the first header line off an entry's
      // boundary.
      {"blanks before a header line off the table's step", std::string(6, ' ') + text, TOMBRIX_HELP_E_FORMAT,
       "offset 8: the text area does not describe itself: no block count n has n + 1 header lines from offset 4 x "
       "n"},
      {"more than 4096 blocks", many, TOMBRIX_HELP_E_FORMAT,
       "offset 22709: header line 4097 counted from the end: more than 4096 blocks, or no help file"},
  };
}

TEST(HelpFileReader, ReportsTheProblemAndItsOffset) {
  ScratchDir dir;
  for (const Bad& c : BadFiles()) {
    SCOPED_TRACE(c.name);
    // In memory and from a file alike.
    const std::string path = dir.file("BAD.HLP");
    write_bytes(path, c.bytes);
    // Both ways of opening must give the same status, message and offset, so a check made in just
    // one of them shows up here.
    HelpFile opened[] = {HelpFile::open_memory(c.bytes), HelpFile::open(path)};
    for (HelpFile& f : opened) {
      EXPECT_FALSE(f.ok());
      EXPECT_EQ(f.error().status, c.status);
      EXPECT_EQ(f.error().message, c.message);
      // Cuts the expected message after its first colon, "offset 59:" for instance, and rebuilds
      // that from error.offset, so the number in the text and the one in the field cannot drift
      // apart.
      EXPECT_EQ("offset " + std::to_string(f.error().offset) + ":", c.message.substr(0, c.message.find(':') + 1));
      // A handle that failed to open can still be asked for its block count and answers 0.
      EXPECT_EQ(f.blocks(), 0u);
    }
  }
}

TEST(HelpFileReader, SystemErrors) {
  ScratchDir dir;
  HelpFile missing = HelpFile::open(dir.file("MISSING.HLP"));
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().status, TOMBRIX_HELP_E_SYSTEM);
  EXPECT_EQ(missing.error().sys_errno, ENOENT);
  // The expected text comes from strerror, so it follows the platform's own wording. System errors
  // carry no "offset" prefix.
  EXPECT_EQ(std::string(missing.error().message), "cannot open: " + std::string(strerror(ENOENT)));

  // Opening a directory read-only succeeds on POSIX systems, so the reader has to look at the file
  // type itself to refuse it.
  HelpFile directory = HelpFile::open(dir.path().string());
  EXPECT_FALSE(directory.ok());
  EXPECT_EQ(directory.error().status, TOMBRIX_HELP_E_SYSTEM);
  EXPECT_EQ(std::string(directory.error().message), "cannot open: not a regular file");
}

TEST(HelpFileReader, ServesTextAreasPast64KiBAndReportsWrappedEntries) {
  // Block 1 is longer than 64 KiB, so block 2 starts past it.
  std::vector<std::string> lines = {"/01 Big"};
  std::string big;
  // Gives 700 x 98 bytes of lines plus 699 x 2 bytes of CR LF between them, 69998 in all. Each
  // line begins with a letter, so none is taken for a header line.
  for (int i = 0; i < 700; ++i) {
    lines.push_back(std::string(98, static_cast<char>('a' + i % 26)));
    big += (i ? "\r\n" : "") + lines.back();
  }
  lines.insert(lines.end(), {"/02 After", "after", "/03 Last", "last", "/00"});
  QuietRun run = CompileText(Lines(lines));
  ASSERT_EQ(run.outcome.failure, compiler::Failure::kNone);
  // An overflowing table does not make the compile fail: the file is complete and the outcome only
  // flags it.
  EXPECT_TRUE(run.outcome.table_overflow);
  HelpFile f = HelpFile::open_memory(*run.help);
  ASSERT_TRUE(f.ok()) << f.error().message;
  ASSERT_EQ(f.blocks(), 3u);
  // Entry 1 wraps because of its length, entries 2 and 3 because their blocks start past 65535.
  EXPECT_EQ(f.wrapped(), 3u);
  View v = Read(f);
  EXPECT_EQ(v.texts, (std::vector<std::string>{big, "after", "last"}));
  // Three entries take 12 bytes, and "/01 Big" with its CR LF takes 9.
  EXPECT_EQ(v.blocks[0].start, 12u + 9u);
  EXPECT_EQ(v.blocks[0].length, big.size());
  EXPECT_TRUE(v.blocks[0].wrapped);
  EXPECT_EQ(v.blocks[0].entry_start, 21u);
  // The entry keeps the length modulo 65536: 69998 - 65536 = 4462. The reader has to find the full
  // length from the text area.
  EXPECT_EQ(v.blocks[0].entry_length, big.size() - 65536);
  EXPECT_EQ(v.blocks[1].start, 21u + big.size() + 2 + 11);
  // Block 2 starts at 21 + 69998 + 2 + 11 = 70032, the 11 being "/02 After" with its CR LF, and
  // the entry holds 70032 - 65536 = 4496.
  EXPECT_EQ(v.blocks[1].entry_start, (21u + big.size() + 2 + 11) % 65536);
  EXPECT_EQ(v.blocks[1].entry_length, 5u);
}

TEST(HelpFileReader, RefusesMisuse) {
  HelpFile f = HelpFile::open_memory(kExample);
  ASSERT_TRUE(f.ok());
  std::string s;
  HelpFile::Block block{};
  // Blocks are numbered from 1, so 0 is refused just like a number past the end.
  EXPECT_FALSE(f.text(0, s));
  EXPECT_EQ(std::string(f.error().message), "offset 0: no block 0: the file has 2 blocks");
  EXPECT_FALSE(f.block_info(3, block));
  EXPECT_EQ(std::string(f.error().message), "offset 0: no block 3: the file has 2 blocks");
  // Header lines run to n + 1, so 3 is valid here although block 3 was refused. The call also
  // shows that the handle still works after a refusal.
  EXPECT_TRUE(f.header(3, s));
  EXPECT_EQ(s, "/00");
  EXPECT_FALSE(f.header(4, s));
  EXPECT_EQ(std::string(f.error().message), "offset 0: no header line 4: the file has 2 blocks");

  tombrix_help* raw = nullptr;
  tombrix_help_error error{};
  ASSERT_EQ(tombrix_help_open_memory(kExample.data(), kExample.size(), &raw, &error), TOMBRIX_HELP_OK);
  // One byte less than the 14 of block 1, to hit the exact limit of the size check.
  char small[13];
  EXPECT_EQ(tombrix_help_read_block(raw, 1, small, sizeof small, nullptr, &error), TOMBRIX_HELP_E_ARGUMENT);
  // The offset names where the text of block 1 starts, not a place in the buffer.
  EXPECT_EQ(std::string(error.message), "offset 19: a buffer of 13 bytes cannot hold 14 bytes");
  // Without an error record the status alone comes back.
  EXPECT_EQ(tombrix_help_read_block(raw, 9, small, sizeof small, nullptr, nullptr), TOMBRIX_HELP_E_ARGUMENT);
  EXPECT_EQ(tombrix_help_read_block(nullptr, 1, small, sizeof small, nullptr, &error), TOMBRIX_HELP_E_ARGUMENT);
  tombrix_help_close(raw);
  tombrix_help_close(nullptr);
  // At this point raw still holds the address of the closed handle, so the next check proves that
  // a failed open sets it to null.
  EXPECT_EQ(tombrix_help_open(nullptr, &raw, &error), TOMBRIX_HELP_E_ARGUMENT);
  EXPECT_EQ(raw, nullptr);
  EXPECT_EQ(tombrix_help_open("x", nullptr, &error), TOMBRIX_HELP_E_ARGUMENT);
}

TEST(HelpFileReader, AFileCutAfterOpeningIsReportedNotOverread) {
  ScratchDir dir;
  const std::string path = dir.file("HELP.HLP");
  write_bytes(path, kExample);
  HelpFile f = HelpFile::open(path);
  ASSERT_TRUE(f.ok());
  // Must come after the open, since a file already cut to 50 bytes would be refused there. Block 1
  // ends at 33 and survives; block 2 covers 45 to 52 and loses its last three bytes.
  ASSERT_EQ(truncate(path.c_str(), 50), 0);
  std::string text;
  EXPECT_TRUE(f.text(1, text));  // still there
  EXPECT_FALSE(f.text(2, text));
  // A status of its own sets a file that shrank after a good open apart from one that was
  // malformed from the start.
  EXPECT_EQ(f.error().status, TOMBRIX_HELP_E_CHANGED);
  EXPECT_EQ(std::string(f.error().message), "offset 50: the file ends here; it is shorter than when it was opened");
}

}  // namespace
}  // namespace tombrix::test
