// Every way the real binary ends, with no terminal: the exit status, the
// line on standard error and the help file afterwards, for the interactive
// run and for --batch; then the command line's own answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tests/support/text.h"
#include "tests/terminal/harness/pty_harness.h"

namespace tombrix::test {

namespace {

namespace fs = std::filesystem;

class ExitStatusTest : public ::testing::Test, protected ScratchFiles {
 protected:
  ExitStatusTest() : ScratchFiles("tombrix-status") {}
  std::optional<std::string> bytes(const std::string& name) {
    if (!fs::exists(dir_ / name)) return std::nullopt;
    return read_bytes(dir_ / name);
  }
  DetachedResult run(const std::vector<std::string>& args, std::optional<std::string> keys = {}) {
    return run_without_terminal(TOMBRIX_BINARY, args, std::move(keys), dir_.string());
  }
  void clean() {
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path());
  }
};

constexpr char kOld[] = "old help file";

struct Ending {
  const char* what;
  std::string text;                   // the text file "in", when not empty
  bool old_help = false;              // an old help file "out" beside it
  std::vector<std::string> words;     // the file names
  std::optional<std::string> keys;    // standard input (none: /dev/null)
  int status;
  std::string diagnostic;             // standard error, both modes
  std::optional<std::string> help;    // "out" afterwards (nullopt: absent)
  // A batch run asks nothing: its ending where it differs.
  std::optional<int> batch_status = std::nullopt;
  std::optional<std::string> batch_help = std::nullopt;
  std::string batch_diagnostic = {};
  mode_t old_mode = 0;  // the old help file's mode bits, when not 0
};

TEST_F(ExitStatusTest, EveryEndingWithoutATerminal) {
  const std::string lf_text = "/01 Intro\nHello\n/00\n";
  // 4097 blocks of two lines each: block 4097's header line is line 8193.
  std::string too_many;
  for (int b = 1; b <= 4097; ++b) too_many += "/01 Block\r\ntext\r\n";
  too_many += "/00\r\n";
  const std::vector<Ending> endings = {
      {"created", kExampleText, false, {"in", "out"}, {}, 0, "", kExampleHelp},
      {"created over an old one, y", kExampleText, true, {"in", "out"}, "y", 0, "", kExampleHelp},
      {"created with the LF warning", lf_text, false, {"in", "out"}, {}, 0, "", std::nullopt, {}, {}, 
       "in:1: warning: line ends with LF alone: only CR LF ends a line, so the text is read in pieces of 512 "
       "bytes; convert the line ends first, for example with unix2dos in\n"},
      // A warning is said whatever the ending: here the LF line ends
      // that explain why no line begins with "/".
      {"no header line, LF line ends", "just text\nmore\n", false, {"in", "out"}, {}, 1,
       "in:1: warning: line ends with LF alone: only CR LF ends a line, so the text is read in pieces of 512 "
       "bytes; convert the line ends first, for example with unix2dos in\n"
       "tombrix: in: no line begins with \"/\": there is no help block, and tombrix stops\n",
       std::nullopt},
      {"the text file missing", "", false, {"nothing.txt", "out"}, {}, 1,
       "tombrix: nothing.txt: No such file or directory\n", std::nullopt},
      {"the help file the text file", kExampleText, false, {"in", "./in"}, {}, 1,
       "tombrix: in: the help file would replace the text file itself\n", std::nullopt},
      {"File creation error", kExampleText, false, {"in", "nodir/out"}, {}, 1,
       "tombrix: nodir/out: cannot create the help file: No such file or directory\n", std::nullopt},
      {"File creation error: a name too long", kExampleText, false, {"in", std::string(300, 'x')}, {}, 1,
       "tombrix: " + std::string(300, 'x') + ": cannot create the help file: File name too long\n", std::nullopt},
      {"File creation error: a help file without write permission", kExampleText, true, {"in", "out"}, "y", 1,
       "tombrix: out: cannot create the help file: Permission denied\n", kOld, std::nullopt, std::nullopt, {}, 0444},
      {"no header line", "just text\r\n", false, {"in", "out"}, {}, 1,
       "tombrix: in: no line begins with \"/\": there is no help block, and tombrix stops\n", std::nullopt},
      {"fatal error: the last header line", "/01 One\r\ntext\r\n\r\n/02 Two\r\n", false, {"in", "out"}, {}, 1,
       "in:4: error: the last header line is not \"/00\": tombrix stops here (subscript range)\n", std::nullopt},
      {"fatal error: an early end marker", "/01 One\r\n/00\r\ntext\r\n/02 Two\r\nmore\r\n/00\r\n", false,
       {"in", "out"}, {}, 1,
       "in:2: error: a \"/00\" line before the last header line: tombrix stops after the next block "
       "(undefined identifier)\n",
       std::nullopt},
      {"fatal error: more than 4096 blocks", too_many, false, {"in", "out"}, {}, 1,
       "in:8193: error: block 4097: more than 4096 blocks, and tombrix stops here (subscript range)\n",
       std::nullopt},
      {"a wrong command line", "", false, {}, {}, 2,
       "tombrix: one or two file names expected, the text file and the help file; see tombrix --help\n",
       std::nullopt},
      {"N at the question", kExampleText, true, {"in", "out"}, "n", 3, "", kOld, 0, kExampleHelp},
      {"input at its end at the question", kExampleText, true, {"in", "out"}, {}, 3, "", kOld, 0, kExampleHelp},
      {"the break dialogue ended", kExampleText, true, {"in", "out"}, "\x1b" "c" "q", 3, "", kOld, 0, kExampleHelp},
  };
  for (const Ending& e : endings) {
    for (bool batch : {false, true}) {
      SCOPED_TRACE(std::string(e.what) + (batch ? ", --batch" : ""));
      clean();
      if (!e.text.empty()) put("in", e.text);
      if (e.old_help) put("out", kOld);
      if (e.old_mode != 0) fs::permissions(dir_ / "out", static_cast<fs::perms>(e.old_mode));
      std::vector<std::string> args = e.words;
      if (batch) args.insert(args.begin(), "--batch");
      const DetachedResult r = run(args, e.keys);
      ASSERT_FALSE(r.timed_out);
      const int status = batch && e.batch_status ? *e.batch_status : e.status;
      EXPECT_EQ(r.exit_code, status);
      std::string diagnostic = e.diagnostic;
      if (batch && !e.batch_diagnostic.empty()) diagnostic = e.batch_diagnostic;
      EXPECT_EQ(r.stderr_text, diagnostic);
      const std::optional<std::string> help = batch && e.batch_help ? e.batch_help : e.help;
      if (e.text == lf_text) {
        EXPECT_TRUE(bytes("out").has_value());
      } else {
        EXPECT_EQ(bytes("out"), help);
      }
      // A batch run prints nothing on standard output; the other shows its
      // screen there.
      if (batch) {
        EXPECT_EQ(r.stdout_text, "");
      } else {
        EXPECT_NE(r.stdout_text, "");
      }
      if (!e.text.empty()) {
        EXPECT_EQ(bytes("in"), e.text);
      }
    }
  }
}

// --strict, with and without --batch: each finding that means the help
// file is not what the author meant is an error at its line, the run ends
// with status 1 and an old help file stays; without --strict the same texts
// compile (status 0). A clean text compiles as ever.
TEST_F(ExitStatusTest, StrictFindingsAreErrors) {
  std::string big = "/01 Big\r\n";
  for (int i = 0; i < 700; ++i) big += std::string(98, 'b') + "\r\n";
  big += "/02 Next\r\nx\r\n/00\r\n";
  const std::string out_of_place =
      ", which is not its place: applications find a block by its place; number the blocks 1, 2, 3, ... in order, "
      "or indent a text line that begins with \"/\"\n";
  const std::string not_written = "tombrix: out: not written: --strict makes the findings above errors\n";
  struct Case {
    const char* what;
    std::string text;
    std::string diagnostic;  // "" for a clean text
  };
  const Case cases[] = {
      {"LF line ends", "/01 A\nx\n/02 B\ny\n/00\n",
       "in:1: error: line ends with LF alone: only CR LF ends a line, so the text is read in pieces of 512 bytes; "
       "convert the line ends first, for example with unix2dos in\n" + not_written},
      {"a byte order mark", "\xEF\xBB\xBF/01 A\r\nx\r\n/00\r\n",
       "in:1:1: error: the text starts with a UTF-8 byte order mark (EF BB BF), so its first line is not a header "
       "line: block 1 is lost and every block number moves up by one; remove the mark, for example with sed -i "
       "'1s/^\\xEF\\xBB\\xBF//' in\n" + not_written},
      {"past 64 KiB", big,
       "in:1: error: the help file passes 64 KiB here: block 1 starts at 17 and has 69998 bytes, more than its "
       "16-bit lookup entry holds, so the block cannot be found; split the text, or shorten the blocks before this "
       "one\n" + not_written},
      {"a text line that begins with \"/\"",
       "/01 Jotter\r\nSettings:\r\n/etc/jotter.conf holds the defaults\r\n/02 Keys\r\nx\r\n/00\r\n",
       "in:3: error: the header line of block 2 has no block number in characters 2 to 4 (it shows as 0); a text "
       "line that begins with \"/\" is read as a header line: indent it (begin it with a blank) to keep it in its "
       "block\n"
       "in:4: error: the header line of block 3 has the number 2" + out_of_place + not_written},
      {"numbers out of order", "/01 A\r\n/03 B\r\n/02 C\r\n/00\r\n",
       "in:2: error: the header line of block 2 has the number 3" + out_of_place +
           "in:3: error: the header line of block 3 has the number 2" + out_of_place + not_written},
      {"a number twice", "/01 A\r\nx\r\n/01 B\r\n/00\r\n",
       "in:3: error: block number 1 again: line 1 has it too; give each block its own number\n" + not_written},
      {"a clean text", kExampleText, ""},
  };
  for (const Case& c : cases) {
    for (const bool batch : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (batch ? ", --batch" : ""));
      clean();
      put("in", c.text);
      put("out", kOld);
      std::vector<std::string> args = {"--strict", "in", "out"};
      if (batch) args.insert(args.begin(), "--batch");
      const DetachedResult r = run(args, "y");
      EXPECT_EQ(r.stderr_text, c.diagnostic);
      if (c.diagnostic.empty()) {
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(bytes("out"), kExampleHelp);
        continue;
      }
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(bytes("out"), kOld);
      if (!batch) {
        EXPECT_NE(r.stdout_text.find("OUT is not written: --strict makes these findings errors ..."),
                  std::string::npos)
            << r.stdout_text;
      }
      // Without --strict the text compiles.
      const DetachedResult lenient = run({"--batch", "in", "out"});
      EXPECT_EQ(lenient.exit_code, 0) << lenient.stderr_text;
      EXPECT_NE(bytes("out"), kOld);
    }
  }
  // A fatal error ends the run: the findings before it, at their lines,
  // then the fatal error's line.
  clean();
  put("in", "/01 A\r\n/03 B\r\n/02 C\r\n");
  const DetachedResult fatal = run({"--batch", "--strict", "in", "out"});
  EXPECT_EQ(fatal.exit_code, 1);
  EXPECT_EQ(fatal.stderr_text,
            "in:2: error: the header line of block 2 has the number 3" + out_of_place +
                "in:3: error: the last header line is not \"/00\": tombrix stops here (subscript range)\n");
}

