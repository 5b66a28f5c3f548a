// The command line: FILE and an optional block number, --help, --version.
#include "view/view.h"

#include <getopt.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "terminal/terminal.h"
#include "util/block_operand.h"
#include "util/diagnostic.h"
#include "util/version.h"
#include "view/document.h"
#include "view/layout.h"
#include "view/terminal_loop.h"

namespace tombrix::view {

namespace {

constexpr std::string_view kUsageText = "Usage: tombrix-view FILE [K]\n";

constexpr std::string_view kHelp =
    "Shows a help file, or a help text compiled in memory, as its readers will see it:\n"
    "the contents, one row per block, or block K (1 to the number of blocks). FILE is\n"
    "loaded again whenever it changes. On a terminal the view takes the whole screen\n"
    "(press ? for its keys); otherwise the contents or block K are written as UTF-8 lines.\n"
    "\n"
    "  -u, --utf8      FILE is a help text in UTF-8 with LF or CR LF line ends,\n"
    "                  compiled as tombrix --utf8 compiles it\n"
    "      --translit  with --utf8, a character code page 437 lacks in a close form\n"
    "  -h, --help      this text\n"
    "  -V, --version   the version\n"
    "\n"
    "Exit status: 0 after a normal quit, 1 when FILE cannot be opened or does not\n"
    "compile, 2 for a usage error.\n";

int usage_error(std::ostream& err, const std::string& what) {
  err << util::program_diagnostic(kProgram, what) << "\nTry '" << kProgram << " --help' for more information.\n";
  return kStatusUsage;
}

}  // namespace

// Works in a fixed order: options, operands, the first load, the check of K, then the terminal or
// plain output. --help and --version return as soon as they are met, so whatever follows them is
// not looked at.
int run(int argc, char** argv, std::ostream& out, std::ostream& err, int out_fd) {
  static const option kOptions[] = {
      {"utf8", no_argument, nullptr, 'u'},
      {"translit", no_argument, nullptr, 't'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  bool utf8 = false;
  compiler::Utf8Options conversion;
  // getopt's own messages are turned off, since usage_error() words them, and the scan is set back
  // to the first argument, so a second call in one process starts afresh.
  opterr = 0;
  optind = 1;
  for (;;) {
    // The leading + ends the options at the first operand: in "FILE -u" the -u counts as the
    // second operand and is refused as a block number.
    const int c = getopt_long(argc, argv, "+uhV", kOptions, nullptr);
    if (c == -1) break;
    if (c == 'u' || c == 't') {
      // --translit alone also turns on UTF-8 reading.
      utf8 = true;
      if (c == 't') conversion.translit = true;
      continue;
    }
    if (c == 'h') {
      out << kUsageText << kHelp;
      return kStatusOk;
    }
    if (c == 'V') {
      out << kProgram << ' ' << util::kVersion << '\n';
      return kStatusOk;
    }
    // For an unknown short option optopt holds its letter, which matters in a group like -ux,
    // where optind may not have moved on yet. For an unknown long one it is 0, and the argument
    // just scanned is named whole.
    const std::string bad = optopt != 0 ? std::string("-") + static_cast<char>(optopt) : std::string(argv[optind - 1]);
    return usage_error(err, "unknown option '" + util::escaped(bad) + "'");
  }
  const int operands = argc - optind;
  if (operands < 1) return usage_error(err, "a help file or help text is needed");
  if (operands > 2) return usage_error(err, "too many operands");
  const std::string file = argv[optind];
  std::optional<std::size_t> open;
  if (operands == 2) {
    std::size_t k = 0;
    if (!util::block_operand(argv[optind + 1], k)) {
      return usage_error(err, "'" + util::escaped(argv[optind + 1]) + "' is no block number (1, 2, ...)");
    }
    open = k;
  }

  Document doc;
  std::string why;
  std::string findings;
  // Holds pointers to the locals conversion and findings, so both must live until the last load
  // that uses them, those of the terminal loop included.
  LoadOptions options{utf8 ? &conversion : nullptr, &findings};
  const bool loaded = load(file, doc, why, options);
  // Every place of a UTF-8 text that cannot be converted, as diagnostics.
  err << findings;
  if (!loaded) {
    err << util::file_diagnostic(kProgram, file, why) << '\n';
    return kStatusError;
  }
  options.findings = nullptr;
  // Checked before the terminal is taken, so that the message goes to err; the viewer itself would
  // open the contents without a word.
  if (open && *open > doc.blocks.size()) {
    err << util::file_diagnostic(kProgram, file,
                                 "no block " + std::to_string(*open) + ": the file has " +
                                     std::to_string(doc.blocks.size()) + (doc.blocks.size() == 1 ? " block" : " blocks"))
        << '\n';
    return kStatusError;
  }
  if (isatty(out_fd) && terminal::addresses_cursor(std::getenv("TERM"))) {
    // The document is passed as a copy, so when no status comes back it is still whole here for
    // the plain output below.
    if (const std::optional<int> status = run_on_terminal(file, doc, open, out_fd, options)) return *status;
  }
  out << (open ? plain_block(doc, *open) : plain_contents(doc));
  return kStatusOk;
}

}  // namespace tombrix::view
