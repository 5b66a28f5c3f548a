// The command line as getopt_long reads it: options anywhere among the file
// names, "--" to end them, "-" a file name, an unknown option a complaint.
#include "frontend/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tombrix::test {

using namespace tombrix::frontend;

namespace {

// Builds an argument vector shaped like the one main receives. The words are taken by value so
// that argv can point at writable characters without touching the caller's table.
CommandLine read(std::vector<std::string> words) {
  // The program name goes in before any pointer is taken, since inserting moves the strings and
  // would leave earlier pointers dangling.
  words.insert(words.begin(), "/usr/bin/tombrix");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  // The closing null is not counted: {"-b", "in"} gives a count of 3 and four entries in argv.
  argv.push_back(nullptr);
  return read_command_line(static_cast<int>(words.size()), argv.data());
}

TEST(CommandLine, OptionsAndNames) {
  using Action = CommandLine::Action;
  struct Case {
    std::vector<std::string> words;
    Action action;
    // Compared for wrong lines too: "-bx" expects true, because b is taken before x is refused.
    bool batch;
    // Not compared when the action is kWrong.
    std::vector<std::string> names;
    std::string complaint;
  };
  const std::vector<Case> cases = {
      {{}, Action::kRun, false, {}, ""},
      {{"help.txt"}, Action::kRun, false, {"help.txt"}, ""},
      {{"a", "b", "c"}, Action::kRun, false, {"a", "b", "c"}, ""},
      {{"--batch", "in", "out"}, Action::kRun, true, {"in", "out"}, ""},
      {{"in", "-b", "out"}, Action::kRun, true, {"in", "out"}, ""},
      {{"in", "out", "--batch"}, Action::kRun, true, {"in", "out"}, ""},
      {{"--", "--help"}, Action::kRun, false, {"--help"}, ""},
      {{"-b", "--", "-x", "--batch"}, Action::kRun, true, {"-x", "--batch"}, ""},
      {{"-"}, Action::kRun, false, {"-"}, ""},
      {{""}, Action::kRun, false, {""}, ""},
      {{"/?"}, Action::kRun, false, {"/?"}, ""},
      {{"--help"}, Action::kHelp, false, {}, ""},
      {{"-h", "in"}, Action::kHelp, false, {"in"}, ""},
      {{"--version"}, Action::kVersion, false, {}, ""},
      {{"-V"}, Action::kVersion, false, {}, ""},
      {{"-V", "-h"}, Action::kHelp, false, {}, ""},
      {{"--bogus", "in"}, Action::kWrong, false, {}, "unrecognized option '--bogus'"},
      {{"in", "-x"}, Action::kWrong, false, {"in"}, "invalid option -- 'x'"},
      {{"-bx"}, Action::kWrong, true, {}, "invalid option -- 'x'"},
  };
  for (const Case& c : cases) {
    std::string shown;
    // Brackets keep an empty word visible in the trace, "[]" against nothing at all for no words.
    for (const std::string& w : c.words) shown += "[" + w + "]";
    SCOPED_TRACE(shown);
    const CommandLine line = read(c.words);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.batch, c.batch);
    if (c.action != Action::kWrong) {
      EXPECT_EQ(line.words, c.names);
    }
    EXPECT_EQ(line.complaint, c.complaint);
  }
}

TEST(CommandLine, HelpAndVersionTexts) {
  const std::string help = help_text();
  EXPECT_TRUE(help.starts_with("Usage: tombrix [options] TEXTFILE [HELPFILE]\n"));
  // The two spaces after "--" keep "--batch" and the other long options from matching in place of
  // the bare "--" entry.
  for (const char* named : {"-b, --batch", "-h, --help", "-V, --version", "--  ", "man tombrix", "SYNTAX:",
                            "EXAMPLES:", "Exit status"}) {
    EXPECT_NE(help.find(named), std::string::npos) << named;
  }
  EXPECT_TRUE(help.ends_with("\n"));
  // Three newlines in a row would be two empty lines together; single empty lines are allowed.
  EXPECT_EQ(help.find("\n\n\n"), std::string::npos);
  EXPECT_EQ(version_text(), "tombrix 1.0\n");
}

}  // namespace
}  // namespace tombrix::test
