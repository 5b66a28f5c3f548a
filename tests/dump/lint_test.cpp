// The lint's findings as a table of help texts and what it says about each;
// and its verdict against the real compiler on arbitrary texts.
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "dump/lint.h"
#include "tests/dump/dump_test_util.h"

namespace tombrix::dump::test {
namespace {

struct Case {
  const char* name;
  std::string text;
  std::vector<std::string> findings;  // "line: severity: message"
  // Only the errors are compared (block numbers past 999 repeat, since
  // only characters 2 to 4 count: those warnings are not the point).
  bool errors_only = false;
};

std::string Blocks(int n) {
  std::string s;
  for (int k = 1; k <= n; ++k) s.append("/").append(std::to_string(k)).append("\r\n");
  return s + "/00\r\n";
}

std::vector<Case> Cases() {
  const std::string s512(512, 'a');
  std::string big = "/01 Big\r\n";
  for (int i = 0; i < 700; ++i) big += std::string(98, 'b') + "\r\n";
  big += "/02 Next\r\nx\r\n/00\r\n";
  return {
      {"the worked example", kWorkedExampleText, {}},
      {"a Ctrl-Z at the very end", Lines({"/01", "x", "/00"}) + "\x1a", {}},
      {"LF line ends", "/01 A\nx\n/00\n",
       {"1: warning: line ends with LF alone (as do 2 more): only CR LF ends a line, so the text is read in pieces "
        "of 512 bytes",
        "1: error: no end marker \"/00\": the only header line closes nothing, and the help file has no block"}},
      {"a long line", "/01\r\n" + std::string(600, 'a') + "\r\n/00\r\n",
       {"2: warning: line of 600 bytes: it is read as pieces of 512 bytes, each a line"}},
      {"a long line with \"/\" at byte 513", "/01\r\n" + s512 + "/02 x\r\n/00\r\n",
       {"2: warning: line of 517 bytes: it is read as pieces of 512 bytes, each a line",
        "2: warning: a line cut after 512 bytes goes on with \"/\" at column 513: that piece is read as a header "
        "line"}},
      {"a line of exactly 512 bytes", "/01\r\n" + s512 + "\r\n/00\r\n", {}},
      {"no header line", "hello\r\nworld\r\n",
       {"1: error: no line begins with \"/\": there is no help block, and tombrix stops"}},
      {"an empty file", "", {"1: error: no line begins with \"/\": there is no help block, and tombrix stops"}},
      {"only the end marker", "comment\r\n/00\r\n",
       {"2: warning: the only header line is the end marker: the help file has no block"}},
      {"/00 before the end", Lines({"/01", "a", "/00", "b", "/02", "/00"}),
       {"3: error: a \"/00\" line before the last header line: tombrix stops after the next block (undefined "
        "identifier)"}},
      {"no /00 at the end", Lines({"/01", "a", "/02", "b"}),
       {"3: error: the last header line is not \"/00\": tombrix stops here (subscript range)"}},
      {"4097 blocks", Blocks(4097),
       {"4097: error: block 4097: more than 4096 blocks, and tombrix stops here (subscript range)"},
       true},
      {"4096 blocks", Blocks(4096), {}, true},
      {"past 64 KiB", big,
       {"1: error: the help file passes 64 KiB here: block 1 starts at 17 and has 69998 bytes, more than its "
        "16-bit lookup entry holds"}},
      {"a NUL byte", Lines({"/01", std::string("ab\0cd", 5), "/00"}),
       {"2: warning: a NUL byte at column 3: the rest of the line is dropped"}},
      {"a Ctrl-Z inside", Lines({"/01", "ab\x1a" "cd", "/00"}),
       {"2: warning: a Ctrl-Z before the end of the file ends the line here"}},
      {"a CR without LF", "/01\r\nab\rcd\r\n/00\r\n",
       {"2: warning: a CR without LF ends the line here and takes the next byte with it"}},
      {"no block number", Lines({"/ABC Title", "x", "/00"}),
       {"1: warning: header line \"/ABC Title\" has no block number in characters 2 to 4 (it shows as 0)"}},
      {"numbers that are numbers", Lines({"/7 Seven", "/1.5 Half", "/-12", "/ 3", "/00"}), {}},
      {"the same block number twice", Lines({"/01 a", "x", "/1 b", "/2", "/02", "/00"}),
       {"3: warning: block number 1 again: line 1 has it too", "5: warning: block number 2 again: line 4 has it too"}},
      {"text after the end marker", Lines({"/01", "x", "/00", "", "trailing", "more"}),
       {"5: warning: text after the end marker is not copied into the help file"}},
      {"several findings in line order", Lines({"/01", std::string("a\0", 2), "/01", "/00x"}) + "\x1a" "tail",
       {"2: warning: a NUL byte at column 2: the rest of the line is dropped",
        "3: warning: block number 1 again: line 1 has it too",
        "5: warning: a Ctrl-Z before the end of the file ends the line here",
        "5: warning: text after the end marker is not copied into the help file"}},
  };
}

TEST(Lint, FindsTheTrapsOfTheFormat) {
  ScratchDir dir;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("HELP.TXT");
    write_bytes(path, c.text);
    std::string expected;
    bool error = false;
    for (const std::string& f : c.findings) {
      expected += path + ":" + f + "\n";
      error = error || f.find(": error: ") != std::string::npos;
    }
    Ran r = Dump({"lint", path});
    if (c.errors_only) {
      std::string errors;
      for (std::size_t at = 0, end; at < r.out.size(); at = end + 1) {
        end = r.out.find('\n', at);
        const std::string line = r.out.substr(at, end - at + 1);
        if (line.find(": error: ") != std::string::npos) errors += line;
      }
      r.out = errors;
    }
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, error ? kBad : kOk);
  }
}

