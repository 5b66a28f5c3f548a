// The command line: the options, then the file names.
#pragma once

#include <string>
#include <vector>

namespace tombrix::frontend {

struct CommandLine {
  enum class Action {
    kRun,      // compile the words' files (or show the usage text for a wrong count)
    kHelp,     // --help: the usage text and the man page on standard output
    kVersion,  // --version
    kWrong,    // an option the program does not know: `complaint` says which
  };
  Action action = Action::kRun;
  // --batch: no console, no pauses, no question; errors only on standard
  // error.
  bool batch = false;
  // --utf8: the text file is UTF-8, converted to code page 437 as it is
  // read (compiler/utf8_text.h). --translit (which implies --utf8): a
  // character the code page lacks is written in a close form, with a
  // warning.
  bool utf8 = false;
  bool translit = false;
  // --strict: every finding that means the help file is not what the
  // author meant is an error (frontend::RunMode::strict).
  bool strict = false;
  // Every word that is not an option, as typed, an empty one included; all
  // words after "--".
  std::vector<std::string> words;
  std::string complaint;
};

// Reads argv (argc words, the program's path first) with getopt_long: -b
// (--batch), -u (--utf8), --translit, --strict, -h (--help), -V (--version),
// and "--" to end the options.
// Options may stand anywhere among the file names; "-" alone is a file name.
CommandLine read_command_line(int argc, char** argv);

// What --help and --version print on standard output.
std::string help_text();
std::string version_text();

}  // namespace tombrix::frontend
