// The shared byte-level helpers: ASCII case, UTF-8, the write-all loop,
// the tools' block operand, the diagnostics' forms and escaped names.
#include <errno.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "util/ascii.h"
#include "util/block_operand.h"
#include "util/diagnostic.h"
#include "util/path.h"
#include "util/utf8.h"
#include "util/write_all.h"

namespace tombrix::test {

using namespace tombrix::util;

namespace {

// The characters @ [ ` { border the letter ranges and catch a bound that is off by one. The
// explicit length 3 keeps the embedded NUL, which must not end the conversion.
TEST(Ascii, UpperCasingChangesOnlyAtoZ) {
  EXPECT_EQ(ascii_upper("help.txt"), "HELP.TXT");
  EXPECT_EQ(ascii_upper("Mixed_09-az{}@[`"), "MIXED_09-AZ{}@[`");
  EXPECT_EQ(ascii_upper("\xe9t\xe9.txt"), "\xe9T\xe9.TXT");  // bytes above 127 stay
  EXPECT_EQ(ascii_upper(std::string("a\0b", 3)), std::string("A\0B", 3));
}

// The expectations compare the int b, since a plain char above 127 may be negative. The two cases
// of a letter lie 32 apart.
TEST(Ascii, EveryByteHasItsCaseAndOnlyLettersChange) {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const bool upper = b >= 'A' && b <= 'Z';
    const bool lower = b >= 'a' && b <= 'z';
    SCOPED_TRACE(b);
    EXPECT_EQ(ascii_is_letter(c), upper || lower);
    EXPECT_EQ(ascii_upper(c), lower ? static_cast<char>(b - 32) : c);
    EXPECT_EQ(ascii_lower(c), upper ? static_cast<char>(b + 32) : c);
  }
}

// The pairs 0x7F/0x80, 0x7FF/0x800 and 0xFFFF/0x10000 stand on both sides of each change of
// length; 0x10FFFF is the last code point.
TEST(Utf8, EncodesEachLengthAtItsBounds) {
  struct Case {
    char32_t cp;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {0x00, std::string(1, '\0')}, {0x41, "A"},
      {0x7F, "\x7F"},               {0x80, "\xC2\x80"},
      {0xE9, "\xC3\xA9"},           {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},      {0x263A, "\xE2\x98\xBA"},
      {0xFFFF, "\xEF\xBF\xBF"},     {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    // The text already in the string shows that the bytes are appended and do not replace it.
    std::string out = "x";
    append_utf8(out, c.cp);
    EXPECT_EQ(out, "x" + c.bytes) << std::hex << static_cast<unsigned>(c.cp);
  }
}

// A system call that writes at most `chunk` bytes at a time and is
// interrupted before every other write; it refuses once `room` is used up.
struct ChoppyWrite {
  std::size_t chunk;
  std::size_t room;
  std::string written;
  // The `before` argument of each call that was not interrupted, including a call that is then
  // refused for lack of room.
  std::vector<std::size_t> befores;
  // Starts true, so the very first call fails with EINTR and the caller has to cope before any
  // byte is out.
  bool interrupt_next = true;

  ssize_t operator()(const char* data, std::size_t size, std::size_t before) {
    if (interrupt_next) {
      interrupt_next = false;
      errno = EINTR;
      return -1;
    }
    interrupt_next = true;
    befores.push_back(before);
    // The subtraction cannot wrap, because no more than the remaining room is ever appended.
    std::size_t n = std::min({size, chunk, room - written.size()});
    if (n == 0) {
      errno = ENOSPC;
      return -1;
    }
    written.append(data, n);
    return static_cast<ssize_t>(n);
  }
};

TEST(Path, TheDirectoryPartKeepsItsLastSlashAndTheRestIsTheLastPart) {
  struct Case {
    std::string_view path, directory, last;
  };
  for (const Case& c : std::vector<Case>{{"help.txt", "", "help.txt"},
                                         {"a/b.txt", "a/", "b.txt"},
                                         {"/x", "/", "x"},
                                         {"../sub/help.txt", "../sub/", "help.txt"},
                                         {"dir/", "dir/", ""},
                                         {"a//b", "a//", "b"},
                                         {"", "", ""}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(util::directory_part(c.path), c.directory);
    EXPECT_EQ(util::last_part(c.path), c.last);
  }
}

// The limit is on the number of digits, not on the value: up to nine digits are taken, leading
// zeros included, and the value must be at least 1.
TEST(BlockOperand, DecimalDigitsFromOneOnly) {
  struct Case {
    std::string_view text;
    bool ok;
    std::size_t k;
  };
  const std::vector<Case> cases = {
      {"1", true, 1},
      {"7", true, 7},
      {"0042", true, 42},
      {"4096", true, 4096},
      {"999999999", true, 999999999},
      {"", false, 0},
      {"0", false, 0},
      {"000", false, 0},
      {"1000000000", false, 0},  // ten digits
      {"0000000001", false, 0},  // ten digits, even worth 1
      {"+1", false, 0},
      {"-1", false, 0},
      {" 1", false, 0},
      {"1 ", false, 0},
      {"1x", false, 0},
      {"x", false, 0},
      {"1.0", false, 0},
      {"0x10", false, 0},
      {"\xd9\xa1", false, 0},  // an Arabic-Indic digit one in UTF-8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    // A value no row expects, so a call that returns true without storing its result fails. After
    // a refusal k is not checked, and the 0 in those rows is a filler.
    std::size_t k = 12345;
    EXPECT_EQ(block_operand(c.text, k), c.ok);
    if (c.ok) {
      EXPECT_EQ(k, c.k);
    }
  }
}

// With 20 bytes in chunks of 3, six full writes and a last one of 2 bytes are needed, each after
// an EINTR. The offsets show that an interruption neither skips nor repeats bytes.
TEST(WriteAll, RetriesAfterInterruptionsAndShortWritesUntilEverythingIsOut) {
  const std::string bytes = "0123456789abcdefghij";
  ChoppyWrite sys{3, 100, {}, {}};
  EXPECT_EQ(write_all(bytes.data(), bytes.size(), sys), bytes.size());
  EXPECT_EQ(sys.written, bytes);
  EXPECT_EQ(sys.befores, (std::vector<std::size_t>{0, 3, 6, 9, 12, 15, 18}));
}

// The writes take 4, 4 and 2 bytes, then the room of 10 is used up and ENOSPC ends the loop.
// Unlike EINTR, that error is not retried, and the count so far is returned.
TEST(WriteAll, StopsAtAnErrorAndTellsHowMuchWentOut) {
  const std::string bytes = "0123456789abcdefghij";
  ChoppyWrite sys{4, 10, {}, {}};
  EXPECT_EQ(write_all(bytes.data(), bytes.size(), sys), 10u);
  EXPECT_EQ(sys.written, "0123456789");

  // A write of nothing is no progress either.
  std::size_t calls = 0;
  // Returning 0 sets no error, so a loop that waited for -1 would spin forever; the call count
  // proves that it stops at once.
  auto nothing = [&calls](const char*, std::size_t, std::size_t) -> ssize_t {
    ++calls;
    return 0;
  };
  EXPECT_EQ(write_all(bytes.data(), bytes.size(), nothing), 0u);
  EXPECT_EQ(calls, 1u);
}

TEST(Escaped, ControlBytesAsHexAndTheBackslashDoubled) {
  const struct {
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"help.txt", "help.txt"},
      {"a\x1b]2;PWNED\x07.txt", "a\\x1B]2;PWNED\\x07.txt"},  // a title sequence
      {"a\nb", "a\\x0Ab"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\t\r\x7f", "\\x09\\x0D\\x7F"},
      {"\x80\x9b\x9f", "\\x80\\x9B\\x9F"},           // C1 as raw bytes
      {"\xc2\x9b" "2J", "\\xC2\\x9B2J"},              // C1 in UTF-8: both bytes
      {"\xc2\xa0\xc3\xa9", "\xc2\xa0\xc3\xa9"},        // other UTF-8 stays
      {"a\xe2\x80\x94\xf0\x9f\x98\x80", "a\xe2\x80\x94\xf0\x9f\x98\x80"},  // its continuation bytes too
      {"\xe2\x80", "\xe2\\x80"},                      // but not in a sequence cut short
      {"\xed\xa0\x80", "\xed\xa0\\x80"},              // nor in a surrogate's
      {"\xc2", "\xc2"},                              // a lead byte at the end
      {"\xa0\xff\x82", "\xa0\xff\\x82"},              // code page 437 glyphs past 9Fh stay
      {"a\\x41", "a\\\\x41"},                        // a backslash: never read as an escape
      {"\\", "\\\\"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(escaped(c.bytes), c.shown);
  }
  // Every byte alone: controls take four characters, the backslash two,
  // the others stay; nothing escaped holds a control byte.
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    const std::string out = escaped(one);
    SCOPED_TRACE(b);
    const bool control = b < 0x20 || b == 0x7f || (b >= 0x80 && b <= 0x9f);
    EXPECT_EQ(out.size(), control ? 4u : b == '\\' ? 2u : 1u);
    for (const char c : out) EXPECT_FALSE(is_control_byte(static_cast<unsigned char>(c)));
  }
}

TEST(Diagnostic, TheFormsEditorsAndScriptsRead) {
  EXPECT_EQ(line_diagnostic("src/a.txt", 239, 0, Severity::kError, "bad"), "src/a.txt:239: error: bad");
  EXPECT_EQ(line_diagnostic("a.txt", 3, 7, Severity::kWarning, "w"), "a.txt:3:7: warning: w");
  EXPECT_EQ(line_diagnostic("a.txt", 1, 1, Severity::kNote, "n"), "a.txt:1:1: note: n");
  EXPECT_EQ(file_diagnostic("tombrix", "a.txt", "cannot open"), "tombrix: a.txt: cannot open");
  EXPECT_EQ(file_diagnostic("tombrix", "a.hlp", "too large", Severity::kWarning), "tombrix: a.hlp: warning: too large");
  EXPECT_EQ(program_diagnostic("tombrix-dump", "out of memory"), "tombrix-dump: out of memory");
  // The names escaped; a message keeps its backslashes but not a control
  // byte, so a diagnostic is always one line.
  EXPECT_EQ(line_diagnostic("a\nb", 2, 0, Severity::kError, "m"), "a\\x0Ab:2: error: m");
  EXPECT_EQ(file_diagnostic("p", "x\x1b", "sed 's/\\xEF//'\n"), "p: x\\x1B: sed 's/\\xEF//'\\x0A");
  EXPECT_EQ(program_diagnostic("p", "a\x9b"), "p: a\\x9B");
}

// A name in a command that a message suggests: one word for the shell.
TEST(ShellWord, QuotedWhereTheShellNeedsIt) {
  const struct {
    std::string name;
    std::string word;
  } cases[] = {
      {"jotter.txt", "jotter.txt"},
      {"src/mod-23_v1.2.txt", "src/mod-23_v1.2.txt"},
      {"my help.txt", "'my help.txt'"},
      {"it's.txt", "'it'\\''s.txt'"},
      {"a$b;c", "'a$b;c'"},
      {"-n.txt", "./-n.txt"},  // not taken for an option
      {"", "''"},
  };
  for (const auto& c : cases) EXPECT_EQ(shell_word(c.name), c.word) << c.name;
}

}  // namespace
}  // namespace tombrix::test