TEST(Lint, TheBundledExampleIsClean) {
  const std::string example = std::string(std::getenv("TOMBRIX_SOURCE_DIR")) + "/examples/help.txt";
  const Ran r = Dump({"lint", example});
  EXPECT_EQ(r.status, kOk);
  EXPECT_EQ(r.out, "");
}

TEST(Lint, AFileItCannotReadIsNamed) {
  ScratchDir dir;
  const std::string missing = dir.file("NONE.TXT");
  const std::string directory = dir.file("DIR.TXT");
  std::filesystem::create_directory(directory);
  const struct {
    std::string text;
    std::string err;
  } cases[] = {
      {missing, "tombrix-dump: " + missing + ": cannot open: No such file or directory\n"},
      {directory, "tombrix-dump: " + directory + ": read error: Is a directory\n"},
  };
  for (const auto& c : cases) {
    const Ran r = Dump({"lint", c.text});
    EXPECT_EQ(r.status, kBad) << c.text;
    EXPECT_EQ(r.out, "") << c.text;
    EXPECT_EQ(r.err, c.err);
  }
}

// The lint calls an error exactly what makes tombrix stop or write a help
// file that cannot serve its blocks: a failed compile, an entry past 64 KiB,
// or a lone header line that is no end marker (the author's block is lost).
TEST(Lint, ErrorsAreWhatTheCompilerFailsOn) {
  const std::vector<std::string> pieces = {"/", "/00", "/01 T", "\r\n", "\r", "\n", std::string(1, '\0'), "\x1a",
                                           "a", " ", "0", std::string(300, 'x'), std::string(511, 'y')};
  std::mt19937 rng(4);
  int failed = 0;
  for (int i = 0; i < 600; ++i) {
    std::string text;
    const int count = std::uniform_int_distribution<int>(0, 40)(rng);
    for (int j = 0; j < count; ++j) text += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(rng)];
    if (i % 50 == 0) text += std::string(70000, 'z');  // now and then past 64 KiB
    SCOPED_TRACE("text " + std::to_string(i));
    const LintResult lint = LintText(text);
    const reader::test::QuietRun run = CompileText(text);
    const bool compiler_fails = run.outcome.failure != compiler::Failure::kNone;
    failed += compiler_fails;
    bool lost_block = false;
    if (!compiler_fails && run.outcome.blocks == 0) {
      // The text area's only header line follows the one 0 byte.
      lost_block = run.help->compare(1, 3, "/00") != 0;
    }
    EXPECT_EQ(lint.has_error(), compiler_fails || run.outcome.table_overflow || lost_block);
    if (run.outcome.failure != compiler::Failure::kNoHeaderLine) {
      EXPECT_EQ(lint.blocks, run.outcome.blocks);
    }
  }
  EXPECT_GT(failed, 50);
  EXPECT_LT(failed, 550);
}

}  // namespace
}  // namespace tombrix::dump::test
