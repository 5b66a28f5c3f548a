// The file layer's bulk readers: the line view and its CR LF answer, the
// read buffer as a window with skip(), and copy_to(), each checked against
// plain reading and writing at the seams of the buffer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fileio/fileio.h"
#include "tests/fileio/fileio_test_util.h"
#include "tests/support/faulty_system.h"

namespace tombrix::test {

using namespace tombrix::fileio;

namespace {

TEST(ReadLineTest, TellsWhetherTheLineCameBackAsWrittenWithCrLf) {
  const std::string kZ(1, '\x1a');
  struct Case {
    const char* label;
    std::string bytes;
    bool whole_crlf;
  };
  const std::vector<Case> cases = {
      {"cr lf", "ab\r\n", true},
      {"empty line", "\r\n", true},
      {"cr and another byte", "ab\rc", false},
      {"cr at the end", "ab\r", false},
      {"ctrl-z", "ab" + kZ, false},
      {"end of file", "ab", false},
      {"0 byte cuts the text", std::string("a\0b\r\n", 5), false},
      {"512-byte piece", std::string(512, 'x') + "\r\n", false},
      {"511 bytes and cr lf", std::string(511, 'x') + "\r\n", true},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The line alone, and the line across the first buffer load.
    for (std::size_t before : {std::size_t{0}, kBufferBytes - 1 - c.bytes.size() / 2}) {
      std::string text;
      if (before > 0) {
        while (text.size() + 22 <= before) text += "12345678\r\n";
        text += std::string(before - text.size() - 2, 'p') + "\r\n";
      }
      const std::size_t start = text.size();
      text += c.bytes;
      write_bytes(dir.file("in.txt"), text);
      Files files;
      const Handle h = files.F_OPEN(dir.file("in.txt"), 0);
      ASSERT_GE(h, 0);
      ASSERT_TRUE(files.F_SEEK(h, static_cast<Number>(start)));
      bool whole = !c.whole_crlf;
      const std::string line(files.read_line(h, &whole));
      const auto ref = reference_readln(text, start);
      EXPECT_EQ(line, ref.text);
      EXPECT_EQ(files.F_TELL(h), static_cast<std::int64_t>(ref.pos));
      EXPECT_EQ(whole, c.whole_crlf);
    }
  }
}

TEST(WindowTest, PeekShowsTheBufferAndSkipConsumesExactly) {
  ScratchDir dir;
  std::string text;
  for (int i = 0; text.size() < 3 * kBufferBytes; ++i) text += "line " + std::to_string(i) + "\r\n";
  text[kBufferBytes + 100] = '\x1a';
  text[2 * kBufferBytes + 7] = '\0';
  write_bytes(dir.file("in.txt"), text);
  Files files;
  const Handle h = files.F_OPEN(dir.file("in.txt"), 0);
  ASSERT_GE(h, 0);
  std::size_t pos = 0;
  // Skips of odd sizes, each window checked against the file's bytes, with
  // a line read now and then so that the buffer is loaded again mid-line.
  for (int step = 0; pos < text.size(); ++step) {
    SCOPED_TRACE(pos);
    const Files::Window w = files.peek(h);
    ASSERT_TRUE(w.ok);
    ASSERT_FALSE(w.bytes.empty());
    ASSERT_LE(pos + w.bytes.size(), text.size());
    EXPECT_EQ(w.bytes, std::string_view(text).substr(pos, w.bytes.size()));
    const std::size_t special = text.find_first_of(std::string("\x1a\0", 2), pos);
    const std::size_t clean = std::min(special == std::string::npos ? text.size() : special, pos + w.bytes.size()) - pos;
    EXPECT_EQ(w.clean, clean);
    EXPECT_FALSE(files.skip(h, w.bytes.size() + 1));
    if (step % 3 == 2) {
      const auto ref = reference_readln(text, pos);
      EXPECT_EQ(files.F_READLN(h), ref.text);
      pos = ref.pos;
    } else {
      const std::size_t n = std::min<std::size_t>(w.bytes.size(), 1 + step * 7919 % 40000);
      EXPECT_TRUE(files.skip(h, n));
      pos += n;
    }
    EXPECT_EQ(files.F_TELL(h), static_cast<std::int64_t>(pos));
  }
  EXPECT_TRUE(files.F_EOF(h));
  const Files::Window end = files.peek(h);
  EXPECT_TRUE(end.ok);
  EXPECT_TRUE(end.bytes.empty());
}

TEST(WindowTest, HandleThatCannotReadShowsNothing) {
  ScratchDir dir;
  write_bytes(dir.file("in.txt"), "abc\r\n");
  Files files;
  const Handle h = files.F_OPEN(dir.file("in.txt"), 1);
  ASSERT_GE(h, 0);
  EXPECT_FALSE(files.peek(h).ok);
  EXPECT_FALSE(files.peek(999).ok);
  EXPECT_FALSE(files.skip(h, 1));
}

TEST(CopyToTest, SameBytesAndPositionsAsReadingAndWriting) {
  ScratchDir dir;
  std::string text;
  for (int i = 0; text.size() < 4 * kBufferBytes; ++i) text += "text line " + std::to_string(i) + "\r\n";
  write_bytes(dir.file("in.txt"), text);
  struct Case {
    const char* label;
    std::size_t from;     // where the copy starts
    std::size_t read;     // bytes read with F_READLN first (some in the buffer)
    std::int64_t count;   // bytes copied
    std::string written;  // written to the help file before the copy
  };
  const std::vector<Case> cases = {
      {"from the start", 0, 0, 1000, ""},
      {"after a line, inside the buffer", 0, 1, 100, "head\r\n"},
      {"past the buffer", 0, 1, static_cast<std::int64_t>(kBufferBytes * 2 + 5), "head\r\n"},
      {"from a seek", 12345, 0, 70000, std::string(20000, 'w')},
      {"up to the end", 1000, 0, static_cast<std::int64_t>(text.size() - 1000), ""},
      {"beyond the end", 1000, 0, static_cast<std::int64_t>(text.size()), "x"},
  };
  // Buffers of the smallest size, an odd one and the default.
  for (std::size_t size : {std::size_t{1028}, std::size_t{4096 + 3}, kBufferBytes}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.label) + ", buffer of " + std::to_string(size));
      Files files(real_system(), size);
      const Handle in = files.F_OPEN(dir.file("in.txt"), 0);
      const Handle out = files.F_CREATE(dir.file("out.bin"));
      ASSERT_GE(in, 0);
      ASSERT_GE(out, 0);
      ASSERT_TRUE(files.F_SEEK(in, static_cast<Number>(c.from)));
      std::size_t pos = c.from;
      for (std::size_t i = 0; i < c.read; ++i) {
        (void)files.F_READLN(in);
        pos = reference_readln(text, pos).pos;
      }
      if (!c.written.empty()) {
        ASSERT_EQ(files.F_WRITE(out, c.written), static_cast<std::int64_t>(c.written.size()));
      }
      const Files::Copied copied = files.copy_to(in, out, c.count);
      EXPECT_FALSE(copied.read_failed);
      EXPECT_FALSE(copied.write_failed);
      const std::size_t expected = std::min<std::size_t>(static_cast<std::size_t>(c.count), text.size() - pos);
      EXPECT_EQ(copied.bytes, static_cast<std::int64_t>(expected));
      EXPECT_EQ(files.F_TELL(in), static_cast<std::int64_t>(pos + expected));
      EXPECT_EQ(files.F_TELL(out), static_cast<std::int64_t>(c.written.size() + expected));
      // Reading goes on right behind the copy, writing too.
      const auto ref = reference_readln(text, pos + expected);
      EXPECT_EQ(files.F_READLN(in), ref.text);
      ASSERT_EQ(files.F_WRITE(out, "tail"), 4);
      ASSERT_TRUE(files.F_CLOSE(out));
      EXPECT_EQ(read_bytes(dir.file("out.bin")), c.written + text.substr(pos, expected) + "tail");
    }
  }
}

