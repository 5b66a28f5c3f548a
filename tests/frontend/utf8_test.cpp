// tombrix --utf8 and --translit, the real binary with no terminal: the help
// file against the plain compile of the text converted first, the findings
// on standard error, and hostile input where a UTF-8 text is expected.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "compiler/utf8_text.h"
#include "tests/support/scratch_dir.h"
#include "tests/terminal/harness/pty_harness.h"

namespace tombrix::test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

class Utf8Run : public ::testing::Test {
 protected:
  void put(const std::string& name, const std::string& bytes) { write_bytes(dir_ / name, bytes); }
  std::optional<std::string> bytes(const std::string& name) {
    if (!fs::exists(dir_ / name)) return std::nullopt;
    return read_bytes(dir_ / name);
  }
  DetachedResult run(const std::vector<std::string>& args) {
    return run_without_terminal(TOMBRIX_BINARY, args, std::nullopt, dir_.string());
  }

  ScratchDir scratch_{"tombrix-utf8"};
  const fs::path dir_ = scratch_.path();
};

const std::string kAuthorText =
    "\xEF\xBB\xBF" "Jotter's help, \xC3\xA9" "dited in a UTF-8 editor\n"
    "/01 Caf\xC3\xA9 \xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\n"
    "\tIndented\xC2\xB7text \xE2\x98\xBA and \xCE\xB1\xCE\xA3\r\n"
    "\xE2\x94\x82 box \xE2\x94\x82\n"
    "\n"
    "/02 Zw\xC3\xB6lf\n" +
    std::string(700, 'x') + "\xC3\xBC\n"
    "/00\n";

// Run as a batch and as an interactive run without a terminal, the help
// file is the plain compile's of the converted text.
TEST_F(Utf8Run, CompilesAsTheConvertedTextCompiles) {
  put("in.txt", kAuthorText);
  put("conv.txt", compiler::utf8_to_cp437(kAuthorText));
  ASSERT_EQ(run({"--batch", "conv.txt", "plain.hlp"}).exit_code, 0);
  const std::optional<std::string> plain = bytes("plain.hlp");
  ASSERT_TRUE(plain.has_value());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--batch", "--utf8", "in.txt", "a.hlp"}, {"-u", "in.txt", "a.hlp"},
        {"-b", "--translit", "in.txt", "a.hlp"}}) {
    fs::remove(dir_ / "a.hlp");
    const DetachedResult r = run(args);
    EXPECT_EQ(r.exit_code, 0) << args[1];
    EXPECT_EQ(r.stderr_text, "") << args[1];
    EXPECT_EQ(bytes("a.hlp"), plain) << args[1];
  }
}

TEST_F(Utf8Run, EveryFindingAtItsPlaceAndNoHelpFile) {
  put("in.txt", "/01 A \xC2\xA9 2024\n\xE2\x80\x94 x \xE2\x86\x92 y\n\x1B[2J\n/00\n");
  put("out.hlp", "old");
  const DetachedResult r = run({"--batch", "--utf8", "in.txt", "out.hlp"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.stderr_text,
            "in.txt:1:7: error: \"\xC2\xA9\" (U+00A9) has no code page 437 character\n"
            "in.txt:2:1: error: \"\xE2\x80\x94\" (U+2014) has no code page 437 character\n"
            "in.txt:2:7: error: \"\xE2\x86\x92\" (U+2192) is code page 437 byte 1Ah, a Ctrl-Z, which ends a line\n"
            "in.txt:3:1: error: control character \\x1B (U+001B): write its glyph \"\xE2\x86\x90\" for code page "
            "437 byte 1Bh\n");
  EXPECT_EQ(bytes("out.hlp"), "old");
  // With --translit the close forms, each a warning; the control
  // character stays an error.
  const DetachedResult t = run({"--batch", "--translit", "in.txt", "out.hlp"});
  EXPECT_EQ(t.exit_code, 1);
  EXPECT_NE(t.stderr_text.find("in.txt:1:7: warning: \"\xC2\xA9\" (U+00A9) has no code page 437 character; written "
                               "as \"(c)\"\n"),
            std::string::npos);
  EXPECT_EQ(bytes("out.hlp"), "old");
  put("in.txt", "/01 A \xC2\xA9 2024\n\xE2\x80\x94 x \xE2\x86\x92 y\n/00\n");
  const DetachedResult ok = run({"--batch", "--translit", "in.txt", "out.hlp"});
  EXPECT_EQ(ok.exit_code, 0);
  EXPECT_EQ(ok.stderr_text,
            "in.txt:1:7: warning: \"\xC2\xA9\" (U+00A9) has no code page 437 character; written as \"(c)\"\n"
            "in.txt:2:1: warning: \"\xE2\x80\x94\" (U+2014) has no code page 437 character; written as \"-\"\n"
            "in.txt:2:7: warning: \"\xE2\x86\x92\" (U+2192) is code page 437 byte 1Ah, a Ctrl-Z, which ends a "
            "line; written as \"->\"\n");
  EXPECT_EQ(bytes("out.hlp"), "\x14\x00\x08\x00/01 A (c) 2024\r\n- x -> y\r\n/00\r\n"s);
}

TEST_F(Utf8Run, TheFirstHundredFindingsThenACount) {
  std::string text = "/01 A\n";
  for (int i = 0; i < 150; ++i) text += "\xC2\xA9\n";
  put("in.txt", text + "/00\n");
  const DetachedResult r = run({"--batch", "--utf8", "in.txt", "out.hlp"});
  EXPECT_EQ(r.exit_code, 1);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < r.stderr_text.size();) {
    const std::size_t end = r.stderr_text.find('\n', at);
    lines.push_back(r.stderr_text.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), 101u);
  EXPECT_EQ(lines[0], "in.txt:2:1: error: \"\xC2\xA9\" (U+00A9) has no code page 437 character");
  EXPECT_EQ(lines[99], "in.txt:101:1: error: \"\xC2\xA9\" (U+00A9) has no code page 437 character");
  EXPECT_EQ(lines[100], "tombrix: in.txt: 50 more findings not shown (150 errors and 0 warnings in all)");
  EXPECT_FALSE(bytes("out.hlp").has_value());
}

