/*
 * Turns argv into a CommandLine value and builds the texts for --help and --version. getopt_long
 * hands over options and file names one at a time, in the order typed; switches go straight into
 * the result, while help and version requests are held until the scan ends. An unknown option ends
 * the scan at once with a complaint. Nothing is printed here: the caller acts on the result's
 * action. The help text reuses lines of kUsage, so edits there change it too.
 */
#include "frontend/command_line.h"

#include <getopt.h>

#include <string_view>

#include "frontend/frontend.h"
#include "util/diagnostic.h"
#include "util/version.h"

namespace tombrix::frontend {

// getopt_long keeps its place in global variables, so two calls must not overlap.
CommandLine read_command_line(int argc, char** argv) {
  CommandLine line;
  // Above every char value, so this long-only option cannot collide with a short option's letter.
  enum { kStrict = 256 };
  // getopt_long also takes unambiguous beginnings, such as --tr for --translit, so a new long name
  // can make a shortened one ambiguous.
  static const option kLong[] = {
      {"batch", no_argument, nullptr, 'b'},
      {"utf8", no_argument, nullptr, 'u'},
      {"translit", no_argument, nullptr, 't'},
      {"strict", no_argument, nullptr, kStrict},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  // The complaints are the program's own, with its name rather than the
  // path it was started by; "-" leading the option string keeps every file
  // name in place among the options.
  opterr = 0;
  optind = 0;  // a fresh scan (GNU getopt), also when called again
  bool help = false;
  bool version = false;
  for (;;) {
    const int c = getopt_long(argc, argv, "-:buhV", kLong, nullptr);
    if (c == -1) break;
    switch (c) {
      case 1:
        line.words.emplace_back(optarg);
        break;
      case 'b':
        line.batch = true;
        break;
      case 'u':
        line.utf8 = true;
        break;
      // Reached by --translit alone: "t" is missing from the option string, so -t is refused as
      // invalid.
      case 't':
        line.utf8 = true;
        line.translit = true;
        break;
      case kStrict:
        line.strict = true;
        break;
      case 'h':
        help = true;
        break;
      case 'V':
        version = true;
        break;
      default: {
        line.action = CommandLine::Action::kWrong;
        const std::string_view word = optind > 0 && optind <= argc ? argv[optind - 1] : "";
        if (word.starts_with("--")) {
          line.complaint = "unrecognized option '" + util::escaped(word) + "'";
        } else {
          line.complaint = "invalid option -- '" + util::escaped(std::string(1, static_cast<char>(optopt))) + "'";
        }
        // Wins over a --help or --version already met: "--help -x" is a wrong command line.
        return line;
      }
    }
  }
  // After the scan only words behind "--" are left, so "a -- -b" gives the words "a" and "-b".
  for (int i = optind; i < argc; ++i) line.words.emplace_back(argv[i]);
  // Help wins over version, whichever was typed first.
  if (help) {
    line.action = CommandLine::Action::kHelp;
  } else if (version) {
    line.action = CommandLine::Action::kVersion;
  }
  return line;
}

std::string help_text() {
  std::string text = "Usage: tombrix [options] TEXTFILE [HELPFILE]\n";
  text += "Compiles the help text file TEXTFILE into the help file HELPFILE.\n";
  // The usage text the console shows, from its syntax line on, without its
  // one-line summary of the options, which follow in full.
  bool from_syntax = false;
  for (std::string_view line : kUsage) {
    // Set before the test below so the syntax line itself is kept; without "SYNTAX:" in kUsage no
    // usage line would be copied.
    if (line.find("SYNTAX:") != std::string_view::npos) from_syntax = true;
    if (from_syntax && !line.starts_with("Options:")) text.append(line).append("\n");
  }
  while (text.ends_with("\n\n")) text.pop_back();
  // The text ends in a single newline here, so the leading one makes exactly one blank line.
  text +=
      "\n"
      "Options:\n"
      "  -b, --batch    no screen, no pauses, no question: an existing HELPFILE is\n"
      "                 replaced, nothing is printed when all goes well and errors\n"
      "                 are one line on standard error (for make and scripts)\n"
      "  -u, --utf8     TEXTFILE is UTF-8 with LF or CR LF line ends: it is\n"
      "                 converted to code page 437 with CR LF as it is read, and\n"
      "                 every character that cannot be is reported at its place\n"
      "      --translit with --utf8: a character code page 437 lacks is written\n"
      "                 in a close form (\"(c)\" for \"\xC2\xA9\"), each with a warning\n"
      "      --strict   a finding that means the help file is not what the text's\n"
      "                 author meant is an error: lines ending in LF alone, a byte\n"
      "                 order mark, a text area past 64 KiB, a header line without\n"
      "                 a block number or with another block's number; status 1\n"
      "                 and no help file written (an old one stays)\n"
      "  -h, --help     this text\n"
      "  -V, --version  the version\n"
      "  --             the words after it are file names\n"
      "\n"
      "Exit status: 0 the help file was created, 1 an error, 2 a wrong command\n"
      "line, 3 ended at the user's request.\n"
      "\n"
      "The manual page tells more: man tombrix (tombrix(1)).\n";
  return text;
}

std::string version_text() { return "tombrix " + std::string(util::kVersion) + "\n"; }

}  // namespace tombrix::frontend