TEST(CopyToTest, FailuresAreTold) {
  ScratchDir dir;
  write_bytes(dir.file("in.txt"), std::string(3 * kBufferBytes, 'a'));
  {
    Files files;
    const Handle in = files.F_OPEN(dir.file("in.txt"), 0);
    const Handle ro = files.F_OPEN(dir.file("in.txt"), 0);
    const Files::Copied to_read_only = files.copy_to(in, ro, 10);
    EXPECT_TRUE(to_read_only.write_failed);
    EXPECT_EQ(to_read_only.bytes, 0);
    const Handle wo = files.F_CREATE(dir.file("out.bin"));
    EXPECT_TRUE(files.F_CLOSE(wo));
    const Handle write_only = files.F_OPEN(dir.file("out.bin"), 1);
    const Files::Copied from_write_only = files.copy_to(write_only, in, 10);
    EXPECT_TRUE(from_write_only.read_failed);
  }
  if (access("/dev/full", W_OK) == 0) {
    Files files;
    const Handle in = files.F_OPEN(dir.file("in.txt"), 0);
    const Handle full = files.F_OPEN("/dev/full", 2);
    ASSERT_GE(full, 0);
    // Too much to be buffered: refused at once.
    const auto count = static_cast<std::int64_t>(2 * kBufferBytes);
    const Files::Copied copied = files.copy_to(in, full, count);
    EXPECT_TRUE(copied.write_failed);
    EXPECT_LT(copied.bytes, count);
    // A few bytes wait in the buffer, like any small write, and the
    // failure shows when they go out.
    const Files::Copied few = files.copy_to(in, full, 10);
    EXPECT_FALSE(few.write_failed);
    EXPECT_EQ(few.bytes, 10);
    EXPECT_FALSE(files.F_CLOSE(full));
  }
}