// Every byte value in the text: each that cannot stand is reported, no
// help file, and nothing on standard error drives a terminal.
TEST_F(Utf8Run, EveryByteValue) {
  std::string text = "/01 A\n";
  for (int b = 0; b < 256; ++b) text += static_cast<char>(b);
  put("in.txt", text + "\n/00\n");
  const DetachedResult r = run({"--batch", "--utf8", "in.txt", "out.hlp"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_FALSE(bytes("out.hlp").has_value());
  // 0-8, 11, 12, 14-31 and 127 are control characters, 13 a lone CR, and
  // 128-255 alone are no UTF-8 (C2h-F4h lead bytes of sequences cut short):
  // the first 100 of the 159, then their count.
  std::size_t lines = 0;
  for (char c : r.stderr_text) lines += c == '\n';
  EXPECT_EQ(lines, 101u);
  EXPECT_NE(r.stderr_text.find("in.txt:2:1: error: control character \\x00 (U+0000)"), std::string::npos);
  EXPECT_NE(r.stderr_text.find("in.txt:3:3: error: a CR (\\x0D) without an LF"), std::string::npos);
  EXPECT_NE(r.stderr_text.find("tombrix: in.txt: 59 more findings not shown (159 errors"), std::string::npos);
  for (char c : r.stderr_text) {
    const auto b = static_cast<unsigned char>(c);
    EXPECT_FALSE(b != '\n' && (b < 0x20 || b == 0x7F)) << static_cast<int>(b);
  }
}

TEST_F(Utf8Run, AFifoWhereTheTextIsExpected) {
  ASSERT_EQ(::mkfifo((dir_ / "in.txt").c_str(), 0600), 0);
  const DetachedResult r = run({"--batch", "--utf8", "in.txt", "out.hlp"});
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.stderr_text, "tombrix: in.txt: not a regular file\n");
  EXPECT_FALSE(bytes("out.hlp").has_value());
}

// A large text of long lines across many buffer loads and checkpoints,
// its first header line far in.
TEST_F(Utf8Run, ALargeText) {
  std::string text;
  for (int i = 0; text.size() < (5u << 20); ++i) text += std::to_string(i) + " \xE2\x95\x91 " + std::string(i % 900, 'w') + "\xC3\xA9\n";
  text += "/01 A\n";
  for (int i = 0; text.size() < (12u << 20); ++i) text += "\t\xE2\x94\x80 block text " + std::to_string(i) + "\r\n";
  text += "/00\n";
  put("in.txt", text);
  put("conv.txt", compiler::utf8_to_cp437(text));
  ASSERT_EQ(run({"--batch", "conv.txt", "plain.hlp"}).exit_code, 0);
  const DetachedResult r = run({"--batch", "--utf8", "in.txt", "a.hlp"});
  EXPECT_EQ(r.exit_code, 0);
  const std::optional<std::string> plain = bytes("plain.hlp");
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(bytes("a.hlp"), plain);
}

// A plain compile of a text with LF line ends: where the text reads as
// UTF-8 the warning says that --utf8 compiles it as it is; not for ASCII,
// nor for code page 437 bytes, nor for a lone pair that happens to form a
// sequence.
TEST_F(Utf8Run, TheLfWarningNamesUtf8WhereTheTextReadsAsUtf8) {
  const std::string advice = "or, as the text reads as UTF-8, compile it as it is with tombrix --utf8";
  const std::string console = "or, as it reads as UTF-8, compile it as it is: tombrix --utf8 in.txt";
  struct Case {
    std::string text;
    bool named;
  };
  const std::vector<Case> cases = {
      {"/01 Caf\xC3\xA9\n\xE2\x94\x80\xE2\x94\x90\n/00\n", true},
      {"/01 Cafe\n/00\n", false},
      {"/01 Caf\x82\n\xC4\xBF\xDA\n/00\n", false},
      {"/01 Caf\n\xC4\xBF\n/00\n", false},
      {"/01 Caf\xC3\xA9\n\xE2\x94\x80\xC2\xA9\n/00\n", false},  // a character --utf8 cannot convert
  };
  for (const Case& c : cases) {
    put("in.txt", c.text);
    const DetachedResult batch = run({"--batch", "in.txt", "out.hlp"});
    EXPECT_NE(batch.stderr_text.find("line ends with LF alone"), std::string::npos) << c.text;
    EXPECT_EQ(batch.stderr_text.find(advice) != std::string::npos, c.named) << c.text;
    fs::remove(dir_ / "out.hlp");
    const DetachedResult screen = run({"in.txt", "out.hlp"});
    EXPECT_EQ(screen.stdout_text.find(console) != std::string::npos, c.named) << c.text;
    fs::remove(dir_ / "out.hlp");
  }
}

}  // namespace
}  // namespace tombrix::test
