// The handle functions: opening and creating, positions, writes, failures,
// buffered writes that fail late, and several handles on one file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fileio/fileio.h"
#include "tests/fileio/fileio_test_util.h"
#include "tests/support/file_system.h"

namespace tombrix::test {

using namespace tombrix::fileio;

namespace {

class HandlesTest : public ::testing::Test {
 protected:
  // A file holding `bytes`, its path.
  std::string file(std::string_view bytes, const char* name = "f.bin") {
    const std::string path = dir_.file(name);
    write_bytes(path, bytes);
    return path;
  }

  ScratchDir dir_;
  Files files_;
};

TEST_F(HandlesTest, OpenModes) {
  const std::string path = file("0123456789");
  // No mode: read and write.
  Handle h = files_.F_OPEN(path);
  ASSERT_GE(h, 0);
  EXPECT_EQ(files_.F_READLN(h), "0123456789");
  EXPECT_EQ(files_.F_WRITE(h, "ab"), 2);
  EXPECT_TRUE(files_.F_CLOSE(h));
  EXPECT_EQ(read_bytes(path), "0123456789ab");

  // Mode 0: reading only; every kind of write fails and changes nothing.
  h = files_.F_OPEN(path, 0);
  ASSERT_GE(h, 0);
  EXPECT_EQ(files_.F_WRITE(h, "x"), -1);
  EXPECT_EQ(files_.F_WRITE(h, "x", 0), -1);
  EXPECT_EQ(files_.F_WRITELN(h, "x"), -1);
  EXPECT_EQ(files_.F_TELL(h), 0);
  EXPECT_EQ(files_.F_READLN(h), "0123456789ab");
  EXPECT_TRUE(files_.F_CLOSE(h));
  EXPECT_EQ(read_bytes(path), "0123456789ab");

  // Mode 1: writing only; reading gives nothing and moves nothing.
  h = files_.F_OPEN(path, 1);
  ASSERT_GE(h, 0);
  EXPECT_EQ(files_.F_READLN(h), "");
  EXPECT_EQ(files_.F_TELL(h), 0);
  EXPECT_EQ(files_.F_WRITE(h, "AB"), 2);
  EXPECT_TRUE(files_.F_CLOSE(h));
  EXPECT_EQ(read_bytes(path), "AB23456789ab");

  // Only bits 0-2 choose the access; sharing bits and the high byte are
  // ignored, access codes 3-7 do not exist.
  struct ModeCase {
    Number mode;
    bool opens;
    bool writes;
  };
  for (const ModeCase& m : std::vector<ModeCase>{{0x40, true, false},
                                                 {0x12, true, true},
                                                 {256 + 1, true, true},
                                                 {2.9, true, true},
                                                 {3, false, false},
                                                 {7, false, false},
                                                 {-1, false, false}}) {
    SCOPED_TRACE(m.mode);
    h = files_.F_OPEN(path, m.mode);
    EXPECT_EQ(h >= 0, m.opens);
    if (h >= 0) {
      EXPECT_EQ(files_.F_WRITE(h, "") == 1, m.writes);
      EXPECT_TRUE(files_.F_CLOSE(h));
    }
  }
}

TEST_F(HandlesTest, OpenFailures) {
  EXPECT_EQ(files_.F_OPEN(dir_.file("missing.txt")), -1);
  EXPECT_FALSE(std::filesystem::exists(dir_.file("missing.txt")));
  EXPECT_EQ(files_.F_OPEN(dir_.file("missing.txt"), 0), -1);
  EXPECT_EQ(files_.F_OPEN(dir_.path().string(), 0), -1);  // a directory
  EXPECT_EQ(files_.F_OPEN(""), -1);
  EXPECT_EQ(files_.F_CREATE(dir_.file("no-such-dir/x.hlp")), -1);
}

TEST_F(HandlesTest, CreateEmptiesAndHonoursReadOnly) {
  const std::string path = file("old contents");
  Handle h = files_.F_CREATE(path);
  ASSERT_GE(h, 0);
  EXPECT_EQ(files_.F_TELL(h), 0);
  EXPECT_TRUE(files_.F_EOF(h));
  EXPECT_EQ(read_bytes(path), "");
  // Open for reading as well as writing.
  EXPECT_EQ(files_.F_WRITELN(h, "new"), 5);
  EXPECT_TRUE(files_.F_SEEK(h, 0));
  EXPECT_EQ(files_.F_READLN(h), "new");
  EXPECT_TRUE(files_.F_CLOSE(h));

  // Attribute bit 0: a file without write permission; the handle that
  // created it still writes. Hidden, system and archive change nothing.
  const std::string ro = dir_.file("ro.hlp");
  h = files_.F_CREATE(ro, 1 + 2 + 4 + 32);
  ASSERT_GE(h, 0);
  EXPECT_EQ(files_.F_WRITE(h, "kept"), 4);
  EXPECT_TRUE(files_.F_CLOSE(h));
  struct stat st;
  ASSERT_EQ(stat(ro.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  // A read-only file is neither cut nor opened for writing (root included).
  EXPECT_EQ(files_.F_CREATE(ro), -1);
  EXPECT_EQ(files_.F_OPEN(ro, 2), -1);
  EXPECT_EQ(files_.F_OPEN(ro, 1), -1);
  EXPECT_EQ(read_bytes(ro), "kept");
  h = files_.F_OPEN(ro, 0);
  EXPECT_GE(h, 0);

  const std::string plain = dir_.file("plain.hlp");
  h = files_.F_CREATE(plain, 2 + 4 + 32);
  ASSERT_GE(h, 0);
  ASSERT_EQ(stat(plain.c_str(), &st), 0);
  EXPECT_NE(st.st_mode & 0200, 0u);
}

TEST_F(HandlesTest, DescriptorsAreCloseOnExec) {
  const Handle a = files_.F_OPEN(file("x"), 0);
  const Handle b = files_.F_CREATE(dir_.file("new.hlp"));
  for (Handle h : {a, b}) {
    ASSERT_GE(h, 0);
    // The handle is the descriptor's number.
    EXPECT_NE(fcntl(h, F_GETFD) & FD_CLOEXEC, 0);
  }
}

TEST_F(HandlesTest, HandlesThatAreNotOpen) {
  const Handle h = files_.F_OPEN(file("abc\r\n"));
  ASSERT_GE(h, 0);
  EXPECT_TRUE(files_.F_CLOSE(h));
  // A closed handle, a failed open's -1 and a number this object never gave.
  for (Handle bad : {h, Handle{-1}, Handle{1234}, Handle{2}}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(files_.F_CLOSE(bad));
    EXPECT_FALSE(files_.F_SEEK(bad, 0));
    EXPECT_EQ(files_.F_TELL(bad), -1);
    EXPECT_FALSE(files_.F_EOF(bad));
    EXPECT_EQ(files_.F_WRITE(bad, "x"), -1);
    EXPECT_EQ(files_.F_WRITE(bad, "x", 0), -1);
    EXPECT_EQ(files_.F_WRITELN(bad, "x"), -1);
    EXPECT_EQ(files_.F_READLN(bad), "");
  }
  // Handle 2 is the standard error stream, which must still be open.
  EXPECT_NE(fcntl(2, F_GETFD), -1);
}

TEST_F(HandlesTest, SeekOriginsAndEndOfFile) {
  const Handle h = files_.F_OPEN(file("0123456789"));
  ASSERT_GE(h, 0);
  struct SeekCase {
    Number offset;
    Number origin;
    bool ok;
    std::int64_t pos;  // afterwards
    bool eof;
  };
  const std::vector<SeekCase> cases = {
      {0, 0, true, 0, false},       {4, 0, true, 4, false},      {2, 1, true, 6, false},
      {-1, 1, true, 5, false},      {0, 2, true, 10, true},       {-3, 2, true, 7, false},
      {10, 2, true, 20, true},      {1, 3, false, 20, true},      {0, 0, true, 0, false},
      {-1, 0, false, 0, false},     {-1, 1, false, 0, false},     {-11, 2, false, 0, false},
      {3.9, 0, true, 3, false},     {-2.9, 1, true, 1, false},    {5, 256, true, 5, false},
      {0, 256 + 2, true, 10, true}, {0, -1, false, 10, true},     {0, 255, false, 10, true},
      {65536.0 * 65536 + 2, 0, true, 2, false},  // offset taken as 32 bits
  };
  for (const SeekCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.offset) + " from " + ::testing::PrintToString(c.origin));
    EXPECT_EQ(files_.F_SEEK(h, c.offset, c.origin), c.ok);
    EXPECT_EQ(files_.F_TELL(h), c.pos);
    EXPECT_EQ(files_.F_EOF(h), c.eof);
    EXPECT_EQ(files_.F_TELL(h), c.pos);
  }
  // The default origin is the start.
  EXPECT_TRUE(files_.F_SEEK(h, 8));
  EXPECT_EQ(files_.F_TELL(h), 8);
}

TEST_F(HandlesTest, EofOnEmptyFileAndPastTheEnd) {
  const Handle h = files_.F_OPEN(file(""), 0);
  ASSERT_GE(h, 0);
  EXPECT_TRUE(files_.F_EOF(h));
  EXPECT_TRUE(files_.F_SEEK(h, 10, 2));
  EXPECT_TRUE(files_.F_EOF(h));
  EXPECT_EQ(files_.F_TELL(h), 10);
  EXPECT_EQ(files_.F_READLN(h), "");
  EXPECT_EQ(files_.F_TELL(h), 10);
}

// Writes at position 4 of "0123456789": the result, the position after it
// and the file afterwards.
struct WriteCase {
  const char* label;
  std::string text;
  bool with_count;
  Number count;
  bool line;  // F_WRITELN instead of F_WRITE
  std::int64_t result;
  std::int64_t pos;
  std::string file;
};

TEST_F(HandlesTest, WriteTable) {
  using namespace std::string_literals;
  const std::vector<WriteCase> cases = {
      {"whole string", "abc", false, 0, false, 3, 7, "0123abc789"},
      {"empty string writes its 0 byte", "", false, 0, false, 1, 5, "0123\0" "56789"s},
      {"0 bytes inside are written", "a\0b\0c\0d\0"s, false, 0, false, 8, 12, "0123a\0b\0c\0d\0"s},
      {"count cuts the string", "abc", true, 2, false, 2, 6, "0123ab6789"},
      {"count 0 truncates at the position", "abc", true, 0, false, 0, 4, "0123"},
      {"count beyond the string", "abc", true, 5, false, 3, 7, "0123abc789"},
      {"negative count is a large one", "abc", true, -1, false, 3, 7, "0123abc789"},
      {"count taken as 16 bits", "abc", true, 65536 + 1, false, 1, 5, "0123a56789"},
      {"count 65536 is 0", "abc", true, 65536, false, 0, 4, "0123"},
      {"count fraction cut", "abc", true, 2.7, false, 2, 6, "0123ab6789"},
      {"count on an empty string writes nothing", "", true, 5, false, 0, 4, "0123456789"},
      {"line", "abc", false, 0, true, 5, 9, "0123abc\r\n9"},
      {"empty line is 0 cr lf", "", false, 0, true, 3, 7, "0123\0\r\n789"s},
      {"line with count", "abc", true, 1, true, 3, 7, "0123a\r\n789"},
      {"line with count 0 truncates first", "abc", true, 0, true, 2, 6, "0123\r\n"},
      {"line past the end", "abcdefgh", false, 0, true, 10, 14, "0123abcdefgh\r\n"},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = file("0123456789");
    const Handle h = files_.F_OPEN(path);
    ASSERT_GE(h, 0);
    ASSERT_TRUE(files_.F_SEEK(h, 4));
    std::int64_t r;
    if (c.line) {
      r = c.with_count ? files_.F_WRITELN(h, c.text, c.count) : files_.F_WRITELN(h, c.text);
    } else {
      r = c.with_count ? files_.F_WRITE(h, c.text, c.count) : files_.F_WRITE(h, c.text);
    }
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(files_.F_TELL(h), c.pos);
    EXPECT_TRUE(files_.F_CLOSE(h));
    EXPECT_EQ(read_bytes(path), c.file);
  }
}

TEST_F(HandlesTest, WritePastTheEndLeavesZeros) {
  const std::string path = file("ab");
  const Handle h = files_.F_OPEN(path);
  ASSERT_TRUE(files_.F_SEEK(h, 3, 2));
  EXPECT_TRUE(files_.F_EOF(h));
  EXPECT_EQ(files_.F_WRITE(h, "z"), 1);
  EXPECT_TRUE(files_.F_EOF(h));
  EXPECT_TRUE(files_.F_SEEK(h, 0, 2));
  EXPECT_EQ(files_.F_TELL(h), 6);
  // A count of 0 past the end extends the file to the position.
  EXPECT_TRUE(files_.F_SEEK(h, 2, 2));
  EXPECT_EQ(files_.F_WRITE(h, "", 0), 0);
  EXPECT_TRUE(files_.F_CLOSE(h));
  EXPECT_EQ(read_bytes(path), std::string("ab\0\0\0z\0\0", 8));
}

TEST_F(HandlesTest, WritesLargerThanTheBuffer) {
  std::string big;
  for (std::size_t i = 0; i < 3 * kBufferBytes + 5; ++i) big += static_cast<char>('A' + i % 23);
  const std::string path = dir_.file("big.bin");
  const Handle h = files_.F_CREATE(path);
  ASSERT_GE(h, 0);
  EXPECT_EQ(files_.F_WRITE(h, "head"), 4);
  EXPECT_EQ(files_.F_WRITE(h, big), static_cast<std::int64_t>(big.size()));
  EXPECT_EQ(files_.F_WRITE(h, std::string_view(big).substr(0, kBufferBytes - 1)),
            static_cast<std::int64_t>(kBufferBytes - 1));
  EXPECT_EQ(files_.F_WRITE(h, "tail"), 4);
  EXPECT_EQ(files_.F_TELL(h), static_cast<std::int64_t>(4 + big.size() + kBufferBytes - 1 + 4));
  EXPECT_TRUE(files_.F_CLOSE(h));
  EXPECT_EQ(read_bytes(path), "head" + big + big.substr(0, kBufferBytes - 1) + "tail");
}

TEST_F(HandlesTest, ReadsAndWritesMixOnOneHandle) {
  const std::string path = file("line1\r\nline2\r\nline3\r\n");
  const Handle h = files_.F_OPEN(path);
  ASSERT_GE(h, 0);
  EXPECT_EQ(files_.F_READLN(h), "line1");
  EXPECT_EQ(files_.F_WRITE(h, "LINE"), 4);  // over "line" of line 2
  EXPECT_EQ(files_.F_TELL(h), 11);
  EXPECT_FALSE(files_.F_EOF(h));
  EXPECT_EQ(files_.F_READLN(h), "2");
  EXPECT_TRUE(files_.F_SEEK(h, 0));
  EXPECT_EQ(files_.F_READLN(h), "line1");
  EXPECT_EQ(files_.F_READLN(h), "LINE2");
  EXPECT_EQ(files_.F_WRITE(h, "x", 0), 0);  // cut after line 2
  EXPECT_TRUE(files_.F_EOF(h));
  EXPECT_EQ(files_.F_READLN(h), "");
  EXPECT_TRUE(files_.F_CLOSE(h));
  EXPECT_EQ(read_bytes(path), "line1\r\nLINE2\r\n");
}

// Random reads, writes, truncations and seeks on one handle, checked
// against a plain in-memory model of the file.
TEST_F(HandlesTest, RandomMixAgreesWithAModel) {
  std::mt19937 rng(7);
  std::string model;
  for (int i = 0; i < 4000; ++i) model += (rng() % 9 == 0) ? std::string("\r\n") : std::string(1, 'a' + rng() % 26);
  const std::string path = file(model);
  const Handle h = files_.F_OPEN(path);
  ASSERT_GE(h, 0);
  std::size_t pos = 0;
  for (int step = 0; step < 5000; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    switch (rng() % 8) {
      case 0:
      case 1: {
        const std::size_t to = rng() % (model.size() + 20);
        ASSERT_TRUE(files_.F_SEEK(h, static_cast<Number>(to)));
        pos = to;
        break;
      }
      case 2: {
        std::string text(rng() % 9, static_cast<char>('A' + rng() % 26));
        if (rng() % 2) text += "\r\n";
        const std::size_t n = text.empty() ? 1 : text.size();
        ASSERT_EQ(files_.F_WRITE(h, text), static_cast<std::int64_t>(n));
        if (text.empty()) text.assign(1, '\0');
        if (model.size() < pos + n) model.resize(pos + n, '\0');
        model.replace(pos, n, text);
        pos += n;
        break;
      }
      case 3:
        if (rng() % 20 == 0) {
          ASSERT_EQ(files_.F_WRITE(h, "", 0), 0);
          model.resize(pos, '\0');
        }
        break;
      default: {
        const ReferenceLine ref = reference_readln(model, pos);
        ASSERT_EQ(files_.F_READLN(h), ref.text);
        pos = ref.pos;
        break;
      }
    }
    ASSERT_EQ(files_.F_TELL(h), static_cast<std::int64_t>(pos));
    ASSERT_EQ(files_.F_EOF(h), pos >= model.size());
  }
  EXPECT_TRUE(files_.F_CLOSE(h));
  EXPECT_EQ(read_bytes(path), model);
}

TEST_F(HandlesTest, TwoHandlesOnOneFileSeeEachOther) {
  const std::string path = dir_.file("HELP.HLP");
  const Handle created = files_.F_CREATE(path);
  const Handle h = files_.F_OPEN(path, 2);
  ASSERT_GE(created, 0);
  ASSERT_GE(h, 0);
  EXPECT_EQ(files_.F_WRITELN(h, "first"), 7);
  EXPECT_EQ(files_.F_WRITELN(h, "second"), 8);
  // Still in h's buffer, yet the other handle reads it and sees the size.
  EXPECT_FALSE(files_.F_EOF(created));
  EXPECT_EQ(files_.F_READLN(created), "first");
  EXPECT_TRUE(files_.F_SEEK(created, 0, 2));
  EXPECT_EQ(files_.F_TELL(created), 15);
  // h has read ahead over "second"; a write through the other handle
  // replaces what it read ahead.
  EXPECT_TRUE(files_.F_SEEK(h, 0));
  EXPECT_EQ(files_.F_READLN(h), "first");
  EXPECT_TRUE(files_.F_SEEK(created, 7));
  EXPECT_EQ(files_.F_WRITE(created, "SE"), 2);
  EXPECT_EQ(files_.F_READLN(h), "SEcond");
  EXPECT_EQ(files_.F_WRITE(h, "!"), 1);
  // A third handle cuts the file: the others see it empty.
  const Handle again = files_.F_CREATE(path);
  ASSERT_GE(again, 0);
  EXPECT_TRUE(files_.F_SEEK(h, 0));
  EXPECT_TRUE(files_.F_EOF(h));
  EXPECT_EQ(files_.F_READLN(h), "");
  EXPECT_EQ(files_.F_WRITE(again, "x"), 1);
  EXPECT_TRUE(files_.F_CLOSE(created));
  EXPECT_TRUE(files_.F_CLOSE(h));
  EXPECT_TRUE(files_.F_CLOSE(again));
  EXPECT_EQ(read_bytes(path), "x");
}

TEST_F(HandlesTest, OverlappingWritesThroughTwoHandlesKeepTheirOrder) {
  const std::string path = file("..........");
  const Handle a = files_.F_OPEN(path);
  const Handle b = files_.F_OPEN(path);
  EXPECT_EQ(files_.F_WRITE(a, "aaaaa"), 5);
  EXPECT_TRUE(files_.F_SEEK(b, 3));
  EXPECT_EQ(files_.F_WRITE(b, "bbbb"), 4);
  EXPECT_TRUE(files_.F_SEEK(a, 6));
  EXPECT_EQ(files_.F_WRITE(a, "A"), 1);
  files_.close_all();
  EXPECT_EQ(read_bytes(path), "aaabbbA...");
  EXPECT_EQ(files_.F_TELL(a), -1);
}

TEST_F(HandlesTest, ProgramEndFlushesEverything) {
  const std::string path = dir_.file("out.hlp");
  {
    Files files;
    const Handle h = files.F_CREATE(path);
    ASSERT_GE(h, 0);
    EXPECT_EQ(files.F_WRITELN(h, "never closed"), 14);
    EXPECT_EQ(read_bytes(path), "");  // still buffered
  }
  EXPECT_EQ(read_bytes(path), "never closed\r\n");
}

// /dev/full accepts the open and refuses every byte, so the failure shows
// only when the buffer is written out.
class LateWriteFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_dev_full()) GTEST_SKIP() << "no /dev/full";
    h_ = files_.F_OPEN("/dev/full", 2);
    ASSERT_GE(h_, 0);
  }
  Files files_;
  Handle h_ = -1;
};

