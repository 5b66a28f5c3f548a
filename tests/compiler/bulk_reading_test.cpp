// The compile run reading in bulk (runs of ordinary lines counted 256 bytes
// at a time and copied straight from the read buffer, whole blocks copied
// without a look at their lines) against the same run reading every line
// through the line reader with the default buffer: the same help file byte
// for byte, the same outcome, and the same progress figures in the same
// order, on texts aimed at the seams of the bulk paths, with read buffers of
// several sizes.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "compiler/compile.h"
#include "compiler/in_memory.h"
#include "compiler/progress.h"
#include "fileio/fileio.h"
#include "tests/compiler/compiler_test_util.h"
#include "tests/support/faulty_system.h"

namespace tombrix::test {

using namespace tombrix::compiler;

namespace {

using fileio::kBufferBytes;

// Every progress report but the break-key checks, as text.
class RecordingProgress final : public Progress {
 public:
  void poll(int) override {}
  void scanning(int line) override { Add("scanning " + std::to_string(line)); }
  void count_found(std::int64_t count) override { Add("count " + std::to_string(count)); }
  void block_started(std::int64_t block, double number) override {
    Add("block " + std::to_string(block) + " number " + std::to_string(number));
  }
  void start_known(std::int64_t start) override { Add("start " + std::to_string(start)); }
  void end_known(std::int64_t end) override { Add("end " + std::to_string(end)); }
  void size_known(std::int64_t size) override { Add("size " + std::to_string(size)); }
  void pause(int line) override { Add("pause " + std::to_string(line)); }

  std::vector<std::string> events;

