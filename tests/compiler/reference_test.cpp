// The reference compiler of the tests (tests/support/reference_compiler.h)
// held to docs/help-file-format.md, whose examples this reads from the
// document itself, and the real compiler held to the reference: on the
// document's examples, the bundled example, the kept texts of past faults,
// a table of every ending and random texts of every size.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/compile.h"
#include "compiler/help_format.h"
#include "fileio/fileio.h"
#include "tests/compiler/compiler_test_util.h"
#include "tests/support/random_text.h"
#include "tests/support/reference_check.h"
#include "tests/support/reference_compiler.h"

namespace tombrix::test {

namespace {

using reference::Ending;

static_assert(reference::kPieceBytes == compiler::kLinePiece);
static_assert(reference::kMostBlocks == compiler::kMaxBlocks);
static_assert(reference::kEntryBytes == compiler::kEntryBytes);

// ctest names the source tree; run by hand, the test finds it from here.
fs::path SourceDir() {
  const char* root = std::getenv("TOMBRIX_SOURCE_DIR");
  if (root != nullptr) return root;
  return fs::path(__FILE__).parent_path().parent_path().parent_path();
}

std::string Document() {
  const std::optional<std::string> doc = ReadBytes((SourceDir() / "docs/help-file-format.md").string());
  if (!doc) ADD_FAILURE() << "docs/help-file-format.md cannot be read";
  return doc.value_or("");
}

// The document's notation for bytes: "..." the characters between the
// quotes, N*"..." N times them, CR, LF, NUL and ^Z. Reads from `i` up to
// `stop` (or the end) and leaves `i` there.
std::string ParseBytes(std::string_view s, std::size_t& i, char stop = '\0') {
  std::string out;
  while (i < s.size() && s[i] != stop) {
    if (s[i] == ' ') {
      ++i;
      continue;
    }
    std::size_t times = 1;
    if (std::isdigit(static_cast<unsigned char>(s[i]))) {
      const std::size_t star = s.find('*', i);
      times = std::stoul(std::string(s.substr(i, star - i)));
      i = star + 1;
    }
    std::string one;
    if (s[i] == '"') {
      const std::size_t close = s.find('"', i + 1);
      one = std::string(s.substr(i + 1, close - i - 1));
      i = close + 1;
    } else {
      const std::vector<std::pair<std::string_view, char>> names = {{"CR", '\r'}, {"LF", '\n'}, {"NUL", '\0'},
                                                                     {"^Z", '\x1a'}};
      bool known = false;
      for (const auto& [name, byte] : names) {
        if (s.substr(i, name.size()) == name) {
          one = std::string(1, byte);
          i += name.size();
          known = true;
          break;
        }
      }
      if (!known) {
        ADD_FAILURE() << "unknown notation at: " << s.substr(i);
        i = s.size();
      }
    }
    for (std::size_t k = 0; k < times; ++k) out += one;
  }
  return out;
}

struct LineExample {
  std::string notation;
  std::string text;
  std::vector<std::string> lines;
};

// The rows of the document's table of line examples.
std::vector<LineExample> LineExamples(const std::string& doc) {
  std::vector<LineExample> examples;
  std::size_t at = doc.find("| Bytes of the text | Lines it is read as |");
  if (at == std::string::npos) return examples;
  at = doc.find('\n', doc.find('\n', at) + 1) + 1;  // past the header and the rule
  while (at < doc.size() && doc[at] == '|') {
    const std::size_t end = doc.find('\n', at);
    const std::string row = doc.substr(at, end - at);
    at = end + 1;
    const std::size_t b1 = row.find('`');
    const std::size_t b2 = row.find('`', b1 + 1);
    const std::size_t b3 = row.find('`', b2 + 1);
    const std::size_t b4 = row.find('`', b3 + 1);
    LineExample e;
    e.notation = row.substr(b1 + 1, b2 - b1 - 1);
    std::size_t i = 0;
    e.text = ParseBytes(e.notation, i);
    const std::string lines = row.substr(b3 + 1, b4 - b3 - 1);
    for (std::size_t j = 0; j < lines.size(); ++j) {
      if (lines[j] != '[') continue;
      ++j;
      e.lines.push_back(ParseBytes(lines, j, ']'));
    }
    examples.push_back(std::move(e));
  }
  return examples;
}

// The lines the file layer's line reader reads from `text`, as the
// compiler reads them: F_READLN until F_EOF.
std::vector<std::string> ReadLines(const std::string& text) {
  ScratchDir dir;
  write_bytes(dir.file("IN.TXT"), text);
  fileio::Files files;
  const fileio::Handle h = files.F_OPEN(dir.file("IN.TXT"), 0);
  std::vector<std::string> lines;
  while (h >= 0 && !files.F_EOF(h) && lines.size() <= text.size()) lines.push_back(files.F_READLN(h));
  files.close_all();
  return lines;
}

TEST(ReferenceTest, LineExamplesOfTheDocument) {
  const std::vector<LineExample> examples = LineExamples(Document());
  ASSERT_GE(examples.size(), 20u) << "the table of line examples was not found";
  for (const LineExample& e : examples) {
    SCOPED_TRACE(e.notation);
    std::vector<std::string> split;
    for (const reference::Line& line : reference::split_lines(e.text)) split.push_back(line.text);
    EXPECT_EQ(split, e.lines) << "the reference";
    EXPECT_EQ(ReadLines(e.text), e.lines) << "the line reader";
  }
}

// The document's worked example: the text of its code block, each line
// ended by CR LF, and the bytes of its hexdump.
TEST(ReferenceTest, WorkedExampleOfTheDocument) {
  const std::string doc = Document();
  const std::size_t text_at = doc.find("```\n", doc.find("A help text file of eight lines")) + 4;
  std::string text;
  for (std::size_t at = text_at; doc.compare(at, 3, "```") != 0;) {
    const std::size_t end = doc.find('\n', at);
    text += doc.substr(at, end - at) + "\r\n";
    at = end + 1;
  }
  std::string help;
  const std::size_t dump_at = doc.find("```\n", doc.find("(`hexdump -C HELP.HLP`)")) + 4;
  for (std::size_t at = dump_at; doc.compare(at, 3, "```") != 0;) {
    const std::size_t end = doc.find('\n', at);
    const std::string row = doc.substr(at, end - at);
    at = end + 1;
    const std::size_t bar = row.find('|');
    if (bar == std::string::npos) continue;  // the final offset
    for (std::size_t i = 10; i + 1 < bar; i += 3) {
      if (row[i] == ' ') ++i;  // the gap after eight bytes
      if (i + 1 < bar && row[i] != ' ') help.push_back(static_cast<char>(std::stoi(row.substr(i, 2), nullptr, 16)));
    }
  }
  ASSERT_EQ(text, kExampleText);
  ASSERT_EQ(help.size(), 60u);
  EXPECT_EQ(help, kExampleHelp);
  const reference::Result want = reference::compile(text);
  EXPECT_EQ(want.ending, Ending::kCreated);
  EXPECT_EQ(want.help, help);
  const QuietRun run = CompileText(text);
  EXPECT_EQ(reference_differences(want, run.outcome, run.help), "");

  // One header line and nothing else.
  const std::size_t six = doc.find("becomes the six");
  ASSERT_NE(six, std::string::npos);
  std::string bytes;
  for (std::size_t i = doc.find('`', six) + 1; doc[i] != '`'; i += doc[i + 2] == ' ' ? 3 : 2) {
    bytes.push_back(static_cast<char>(std::stoi(doc.substr(i, 2), nullptr, 16)));
  }
  EXPECT_EQ(reference::compile("/00\r\n").help, bytes);
  const QuietRun single = CompileText("/00\r\n");
  EXPECT_EQ(single.help, bytes);
}

std::string Blocks(int count, const std::string& last_header) {
  std::string t;
  for (int b = 1; b <= count; ++b) t += "/01 B\r\nline\r\n";
  return t + last_header;
}

// Every ending, the header line at fault where there is one, the blocks
// and the warnings; the real compiler must come to the same.
TEST(ReferenceTest, EveryEnding) {
  struct Case {
    const char* label;
    std::string text;
    Ending ending;
    std::int64_t blocks;
    std::int64_t text_line;
  };
  const std::vector<Case> cases = {
      {"empty", "", Ending::kNoHeaderLine, 0, 0},
      {"no header line", "a\r\n /b\r\n", Ending::kNoHeaderLine, 0, 0},
      {"header behind a 0 byte", std::string("a\0/01\r\n", 7), Ending::kNoHeaderLine, 0, 0},
      {"one header line", "c\r\n/01 only\r\ntext\r\n", Ending::kCreated, 0, 0},
      {"the worked example", kExampleText, Ending::kCreated, 2, 0},
      {"last header not the end marker", "/01\r\nx\n\r\n/02\r\ny\r\n", Ending::kLastHeaderNotEndMarker, 1, 4},
      {"end marker too early", "/01\r\nx\r\n/00\r\ny\r\n/02\r\n\r\n/00\r\n", Ending::kEndMarkerTooEarly, 3, 3},
      {"first header /00", "/00 first\r\nx\r\n/00\r\n", Ending::kCreated, 1, 0},
      {"most blocks", Blocks(4096, "/00\r\n"), Ending::kCreated, 4096, 0},
      {"one block too many", Blocks(4097, "/00\r\n"), Ending::kTooManyBlocks, 4097, 2 * 4097 - 1},
      {"/00 as header 4097", Blocks(4096, "/00\r\nx\r\n/02\r\n/00\r\n"), Ending::kTooManyBlocks, 4098,
       2 * 4097 - 1},
      {"/00 as header 4096", Blocks(4095, "/00\r\nx\r\n/02\r\n/00\r\n"), Ending::kEndMarkerTooEarly, 4097,
       2 * 4096 - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const reference::Result want = reference::compile(c.text);
    EXPECT_EQ(want.ending, c.ending);
    EXPECT_EQ(want.blocks, c.blocks);
    EXPECT_EQ(want.text_line, c.text_line);
    const QuietRun run = CompileText(c.text);
    EXPECT_EQ(reference_differences(want, run.outcome, run.help), "");
  }
}

// The help texts kept as fuzz seeds (each once made the compiler write a
// wrong help file) and the bundled example.
TEST(ReferenceTest, KeptTextsAndTheExample) {
  std::vector<fs::path> texts = {SourceDir() / "examples/help.txt"};
  for (const auto& entry : fs::directory_iterator(SourceDir() / "fuzz/seeds")) {
    if (entry.path().extension() == ".txt") texts.push_back(entry.path());
  }
  ASSERT_GE(texts.size(), 3u);
  for (const fs::path& path : texts) {
    SCOPED_TRACE(path.string());
    const std::string text = read_bytes(path);
    const reference::Result want = reference::compile(text);
    EXPECT_EQ(want.ending, Ending::kCreated);
    const QuietRun run = CompileText(text);
    EXPECT_EQ(reference_differences(want, run.outcome, run.help), "");
  }
}

// Random texts, some grown past 64 KiB and 1 MiB by repeating a piece of
// themselves, compiled with small read buffers, scan steps and copy pieces
// as well as the program's own.
TEST(ReferenceTest, RandomTexts) {
  std::mt19937 rng(25);
  ScratchDir dir;
  compiler::Workspace workspace;
  for (int round = 0; round < 400; ++round) {
    std::string text = random_help_text(rng);
    if (round % 3 == 0) text = "/01 A\r\n" + text + "\r\n/00\r\n";
    if (round % 50 == 7) {
      const std::string piece = text + "line of the piece\r\n";
      const std::size_t goal = round % 200 == 7 ? (1 << 20) + 100 : 70000;
      while (text.size() < goal) text += piece;
      text += "/00\r\n";
    }
    const bool small = round % 2 == 0;
    const std::size_t buffer = small ? 1028 + rng() % 3000 : fileio::kBufferBytes;
    const compiler::Steps steps = small ? compiler::Steps{1 + rng() % 2000, 1 + std::int64_t(rng() % 5000)}
                                        : compiler::Steps{};
    SCOPED_TRACE("round " + std::to_string(round));
    write_bytes(dir.file("IN.TXT"), text);
    fs::remove(dir.file("OUT.HLP"));
    fileio::Files files(fileio::real_system(), buffer);
    const compiler::Outcome got = compiler::compile_quietly(files, dir.file("IN.TXT"), dir.file("OUT.HLP"), workspace,
                                                            compiler::Reading::kBulk, steps);
    ASSERT_EQ(reference_differences(reference::compile(text), got, ReadBytes(dir.file("OUT.HLP"))), "");
  }
}

}  // namespace
}  // namespace tombrix::test