TEST_F(LateWriteFailureTest, CloseReportsIt) {
  EXPECT_EQ(files_.F_WRITELN(h_, "lost"), 6);
  EXPECT_FALSE(files_.F_CLOSE(h_));
  EXPECT_FALSE(files_.F_CLOSE(h_));  // closed all the same
}

TEST_F(LateWriteFailureTest, NextWriteReportsItOnce) {
  EXPECT_EQ(files_.F_WRITE(h_, "lost"), 4);
  // Reading writes the buffer out first; the read does not report it.
  (void)files_.F_READLN(h_);
  EXPECT_EQ(files_.F_WRITE(h_, "x"), -1);
  EXPECT_EQ(files_.F_WRITE(h_, "x"), 1);
  EXPECT_FALSE(files_.F_CLOSE(h_));  // that "x" failed as well
}

TEST_F(LateWriteFailureTest, NextSeekReportsIt) {
  EXPECT_EQ(files_.F_WRITE(h_, "lost"), 4);
  (void)files_.F_READLN(h_);
  EXPECT_FALSE(files_.F_SEEK(h_, 0));
  EXPECT_TRUE(files_.F_SEEK(h_, 0));
  EXPECT_TRUE(files_.F_CLOSE(h_));  // reported already, nothing pending
}

TEST_F(LateWriteFailureTest, SeekThatWritesOutReportsIt) {
  EXPECT_EQ(files_.F_WRITE(h_, "lost"), 4);
  EXPECT_FALSE(files_.F_SEEK(h_, 0));
  EXPECT_TRUE(files_.F_CLOSE(h_));
}

