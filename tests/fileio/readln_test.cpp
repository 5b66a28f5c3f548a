// F_READLN: where lines end, what comes back and where the position stays,
// also across the seams of the read-ahead buffer and mixed with seeks.
#include <fcntl.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fileio/fileio.h"
#include "tests/fileio/fileio_test_util.h"

namespace tombrix::test {

using namespace tombrix::fileio;

namespace {

struct Step {
  std::string text;
  std::int64_t pos;
  bool eof;
};

struct LineCase {
  const char* label;
  std::string bytes;
  std::vector<Step> steps;
};

std::string xs(std::size_t n) { return std::string(n, 'x'); }

const std::string kZ(1, '\x1a');
const std::string kNul(1, '\0');

std::vector<LineCase> line_cases() {
  return {
      {"cr lf lines", "ab\r\ncd\r\n", {{"ab", 4, false}, {"cd", 8, true}}},
      {"lone cr swallows the next byte", "ab\rcd\r\n", {{"ab", 4, false}, {"d", 7, true}}},
      {"lone lf is an ordinary byte", "ab\ncd\r\n", {{"ab\ncd", 7, true}}},
      {"lf only", "\n\n", {{"\n\n", 2, true}}},
      {"600-byte line in pieces", xs(600) + "\r\n", {{xs(512), 512, false}, {xs(88), 602, true}}},
      {"512-byte line leaves its line end", xs(512) + "\r\n", {{xs(512), 512, false}, {"", 514, true}}},
      {"511-byte line", xs(511) + "\r\n", {{xs(511), 513, true}}},
      {"513 bytes, no line end", xs(513), {{xs(512), 512, false}, {"x", 513, true}}},
      {"512 bytes then ctrl-z", xs(512) + kZ, {{xs(512), 512, false}, {"", 513, true}}},
      {"no final line end", "ab\r\ncd", {{"ab", 4, false}, {"cd", 6, true}, {"", 6, true}}},
      {"empty file", "", {{"", 0, true}, {"", 0, true}}},
      {"ctrl-z after the last line", "ab\r\n" + kZ, {{"ab", 4, false}, {"", 5, true}}},
      {"ctrl-z ends a line", "ab" + kZ + "cd\r\n", {{"ab", 3, false}, {"cd", 7, true}}},
      {"cr as the last byte", "ab\r", {{"ab", 3, true}}},
      {"cr swallows a cr", "\r\r\r\n", {{"", 2, false}, {"", 4, true}}},
      {"cr swallows a ctrl-z", "\r" + kZ + "a", {{"", 2, false}, {"a", 3, true}}},
      {"empty lines", "\r\n\r\n", {{"", 2, false}, {"", 4, true}}},
      {"nul cuts the text, not the position", "a" + kNul + "b\r\nc", {{"a", 5, false}, {"c", 6, true}}},
      {"leading nul", kNul + kNul + "\r\n", {{"", 4, true}}},
      {"nul past 512 cuts the second piece",
       xs(520) + kNul + "yy\r\n",
       {{xs(512), 512, false}, {xs(8), 525, true}}},
      {"high bytes pass unchanged", "\xff\x80\x7f\r\n", {{"\xff\x80\x7f", 5, true}}},
  };
}

TEST(ReadlnTest, LineTable) {
  ScratchDir dir;
  for (const LineCase& c : line_cases()) {
    SCOPED_TRACE(c.label);
    const std::string path = dir.file("in.txt");
    write_bytes(path, c.bytes);
    Files files;
    const Handle h = files.F_OPEN(path, 0);
    ASSERT_GE(h, 0);
    std::size_t ref_pos = 0;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("call " + std::to_string(i + 1));
      const std::string got = files.F_READLN(h);
      EXPECT_EQ(got, c.steps[i].text);
      EXPECT_EQ(files.F_TELL(h), c.steps[i].pos);
      EXPECT_EQ(files.F_EOF(h), c.steps[i].eof);
      // The table and the byte-by-byte rules agree with each other.
      const ReferenceLine ref = reference_readln(c.bytes, ref_pos);
      EXPECT_EQ(ref.text, c.steps[i].text);
      EXPECT_EQ(static_cast<std::int64_t>(ref.pos), c.steps[i].pos);
      ref_pos = ref.pos;
    }
  }
}

// Read buffers of the smallest size a Files object takes (two 512-byte
// pieces with their line ends), odd sizes and the default.
const std::vector<std::size_t> kBufferSizes = {1028, 1029, 4096 + 3, 64 * 1024, kBufferBytes};

// Every line of `bytes` through a handle with buffers of `buffer_bytes`,
// each checked against the reference reader.
void ExpectReferenceLines(const std::string& path, const std::string& bytes, std::size_t buffer_bytes) {
  Files files(real_system(), buffer_bytes);
  const Handle h = files.F_OPEN(path, 0);
  ASSERT_GE(h, 0);
  std::size_t pos = 0;
  while (!files.F_EOF(h)) {
    const ReferenceLine ref = reference_readln(bytes, pos);
    ASSERT_EQ(files.F_READLN(h), ref.text) << "at " << pos;
    ASSERT_EQ(files.F_TELL(h), static_cast<std::int64_t>(ref.pos));
    pos = ref.pos;
  }
  EXPECT_EQ(pos, bytes.size());
}

// Lines placed so that their CR, their LF or their last byte falls on
// either side of the first refill, with buffers of every size.
TEST(ReadlnTest, LinesAcrossBufferSeams) {
  ScratchDir dir;
  for (std::size_t size : kBufferSizes) {
    for (int shift = -3; shift <= 3; ++shift) {
      SCOPED_TRACE("buffer of " + std::to_string(size) + ", shift " + std::to_string(shift));
      const std::size_t first = 100;
      // The CR of the second line lands on byte size - 1 + shift.
      const std::size_t filler = size - first - 1 + shift;
      std::string bytes = xs(first - 2) + "\r\n";
      for (std::size_t done = 0; done < filler;) {
        const std::size_t n = std::min<std::size_t>(400, filler - done);
        bytes += std::string(n, static_cast<char>('a' + done % 26));
        done += n;
      }
      bytes += "\r\nlast\r";
      const std::string path = dir.file("seam.txt");
      write_bytes(path, bytes);
      ExpectReferenceLines(path, bytes, size);
    }
  }
}

// The search for 0 bytes and Ctrl-Z runs ahead of the lines read one by
// one in stretches of 4 KiB and goes on from where it stopped: one of them
// placed around the end of a stretch, or a 512-byte piece after it, among
// short lines and long ones, must still cut or end its line.
TEST(ReadlnTest, ZeroBytesAndCtrlZAroundTheSearchStretch) {
  ScratchDir dir;
  struct Case {
    const char* label;
    std::string line;  // short lines, or pieces longer than a line
  };
  const std::vector<Case> cases = {
      {"short lines", "abcdefgh\r\n"},
      {"empty lines", "\r\n"},
      {"lines of 511 bytes", std::string(511, 'm') + "\r\n"},
      {"lines longer than a piece", std::string(700, 'L') + "\r\n"},
  };
  for (const Case& c : cases) {
    for (char special : {'\0', '\x1a'}) {
      for (std::size_t at : {4094u, 4095u, 4096u, 4097u, 4607u, 4608u, 4609u, 8191u, 8192u, 8193u, 12289u}) {
        std::string bytes;
        while (bytes.size() < at + 3000) bytes += c.line;
        bytes[at] = special;
        const std::string path = dir.file("special.txt");
        write_bytes(path, bytes);
        for (std::size_t size : kBufferSizes) {
          SCOPED_TRACE(std::string(c.label) + (special == 0 ? ", 0 byte at " : ", ctrl-z at ") + std::to_string(at) +
                       ", buffer of " + std::to_string(size));
          ExpectReferenceLines(path, bytes, size);
        }
      }
    }
  }
}

// The plain way of reading a line: one read(2) of one byte at a time on a
// descriptor of its own, exactly as the reading rules describe.
std::string plain_readln(int fd) {
  std::string text;
  char c;
  while (text.size() < 512 && read(fd, &c, 1) == 1) {
    if (c == 26) break;
    if (c == 13) {
      char dropped;
      (void)!read(fd, &dropped, 1);
      break;
    }
    text += c;
  }
  if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  return text;
}

// Random bytes rich in line ends, read through a buffered handle and a
// plain descriptor side by side, with seeks to odd places in between.
TEST(ReadlnTest, MixedSeeksAgreeWithPlainReading) {
  ScratchDir dir;
  std::mt19937 rng(20240611);
  const char alphabet[] = {'a', 'b', 'c', '\r', '\n', '\x1a', '\0', 'z'};
  std::string bytes;
  while (bytes.size() < 3 * kBufferBytes + 777) {
    if (rng() % 50 == 0) {
      bytes += std::string(300 + rng() % 700, 'L');  // long lines now and then
    } else {
      bytes += alphabet[rng() % sizeof alphabet];
    }
  }
  const std::string path = dir.file("mixed.txt");
  write_bytes(path, bytes);
  const auto size = static_cast<std::int64_t>(bytes.size());

  Files files;
  const Handle h = files.F_OPEN(path, 0);
  ASSERT_GE(h, 0);
  const int plain = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(plain, 0);

  for (int step = 0; step < 8000; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const std::int64_t here = lseek(plain, 0, SEEK_CUR);
    switch (rng() % 10) {
      case 0: {  // somewhere from the start, now and then past the end
        const std::int64_t to = static_cast<std::int64_t>(rng() % (bytes.size() + 50));
        ASSERT_TRUE(files.F_SEEK(h, static_cast<Number>(to), 0));
        lseek(plain, to, SEEK_SET);
        break;
      }
      case 1: {  // a short hop either way, inside or outside the read-ahead
        const std::int64_t by = static_cast<std::int64_t>(rng() % 2001) - 1000;
        const bool ok = here + by >= 0;
        ASSERT_EQ(files.F_SEEK(h, static_cast<Number>(by), 1), ok);
        if (ok) lseek(plain, by, SEEK_CUR);
        break;
      }
      case 2: {  // from the end
        const std::int64_t by = -static_cast<std::int64_t>(rng() % 3000);
        ASSERT_TRUE(files.F_SEEK(h, static_cast<Number>(by), 2));
        lseek(plain, by, SEEK_END);
        break;
      }
      default:
        ASSERT_EQ(files.F_READLN(h), plain_readln(plain));
        break;
    }
    const std::int64_t now = lseek(plain, 0, SEEK_CUR);
    ASSERT_EQ(files.F_TELL(h), now);
    ASSERT_EQ(files.F_EOF(h), now >= size);
    // F_EOF leaves the position alone.
    ASSERT_EQ(files.F_TELL(h), now);
  }
  close(plain);
}

}  // namespace
}  // namespace tombrix::test
