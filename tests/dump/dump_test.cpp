// tombrix-dump's subcommands on small help files: their exact output, their
// messages and their exit status.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/dump/dump_test_util.h"
#include "tests/support/file_system.h"

namespace tombrix::test {

using namespace tombrix::dump;

namespace {

// Fixture for the tests that need files on disk. GoogleTest builds a new fixture object for each
// test, so files written through dir_ are not shared between tests. A test writes its bytes with
// File, or the worked example with Example, and passes the returned path to Dump, whose Ran result
// carries the exit status, standard output and standard error that are then compared.
class DumpTest : public ::testing::Test {
 protected:
  // A help file in the scratch directory; its path.
  std::string File(const std::string& name, const std::string& bytes) {
    const std::string path = dir_.file(name);
    write_bytes(path, bytes);
    return path;
  }
  std::string Example() { return File("HELP.HLP", kWorkedExample); }

  ScratchDir dir_;
};

TEST_F(DumpTest, ListIsTheDefault) {
  const std::string file = Example();
  // The numbers follow from the layout of the 60-byte example. Two lookup entries of 4 bytes put
  // the text area at 8; "/01 Intro" with CR LF takes 11 bytes, so block 1 starts at 19. Its text
  // "Hello", an empty line and "World" is 14 bytes, without the CR LF that ends it. That CR LF
  // ends at 35, "/02 Keys" with its own takes 10 more, and block 2 starts at 45.
  const std::string rows =
      "block  start  length  header line\n"
      "    1     19      14  /01 Intro\n"
      "    2     45       8  /02 Keys\n";
  // A lone operand that is no subcommand is taken as the file to list, so both command lines must
  // print the same table.
  for (const auto& args : std::vector<std::vector<std::string>>{{"list", file}, {file}}) {
    const Ran r = Dump(args);
    EXPECT_EQ(r.status, kStatusOk);
    EXPECT_EQ(r.out, rows);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(DumpTest, ListAsJson) {
  const std::string file = Example();
  const Ran r = Dump({"list", "--json", file});
  EXPECT_EQ(r.status, kStatusOk);
  // The text area begins at 8 because the two lookup entries come first. The JSON form has a
  // "wrapped" flag per block where the table uses an asterisk.
  EXPECT_EQ(r.out,
            "{\n"
            "  \"file\": \"" + file + "\",\n"
            "  \"size\": 60,\n"
            "  \"text_area\": 8,\n"
            "  \"blocks\": [\n"
            "    {\"number\": 1, \"start\": 19, \"length\": 14, \"header\": \"/01 Intro\", \"wrapped\": false},\n"
            "    {\"number\": 2, \"start\": 45, \"length\": 8, \"header\": \"/02 Keys\", \"wrapped\": false}\n"
            "  ],\n"
            "  \"end_marker\": \"/00\"\n"
            "}\n");
}

TEST_F(DumpTest, ListShowsEveryByteOfAHeaderLine) {
  // A header line with an LF, a tab, a quote, a backslash (doubled, so the
  // form reads back one way) and bytes past 127; and a file without blocks.
  const std::string file = File("ODD.HLP", Compiled(Lines({"/01 a\nb\t\"\\\x82\xff", "x", "/00"})));
  // The start is 18: 4 bytes of lookup table, 12 of header line and its CR LF. In the table the
  // control bytes and 82h turn into \x forms and the backslash is doubled, while the quote and FFh
  // stay as they are.
  EXPECT_EQ(Dump({file}).out,
            "block  start  length  header line\n"
            "    1     18       1  /01 a\\x0Ab\\x09\"\\\\\\x82\xff\n");
  const std::string json = Dump({"list", "--json", file}).out;
  EXPECT_NE(json.find("\"header\": \"/01 a\\nb\\t\\\"\\\\\\u0082\\u00ff\""), std::string::npos) << json;

  // C1 control bytes (80h to 9Fh) are escaped as C0 ones are, alone and in
  // their UTF-8 form, so no terminal takes them as commands (9Bh is CSI);
  // other bytes past 127, UTF-8 text among them, are written as they are.
  const struct {
    // Some literals are split after a hex escape because the escape takes in the hex digits that
    // follow: "\x9b2J" would be read as \x9b2 and not as 9Bh followed by "2J".
    std::string header;
    std::string shown;
  } c1[] = {
      {"/1 \x9b" "2J", "/1 \\x9B2J"},
      {"/1 \x80\x9f\xa0", "/1 \\x80\\x9F\xa0"},
      {"/1 \xc2\x85 next", "/1 \\xC2\\x85 next"},
      {"/1 \xc2\x9b" "2J", "/1 \\xC2\\x9B2J"},
      {"/1 caf\xc3\xa9 \xc2\xa0", "/1 caf\xc3\xa9 \xc2\xa0"},
      {"/1 \xc2", "/1 \xc2"},
  };
  // The cases test both ends of the range: 80h and 9Fh are escaped and A0h is not. C2h is escaped
  // only as the lead of a C1 character, so C2h A0h and a lone C2h pass through.
  for (const auto& c : c1) {
    const std::string path = File("C1.HLP", Compiled(Lines({c.header, "x", "/00"})));
    const std::string out = Dump({path}).out;
    // The column titles contain no "/1 ", so the search lands on the row's header line and the
    // comparison runs to the end of the output. If the row were absent, find would give npos and
    // substr would throw, which also fails the test.
    EXPECT_EQ(out.substr(out.find("/1 "), std::string::npos), c.shown + "\n") << c.shown;
  }

  const std::string empty = File("EMPTY.HLP", Compiled(Lines({"/00"})));
  // Without blocks the table is just its title line. The 6 bytes are one byte before the text area
  // and the 5 of "/00" with CR LF, so the text area starts at 1 even though there is no entry to
  // look up.
  EXPECT_EQ(Dump({empty}).out, "block  start  length  header line\n");
  EXPECT_EQ(Dump({"list", "--json", empty}).out,
            "{\n  \"file\": \"" + empty + "\",\n  \"size\": 6,\n  \"text_area\": 1,\n  \"blocks\": [],\n"
            "  \"end_marker\": \"/00\"\n}\n");
}

// A help file whose first block is longer than 64 KiB.
std::string Wrapped() {
  std::vector<std::string> lines = {"/01 Big"};
  // Each line is 98 characters and CR LF, so 700 of them make 70000 bytes. Less the last CR LF the
  // block has 69998, which is past the 65535 a 16-bit field can hold.
  for (int i = 0; i < 700; ++i) lines.push_back(std::string(98, 'w'));
  lines.insert(lines.end(), {"/02 After", "after", "/00"});
  return Compiled(Lines(lines));
}

TEST_F(DumpTest, WrappedEntriesAreMarked) {
  const std::string file = File("BIG.HLP", Wrapped());
  const Ran list = Dump({file});
  EXPECT_EQ(list.status, kStatusOk);
  // Block 1 starts at 8 + 9 = 17, which fits, so only its length is starred. Block 2 starts at 17
  // + 69998 + 2 + 11 = 70028, so only its start is. The true values are printed, not the stored
  // low bits, which for 70028 would be 4492.
  EXPECT_EQ(list.out,
            "block   start  length  header line\n"
            "    1      17  69998*  /01 Big\n"
            "    2  70028*       5  /02 After\n"
            "* past what its 16-bit lookup field holds; the entry keeps the low 16 bits\n");
  EXPECT_NE(Dump({"list", "--json", file}).out.find("{\"number\": 2, \"start\": 70028, \"length\": 5, \"header\": "
                                                    "\"/02 After\", \"wrapped\": true}"),
            std::string::npos);
  // What list merely marks, check treats as an error. Both entries are wrapped, but the message
  // names the first one only.
  const Ran check = Dump({"check", file});
  EXPECT_EQ(check.status, kStatusError);
  EXPECT_EQ(check.out, "");
  EXPECT_EQ(check.err, "tombrix-dump: " + file +
                           ": offset 0: lookup entry 1 is wrapped: block 1 starts at 17 and has 69998 bytes, more "
                           "than its 16-bit fields hold\n");
  // Block 2 is found at its true start 70028. Following the stored 16 bits would lead to offset
  // 4492, in the middle of block 1.
  const Ran show = Dump({"show", file, "2"});
  EXPECT_EQ(show.out, "after");
}

TEST_F(DumpTest, ShowGivesTheTextExactlyAsStored) {
  const std::string file = Example();
  // The CR LF pairs inside a block are kept, but the one before the next header line is not part
  // of the text, and show adds no line end of its own.
  EXPECT_EQ(Dump({"show", file, "1"}).out, "Hello\r\n\r\nWorld");
  EXPECT_EQ(Dump({"show", file, "2"}).out, "Press F1");
  const Ran r = Dump({"show", file, "3"});
  // Whether block 3 exists is known only once the file is open, so this is an error about the
  // file, with no usage hint. A number such as 0 is refused earlier as a usage error.
  EXPECT_EQ(r.status, kStatusError);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "tombrix-dump: " + file + ": no block 3: the file has 2 blocks\n");
}

TEST_F(DumpTest, SourceGivesTheHelpTextBack) {
  const Ran r = Dump({"source", Example()});
  EXPECT_EQ(r.status, kStatusOk);
  // The line before the first header line does not survive compiling, so source can give back only
  // what follows it.
  EXPECT_EQ(r.out, kWorkedExampleText.substr(std::string("Comment line\r\n").size()));
}

TEST_F(DumpTest, HeaderNamesEachBlockFromItsTitle) {
  const std::string file = Example();
  // The default prefix is HELP_ and does not depend on the file's name. The include guard and the
  // block count are built from the same prefix.
  EXPECT_EQ(Dump({"header", file}).out,
            "/* Block numbers of the help file " + file + ", written by tombrix-dump. */\n"
            "#ifndef HELP_BLOCKS_H\n#define HELP_BLOCKS_H\n\n"
            "#define HELP_INTRO 1\n#define HELP_KEYS 2\n\n"
            "#define HELP_BLOCK_COUNT 2\n\n#endif\n");
  const Ran prefixed = Dump({"header", "--prefix", "APP_", file});
  EXPECT_EQ(prefixed.status, kStatusOk);
  EXPECT_NE(prefixed.out.find("#ifndef APP_BLOCKS_H\n"), std::string::npos);
  EXPECT_NE(prefixed.out.find("#define APP_INTRO 1\n#define APP_KEYS 2\n"), std::string::npos);
  // The prefix is used letter for letter. Only the part taken from the title is put in upper case,
  // hence HelpINTRO.
  EXPECT_EQ(Dump({"header", "--prefix=Help", file}).out.find("#define HelpINTRO 1\n") != std::string::npos, true);

  // A name that would close the comment early.
  std::filesystem::create_directory(dir_.file("ODD*"));
  const std::string odd = File("ODD*/X.HLP", Compiled(Lines({"/01", "/00"})));
  EXPECT_EQ(Dump({"header", odd}).out,
            "/* Block numbers of the help file " + dir_.file("ODD* /X.HLP") + ", written by tombrix-dump. */\n"
            "#ifndef HELP_BLOCKS_H\n#define HELP_BLOCKS_H\n\n#define HELP_1 1\n\n"
            "#define HELP_BLOCK_COUNT 1\n\n#endif\n");
}

TEST(ConstantNames, FromTitlesMadeUnique) {
  struct Case {
    std::string header;
    std::string name;
  };
  // The word right after the slash is dropped when it is a number, runs of other characters become
  // one underscore, and none is left at the end. A title with nothing usable gives the block's
  // position, so "/" in 13th place is HELP_13. A name already taken gets a suffix: "/09 3" would
  // be HELP_3, which block 3 has, so it becomes HELP_3_2.
  const std::vector<Case> cases = {
      {"/01 Getting started", "HELP_GETTING_STARTED"},
      {"/02 Getting  started!", "HELP_GETTING_STARTED_2"},
      {"/03", "HELP_3"},
      {"/04 ***", "HELP_4"},
      {"/05 C++ & C: notes", "HELP_C_C_NOTES"},
      {"/1.5 Half", "HELP_HALF"},
      {"/-7 Minus", "HELP_MINUS"},
      {"/ 8 Blank first", "HELP_BLANK_FIRST"},
      {"/09 3", "HELP_3_2"},
      {"/10 blocks h", "HELP_BLOCKS_H_2"},
      {"/11 \x9a" "ber", "HELP_BER"},
      {"/Intro", "HELP_INTRO"},
      {"/", "HELP_13"},
  };
  std::vector<std::string> headers;
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    headers.push_back(c.header);
    expected.push_back(c.name);
  }
  // The third argument reserves names. The include guard is HELP_BLOCKS_H, so the title "blocks h"
  // must not define the same macro and gets _2.
  EXPECT_EQ(constant_names(headers, "HELP_", {"HELP_BLOCKS_H"}), expected);
}

TEST_F(DumpTest, CheckAcceptsAConsistentFile) {
  const std::string file = Example();
  const Ran r = Dump({"check", file});
  EXPECT_EQ(r.status, kStatusOk);
  EXPECT_EQ(r.out, file + ": 2 blocks, consistent\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(DumpTest, CheckAgainstItsTextCompilesInMemory) {
  const std::string file = Example();
  const std::string text = File("help.txt", kWorkedExampleText);
  // Taken once both files exist. The cases below rewrite the text under the same name, so a
  // difference in this list would mean that check left a file behind or removed one.
  const std::vector<std::string> before = entry_names(dir_.path());
  const Ran same = Dump({"check", file, text});
  EXPECT_EQ(same.status, kStatusOk);
  EXPECT_EQ(same.out, file + ": 2 blocks, consistent, what " + text + " compiles to\n");
  EXPECT_EQ(same.err, "");
  EXPECT_EQ(entry_names(dir_.path()), before);

  struct Case {
    const char* name;
    std::string text;
    std::string message;  // after "tombrix-dump: "
  };
  // The offset is that of the first differing byte. "World!" makes block 1 15 bytes long instead
  // of 14, which shows first in the length field at offset 2. A third block adds 4 bytes of lookup
  // table, so block 1 starts at 23 instead of 19 and offset 0 differs. The 61 bytes kept from the
  // text are all of it but the final "/00" line.
  const std::vector<Case> cases = {
      {"a changed text", Lines({"/01 Intro", "Hello", "", "World!", "/02 Keys", "Press F1", "/00"}),
       file + ": offset 2: not what " + text + " compiles to (61 bytes, 2 blocks)"},
      {"one block more", kWorkedExampleText.substr(0, 61) + Lines({"/03", "/00"}),
       file + ": offset 0: not what " + text + " compiles to (69 bytes, 3 blocks)"},
      {"no header line", "text\r\n", text + ": does not compile: no line begins with \"/\""},
      {"no end marker", Lines({"/01", "a", "/02"}),
       text + ": does not compile: the last header line is not \"/00\", or there are more than 4096 blocks"},
      {"an early end marker", Lines({"/01", "/00", "/02", "/00"}),
       text + ": does not compile: a \"/00\" line before the last header line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes(text, c.text);
    const Ran r = Dump({"check", file, text});
    EXPECT_EQ(r.status, kStatusError);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tombrix-dump: " + c.message + "\n");
    EXPECT_EQ(entry_names(dir_.path()), before);
  }
  const Ran missing = Dump({"check", file, dir_.file("NONE.TXT")});
  EXPECT_EQ(missing.status, kStatusError);
  EXPECT_EQ(missing.err, "tombrix-dump: " + dir_.file("NONE.TXT") + ": cannot be opened\n");
  // The help file itself is checked first.
  EXPECT_EQ(Dump({"check", dir_.file("NONE.HLP"), text}).err,
            "tombrix-dump: " + dir_.file("NONE.HLP") + ": cannot open: No such file or directory\n");
}

TEST_F(DumpTest, CheckAgainstItsTextWhateverTheFolderHoldsBesideIt) {
  const std::string file = Example();
  // The two names differ only in letter case, so a file system that ignores case sees them as one.
  // The result of check must be the same on each call, with nothing on standard error.
  for_each_planted(kWorkedExampleText, {".tombrix-dump-check.HLP", ".TOMBRIX-DUMP-CHECK.hlp"},
                   [&](const std::string& text, const std::filesystem::path&) {
                     const Ran r = Dump({"check", file, text});
                     EXPECT_EQ(r.err, "");
                     EXPECT_EQ(r.out, file + ": 2 blocks, consistent, what " + text + " compiles to\n");
                     EXPECT_EQ(r.status, kStatusOk);
                   });
}

// A help file cut short at every length, as a copy broken off or a full
// disk leaves it: the reader refuses each cut with a status and a reason,
// and check says it in one line about the file, status 1; only the whole
// file opens.
TEST_F(DumpTest, EveryCutOfAHelpFileIsRefusedWithItsReason) {
  // The second file adds shapes the worked example lacks: a block that ends in an empty line, a
  // block with no text, and one of 300 bytes, whose length needs both bytes of its field.
  const std::vector<std::string> helps = {
      kWorkedExample, Compiled(Lines({"/01 One", "a", "", "/02 Empty", "/03 Three", std::string(300, 't'), "/00"}))};
  for (const std::string& whole : helps) {
    // The bound is inclusive: the last turn uses the whole file and shows that the refusals come
    // from the cut and not from the sample.
    for (std::size_t length = 0; length <= whole.size(); ++length) {
      SCOPED_TRACE(std::to_string(whole.size()) + " bytes cut to " + std::to_string(length));
      const std::string cut = whole.substr(0, length);
      // The same bytes are opened from memory and, through check, from disk. The reader's own
      // message then serves as the expected text, so no reason needs to be written out per length.
      HelpFile help = HelpFile::open_memory(cut);
      const std::string file = File("CUT.HLP", cut);
      const Ran r = Dump({"check", file});
      if (length == whole.size()) {
        EXPECT_TRUE(help.ok()) << help.error().message;
        EXPECT_EQ(r.status, kStatusOk);
        continue;
      }
      // An ASSERT returns from the whole test, so the error is not read below if a cut file did
      // open.
      ASSERT_FALSE(help.ok());
      EXPECT_TRUE(help.error().status == TOMBRIX_HELP_E_FORMAT || help.error().status == TOMBRIX_HELP_E_INCOMPLETE ||
                  help.error().status == TOMBRIX_HELP_E_TABLE)
          << help.error().status;
      EXPECT_FALSE(std::string(help.error().message).empty());
      EXPECT_EQ(r.status, kStatusError);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "tombrix-dump: " + file + ": " + help.error().message + "\n");
    }
  }
}

TEST_F(DumpTest, BadFilesAreNamedWithTheProblem) {
  // Each subcommand on a help file that does not open: exit 1, the message
  // on standard error, nothing on standard output.
  const std::string cut = File("CUT.HLP", kWorkedExample.substr(0, 59));
  const std::string missing = dir_.file("MISSING.HLP");
  const std::string placeholder = File("HALF.HLP", std::string(8, ' ') + kWorkedExample.substr(8, 47) + "/03\r\n");
  // The cut drops only the last of the 60 bytes, the LF, and the offset reported is the length of
  // what remains.
  const std::string wrong = "tombrix-dump: " + cut + ": offset 59: the file does not end with CR LF\n";
  // The subcommands differ in what they print, yet they must fail with the same message. An empty
  // standard output shows that no partial result is written before the file has been accepted.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {cut}, {"list", "--json", cut}, {"show", cut, "1"}, {"source", cut}, {"header", cut}, {"check", cut}}) {
    const Ran r = Dump(args);
    EXPECT_EQ(r.status, kStatusError) << args[0];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, wrong);
  }
  EXPECT_EQ(Dump({"check", missing}).err, "tombrix-dump: " + missing + ": cannot open: No such file or directory\n");
  // A run killed while it copied leaves the placeholder and part of the
  // text area: the file is unfinished, not merely cut short.
  const std::string killed = File("KILLED.HLP", std::string(8, ' ') + kWorkedExample.substr(8, 23));
  // The first file is whole up to offset 55, where "/03" stands in place of the end marker. The
  // second stops at offset 31, inside "World", so it has no closing CR LF either. In both the
  // blank table must be reported ahead of the other problem.
  for (const std::string& unfinished : {placeholder, killed}) {
    EXPECT_EQ(Dump({"check", unfinished}).err,
              "tombrix-dump: " + unfinished +
                  ": offset 0: the lookup table is still the placeholder of blanks: the file was left by a compile "
                  "that did not finish\n");
  }
}

TEST(DumpCommandLine, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // F and G are not created here, so these errors must come before a file is opened. A first word
  // that is no subcommand means list when it stands alone, but with a second operand it is
  // reported as an unknown command, unless an option came first, as in "--json F G". "-1" is read
  // as an option, not as a block number, and an empty prefix is a bad value, not a missing one.
  const std::vector<Case> cases = {
      {{}, "list needs a help file"},
      {{"list"}, "list needs a help file"},
      {{"show", "F"}, "the block number is missing: show FILE K"},
      {{"show"}, "show needs a help file"},
      {{"show", "F", "--json"}, "unknown option '--json' for show"},
      {{"list", "--json=yes", "F"}, "the option '--json' takes no value"},
      {{"header", "F", "-x"}, "unknown option '-x' for header"},
      {{"list", "F", "--bogus=1"}, "unknown option '--bogus' for list"},
      {{"show", "F", "x"}, "the block number 'x' is not a whole number from 1"},
      {{"show", "F", "0"}, "the block number '0' is not a whole number from 1"},
      {{"show", "F", "-1"}, "unknown option '-1' for show"},
      {{"show", "F", "1", "2"}, "too many operands for show"},
      {{"source", "F", "G"}, "too many operands for source"},
      {{"lint"}, "lint needs a help text file"},
      {{"list", "--prefix", "X", "F"}, "unknown option '--prefix' for list"},
      {{"header", "--json", "F"}, "unknown option '--json' for header"},
      {{"header", "F", "--prefix"}, "--prefix needs a value"},
      {{"header", "--prefix", "9X", "F"}, "the prefix '9X' does not begin a C name"},
      {{"header", "--prefix=", "F"}, "the prefix '' does not begin a C name"},
      {{"--bogus", "F"}, "unknown option '--bogus' for list"},
      {{"lsit", "F"}, "unknown command 'lsit' (list, show, source, header, check, lint, html, text or markdown)"},
      {{"F", "G"}, "unknown command 'F' (list, show, source, header, check, lint, html, text or markdown)"},
      {{"list", "F", "G"}, "too many operands for list"},
      {{"--json", "F", "G"}, "too many operands for list"},
      {{"html"}, "html needs a help file or help text"},
      {{"text", "F", "--title", "T"}, "unknown option '--title' for text"},
      {{"html", "F", "-o"}, "-o needs a value"},
      {{"markdown", "--output"}, "--output needs a value"},
      {{"html", "-o", "", "F"}, "the output file's name is empty"},
      {{"list", "-o", "X", "F"}, "unknown option '-o' for list"},
      {{"list", "--output=X", "F"}, "unknown option '--output' for list"},
      {{"markdown", "F", "G"}, "too many operands for markdown"},
  };
  for (const Case& c : cases) {
    // A usage error has a status of its own and ends with the hint to try --help, unlike an error
    // about a file.
    const Ran r = Dump(c.args);
    EXPECT_EQ(r.status, kStatusUsage) << c.message;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tombrix-dump: " + c.message + "\nTry 'tombrix-dump --help' for more information.\n");
  }
}

TEST(DumpCommandLine, HelpAndVersion) {
  const Ran help = Dump({"--help"});
  EXPECT_EQ(help.status, kStatusOk);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.substr(0, help.out.find('\n') + 1), "Usage: tombrix-dump [list] [--json] FILE\n");
  EXPECT_NE(help.out.find("Exit status: 0 on success, 1 when a file is bad, 2 for a usage error.\n"),
            std::string::npos);
  // The short forms, abbreviations and any place after the subcommand.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-h"}, {"show", "--help"}, {"show", "F", "-h"}, {"lint", "a", "b", "--he"}, {"--json", "-h"}}) {
    const Ran r = Dump(args);
    EXPECT_EQ(r.status, kStatusOk) << args.back();
    EXPECT_EQ(r.out, help.out) << args.back();
    EXPECT_EQ(r.err, "");
  }
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--version"}, {"-V"}, {"check", "F", "-V"}, {"--vers"}}) {
    const Ran version = Dump(args);
    EXPECT_EQ(version.status, kStatusOk) << args.back();
    EXPECT_EQ(version.out, "tombrix-dump 1.0\n");
  }
  // Options after the operands, and an option's value in the next word or
  // after "=".
  const std::string help_file = Compiled(kWorkedExampleText);
  // These tests do not use the fixture, so the directory is made here.
  ScratchDir dir;
  const std::string file = dir.file("HELP.HLP");
  write_bytes(file, help_file);
  EXPECT_EQ(Dump({"list", file, "--json"}).out, Dump({"list", "--json", file}).out);
  EXPECT_EQ(Dump({"header", file, "--prefix", "X_"}).out, Dump({"header", "--prefix=X_", file}).out);
  // Two equal outputs could both be empty, so this also looks for a constant that carries the
  // prefix.
  EXPECT_NE(Dump({"header", file, "--prefix", "X_"}).out.find("#define X_INTRO 1\n"), std::string::npos);
  // After "--" an operand may begin with "-".
  const Ran dashed = Dump({"list", "--", "-F"});
  // The error is about opening the file, not about usage, which shows that "-F" got through as an
  // operand. The path is relative, so the test needs a current directory without a file of that
  // name.
  EXPECT_EQ(dashed.status, kStatusError);
  EXPECT_EQ(dashed.err, "tombrix-dump: -F: cannot open: No such file or directory\n");
}

}  // namespace
}  // namespace tombrix::test