// Fills the buffer up to one byte short with writes small enough to be
// buffered.
void FillBufferButOne(Files& files, Handle h) {
  const std::string chunk(kDirectWriteBytes - 1, 'x');
  std::size_t left = kBufferBytes - 1;
  while (left > 0) {
    const std::size_t n = std::min(left, chunk.size());
    ASSERT_EQ(files.F_WRITE(h, std::string_view(chunk).substr(0, n)), static_cast<std::int64_t>(n));
    left -= n;
  }
}

TEST_F(LateWriteFailureTest, WriteThatFillsTheBufferReportsIt) {
  FillBufferButOne(files_, h_);
  EXPECT_EQ(files_.F_WRITE(h_, "yy"), -1);
  // Large enough to skip the buffer: written at once, refused at once.
  EXPECT_EQ(files_.F_WRITE(h_, std::string(kDirectWriteBytes, 'z')), -1);
}

TEST_F(LateWriteFailureTest, LargeWriteReportsWhatWaitedInTheBuffer) {
  EXPECT_EQ(files_.F_WRITE(h_, "lost"), 4);
  EXPECT_EQ(files_.F_WRITE(h_, std::string(kDirectWriteBytes, 'z')), -1);
}

TEST_F(LateWriteFailureTest, FailedLineEndIsReportedNext) {
  // The text fills the buffer exactly; the line end forces it out.
  FillBufferButOne(files_, h_);
  EXPECT_EQ(files_.F_WRITELN(h_, "y"), 3);
  EXPECT_EQ(files_.F_WRITE(h_, "z"), -1);
}

TEST_F(LateWriteFailureTest, AnotherHandleWritingItOutStillReportsIt) {
  EXPECT_EQ(files_.F_WRITE(h_, "lost"), 4);
  const Handle other = files_.F_OPEN("/dev/full", 0);
  ASSERT_GE(other, 0);
  (void)files_.F_READLN(other);  // makes the first handle write out
  EXPECT_TRUE(files_.F_CLOSE(other));
  EXPECT_FALSE(files_.F_CLOSE(h_));
}

}  // namespace
}  // namespace tombrix::test
