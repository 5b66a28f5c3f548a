// Round trips: compile a help text, recover its source with `source`,
// compile that again: the same help file, byte for byte.
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/dump/dump_test_util.h"

namespace tombrix::test {

using namespace tombrix::dump;

namespace {

// The help file of `text`, the source recovered from it, and the help file
// of that source.
void ExpectRoundTrip(const std::string& text) {
  const std::string first = Compiled(text);
  ScratchDir dir;
  write_bytes(dir.file("FIRST.HLP"), first);
  const Ran source = Dump({"source", dir.file("FIRST.HLP")});
  ASSERT_EQ(source.status, kStatusOk) << source.err;
  const std::string second = Compiled(source.out);
  EXPECT_EQ(second, first);
  // The recovered source is its own fixed point.
  write_bytes(dir.file("SECOND.HLP"), second);
  EXPECT_EQ(Dump({"source", dir.file("SECOND.HLP")}).out, source.out);
}

TEST(RoundTrip, TheBundledExample) {
  std::ifstream in(std::string(std::getenv("TOMBRIX_SOURCE_DIR")) + "/examples/help.txt", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(text.size(), 1000u);
  ExpectRoundTrip(text);
}

TEST(RoundTrip, KnownShapes) {
  const std::string s512(512, 'a');
  const std::vector<std::string> texts = {
      kWorkedExampleText,
      Lines({"/00"}),
      Lines({"/05 Only"}),
      Lines({"/01", "/02", "", "/03", "x", "", "", "/00"}),
      // 512-byte lines: the recovered source must not add empty lines.
      Lines({"/01", s512, "", s512, "/02", "/00"}),
      Lines({s512.substr(0, 511) + "/", "/01" + s512, s512, "/00" + s512.substr(3)}),
      // A line cut at 512 bytes whose second piece is a header line.
      Lines({"/01", s512 + "/02 cut", "y", "/00"}),
      // LF line ends only: 512-byte pieces.
      [] {
        std::string lf;
        for (int i = 0; i < 200; ++i) lf += (i % 20 == 0 ? "/" : "line ") + std::to_string(i) + "\n";
        return lf + "/00\n";
      }(),
      // CR with other bytes after it, Ctrl-Z line ends, NUL bytes, a Ctrl-Z at the end.
      "/01\rxa\x1a" + std::string("b\0c", 3) + "\r\n/00\r\n\x1a",
  };
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE("text " + std::to_string(i));
    ExpectRoundTrip(texts[i]);
  }
}

TEST(RoundTrip, GeneratedAndPast64KiB) {
  std::mt19937 rng(5);
  auto pick = [&](int below) { return std::uniform_int_distribution<int>(0, below - 1)(rng); };
  for (int i = 0; i < 60; ++i) {
    SCOPED_TRACE("text " + std::to_string(i));
    std::string text = "comment\r\n";
    // The most blocks, and some texts with lines long enough to pass 64
    // KiB and to be cut at 512 bytes. No "0", so no "/00" stops the
    // compile; no CR, which would take the next byte (a line end) with it.
    // The text of the most blocks has no Ctrl-Z, no long line and no line
    // that begins with "/": any of them could start one block too many.
    const int blocks = i == 0 ? 4096 : pick(30);
    const int longest = i == 0 ? 100 : i % 10 == 1 ? 3000 : 600;
    const std::string alphabet = i == 0 ? "ab /1\t\xe9" : "ab /1\n\t\x1a\xe9";
    for (int k = 1; k <= blocks; ++k) {
      text.append("/").append(std::to_string(k)).append(" title\r\n");
      for (int l = pick(4); l > 0; --l) {
        std::string line(static_cast<std::size_t>(pick(longest)), 'x');
        for (char& c : line) c = alphabet[static_cast<std::size_t>(pick(static_cast<int>(alphabet.size())))];
        if (i == 0 && !line.empty() && line[0] == '/') line[0] = 'x';
        text += line + "\r\n";
      }
    }
    text += "/00\r\n";
    if (i == 0) {
      EXPECT_GT(Compiled(text).size(), 65536u);
    }
    ExpectRoundTrip(text);
  }
}

}  // namespace
}  // namespace tombrix::test
