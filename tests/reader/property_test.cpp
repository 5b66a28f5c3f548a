// The block count worked out from the text area, checked on every kind of
// help file the compiler writes: for generated help texts the reader gives
// back exactly the blocks that were written, and for arbitrary bytes fed to
// the compiler it agrees with the lookup table whenever the compile
// succeeds and refuses what a failed compile leaves.
#include <random>
#include <string>
#include <vector>

#include "compiler/help_format.h"
#include "tests/support/random_text.h"
#include "tests/reader/reader_test_util.h"

namespace tombrix::test {

namespace {

// A help text built from blocks, and the blocks as the help file must hold
// them.
struct Generated {
  std::string text;
  std::vector<std::string> headers;  // 1 to n + 1
  std::vector<std::string> texts;    // 1 to n
};

class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}

  int Pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(rng_); }

  // Line content: no CR, 0 byte or Ctrl-Z (they end or cut a line), at
  // most 511 bytes so no line is split; an LF is an ordinary byte.
  std::string Content(int most) {
    static const std::string alphabet = "abc /0123\n\t\x7f\xb3\xfe-";
    std::string s(static_cast<std::size_t>(Pick(most + 1)), ' ');
    for (char& c : s) c = alphabet[static_cast<std::size_t>(Pick(static_cast<int>(alphabet.size())))];
    return s;
  }
  // Now and then a run of 0 bytes in a line, from `from` on, often right
  // at its start; the line's text ends at the first of them. The line
  // stays within 511 bytes.
  // With `cut_lines`, the blocks take turns at random: in one every line
  // that has room holds them and ends with CR LF; in the other none does,
  // and some lines end with a CR that takes a 0 byte, a Ctrl-Z or another
  // byte with it.
  explicit Generator(unsigned seed, bool cut_lines) : rng_(seed), cut_lines_(cut_lines) {}
  std::string WithZeros(std::string s, std::size_t from) {
    const std::size_t run = static_cast<std::size_t>(1 + Pick(9));
    if (cut_lines_ && !cut_block_) return s;
    if ((!cut_lines_ && Pick(5) != 0) || s.size() + run > 511) return s;
    const int after = static_cast<int>(s.size() - from) + 1;
    s.insert(Pick(3) == 0 ? from : from + static_cast<std::size_t>(Pick(after)), run, '\0');
    return s;
  }
  static std::string Visible(const std::string& s) { return s.substr(0, s.find('\0')); }

  // A line end the line reader takes as one: CR LF, CR and any byte (a 0
  // byte or a Ctrl-Z often), or a Ctrl-Z.
  std::string LineEnd() {
    if (cut_lines_ && (cut_block_ || Pick(6) != 0)) return "\r\n";
    if (cut_lines_) return "\r" + std::string(1, "\0\x1a" "x"[Pick(3)]);
    switch (Pick(6)) {
      case 0: {
        std::string end = "\r";
        const int kind = Pick(4);
        end += kind == 0 ? '\0' : kind == 1 ? '\x1a' : static_cast<char>(Pick(256));
        return end;
      }
      case 1: return "\x1a";
      default: return "\r\n";
    }
  }

  Generated Text(int blocks, int longest) {
    Generated g;
    // Comment lines, each beginning with a letter so none is a header line.
    for (int i = Pick(3); i > 0; --i) g.text.append("c").append(Content(40)).append(LineEnd());
    for (int k = 1; k <= blocks + 1; ++k) {
      std::string header = "/";
      header += Content(20);
      if (k == blocks + 1) {
        header = "/00" + Content(10);
      } else {
        if (k > 1 && header.compare(0, 3, "/00") == 0) header[1] = '1';
        header = WithZeros(header, 1);
      }
      cut_block_ = cut_lines_ && Pick(2) == 0;
      g.headers.push_back(Visible(header));
      if (k == blocks + 1) break;
      g.text += header + LineEnd();
      // The text is the lines with CR LF between them, without the CR LF of
      // the last one (so a last empty line lies outside it).
      std::string text;
      bool first = true;
      for (int i = Pick(cut_lines_ && !cut_block_ ? 24 : 5); i > 0; --i) {
        std::string line = Content(Pick(8) == 0 ? longest : 60);
        if (!line.empty() && line.front() == '/') line.front() = 'x';
        line = WithZeros(line, 0);
        g.text += line + LineEnd();
        text += (first ? "" : "\r\n") + Visible(line);
        first = false;
      }
      g.texts.push_back(text);
    }
    // The end marker, with or without a line end; then lines that are not
    // copied, or a Ctrl-Z.
    g.text += g.headers.back();
    switch (Pick(4)) {
      case 0: break;
      case 1: g.text += "\r\n\x1a"; break;
      case 2: g.text += "\r\nnot copied\r\nz" + Content(30); break;
      default: g.text += LineEnd();
    }
    return g;
  }

 private:
  std::mt19937 rng_;
  bool cut_lines_ = false;
  bool cut_block_ = false;
};