 private:
  void Add(std::string e) { events.push_back(std::move(e)); }
};

struct Compiled {
  Outcome outcome;
  std::optional<std::string> help;
  std::vector<std::string> events;
};

// The compile run in a folder in memory (compiler/in_memory.h): the file
// layer reads and writes there as on disk, with no disk to wait for.
Compiled CompileWith(const std::string& text, Reading reading, std::size_t buffer_bytes = kBufferBytes,
                     Steps steps = {}) {
  MemoryFolder memory("/tombrix-test");
  const std::string in = memory.put("IN.TXT", text);
  const std::string out = memory.folder() + "/OUT.HLP";
  Compiled c;
  {
    fileio::Files files(memory, buffer_bytes);
    Workspace workspace;
    RecordingProgress progress;
    OpenHandles handles;
    c.outcome = compile(files, in, out, workspace, progress, handles, reading, steps);
    files.close_all();
    c.events = std::move(progress.events);
  }
  c.help = memory.take(out);
  return c;
}

// Both ways of reading agree on everything that can be seen.
void ExpectSame(const Compiled& bulk, const Compiled& plain) {
  EXPECT_EQ(bulk.outcome.failure, plain.outcome.failure);
  EXPECT_EQ(bulk.outcome.line, plain.outcome.line);
  EXPECT_EQ(bulk.outcome.name, plain.outcome.name);
  EXPECT_EQ(bulk.outcome.blocks, plain.outcome.blocks);
  EXPECT_EQ(bulk.outcome.table_overflow, plain.outcome.table_overflow);
  EXPECT_EQ(bulk.outcome.lone_lf, plain.outcome.lone_lf);
  ASSERT_EQ(bulk.help.has_value(), plain.help.has_value());
  if (bulk.help) {
    ASSERT_EQ(bulk.help->size(), plain.help->size());
    EXPECT_TRUE(*bulk.help == *plain.help) << "the help files differ";
  }
  EXPECT_EQ(bulk.events, plain.events);
}

// Read buffers of the smallest size (two 512-byte pieces with their line
// ends), an odd size off the 256-byte steps of the line scan, the size of
// one loop pass, and the default.
const std::vector<std::size_t> kBufferSizes = {1028, 4096 + 3, 64 * 1024, kBufferBytes};

// Bulk reading through every buffer size against line-by-line reading.
void ExpectSameAsLineByLine(const std::string& text, const std::vector<std::size_t>& sizes = kBufferSizes) {
  const Compiled plain = CompileWith(text, Reading::kLineByLine);
  for (std::size_t size : sizes) {
    SCOPED_TRACE("buffer of " + std::to_string(size));
    ExpectSame(CompileWith(text, Reading::kBulk, size), plain);
  }
}

std::string Line(std::size_t length, char fill = 'x') { return std::string(length, fill) + "\r\n"; }

// Ordinary text lines up to `bytes` bytes (each 70 bytes with its CR LF).
std::string Filler(std::size_t bytes) {
  std::string t;
  while (t.size() + 70 <= bytes) t += Line(68, static_cast<char>('a' + t.size() / 70 % 26));
  return t;
}

// A text whose byte `at` (counted from the start of the file) is where
// `piece` begins, inside a block: ordinary lines, then a short line that
// fills up to `at`, then the piece, then more lines and the end marker.
// The first line is the first header line, so both passes load the buffer
// from byte 0 and meet the same seam.
std::string PieceAt(std::size_t at, const std::string& piece) {
  std::string t = "/01 First\r\n";
  t += Filler(at - t.size() - 4);
  t += Line(at - t.size() - 2, 'f');
  EXPECT_EQ(t.size(), at);
  t += piece;
  t += Filler(3000);
  t += "/02 Second\r\n" + Filler(500) + "/00\r\n";
  return t;
}

using Pieces = std::vector<std::pair<std::string, std::string>>;

// Short pieces of text that the line reader takes each in a way of its own,
// labelled, to be placed across a seam: line ends, header lines, a CR or LF
// that ends no line, a Ctrl-Z and a 0 byte, lines about 512 bytes long.
Pieces OddPieces() {
  const std::string kZ(1, '\x1a');
  const std::string kNul(1, '\0');
  return {
      {"crlf line", Line(40)},
      {"empty lines", "\r\n\r\n\r\n"},
      {"header line", "/05 Mid\r\n"},
      {"lone cr", "ab\rcd\r\n"},
      {"cr cr lf", "ab\r\r\ncd\r\n"},
      {"cr then a slash", "ab\r/07\r\n"},
      {"lone lf", "ab\ncd\r\n"},
      {"ctrl-z in a line", "ab" + kZ + "cd\r\n"},
      {"nul in a line", "ab" + kNul + "cd\r\n"},
      {"511-byte line", Line(511)},
      {"512-byte line", Line(512)},
      {"513-byte line", Line(513)},
  };
}

// Offsets into `piece` worth placing a seam at: `near` (its start, its end,
// 512 bytes in), and each of the `reach` bytes from every byte that ends,
// cuts or opens a line.
std::set<std::size_t> SeamsIn(const std::string& piece, std::set<std::size_t> near, std::size_t reach) {
  for (std::size_t i = 0; i < piece.size(); ++i) {
    const char c = piece[i];
    if (c == '\r' || c == '\n' || c == '/' || c == 26 || c == 0) {
      for (std::size_t d = 0; d < reach; ++d) near.insert(i + d);
    }
  }
  return near;
}

// A labelled piece as a test parameter; the test's name is its label.
struct Piece {
  std::string label;
  std::string text;
};

void PrintTo(const Piece& p, std::ostream* out) { *out << p.label; }

std::vector<Piece> AsParameters(const Pieces& pieces) {
  std::vector<Piece> all;
  for (const auto& [label, text] : pieces) all.push_back({label, text});
  return all;
}

std::string TestName(const ::testing::TestParamInfo<Piece>& info) {
  std::string name;
  for (char c : info.param.label) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

// Pieces placed so that the read buffer's first load ends at, just before
// or just after each of their bytes; one test a piece, so that they run
// side by side.
Pieces BufferLoadPieces() {
  const std::string kZ(1, '\x1a');
  const std::string kNul(1, '\0');
  Pieces pieces = OddPieces();
  pieces.insert(pieces.end(), {
      {"end marker early", "/00 early\r\n"},
      {"ctrl-z after cr", "ab\r" + kZ + "cd\r\n"},
      {"nul then ctrl-z", "a" + kNul + "b" + kZ + "c\r\n"},
      {"600-byte line, header piece", std::string(512, 'x') + "/09 piece\r\n"},
  });
  return pieces;
}

class SeamsAtTheBufferLoad : public ::testing::TestWithParam<Piece> {};

TEST_P(SeamsAtTheBufferLoad, SameAsLineByLine) {
  const std::string& piece = GetParam().text;
  // The buffer's end falls `shift` bytes into the piece: at its start,
  // around each line end or odd byte, around 512 bytes, at its end.
  const std::set<std::size_t> shifts = SeamsIn(piece, {0, 1, 2, 3, 511, 512, 513, 514, piece.size() + 1}, 3);
  // The smaller buffers meet every seam the default one does (the last of
  // them is as large as a loop pass); the default would only place the same
  // seams a megabyte further in.
  for (std::size_t size : {std::size_t{1028}, std::size_t{4096 + 3}, std::size_t{64 * 1024}}) {
    for (std::size_t shift : shifts) {
      if (shift > piece.size() + 1) continue;
      const std::size_t at = size - shift;
      SCOPED_TRACE("at " + std::to_string(at));
      ExpectSameAsLineByLine(PieceAt(at, piece), {size});
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BulkReadingTest, SeamsAtTheBufferLoad, ::testing::ValuesIn(AsParameters(BufferLoadPieces())),
                         TestName);

// The first pass takes runs of ordinary lines 256 bytes at a time from the
// start of each run: here from the end of the first header line (byte 11),
// and again where a loop pass of 64 KiB starts. Odd lines placed so that
// each of their bytes falls at, just before or just after such a step's
// edge must end the run exactly where the line reader would.
Pieces StepEdgePieces() {
  Pieces pieces = OddPieces();
  pieces.insert(pieces.end(), {
      {"two header lines", "/05\r\n/06\r\n"},
      {"end marker", "/00\r\n"},
      {"header after an empty line", "\r\n/05\r\n"},
      {"lf opening a line", "\nab\r\n"},
      {"lf lf", "\n\n\r\n"},
      {"255-byte line", Line(255)},
      {"256-byte line", Line(256)},
      {"257-byte line", Line(257)},
      {"509-byte line", Line(509)},
      {"510-byte line", Line(510)},
      {"header line of a piece and more", "/05" + std::string(520, 'h') + "\r\n"},
  });
  return pieces;
}

class LineScanStepEdges : public ::testing::TestWithParam<Piece> {};

TEST_P(LineScanStepEdges, SameAsLineByLine) {
  const std::string& piece = GetParam().text;
  constexpr std::size_t kRunStart = 11;  // after "/01 First\r\n"
  const std::set<std::size_t> shifts =
      SeamsIn(piece, {0, 1, 2, 3, piece.size() - 1, piece.size(), piece.size() + 1}, 4);
  for (std::size_t edge : {kRunStart + 4 * 256, kRunStart + 9 * 256, kRunStart + 64 * 1024}) {
    for (std::size_t shift : shifts) {
      const std::size_t at = edge - shift;
      SCOPED_TRACE("at " + std::to_string(at));
      ExpectSameAsLineByLine(PieceAt(at, piece), {4096 + 3, kBufferBytes});
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BulkReadingTest, LineScanStepEdges, ::testing::ValuesIn(AsParameters(StepEdgePieces())),
                         TestName);

TEST(BulkReadingTest, BlockShapes) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"one small block", "/01 A\r\nHello\r\n\r\nWorld\r\n/00\r\n"},
      {"block without text", "/01 A\r\n/02 B\r\ntext\r\n/00\r\n"},
      {"only an empty line", "/01 A\r\n\r\n/00\r\n"},
      {"only a header", "/01 A\r\n"},
      {"header and plain lines, no end", "/01 A\r\nx\r\ny\r\n"},
      {"no line end at the end", "/01 A\r\nx\r\n/00"},
      {"last line without line end", "/01 A\r\nx\r\ny"},
      {"first header ends with ctrl-z", "c\r\n/01 A\x1a" "text\r\n/00\r\n"},
      {"first header at the end", "c\r\n/01 A"},
      {"no header at all", "a\r\nb\r\n"},
      {"end marker before the last header", "/01 A\r\nx\r\n/00\r\ny\r\n/02\r\nz\r\n"},
      {"last header not the end marker", "/01 A\r\nx\r\n/02 B\r\ny\r\n"},
      {"text after the end marker", "/01 A\r\nx\r\n/00\r\nafter\r\nmore\r\n"},
      {"lf lines before the first header", "a\nb\r\n/01\r\nx\r\n/00\r\n"},
      {"large blocks", "/01 A\r\n" + Filler(300000) + "/02 B\r\n" + Filler(kBufferBytes * 3 + 17) + "/00\r\n"},
      {"large block with one odd line",
       "/01 A\r\n" + Filler(200000) + "odd\rline\r\n" + Filler(100000) + "/00\r\n"},
      {"large block with a long line", "/01 A\r\n" + Filler(150000) + Line(700) + Filler(150000) + "/00\r\n"},
      {"large block ending in a lone cr", "/01 A\r\n" + Filler(150000) + "x\r/00\r\n"},
      {"header line longer than a piece", "/01 " + std::string(600, 'h') + "\r\n" + Filler(100000) + "/00\r\n"},
      {"text past 64 KB", "/01 A\r\n" + Filler(70000) + "/02 B\r\n" + Filler(70000) + "/00\r\n"},
  };
  for (const auto& [label, text] : cases) {
    SCOPED_TRACE(label);
    ExpectSameAsLineByLine(text);
  }
}

// Scan steps and copy pieces far smaller than the program's: a loop pass
// then ends inside lines, between a CR and its LF, and inside a block
// copied whole, and each pass must go on from there as if it had not
// stopped.
TEST(BulkReadingTest, SmallScanStepsAndCopyPieces) {
  const std::vector<std::pair<const char*, std::string>> texts = {
      {"large blocks", "/01 A\r\n" + Filler(20000) + "/02 B\r\n\r\n/03 C\r\n" + Filler(9000) + "/00\r\n"},
      {"odd lines", PieceAt(3000, "ab\rcd\r\n" + Line(512) + "x\ny\r\n/04\r\n\r\n" + Line(600))},
  };
  const std::vector<Steps> steps = {{1, 1}, {2, 3}, {257, 70}, {300, 1000}, {4099, 7000}};
  for (const auto& [label, text] : texts) {
    const Compiled plain = CompileWith(text, Reading::kLineByLine);
    for (const Steps& s : steps) {
      for (std::size_t size : {std::size_t{1028}, std::size_t{4096 + 3}}) {
        SCOPED_TRACE(std::string(label) + ", step " + std::to_string(s.scan_step) + ", piece " +
                     std::to_string(s.copy_piece) + ", buffer " + std::to_string(size));
        ExpectSame(CompileWith(text, Reading::kBulk, size, s), plain);
      }
    }
  }
}

TEST(BulkReadingTest, MoreBlocksThanTheTablesHold) {
  for (int blocks : {kMaxBlocks, kMaxBlocks + 1, kMaxBlocks + 3}) {
    SCOPED_TRACE(blocks);
    std::string t;
    for (int b = 1; b <= blocks; ++b) t += "/01 B\r\nline\r\n";
    t += "/00\r\n";
    ExpectSameAsLineByLine(t);
  }
}

TEST(BulkReadingTest, RandomTextsNearTheSeams) {
  // Lines of every kind in random order, enough of them to cross several
  // buffer loads; a fixed seed so a failure can be replayed.
  std::mt19937 rng(12);
  const std::string kNul(1, '\0');
  const std::vector<std::string> kinds = {
      Line(0),     Line(5),   Line(70),    Line(200),  Line(511),      Line(512),   Line(530),
      "/01 H\r\n", "/00\r\n", "a\rb\r\n",  "a\nb\r\n", "a\x1a" "b\r\n", "a" + kNul + "b\r\n",
      "\r\r\n",    "x\r",     "/02\x1a",   "x\r" + kNul, "x\r\x1a",
  };
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    std::string t = "comment\r\n/01 Start\r\n";
    const std::size_t goal = 64 * 1024 * (1 + round % 3) + rng() % 4096;
    while (t.size() < goal) {
      // Mostly ordinary lines, so bulk runs form between the odd ones.
      const std::size_t k = rng() % 10 < 7 ? 2 : rng() % kinds.size();
      t += kinds[k];
    }
    t += "/00\r\n";
    ExpectSameAsLineByLine(t);
  }
}

// Blocks made only of lines that end with CR LF and yet do not go out as
// they stand: 0 bytes opening the line or inside it, header lines that
// hold 0 bytes. Between them, now and then, a CR whose line end takes a 0
// byte or a Ctrl-Z with it, so that lines start just past the bytes the
// read buffer knows to be clean, wherever the first pass's runs stand.
TEST(BulkReadingTest, RandomBlocksOfLinesWithZeroBytes) {
  std::mt19937 rng(21);
  const std::string kNul(1, '\0');
  const std::vector<std::string> cut_lines = {
      kNul + "\r\n",
      kNul + kNul + kNul + "t\r\n",
      std::string(9, '\0') + "\x17+" + kNul + "t\r\n",
      "text" + kNul + "more\r\n",
      "/0" + kNul + kNul + "4&" + kNul + "A\r\n",
      "/" + kNul + "x\r\n",
      "/07 H\r\n",
  };
  const std::vector<std::string> line_ends_taking_a_byte = {"\r" + kNul, "\r\x1a"};
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    std::string t = "/01 Start\r\n";
    const std::size_t goal = 2048 + rng() % 4096;
    while (t.size() < goal) {
      if (rng() % 24 == 0) {
        t += std::string(rng() % 300, 'z') + line_ends_taking_a_byte[rng() % 2];
      } else if (rng() % 3 == 0) {
        t += Line(rng() % 40);
      } else {
        t += cut_lines[rng() % cut_lines.size()];
      }
    }
    t += "/00\r\n";
    ExpectSameAsLineByLine(t, {1028, 4096 + 3, kBufferBytes});
  }
}

// A line whose CR stands right before the first 0 byte of the read buffer
// takes that byte as its line end, so the next line starts past the bytes
// known to hold none. When that line start also lies where the first pass
// looks for runs of ordinary lines again, the lines after it must still go
// through the line reader: each goes out empty, and no block is copied
// whole with its 0 bytes.
TEST(BulkReadingTest, LineStartPastTheCleanBytes) {
  const std::string kNul(1, '\0');
  const std::string kCutLine = std::string(8, '\0') + "\r\n";
  // The run after the first header line starts at byte 5 and is stopped by
  // the lone CR at once; it is looked at again 256 bytes on, where the line
  // "zz...z\r\0" ends. Block 2 lies wholly in the 256 bytes after that.
  std::string text = "/01\r\n" "a\rb\r\n" + std::string(250, 'z') + "\r" + kNul;
  text += "/02\r\n";
  for (int i = 0; i < 13; ++i) text += kCutLine;
  text += "/03\r\n";
  for (int i = 0; i < 13; ++i) text += kCutLine;
  text += "/00\r\n";
  ASSERT_EQ(text.size(), 537u);

  // Blocks 1 to 3 at 17, 279 and 310, of 255, 24 and 24 bytes.
  std::string empty_lines;
  for (int i = 0; i < 13; ++i) empty_lines += "\r\n";
  std::string expected = Bytes({0x11, 0x00, 0xFF, 0x00, 0x17, 0x01, 0x18, 0x00, 0x36, 0x01, 0x18, 0x00});
  expected += "/01\r\n" "a\r\n" "\r\n" + std::string(250, 'z') + "\r\n";
  expected += "/02\r\n" + empty_lines + "/03\r\n" + empty_lines + "/00\r\n";

  const Compiled plain = CompileWith(text, Reading::kLineByLine);
  ASSERT_TRUE(plain.help.has_value());
  EXPECT_TRUE(*plain.help == expected);
  for (std::size_t size : {std::size_t{1028}, std::size_t{8192 + 3}, kBufferBytes}) {
    SCOPED_TRACE("buffer of " + std::to_string(size));
    const Compiled bulk = CompileWith(text, Reading::kBulk, size);
    ASSERT_TRUE(bulk.help.has_value());
    EXPECT_EQ(bulk.help->size(), expected.size());
    EXPECT_TRUE(*bulk.help == expected) << "the help file holds other bytes";
    ExpectSame(bulk, plain);
  }
}

// A read or write that fails in the middle of a bulk copy ends the compile
// as it would line by line: the read error or the write error, and no help
// file. The read buffer is of 64 KiB, so that each block takes several
// loads.
TEST(BulkReadingTest, FailuresInTheBulkCopy) {
  const std::string text = "/01 A\r\n" + Filler(300000) + "/02 B\r\n" + Filler(200000) + "odd\rline\r\n" +
                           Filler(100000) + "/00\r\n";
  const std::string expected = *CompileText(text).help;
  ScratchDir dir;
  write_bytes(dir.file("IN.TXT"), text);
  auto run = [&](FaultySystem& sys) {
    std::filesystem::remove(dir.file("OUT.HLP"));
    fileio::Files files(sys, 64 * 1024);
    Workspace workspace;
    QuietRun r;
    r.outcome = compile_quietly(files, dir.file("IN.TXT"), dir.file("OUT.HLP"), workspace);
    r.help = ReadBytes(dir.file("OUT.HLP"));
    return r;
  };
  FaultySystem counting;
  ASSERT_EQ(run(counting).help, expected);
  ASSERT_GT(counting.calls(Call::kPread), 8);
  ASSERT_GT(counting.calls(Call::kPwrite), 4);
  struct Case {
    Call call;
    int error;
    Failure failure;
  };
  const std::vector<Case> cases = {
      {Call::kPread, EIO, Failure::kReadTextFile},
      {Call::kPwrite, ENOSPC, Failure::kWriteHelpFile},
  };
  for (const Case& c : cases) {
    const int calls = counting.calls(c.call);
    for (int nth = 1; nth <= calls; ++nth) {
      SCOPED_TRACE(std::string(kCallNames[static_cast<std::size_t>(c.call)]) + " " + std::to_string(nth));
      FaultySystem sys;
      sys.fail(c.call, nth, c.error);
      const QuietRun r = run(sys);
      EXPECT_TRUE(sys.fault_met());
      EXPECT_EQ(r.outcome.failure, c.failure);
      EXPECT_FALSE(r.help.has_value());
    }
  }
}

}  // namespace
}  // namespace tombrix::test
