// tombrix-dump and UTF-8 help texts: source --utf8 writes a help file's text
// back as UTF-8 that tombrix --utf8 compiles to the same help file (and
// refuses, as plain source does, a text that could not); check --utf8 and
// lint --utf8 read the UTF-8 text as tombrix --utf8 does.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "compiler/compile.h"
#include "compiler/utf8_text.h"
#include "tests/dump/dump_test_util.h"

namespace tombrix::test {
namespace {

// The help file tombrix --utf8 makes of the UTF-8 text `text`.
std::string CompiledUtf8(const std::string& text) {
  ScratchDir dir;
  write_bytes(dir.file("IN.TXT"), text);
  std::string help;
  compiler::Utf8Options options;
  compiler::Utf8FindingList findings;
  const compiler::Outcome out = compiler::compile_in_memory(dir.file("IN.TXT"), help, &options, &findings);
  EXPECT_EQ(out.failure, compiler::Failure::kNone);
  EXPECT_EQ(findings.diagnostics("t", "IN.TXT"), "");
  return help;
}

// A random code page 437 help text of bytes that a help file's lines can
// hold (all but 00h, CR and Ctrl-Z), lines up to 512 bytes among them.
std::string RandomCp437Text(std::mt19937& rng) {
  std::string t = "/01 First\r\n";
  const int lines = 1 + static_cast<int>(rng() % 60);
  for (int l = 0; l < lines; ++l) {
    if (rng() % 7 == 0) {
      t += "/" + std::to_string(rng() % 100) + " Title \xC9\xCD\xBB";
    } else {
      const std::size_t n = rng() % 12 == 0 ? 500 + rng() % 13 : rng() % 70;
      for (std::size_t k = 0; k < n; ++k) {
        char c;
        do {
          c = static_cast<char>(rng() % 256);
        } while (c == 0 || c == '\r' || c == '\x1A');
        t += c;
      }
    }
    t += "\r\n";
  }
  return t + "/00\r\n";
}

TEST(SourceUtf8, CompilesBackToTheSameHelpFile) {
  std::mt19937 rng(437);
  for (int round = 0; round < 60; ++round) {
    const std::string help = Compiled(RandomCp437Text(rng));
    ScratchDir dir;
    write_bytes(dir.file("A.HLP"), help);
    const Ran source = Dump({"source", "--utf8", dir.file("A.HLP")});
    ASSERT_EQ(source.status, kStatusOk) << source.err;
    // UTF-8 with LF line ends only.
    EXPECT_EQ(source.out.find('\r'), std::string::npos);
    compiler::Utf8FindingList findings;
    EXPECT_EQ(compiler::utf8_to_cp437(source.out, {}, &findings), Dump({"source", dir.file("A.HLP")}).out);
    EXPECT_EQ(findings.errors, 0);
    EXPECT_EQ(CompiledUtf8(source.out), help) << round;
  }
}

TEST(SourceUtf8, EveryByteAsItsGlyph) {
  std::string line;
  for (int b = 1; b < 256; ++b) {
    if (b != '\r' && b != '\x1A') line += static_cast<char>(b);
  }
  const std::string help = Compiled("/01 All\r\n" + line + "\r\n/00\r\n");
  ScratchDir dir;
  write_bytes(dir.file("A.HLP"), help);
  const Ran source = Dump({"source", "--utf8", dir.file("A.HLP")});
  ASSERT_EQ(source.status, kStatusOk) << source.err;
  std::string glyphs;
  compiler::append_glyphs(glyphs, line);
  EXPECT_EQ(source.out, "/01 All\n" + glyphs + "\n/00\n");
  EXPECT_EQ(CompiledUtf8(source.out), help);
}

// A help file whose text no help text compiles to (made by hand: the
// compiler never writes a line of more than 512 bytes) is refused, plain
// or UTF-8, with the place, and nothing is written.
TEST(SourceUtf8, ATextThatCannotBeWrittenIsRefused) {
  struct Case {
    std::string text;  // of the one block
    std::string message;
  };
  const std::vector<Case> cases = {
      {std::string(600, 'x'), "offset 13: a line of 600 bytes, which the compiler would read as pieces of 512"},
      {"x\r\n" + std::string(513, 'y'), "offset 16: a line of 513 bytes, which the compiler would read as pieces of 512"},
  };
  for (const Case& c : cases) {
    // One lookup entry, the header line, the text, the end marker.
    const std::size_t start = 4 + 9;
    std::string help;
    help += static_cast<char>(start & 0xFF);
    help += static_cast<char>(start >> 8);
    help += static_cast<char>(c.text.size() & 0xFF);
    help += static_cast<char>(c.text.size() >> 8);
    help += "/01 One\r\n" + c.text + "\r\n/00\r\n";
    ScratchDir dir;
    write_bytes(dir.file("A.HLP"), help);
    for (const char* form : {"--utf8", ""}) {
      std::vector<std::string> args = {"source", dir.file("A.HLP")};
      if (*form != 0) args.insert(args.begin() + 1, form);
      const Ran r = Dump(args);
      EXPECT_EQ(r.status, kStatusError) << c.message;
      EXPECT_EQ(r.out, "") << c.message;
      EXPECT_EQ(r.err, "tombrix-dump: " + dir.file("A.HLP") + ": " + c.message +
                           ", so no help text compiles back to this help file; nothing is written\n");
    }
  }
}

TEST(CheckUtf8, TheHelpFileOfTheUtf8Text) {
  ScratchDir dir;
  const std::string text = "/01 Caf\xC3\xA9\n\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90\n/00\n";
  write_bytes(dir.file("in.txt"), text);
  write_bytes(dir.file("A.HLP"), Compiled(compiler::utf8_to_cp437(text)));
  const Ran ok = Dump({"check", "--utf8", dir.file("A.HLP"), dir.file("in.txt")});
  EXPECT_EQ(ok.status, kStatusOk) << ok.err;
  // Without --utf8 the text is other bytes.
  EXPECT_EQ(Dump({"check", dir.file("A.HLP"), dir.file("in.txt")}).status, kStatusError);
  write_bytes(dir.file("bad.txt"), "/01 \xC2\xA9\n/00\n");
  const Ran bad = Dump({"check", "--utf8", dir.file("A.HLP"), dir.file("bad.txt")});
  EXPECT_EQ(bad.status, kStatusError);
  EXPECT_EQ(bad.err, dir.file("bad.txt") + ":1:5: error: \"\xC2\xA9\" (U+00A9) has no code page 437 character\n" +
                         "tombrix-dump: " + dir.file("bad.txt") +
                         ": cannot be compiled: its characters cannot all be converted to code page 437\n");
  const Ran translit = Dump({"check", "--translit", dir.file("A.HLP"), dir.file("bad.txt")});
  EXPECT_EQ(translit.status, kStatusError);  // compiles, to another help file
  EXPECT_NE(translit.err.find(":1:5: warning: \"\xC2\xA9\" (U+00A9) has no code page 437 character; written as \"(c)\""),
            std::string::npos);
}

TEST(LintUtf8, TheSourcesFindingsThenLintsOnTheConvertedText) {
  ScratchDir dir;
  // 81 characters of 162 bytes: a line over the 80 columns, counted in
  // characters; box drawing that plain lint reads as UTF-8 by mistake is
  // no finding; a character without a glyph at its place.
  std::string wide;
  for (int i = 0; i < 81; ++i) wide += "\xC3\xA9";
  write_bytes(dir.file("in.txt"), "/01 A\n\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90\n" + wide + "\nx \xE2\x80\x94\n/00\n");
  const Ran r = Dump({"lint", "--utf8", dir.file("in.txt")});
  EXPECT_EQ(r.status, kStatusError);
  EXPECT_EQ(r.out.find(dir.file("in.txt") + ":4:3: error: \"\xE2\x80\x94\" (U+2014) has no code page 437 character\n"), 0u)
      << r.out;
  EXPECT_NE(r.out.find(dir.file("in.txt") + ":3: warning: line of 81 columns"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("UTF-8 sequence"), std::string::npos) << r.out;
  // Mended, with --translit: the findings are lint's alone.
  const Ran t = Dump({"lint", "--translit", dir.file("in.txt")});
  EXPECT_NE(t.out.find(":4:3: warning: \"\xE2\x80\x94\" (U+2014) has no code page 437 character; written as \"-\"\n"),
            std::string::npos)
      << t.out;
}

}  // namespace
}  // namespace tombrix::test