// --help, --version and their short forms answer on standard output and
// touch no file; "--" ends the options; an unknown option is a wrong
// command line.
TEST_F(ExitStatusTest, TheOptions) {
  put("in", kExampleText);
  for (const char* help : {"--help", "-h"}) {
    SCOPED_TRACE(help);
    const DetachedResult r = run({help, "in", "out"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(r.stdout_text.starts_with("Usage: tombrix [options] TEXTFILE [HELPFILE]\n")) << r.stdout_text;
    for (const char* named : {"--batch", "--strict", "--help", "--version", "man tombrix"}) {
      EXPECT_NE(r.stdout_text.find(named), std::string::npos) << named;
    }
    EXPECT_EQ(r.stderr_text, "");
  }
  for (const char* version : {"--version", "-V"}) {
    const DetachedResult r = run({version});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.stdout_text, "tombrix 1.0\n");
  }
  EXPECT_FALSE(bytes("out").has_value());
  EXPECT_FALSE(bytes("IN.HLP").has_value());

  // After "--" a word that looks like an option is a file name.
  put("--help", kExampleText);
  const DetachedResult named = run({"-b", "--", "--help", "out"});
  EXPECT_EQ(named.exit_code, 0) << named.stderr_text;
  EXPECT_EQ(bytes("out"), kExampleHelp);
  // Options among the names count wherever they stand.
  fs::remove(dir_ / "out");
  EXPECT_EQ(run({"in", "out", "--batch"}).exit_code, 0);
  EXPECT_EQ(bytes("out"), kExampleHelp);

  for (const char* wrong : {"--bogus", "-x"}) {
    SCOPED_TRACE(wrong);
    const DetachedResult r = run({wrong, "in"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.stdout_text, "");
    EXPECT_TRUE(r.stderr_text.starts_with("tombrix: ")) << r.stderr_text;
    EXPECT_NE(r.stderr_text.find("--help"), std::string::npos);
  }
}

}  // namespace
}  // namespace tombrix::test
