// Code page 437 as the reader library shows it: every byte one printable
// character (its glyph), the glyphs mapped back to their bytes, and the
// conversion of a text to UTF-8 into a buffer of any size.
#include <iconv.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include "tests/reader/reader_test_util.h"

namespace tombrix::test {

namespace {

// The one code point that `utf8` encodes, or -1 when it is not exactly one
// well-formed character.
long only_code_point(const std::string& utf8) {
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t n = utf8.size();
  if (n == 1 && s[0] < 0x80) return s[0];
  if (n == 2 && (s[0] & 0xE0) == 0xC0 && (s[1] & 0xC0) == 0x80) {
    const long cp = ((s[0] & 0x1F) << 6) | (s[1] & 0x3F);
    return cp >= 0x80 ? cp : -1;
  }
  if (n == 3 && (s[0] & 0xF0) == 0xE0 && (s[1] & 0xC0) == 0x80 && (s[2] & 0xC0) == 0x80) {
    const long cp = ((s[0] & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F);
    return cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF) ? cp : -1;
  }
  return -1;
}

// The C library's own code page 437 table, for the bytes 80h-FFh, where it
// and the glyphs agree (it maps the control codes to themselves).
std::string system_cp437(unsigned char byte) {
  iconv_t cd = iconv_open("UTF-8", "CP437");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "";
  char in[1] = {static_cast<char>(byte)};
  char out[8];
  char* in_p = in;
  char* out_p = out;
  std::size_t in_left = 1;
  std::size_t out_left = sizeof out;
  const std::size_t done = iconv(cd, &in_p, &in_left, &out_p, &out_left);
  iconv_close(cd);
  return done == static_cast<std::size_t>(-1) ? "" : std::string(out, out_p);
}

TEST(Glyphs, EveryByteIsOnePrintableCharacter) {
  std::set<std::uint32_t> seen;
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const char byte = static_cast<char>(b);
    const std::string utf8 = to_utf8(std::string_view(&byte, 1));
    const std::uint32_t glyph = tombrix_help_glyph(static_cast<unsigned char>(b));
    EXPECT_EQ(only_code_point(utf8), static_cast<long>(glyph)) << utf8;
    // Nothing a terminal or a browser would take as a control code.
    EXPECT_FALSE(glyph < 0x20 || (glyph >= 0x7F && glyph < 0xA0)) << std::hex << glyph;
    if (b >= 0x20 && b < 0x7F) {
      EXPECT_EQ(glyph, static_cast<std::uint32_t>(b));
    }
    if (b >= 0x80) {
      EXPECT_EQ(utf8, system_cp437(static_cast<unsigned char>(b)));
    }
    if (b != 0) {
      EXPECT_TRUE(seen.insert(glyph).second) << "a second byte with glyph " << std::hex << glyph;
    }
  }
  // The pictures of the control codes the help authors write with.
  const struct {
    unsigned char byte;
    std::uint32_t glyph;
  } pictures[] = {{0x00, 0x0020}, {0x01, 0x263A}, {0x09, 0x25CB}, {0x0A, 0x25D9},
                  {0x0D, 0x266A}, {0x1A, 0x2192}, {0x1B, 0x2190}, {0x7F, 0x2302}};
  for (const auto& p : pictures) EXPECT_EQ(tombrix_help_glyph(p.byte), p.glyph) << int(p.byte);
}

TEST(Glyphs, EachGlyphMapsBackToItsByte) {
  for (int b = 1; b < 256; ++b) {
    EXPECT_EQ(tombrix_help_glyph_byte(tombrix_help_glyph(static_cast<unsigned char>(b))), b) << b;
  }
  // The space is 20h, not the blank of 00h; the code points of the control
  // codes, and characters code page 437 lacks, have no byte.
  EXPECT_EQ(tombrix_help_glyph_byte(0x20), 0x20);
  for (std::uint32_t cp : {0x00u, 0x01u, 0x09u, 0x0Au, 0x0Du, 0x1Fu, 0x7Fu, 0x80u, 0x9Fu, 0xA9u, 0x2014u, 0xFFFDu,
                           0x1F600u, 0x10FFFFu, 0x110000u, 0xFFFFFFFFu, 0x10020u}) {
    EXPECT_EQ(tombrix_help_glyph_byte(cp), -1) << std::hex << cp;
  }
}

TEST(Glyphs, TextLinesBecomeLfLines) {
  const struct {
    std::string cp437;
    std::string utf8;
  } cases[] = {
      {"", ""},
      {"Hello\r\n\r\nWorld", "Hello\n\nWorld"},
      // Only CR LF is a line end: a lone CR or LF is its glyph.
      {"a\rb", "a\u266Ab"},
      {"a\nb", "a\u25D9b"},
      {"a\r", "a\u266A"},
      {"\r\r\n\n", "\u266A\n\u25D9"},
      {std::string("x\0y", 3), "x y"},
      {"\xC9\xCD\xBB\r\n\xBA\x01\xBA", "\u2554\u2550\u2557\n\u2551\u263A\u2551"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(to_utf8(c.cp437), c.utf8);
    char buffer[64];
    EXPECT_EQ(tombrix_help_to_utf8(c.cp437.data(), c.cp437.size(), buffer, sizeof buffer), c.utf8.size());
    EXPECT_STREQ(buffer, c.utf8.c_str());
  }
}

TEST(Glyphs, ABufferTooSmallHoldsWholeCharactersAndTheNeededLength) {
  // One-, two- and three-byte characters and a line end.
  const std::string text = "a\x80\xC4\r\nb";
  const std::string whole = "a\u00C7\u2500\nb";
  ASSERT_EQ(whole.size(), 8u);
  EXPECT_EQ(tombrix_help_to_utf8(text.data(), text.size(), nullptr, 0), whole.size());
  // The prefixes a buffer of each size can hold: whole characters only.
  const std::size_t fits[] = {0, 0, 1, 1, 3, 3, 3, 6, 7, 8, 8};
  for (std::size_t size = 0; size <= whole.size() + 2; ++size) {
    SCOPED_TRACE(size);
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(tombrix_help_to_utf8(text.data(), text.size(), buffer, size), whole.size());
    if (size > 0) {
      EXPECT_EQ(std::string(buffer), whole.substr(0, fits[size]));
    }
    // Nothing is written past the size given.
    for (std::size_t i = size; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], '#') << i;
  }
}

}  // namespace
}  // namespace tombrix::test