void ExpectReads(const std::string& bytes, const Generated& g) {
  HelpFile f = HelpFile::open_memory(bytes);
  ASSERT_TRUE(f.ok()) << f.error().message;
  ASSERT_EQ(f.blocks(), g.texts.size());
  View v = Read(f);
  EXPECT_EQ(v.headers, g.headers);
  EXPECT_EQ(v.texts, g.texts);
  for (std::size_t k = 1; k <= f.blocks(); ++k) {
    const compiler::LookupEntry e = compiler::read_entry(bytes, k);
    EXPECT_EQ(v.blocks[k - 1].entry_start, e.start);
    EXPECT_EQ(v.blocks[k - 1].entry_length, e.length);
    EXPECT_EQ(v.blocks[k - 1].start % 65536, e.start);
    EXPECT_EQ(v.blocks[k - 1].length % 65536, e.length);
    EXPECT_EQ(bytes.substr(v.blocks[k - 1].start, v.blocks[k - 1].length), v.texts[k - 1]);
  }
}

TEST(BlockCount, GeneratedTextsGiveBackTheirBlocks) {
  Generator gen(1);
  for (int i = 0; i < 300; ++i) {
    const int blocks = i < 20 ? i : gen.Pick(40);
    const Generated g = gen.Text(blocks, 511);
    SCOPED_TRACE("text " + std::to_string(i) + ", " + std::to_string(blocks) + " blocks");
    ExpectReads(Compiled(g.text), g);
  }
}

TEST(BlockCount, BlocksOfCutLinesGiveBackTheirBlocks) {
  Generator gen(4, true);
  for (int i = 0; i < 200; ++i) {
    const int blocks = 1 + gen.Pick(60);
    const Generated g = gen.Text(blocks, 200);
    SCOPED_TRACE("text " + std::to_string(i) + ", " + std::to_string(blocks) + " blocks");
    ExpectReads(Compiled(g.text), g);
  }
}

TEST(BlockCount, TheMostBlocksAndTextAreasPast64KiB) {
  Generator gen(2);
  const Generated most = gen.Text(compiler::kMaxBlocks, 100);
  const std::string bytes = Compiled(most.text);
  ExpectReads(bytes, most);
  // Some of these blocks lie past 64 KiB; each wrapped entry is counted.
  HelpFile f = HelpFile::open_memory(bytes);
  std::size_t wrapped = 0;
  for (std::size_t k = 1; k <= f.blocks(); ++k) {
    HelpFile::Block b{};
    ASSERT_TRUE(f.block_info(k, b));
    wrapped += b.start > 0xFFFF || b.length > 0xFFFF;
  }
  EXPECT_GT(wrapped, 0u);
  EXPECT_EQ(f.wrapped(), wrapped);
}

// The blocks of a compiled help file read forward, knowing n: what any
// reader sees once the count is known.
std::vector<std::string> ForwardTexts(const std::string& bytes, std::size_t n) {
  std::vector<std::string> texts;
  std::size_t at = n == 0 ? 1 : 4 * n;
  std::size_t header_end = bytes.find("\r\n", at);
  for (std::size_t k = 1; k <= n; ++k) {
    const std::size_t start = header_end + 2;
    std::size_t next = start;  // the next header line
    while (bytes[next] != '/') next = bytes.find("\r\n", next) + 2;
    texts.push_back(next == start ? "" : bytes.substr(start, next - 2 - start));
    header_end = bytes.find("\r\n", next);
  }
  return texts;
}

TEST(BlockCount, ArbitraryTextsAgreeWithTheCompiler) {
  std::mt19937 rng(3);
  int compiled = 0;
  for (int i = 0; i < 600; ++i) {
    const std::string text = random_help_text(rng);
    SCOPED_TRACE("text " + std::to_string(i));
    QuietRun run = CompileText(text);
    if (!run.help) continue;
    HelpFile f = HelpFile::open_memory(*run.help);
    if (run.outcome.failure != compiler::Failure::kNone) {
      EXPECT_FALSE(f.ok()) << "a failed compile's file opened";
      continue;
    }
    ++compiled;
    ASSERT_TRUE(f.ok()) << f.error().message;
    ASSERT_EQ(f.blocks(), static_cast<std::size_t>(run.outcome.blocks));
    EXPECT_EQ(f.wrapped() > 0, run.outcome.table_overflow);
    View v = Read(f);
    EXPECT_EQ(v.texts, ForwardTexts(*run.help, f.blocks()));
    for (std::size_t k = 1; k <= f.blocks(); ++k) {
      const compiler::LookupEntry e = compiler::read_entry(*run.help, k);
      EXPECT_EQ(v.blocks[k - 1].entry_start, e.start);
      EXPECT_EQ(v.blocks[k - 1].entry_length, e.length);
    }
  }
  EXPECT_GT(compiled, 100);  // the pieces make enough help files to say something
}

}  // namespace
}  // namespace tombrix::test
