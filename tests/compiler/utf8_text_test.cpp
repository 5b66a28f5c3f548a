// The UTF-8 help text: the converter's bytes and findings, and the compile
// of a UTF-8 text through the converting source against the plain compile
// of the text converted first.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "compiler/compile.h"
#include "compiler/utf8_source.h"
#include "compiler/utf8_text.h"
#include "fileio/fileio.h"
#include "tests/compiler/compiler_test_util.h"
#include "tests/support/scratch_dir.h"
#include "tombrix/helpfile.h"
#include "util/utf8.h"

namespace tombrix::test {
namespace {

using compiler::Utf8Finding;

struct Collect final : compiler::Utf8Findings {
  std::vector<Utf8Finding> all;
  void found(const Utf8Finding& f) override { all.push_back(f); }
  std::string text() const {
    std::string s;
    for (const auto& f : all) {
      s += std::to_string(f.line) + ":" + std::to_string(f.column) + (f.error ? " error: " : " warning: ") +
           f.message + "\n";
    }
    return s;
  }
};

TEST(Utf8Text, ConvertsCharactersAndLineEnds) {
  struct Case {
    std::string source;
    std::string converted;
  };
  const std::vector<Case> cases = {
      {"/01 A\nx\n", "/01 A\r\nx\r\n"},
      {"a\r\nb\nc", "a\r\nb\r\nc"},                         // both line ends, mixed; a last line without one
      {"\xEF\xBB\xBF/01 A\n", "/01 A\r\n"},                 // the byte order mark dropped
      {"\xC3\xA9t\xC3\xA9", "\x82t\x82"},                   // é
      {"\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90", "\xDA\xC4\xBF"},  // ┌─┐
      {"\xE2\x98\xBA\xE2\x97\x8B\xE2\x8C\x82", "\x01\x09\x7F"},  // ☺ ○ ⌂: the control-code glyphs
      {"\xCE\xB1\xC2\xA0\xE2\x96\xA0", "\xE0\xFF\xFE"},     // α, no-break space, ■
      {" ", " "},                                           // a space is 20h, never 00h
      {"\tx", "        x"},                                 // tabs to the next multiple of 8
      {"ab\tc\t\td", "ab      c               d"},
      {"\xC3\xA9\tx", "\x82       x"},                      // columns of the converted line
      {"1234567\t8\n\t", "1234567 8\r\n        "},
  };
  for (const auto& c : cases) {
    Collect found;
    EXPECT_EQ(compiler::utf8_to_cp437(c.source, {}, &found), c.converted) << c.source;
    EXPECT_EQ(found.text(), "") << c.source;
  }
}

TEST(Utf8Text, EveryGlyphConvertsToItsByte) {
  // All in a row, amid text, and each alone.
  std::string all;
  std::string bytes;
  for (int b = 1; b < 256; ++b) {
    if (b == 0x0D || b == 0x1A) continue;
    util::append_utf8(all, tombrix_help_glyph(static_cast<unsigned char>(b)));
    all += "x";
    bytes += static_cast<char>(b);
    bytes += "x";
  }
  EXPECT_EQ(compiler::utf8_to_cp437(all), bytes);
  for (int b = 1; b < 256; ++b) {
    std::string glyph;
    util::append_utf8(glyph, tombrix_help_glyph(static_cast<unsigned char>(b)));
    Collect found;
    const std::string out = compiler::utf8_to_cp437(glyph, {}, &found);
    if (b == 0x0D || b == 0x1A) {
      EXPECT_EQ(found.all.size(), 1u) << b;
    } else {
      EXPECT_EQ(out, std::string(1, static_cast<char>(b))) << b;
      EXPECT_EQ(found.text(), "") << b;
    }
  }
}

TEST(Utf8Text, FindingsNameThePlaceAndTheCharacter) {
  struct Case {
    std::string source;
    bool translit;
    std::string findings;
    std::string converted;
  };
  const std::vector<Case> cases = {
      {"ab\n\xC2\xA9 x \xC2\xA9", false,
       "2:1 error: \"\xC2\xA9\" (U+00A9) has no code page 437 character\n"
       "2:6 error: \"\xC2\xA9\" (U+00A9) has no code page 437 character\n",
       "ab\r\n? x ?"},
      {"\xC2\xA9 \xE2\x80\x94 \xE2\x80\x9Cq\xE2\x80\x9D \xC5\x91", true,
       "1:1 warning: \"\xC2\xA9\" (U+00A9) has no code page 437 character; written as \"(c)\"\n"
       "1:4 warning: \"\xE2\x80\x94\" (U+2014) has no code page 437 character; written as \"-\"\n"
       "1:8 warning: \"\xE2\x80\x9C\" (U+201C) has no code page 437 character; written as \"\"\"\n"
       "1:12 warning: \"\xE2\x80\x9D\" (U+201D) has no code page 437 character; written as \"\"\"\n"
       "1:16 warning: \"\xC5\x91\" (U+0151) has no code page 437 character; written as \"o\"\n",
       "(c) - \"q\" o"},
      {"a\xE2\x86\x92" "b", false,
       "1:2 error: \"\xE2\x86\x92\" (U+2192) is code page 437 byte 1Ah, a Ctrl-Z, which ends a line\n", "a?b"},
      {"a\xE2\x86\x92" "b", true,
       "1:2 warning: \"\xE2\x86\x92\" (U+2192) is code page 437 byte 1Ah, a Ctrl-Z, which ends a line; written as "
       "\"->\"\n",
       "a->b"},
      {"\xE2\x99\xAA", true,
       "1:1 error: \"\xE2\x99\xAA\" (U+266A) is code page 437 byte 0Dh, a CR, which ends a line and takes the byte "
       "after it\n",
       "?"},
      {"a\x07" "b\x7F\x1B", false,
       "1:2 error: control character \\x07 (U+0007): write its glyph \"\xE2\x80\xA2\" for code page 437 byte 07h\n"
       "1:4 error: control character \\x7F (U+007F): write its glyph \"\xE2\x8C\x82\" for code page 437 byte 7Fh\n"
       "1:5 error: control character \\x1B (U+001B): write its glyph \"\xE2\x86\x90\" for code page 437 byte 1Bh\n",
       "a?b??"},
      {std::string("\0\x1A", 2), false,
       "1:1 error: control character \\x00 (U+0000): code page 437 byte 00h cannot be written in a help text\n"
       "1:2 error: control character \\x1A (U+001A): a Ctrl-Z ends a help text's line\n",
       "??"},
      {"a\rb\r", false,
       "1:2 error: a CR (\\x0D) without an LF after it: a lone CR ends a help text's line and takes the byte after it\n"
       "1:4 error: a CR (\\x0D) without an LF after it: a lone CR ends a help text's line and takes the byte after it\n",
       "a?b?"},
      {"x\xEF\xBB\xBF", false, "1:2 error: \"\xEF\xBB\xBF\" (U+FEFF) has no code page 437 character\n", "x?"},
      {"\xC2\x85", true, "1:1 error: \\xC2\\x85 (U+0085) has no code page 437 character\n", "?"},
      {"\x80 \xC0\xAF \xFF", false,
       "1:1 error: invalid UTF-8: \\x80 is a continuation byte without a lead byte\n"
       "1:3 error: invalid UTF-8: \\xC0 is the lead byte of an overlong form\n"
       "1:4 error: invalid UTF-8: \\xAF is a continuation byte without a lead byte\n"
       "1:6 error: invalid UTF-8: \\xFF is a byte that never occurs in UTF-8\n",
       "? ?? ?"},
      {"\xE0\x80\x80|\xED\xA0\x80|\xF4\x90\x80\x80", false,
       "1:1 error: invalid UTF-8: \\xE0\\x80 is an overlong form\n"
       "1:2 error: invalid UTF-8: \\x80 is a continuation byte without a lead byte\n"
       "1:3 error: invalid UTF-8: \\x80 is a continuation byte without a lead byte\n"
       "1:5 error: invalid UTF-8: \\xED\\xA0 encodes a surrogate (U+D800 to U+DFFF), which is no character\n"
       "1:6 error: invalid UTF-8: \\xA0 is a continuation byte without a lead byte\n"
       "1:7 error: invalid UTF-8: \\x80 is a continuation byte without a lead byte\n"
       "1:9 error: invalid UTF-8: \\xF4\\x90 encodes a code point above U+10FFFF\n"
       "1:10 error: invalid UTF-8: \\x90 is a continuation byte without a lead byte\n"
       "1:11 error: invalid UTF-8: \\x80 is a continuation byte without a lead byte\n"
       "1:12 error: invalid UTF-8: \\x80 is a continuation byte without a lead byte\n",
       "???|???|????"},
      {"\xE2\x94x\n\xE2", false,
       "1:1 error: invalid UTF-8: \\xE2\\x94 lacks a continuation byte\n"
       "2:1 error: invalid UTF-8: \\xE2 lacks continuation bytes\n",
       "?x\r\n?"},
  };
  for (const auto& c : cases) {
    Collect found;
    compiler::Utf8Options options;
    options.translit = c.translit;
    EXPECT_EQ(compiler::utf8_to_cp437(c.source, options, &found), c.converted) << c.source;
    EXPECT_EQ(found.text(), c.findings) << c.source;
  }
}

// A CR that ends the source is looked at without a byte after it: in a
// buffer of exactly the source's bytes (the address sanitizer's builds see
// a read past it).
TEST(Utf8Text, ACrAtTheVeryEnd) {
  for (const std::string text : {"a\r", "\r"}) {
    const std::vector<char> source(text.begin(), text.end());
    Collect found;
    compiler::Utf8Converter converter({}, &found);
    char out[4 * compiler::Utf8Converter::kMaxOutput];
    const auto step = converter.convert(source.data(), source.size(), true, out, sizeof out);
    EXPECT_EQ(step.consumed, source.size());
    EXPECT_EQ(std::string(out, step.produced), text.size() == 2 ? "a?" : "?");
    EXPECT_EQ(found.all.size(), 1u);
  }
}

// Fed one byte at a time (each character on its own), the converter gives
// what it gives fed at once (long runs of ASCII lines taken in blocks).
TEST(Utf8Text, PiecesGiveWhatTheWholeGives) {
  std::string source = "\xEF\xBB\xBF/01 \xC3\xA9\t\xE2\x94\x80\r\n\xC2\xA9\r\xE2\x82\n\xF0\x9F\x98\x80x\t";
  for (int n = 0; n < 300; n += 7) {
    source += std::string(static_cast<std::size_t>(n), 'a') + (n % 3 ? "\n" : "\r\n") + "\tb" +
              std::string(static_cast<std::size_t>(n % 90), 'c') + (n % 5 ? "\xC2\xA9" : "\x7F") + "\n\n";
  }
  Collect whole;
  const std::string expected = compiler::utf8_to_cp437(source, {}, &whole);
  Collect pieces;
  compiler::Utf8Converter converter({}, &pieces);
  std::string out;
  std::string pending;
  for (std::size_t i = 0; i <= source.size(); ++i) {
    if (i < source.size()) pending += source[i];
    const bool last = i == source.size();
    char buf[compiler::Utf8Converter::kMaxOutput];
    for (;;) {
      const auto step = converter.convert(pending.data(), pending.size(), last, buf, sizeof buf);
      out.append(buf, step.produced);
      pending.erase(0, step.consumed);
      if (step.consumed == 0 && step.produced == 0) break;
    }
  }
  EXPECT_EQ(out, expected);
  EXPECT_EQ(pieces.text(), whole.text());
}

// A random UTF-8 help text: lines of ASCII, accented letters, box drawing,
// control-code glyphs and tabs, with LF or CR LF, some long.
std::string RandomUtf8Text(std::mt19937& rng, std::size_t lines) {
  const std::vector<std::string> pieces = {"the ", "help ", "\xC3\xA9", "\xC3\xBC", "\xE2\x94\x80", "\xE2\x95\x94",
                                           "\xE2\x98\xBA", "\t", "x", "\xCE\xB1", "  ", "/", "\xE2\x97\x99"};
  std::string t;
  int block = 1;
  for (std::size_t l = 0; l < lines; ++l) {
    if (rng() % 6 == 0) {
      t += "/" + std::to_string(block++ % 99 + 1) + " Block";
    } else {
      const std::size_t n = rng() % 20 == 0 ? 400 + rng() % 400 : rng() % 30;
      for (std::size_t k = 0; k < n; ++k) t += pieces[rng() % pieces.size()];
    }
    t += rng() % 2 ? "\n" : "\r\n";
  }
  return t + "/00\n";
}

struct Compiled {
  compiler::Outcome outcome;
  std::optional<std::string> help;
};

// The plain compile of `text`, or (`utf8`) the compile of it through the
// converting source; buffers of `buffer` bytes.
Compiled CompileWith(const std::string& text, bool utf8, std::size_t buffer, Collect* found = nullptr) {
  ScratchDir dir;
  write_bytes(dir.file("IN.TXT"), text);
  fileio::System& real = fileio::real_system();
  compiler::Utf8Source source(real, fileio::resolve_name(dir.file("IN.TXT")), {}, found);
  fileio::Files files(utf8 ? static_cast<fileio::System&>(source) : real, buffer);
  compiler::Workspace workspace;
  Compiled c;
  c.outcome = compiler::compile_quietly(files, dir.file("IN.TXT"), dir.file("OUT.HLP"), workspace);
  c.help = ReadBytes(dir.file("OUT.HLP"));
  return c;
}

TEST(Utf8Source, CompilesAsTheConvertedTextCompiles) {
  std::mt19937 rng(2812);
  for (int round = 0; round < 40; ++round) {
    const std::string text = RandomUtf8Text(rng, 20 + rng() % 400);
    // Small buffers put the seams of the reads inside characters, tabs and
    // line ends.
    const std::size_t buffer = round % 2 ? 1100 + rng() % 3000 : fileio::kBufferBytes;
    const Compiled plain = CompileWith(compiler::utf8_to_cp437(text), false, buffer);
    const Compiled converted = CompileWith(text, true, buffer);
    ASSERT_EQ(converted.outcome.failure, plain.outcome.failure) << round;
    ASSERT_TRUE(converted.help.has_value()) << round;
    EXPECT_EQ(*converted.help, *plain.help) << round;
    EXPECT_EQ(converted.outcome.blocks, plain.outcome.blocks) << round;
  }
}

// The return to the first header line restarts at a line start well before
// it: a header line megabytes in, after lines of every kind, with
// megabytes after it, so that the read buffer holds it no longer.
TEST(Utf8Source, ReturnsToAFarHeaderLine) {
  std::string text;
  for (int n = 0; text.size() < 3 * compiler::Utf8Source::kCheckpointBytes; ++n) {
    text += std::to_string(n) + " pre\xC3\xA9 amble \xE2\x94\x80 line\n";
  }
  text += "/01 A\n";
  for (int n = 0; text.size() < 5 * compiler::Utf8Source::kCheckpointBytes; ++n) {
    text += "\ttab\xC2\xA0 and text " + std::to_string(n) + "\r\n";
  }
  text += "/00\n";
  const Compiled plain = CompileWith(compiler::utf8_to_cp437(text), false, fileio::kBufferBytes);
  const Compiled converted = CompileWith(text, true, 70000);
  ASSERT_TRUE(converted.help.has_value());
  EXPECT_EQ(*converted.help, *plain.help);
}

// Whether the second pass finds the text in its buffer (a small text) or
// reads it again.
TEST(Utf8Source, AnErrorLeavesNoHelpFileAndIsHeardOnce) {
  std::string text = "/01 A\n\xC2\xA9 one\n/02 B\n";
  for (int i = 0; i < 100; ++i) text += "a line of text\n";
  text += "x\xE2\x80\x94\n/00\n";
  for (std::size_t buffer : {std::size_t{1100}, fileio::kBufferBytes}) {
    Collect found;
    const Compiled c = CompileWith(text, true, buffer, &found);
    EXPECT_EQ(c.outcome.failure, compiler::Failure::kReadTextFile) << buffer;
    EXPECT_EQ(c.outcome.error, EILSEQ) << buffer;
    EXPECT_FALSE(c.help.has_value()) << buffer;
    EXPECT_EQ(found.text(),
              "2:1 error: \"\xC2\xA9\" (U+00A9) has no code page 437 character\n"
              "104:2 error: \"\xE2\x80\x94\" (U+2014) has no code page 437 character\n")
        << buffer;
  }
}

}  // namespace
}  // namespace tombrix::test
