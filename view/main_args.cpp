// The command line: FILE and an optional block number, --help, --version.
#include <getopt.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "terminal/terminal.h"
#include "view/document.h"
#include "view/layout.h"
#include "view/session.h"
#include "view/view.h"

namespace tombrix::view {

namespace {

constexpr std::string_view kVersion = TOMBRIX_VERSION;

constexpr std::string_view kUsageText = "Usage: tombrix-view FILE [K]\n";

constexpr std::string_view kHelp =
    "Shows a help file, or a help text compiled in memory, as its readers will see it:\n"
    "the contents, one row per block, or block K (1 to the number of blocks). FILE is\n"
    "loaded again whenever it changes. On a terminal the view takes the whole screen\n"
    "(press ? for its keys); otherwise the contents or block K are written as UTF-8 lines.\n"
    "\n"
    "  -h, --help      this text\n"
    "  -V, --version   the version\n"
    "\n"
    "Exit status: 0 after a normal quit, 1 when FILE cannot be opened or does not\n"
    "compile, 2 for a usage error.\n";

int UsageError(std::ostream& err, const std::string& what) {
  err << kProgram << ": " << what << "\nTry '" << kProgram << " --help' for more information.\n";
  return kUsage;
}

// The block operand K of the command line: decimal digits only, from 1
// (not a header line's block number, compiler::block_number).
bool block_operand(const std::string& s, std::size_t& k) {
  if (s.empty() || s.size() > 9) return false;
  k = 0;
  for (unsigned char c : s) {
    if (c < '0' || c > '9') return false;
    k = k * 10 + (c - '0');
  }
  return k >= 1;
}

}  // namespace

int Main(int argc, char** argv, std::ostream& out, std::ostream& err, int out_fd) {
  static const option kOptions[] = {
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  opterr = 0;
  optind = 1;
  for (;;) {
    const int c = getopt_long(argc, argv, "+hV", kOptions, nullptr);
    if (c == -1) break;
    if (c == 'h') {
      out << kUsageText << kHelp;
      return kOk;
    }
    if (c == 'V') {
      out << kProgram << ' ' << kVersion << '\n';
      return kOk;
    }
    const std::string bad = optopt != 0 ? std::string("-") + static_cast<char>(optopt) : std::string(argv[optind - 1]);
    return UsageError(err, "unknown option '" + bad + "'");
  }
  const int operands = argc - optind;
  if (operands < 1) return UsageError(err, "a help file or help text is needed");
  if (operands > 2) return UsageError(err, "too many operands");
  const std::string file = argv[optind];
  std::optional<std::size_t> open;
  if (operands == 2) {
    std::size_t k = 0;
    if (!block_operand(argv[optind + 1], k)) {
      return UsageError(err, std::string("'") + argv[optind + 1] + "' is no block number (1, 2, ...)");
    }
    open = k;
  }

  Document doc;
  std::string why;
  if (!Load(file, doc, why)) {
    err << kProgram << ": " << file << ": " << why << '\n';
    return kBad;
  }
  if (open && *open > doc.blocks.size()) {
    err << kProgram << ": " << file << ": no block " << *open << ": the file has " << doc.blocks.size()
        << (doc.blocks.size() == 1 ? " block\n" : " blocks\n");
    return kBad;
  }
  if (isatty(out_fd) && terminal::addresses_cursor(std::getenv("TERM"))) {
    if (const std::optional<int> status = RunOnTerminal(file, doc, open, out_fd)) return *status;
  }
  out << (open ? PlainBlock(doc, *open) : PlainContents(doc));
  return kOk;
}

}  // namespace tombrix::view
