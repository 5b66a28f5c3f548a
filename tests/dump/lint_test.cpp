// The lint's findings as a table of help texts and what it says about each;
// and its verdict against the real compiler on arbitrary texts.
#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "compiler/compile.h"
#include "compiler/progress.h"
#include "dump/lint.h"
#include "fileio/fileio.h"
#include "tests/dump/dump_test_util.h"
#include "tests/support/random_text.h"

namespace tombrix::test {

using namespace tombrix::dump;

namespace {

struct Case {
  const char* name;
  std::string text;
  std::vector<std::string> findings;  // "line[:column]: severity: message"
  // Only the errors are compared (block numbers past 999 repeat, since
  // only characters 2 to 4 count: those warnings are not the point).
  bool errors_only = false;
};

std::string Blocks(int n) {
  std::string s;
  for (int k = 1; k <= n; ++k) s.append("/").append(std::to_string(k)).append("\r\n");
  return s + "/00\r\n";
}

// What every finding of a block number out of its place goes on with.
const std::string kOutOfPlace =
    "is not its place: applications find a block by its place; number the blocks 1, 2, 3, ... in order, or indent a "
    "text line that begins with \"/\"";

// What the finding of a UTF-8 text goes on with.
const std::string kUtf8Fix =
    ": every byte shows as a glyph of code page 437, so each such character shows as several wrong ones; compile it "
    "with tombrix --utf8, which converts it to code page 437 as it reads it and names each character the code page "
    "lacks";

std::vector<Case> Cases() {
  const std::string s512(512, 'a');
  std::string big = "/01 Big\r\n";
  for (int i = 0; i < 700; ++i) big += std::string(98, 'b') + "\r\n";
  big += "/02 Next\r\nx\r\n/00\r\n";
  return {
      {"the worked example", kWorkedExampleText, {}},
      {"a Ctrl-Z at the very end", Lines({"/01", "x", "/00"}) + "\x1a", {}},
      {"LF line ends", "/01 A\nx\n/00\n",
       {"1:6: error: line ends with LF alone (as do 2 more): only CR LF ends a line, so the text is read in pieces "
        "of 512 bytes; convert the line ends first, for example with unix2dos",
        "1:6: note: the findings after this one follow from it: convert the line ends first, for example with "
        "unix2dos, and lint the text again",
        "1: error: no end marker \"/00\": the only header line closes nothing, and the help file has no block"}},
      {"a long line", "/01\r\n" + std::string(600, 'a') + "\r\n/00\r\n",
       {"2: warning: line of 600 bytes: it is read as pieces of 512 bytes, each a line"}},
      {"a long line with \"/\" at byte 513", "/01\r\n" + s512 + "/02 x\r\n/00\r\n",
       {"2: warning: line of 517 bytes: it is read as pieces of 512 bytes, each a line",
        "2:513: warning: a line cut after 512 bytes goes on with \"/\" at column 513: that piece is read as a header "
        "line"}},
      {"a line of exactly 512 bytes", "/01\r\n" + s512 + "\r\n/00\r\n",
       {"2: warning: line of 512 columns: wider than the 80 columns of the screen, where every byte takes one"}},
      {"no header line", "hello\r\nworld\r\n",
       {"1: error: no line begins with \"/\": there is no help block, and tombrix stops"}},
      {"an empty file", "", {"1: error: no line begins with \"/\": there is no help block, and tombrix stops"}},
      {"only the end marker", "comment\r\n/00\r\n",
       {"2: warning: the only header line is the end marker: the help file has no block"}},
      {"/00 before the end", Lines({"/01", "a", "/00", "b", "/02", "/00"}),
       {"3: error: a \"/00\" line before the last header line: tombrix stops after the next block (undefined "
        "identifier)",
        "5: error: header line \"/02\" of block 3 has the number 2, which " + kOutOfPlace}},
      {"no /00 at the end", Lines({"/01", "a", "/02", "b"}),
       {"3: error: the last header line is not \"/00\": tombrix stops here (subscript range)"}},
      {"4097 blocks", Blocks(4097),
       {"4097: error: block 4097: more than 4096 blocks, and tombrix stops here (subscript range)"},
       true},
      {"4096 blocks", Blocks(4096), {}, true},
      {"past 64 KiB", big,
       {"1: error: the help file passes 64 KiB here: block 1 starts at 17 and has 69998 bytes, more than its "
        "16-bit lookup entry holds, so the block cannot be found; split the text, or shorten the blocks before this "
        "one",
        "2: warning: line of 98 columns (and 699 more lines): wider than the 80 columns of the screen, where every "
        "byte takes one"}},
      {"a NUL byte", Lines({"/01", std::string("ab\0cd", 5), "/00"}),
       {"2:3: warning: a NUL byte at column 3: the rest of the line is dropped"}},
      {"a Ctrl-Z inside", Lines({"/01", "ab\x1a" "cd", "/00"}),
       {"2:3: warning: a Ctrl-Z before the end of the file ends the line here"}},
      {"a CR without LF", "/01\r\nab\rcd\r\n/00\r\n",
       {"2:3: warning: a CR without LF ends the line here and takes the next byte with it"}},
      {"no block number", Lines({"/ABC Title", "x", "/00"}),
       {"1: error: header line \"/ABC Title\" has no block number in characters 2 to 4 (it shows as 0); a text "
        "line that begins with \"/\" is read as a header line: indent it (begin it with a blank) to keep it in its "
        "block"}},
      // Numbers all, none of them the block's place.
      {"numbers that are numbers", Lines({"/7 Seven", "/1.5 Half", "/-12", "/ 3", "/00"}),
       {"1: error: header line \"/7 Seven\" of block 1 has the number 7, which " + kOutOfPlace,
        "2: error: header line \"/1.5 Half\" of block 2 has the number 1.5, which " + kOutOfPlace,
        "3: error: header line \"/-12\" of block 3 has the number -12, which " + kOutOfPlace,
        "4: error: header line \"/ 3\" of block 4 has the number 3, which " + kOutOfPlace}},
      {"block numbers in order", Lines({"/01 a", "/2 b", "/3 c", "/4", "/00"}), {}},
      {"block numbers out of order", Lines({"/01 a", "/03 b", "/02 c", "/00"}),
       {"2: error: header line \"/03 b\" of block 2 has the number 3, which " + kOutOfPlace,
        "3: error: header line \"/02 c\" of block 3 has the number 2, which " + kOutOfPlace}},
      // A text line that begins with "/" shifts every later block.
      {"a stray \"/\" line", Lines({"/01 a", "x", "/etc/jotter.conf holds the defaults", "/02 b", "/00"}),
       {"3: error: header line \"/etc/jotter.conf hol...\" has no block number in characters 2 to 4 (it shows as "
        "0); a text line that begins with \"/\" is read as a header line: indent it (begin it with a blank) to keep "
        "it in its block",
        "4: error: header line \"/02 b\" of block 3 has the number 2, which " + kOutOfPlace}},
      {"the same block number twice", Lines({"/01 a", "x", "/1 b", "/2", "/02", "/00"}),
       {"3: error: block number 1 again: line 1 has it too; give each block its own number",
        "4: error: header line \"/2\" of block 3 has the number 2, which " + kOutOfPlace,
        "5: error: block number 2 again: line 4 has it too; give each block its own number"}},
      {"text after the end marker", Lines({"/01", "x", "/00", "", "trailing", "more"}),
       {"5: warning: text after the end marker is not copied into the help file"}},
      // A byte order mark hides the first header line; with a comment line
      // first it loses nothing but is still not part of a help text.
      {"a byte order mark before the first header line", "\xEF\xBB\xBF" + Lines({"/01 A", "x", "/00"}),
       {"1:1: error: the text starts with a UTF-8 byte order mark (EF BB BF), so its first line is not a header line: "
        "block 1 is lost and every block number moves up by one; remove the mark, for example with sed -i "
        "'1s/^\\xEF\\xBB\\xBF//'",
        "3: warning: the only header line is the end marker: the help file has no block"}},
      {"a byte order mark before a comment", "\xEF\xBB\xBF" + Lines({"comment", "/01 A", "x", "/00"}),
       {"1:1: error: the text starts with a UTF-8 byte order mark (EF BB BF), so its first line is not a header line: "
        "block 1 is lost and every block number moves up by one; remove the mark, for example with sed -i "
        "'1s/^\\xEF\\xBB\\xBF//'"}},
      {"UTF-8 on three lines", Lines({"/01 Caf\xC3\xA9", "na\xC3\xAFve \xC3\xA9t\xC3\xA9", "x", "\xE2\x82\xAC 5 \xF0\x9F\x98\x80", "/00"}),
       {"1:8: warning: the text reads as UTF-8: a UTF-8 sequence (U+00E9) at column 8 (and on 2 more lines)" +
        kUtf8Fix}},
      {"a 4-byte UTF-8 sequence", Lines({"/01", "\xF0\x9F\x98\x80", "/00"}),
       {"2:1: warning: the text reads as UTF-8: a UTF-8 sequence (U+1F600) at column 1" + kUtf8Fix}},
      {"two UTF-8 pairs", Lines({"/01", "\xC3\xA9t\xC3\xA9", "/00"}),
       {"2:1: warning: the text reads as UTF-8: a UTF-8 sequence (U+00E9) at column 1" + kUtf8Fix}},
      // Code page 437's box-drawing glyphs C4h BFh form a UTF-8 pair; the
      // text as a whole is no UTF-8: DAh before them begins no sequence.
      {"box-drawing glyphs", Lines({"/01 Box", "\xDA\xC4\xBF", "\xC0\xC4\xD9", "/00"}), {}},
      {"one stray pair", Lines({"/01", "\xC4\xBF", "/00"}), {}},
      {"UTF-8 with a byte that is none", Lines({"/01", "\xC3\xA9t\xC3\xA9 \x82", "/00"}), {}},
      // Code page 437 text is not UTF-8: a lone byte past 127, a lead byte
      // without its continuation, an overlong form, a surrogate.
      {"code page 437 bytes", Lines({"/01", "caf\x82 \x9A", "\xC3(", "\xC0\xAF \xED\xA0\x80", "/00"}), {}},
      {"tabs on two lines", Lines({"/01", "a\tb\tc", "x", "\td", "/00"}),
       {"2:2: warning: a tab character at column 2 (and on 1 more line): it shows as a glyph of code page 437, not as "
        "blanks up to a tab stop; expand the tabs first, for example with expand"}},
      {"lines wider than 80 columns", Lines({"/01", std::string(81, 'x'), std::string(80, 'y'), std::string(100, 'z'), "/00"}),
       {"2: warning: line of 81 columns (and 1 more line): wider than the 80 columns of the screen, where every "
        "byte takes one"}},
      {"each kind once, in order on one line", Lines({"/01", "\t\xC3\xA9" + std::string(90, 'w'), "\t\xC3\xA9" + std::string(90, 'w'), "/00"}),
       {"2: warning: line of 93 columns (and 1 more line): wider than the 80 columns of the screen, where every "
        "byte takes one",
        "2:1: warning: a tab character at column 1 (and on 1 more line): it shows as a glyph of code page 437, not as "
        "blanks up to a tab stop; expand the tabs first, for example with expand",
        "2:2: warning: the text reads as UTF-8: a UTF-8 sequence (U+00E9) at column 2 (and on 1 more line)" +
            kUtf8Fix}},
      // The note after an LF warning comes only when findings follow it.
      {"one LF alone, nothing after it", "/01 A\r\nx\n\r\n/00\r\n",
       {"2:2: error: line ends with LF alone: only CR LF ends a line, so the text is read in pieces of 512 bytes; "
        "convert the line ends first, for example with unix2dos"}},
      // A CR takes the CR after it as its line end: the LF after them
      // begins the next line, and "/00" is no header line.
      {"an LF after a CR's line end", "/01 A\r\nx\r\r\n/00\r\n",
       {"1: error: no end marker \"/00\": the only header line closes nothing, and the help file has no block",
        "2:4: error: line ends with LF alone: only CR LF ends a line, so the text is read in pieces of 512 bytes; "
        "convert the line ends first, for example with unix2dos",
        "2:4: note: the findings after this one follow from it: convert the line ends first, for example with "
        "unix2dos, and lint the text again",
        "2:2: warning: a CR without LF ends the line here and takes the next byte with it"}},
      {"several findings in line order", Lines({"/01", std::string("a\0", 2), "/01", "/00x"}) + "\x1a" "tail",
       {"2:2: warning: a NUL byte at column 2: the rest of the line is dropped",
        "3: error: block number 1 again: line 1 has it too; give each block its own number",
        "5:1: warning: a Ctrl-Z before the end of the file ends the line here",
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
    EXPECT_EQ(r.status, error ? kStatusError : kStatusOk);
  }
}

TEST(Lint, TheBundledExampleIsClean) {
  const std::string example = std::string(std::getenv("TOMBRIX_SOURCE_DIR")) + "/examples/help.txt";
  const Ran r = Dump({"lint", example});
  EXPECT_EQ(r.status, kStatusOk);
  EXPECT_EQ(r.out, "");
}

// What is not a regular file is refused, not read: a device could go on
// for ever (/dev/zero), a FIFO wait for a writer.
TEST(Lint, AFileItCannotReadIsNamed) {
  ScratchDir dir;
  const std::string missing = dir.file("NONE.TXT");
  const std::string directory = dir.file("DIR.TXT");
  const std::string fifo = dir.file("FIFO.TXT");
  std::filesystem::create_directory(directory);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string refused = ": not a regular file (lint reads regular files, and standard input as -)\n";
  const struct {
    std::string text;
    std::string err;
  } cases[] = {
      {missing, "tombrix-dump: " + missing + ": cannot open: No such file or directory\n"},
      {directory, "tombrix-dump: " + directory + refused},
      {fifo, "tombrix-dump: " + fifo + refused},
      {"/dev/zero", "tombrix-dump: /dev/zero" + refused},
  };
  for (const auto& c : cases) {
    const Ran r = Dump({"lint", c.text});
    EXPECT_EQ(r.status, kStatusError) << c.text;
    EXPECT_EQ(r.out, "") << c.text;
    EXPECT_EQ(r.err, c.err);
  }
}

// Several texts: each in turn, named in its findings; one that cannot be
// read or has an error makes the status 1, and the others are still linted.
TEST(Lint, SeveralTexts) {
  ScratchDir dir;
  const std::string clean = dir.file("CLEAN.TXT");
  const std::string warned = dir.file("WARNED.TXT");
  const std::string bad = dir.file("BAD.TXT");
  write_bytes(clean, kWorkedExampleText);
  write_bytes(warned, Lines({"/01", "a\tb", "/00"}));
  write_bytes(bad, Lines({"/01", "a"}));
  const std::string tab = ":2:2: warning: a tab character at column 2: it shows as a glyph of code page 437, not as blanks "
                          "up to a tab stop; expand the tabs first, for example with expand\n";
  const std::string no_end = ":1: error: no end marker \"/00\": the only header line closes nothing, and the help file "
                             "has no block\n";
  Ran r = Dump({"lint", clean, warned});
  EXPECT_EQ(r.status, kStatusOk);
  EXPECT_EQ(r.out, warned + tab);
  r = Dump({"lint", bad, dir.file("NONE.TXT"), warned});
  EXPECT_EQ(r.status, kStatusError);
  EXPECT_EQ(r.out, bad + no_end + warned + tab);
  EXPECT_EQ(r.err, "tombrix-dump: " + dir.file("NONE.TXT") + ": cannot open: No such file or directory\n");
  r = Dump({"lint", clean, dir.file("NONE.TXT")});
  EXPECT_EQ(r.status, kStatusError);
}

// Findings that can come on line after line are kept up to a bound for
// each kind; the rest are counted, and findings of other kinds still come.
TEST(Lint, RepeatedFindingsAreBounded) {
  std::vector<std::string> lines = {"/01"};
  for (std::size_t i = 0; i < kKeptFindings + 500; ++i) lines.push_back(std::string("a\0", 2));
  lines.insert(lines.end(), {"/00", "x", "/03", "/00"});  // an error of another kind, after the bound
  const LintResult r = lint_text(Lines(lines));
  ASSERT_EQ(r.findings.size(), kKeptFindings + 1);
  EXPECT_EQ(r.omitted, 500u);
  EXPECT_TRUE(r.has_error());
  for (std::size_t k = 0; k < kKeptFindings; ++k) {
    EXPECT_EQ(r.findings[k].line, k + 2);
    EXPECT_EQ(r.findings[k].message, "a NUL byte at column 2: the rest of the line is dropped");
  }
  EXPECT_EQ(r.findings.back().severity, Severity::kError);

  ScratchDir dir;
  const std::string path = dir.file("MANY.TXT");
  write_bytes(path, Lines(lines));
  const Ran ran = Dump({"lint", path});
  EXPECT_EQ(ran.status, kStatusError);
  EXPECT_EQ(ran.out.substr(ran.out.rfind('\n', ran.out.size() - 2) + 1),
            "tombrix-dump: " + path + ": note: 500 more findings not shown (the first 1000 of each kind are)\n");
}

// The text fed in pieces of any size, one byte among them, gives the same
// findings as fed whole: nothing depends on where a piece ends.
TEST(Lint, PiecesOfAnySizeGiveTheSameFindings) {
  const std::vector<std::string> pieces = {"/",    "/00",  "/01 T", "\r\n", "\r",  "\n",  std::string(1, '\0'),
                                           "\x1a", "a",    "\t",    "\xC3", "\xA9", "\xEF\xBB\xBF", "\xE2\x82\xAC",
                                           std::string(90, 'x'), std::string(511, 'y')};
  std::mt19937 rng(7);
  for (int i = 0; i < 300; ++i) {
    const std::string text = random_help_text(rng, pieces);
    SCOPED_TRACE("text " + std::to_string(i));
    const LintResult whole = lint_text(text);
    Linter linter;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t n = i % 3 == 0 ? 1 : std::uniform_int_distribution<std::size_t>(1, 600)(rng);
      linter.feed(std::string_view(text).substr(at, n));
      at += n;
    }
    const LintResult fed = linter.finish();
    ASSERT_EQ(fed.findings.size(), whole.findings.size());
    for (std::size_t k = 0; k < whole.findings.size(); ++k) {
      EXPECT_EQ(fed.findings[k].line, whole.findings[k].line);
      EXPECT_EQ(fed.findings[k].severity, whole.findings[k].severity);
      EXPECT_EQ(fed.findings[k].message, whole.findings[k].message);
    }
    EXPECT_EQ(fed.blocks, whole.blocks);
    EXPECT_EQ(fed.has_error(), whole.has_error());
  }
}

// The lint calls an error exactly what makes tombrix --strict stop (a failed
// compile, an entry past 64 KiB, LF line ends, a byte order mark, a block
// number that is none or not its block's place), or a lone header line
// that is no end marker (the author's block is lost).
TEST(Lint, ErrorsAreWhatTheCompilerFailsOn) {
  std::mt19937 rng(4);
  int failed = 0;
  for (int i = 0; i < 600; ++i) {
    std::string text = random_help_text(rng);
    if (i % 50 == 0) text += std::string(70000, 'z');  // now and then past 64 KiB
    SCOPED_TRACE("text " + std::to_string(i));
    const LintResult lint = lint_text(text);
    const QuietRun run = CompileText(text, std::nullopt, compiler::Strictness::kStrict);
    const bool compiler_fails = run.outcome.failure != compiler::Failure::kNone;
    failed += compiler_fails;
    bool lost_block = false;
    if (!compiler_fails && run.outcome.blocks == 0) {
      // The text area's only header line follows the one 0 byte.
      lost_block = run.help->compare(1, 3, "/00") != 0;
    }
    EXPECT_EQ(lint.has_error(), compiler_fails || lost_block);
    if (run.outcome.failure != compiler::Failure::kNoHeaderLine) {
      EXPECT_EQ(lint.blocks, run.outcome.blocks);
    }
  }
  EXPECT_GT(failed, 50);
  EXPECT_LT(failed, 550);
}

// The starts and sizes of the blocks as the real compiler works them out
// (the figures of its progress display).
class Figures final : public compiler::Progress {
 public:
  void poll(int) override {}
  void scanning(int) override {}
  void count_found(std::int64_t) override {}
  void block_started(std::int64_t, double) override {}
  void start_known(std::int64_t start) override { starts.push_back(start); }
  void end_known(std::int64_t) override {}
  void size_known(std::int64_t size) override { sizes.push_back(size); }
  void pause(int) override {}

  std::vector<std::int64_t> starts;
  std::vector<std::int64_t> sizes;
};

// The lint's 64 KiB finding names the first block whose start or length
// the real compiler works out past 16 bits, with the compiler's figures.
TEST(Lint, SizeFindingIsTheCompilersFirstBlockPastSixteenBits) {
  std::mt19937 rng(64);
  // The generator's pieces but the end marker, so that most texts compile.
  std::vector<std::string> pieces;
  for (const std::string& piece : help_text_pieces()) {
    if (piece != "/00") pieces.push_back(piece);
  }
  int past = 0;
  int compiled = 0;
  for (int i = 0; i < 60; ++i) {
    std::string text = "/01 First\r\n";
    for (int part = 0; part < 4; ++part) {
      text += random_help_text(rng, pieces);
      if (rng() % 2 == 0) text += "\r\n" + std::string(1000 + rng() % 60000, 'z') + "\r\n";
      if (rng() % 3 == 0) text += "\r\n/05 More\r\n";
    }
    // A Ctrl-Z ends whatever line comes before, unless a CR takes it.
    text += "\r\n\x1a/00\r\n";
    SCOPED_TRACE("text " + std::to_string(i));
    ScratchDir dir;
    write_bytes(dir.file("IN.TXT"), text);
    fileio::Files files;
    compiler::Workspace workspace;
    compiler::OpenHandles handles;
    Figures figures;
    const compiler::Outcome out =
        compiler::compile(files, dir.file("IN.TXT"), dir.file("OUT.HLP"), workspace, figures, handles);
    files.close_all();
    if (out.failure != compiler::Failure::kNone) continue;
    ++compiled;
    std::string expected;
    for (std::size_t k = 1; k <= figures.sizes.size(); ++k) {
      const std::int64_t start = figures.starts[k - 1];
      const std::int64_t size = figures.sizes[k - 1];
      if (start > 0xFFFF || size > 0xFFFF) {
        expected = "the help file passes 64 KiB here: block " + std::to_string(k) + " starts at " +
                   std::to_string(start) + " and has " + std::to_string(size) +
                   " bytes, more than its 16-bit lookup entry holds, so the block cannot be found; split the text, or "
                   "shorten the blocks before this one";
        break;
      }
    }
    past += !expected.empty();
    std::string found;
    for (const Finding& f : lint_text(text).findings) {
      if (f.message.starts_with("the help file passes 64 KiB")) found = f.message;
    }
    EXPECT_EQ(found, expected);
  }
  EXPECT_GT(compiled, 40);
  EXPECT_GT(past, 5);
  EXPECT_LT(past, compiled - 5);
}

}  // namespace
}  // namespace tombrix::test