// The replacement of an existing file, whose bytes its close forces to the
// disk, has the disk start on them each time a writeback interval of the
// buffer size has been written; a new file's replacement and other files
// never. With small buffers the interval is a few kilobytes.
TEST(WritebackTest, StartsAsAReplacementGrowsOnly) {
  constexpr std::size_t kBuffer = 4096;
  constexpr std::int64_t kInterval = writeback_bytes(kBuffer);
  static_assert(kInterval == 8 * 4096 && kWritebackBytes == 8 << 20);
  // One and a half intervals: a single start, whether written or copied.
  constexpr std::size_t kTotal = static_cast<std::size_t>(kInterval + kInterval / 2);
  ScratchDir dir;
  const std::string chunk(kBuffer, 'w');
  write_bytes(dir.file("in.txt"), std::string(kTotal, 'c'));
  struct Case {
    const char* label;
    bool replacement;
    bool copy;         // copy_to instead of F_WRITE
    bool fail_it;      // every start of writeback fails
    bool existing;     // the replacement stands in for an existing file
    bool starts;
  };
  const std::vector<Case> cases = {
      {"replacement written", true, false, false, true, true},
      {"replacement copied into", true, true, false, true, true},
      {"refused starts change nothing", true, false, true, true, true},
      {"new file's replacement written", true, false, false, false, false},
      {"new file's replacement copied into", true, true, false, false, false},
      {"plain file", false, false, false, false, false},
      {"plain file copied into", false, true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FaultySystem sys;
    if (c.fail_it) sys.fail(Call::kStartWriteback, 1, EIO);
    Files files(sys, kBuffer);
    std::optional<std::string> temp;
    Handle h;
    std::filesystem::remove(dir.file("OUT.BIN"));
    if (c.existing) write_bytes(dir.file("OUT.BIN"), "old");
    if (c.replacement) {
      temp = files.begin_replacement(dir.file("OUT.BIN"));
      ASSERT_TRUE(temp.has_value());
      h = files.F_OPEN(*temp, 2);
    } else {
      h = files.F_CREATE(dir.file("PLAIN.BIN"));
    }
    ASSERT_GE(h, 0);
    std::size_t total = 0;
    if (c.copy) {
      const Handle in = files.F_OPEN(dir.file("in.txt"), 0);
      const Files::Copied copied = files.copy_to(in, h, static_cast<std::int64_t>(kTotal));
      EXPECT_EQ(copied.bytes, static_cast<std::int64_t>(kTotal));
      total = kTotal;
    } else {
      while (total < kTotal) {
        ASSERT_EQ(files.F_WRITE(h, chunk), static_cast<std::int64_t>(chunk.size()));
        total += chunk.size();
      }
    }
    EXPECT_TRUE(files.F_CLOSE(h));
    EXPECT_EQ(sys.calls(Call::kStartWriteback), c.starts ? 1 : 0);
    EXPECT_EQ(sys.calls(Call::kFsync), c.existing ? 1 : 0);
    if (c.replacement) {
      ASSERT_TRUE(files.commit_replacement(*temp));
      EXPECT_EQ(read_bytes(dir.file("OUT.BIN")).size(), total);
    }
  }
}

}  // namespace
}  // namespace tombrix::test
