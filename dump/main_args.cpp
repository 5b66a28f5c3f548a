// The command line: a subcommand (list when none is named), its options
// (through getopt_long, so they may stand anywhere after the subcommand)
// and its operands.
#include <getopt.h>

#include <cctype>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "dump/dump.h"
#include "util/block_operand.h"
#include "util/diagnostic.h"

namespace tombrix::dump {

namespace {

constexpr std::string_view kVersion = TOMBRIX_VERSION;

constexpr std::string_view kUsageText =
    "Usage: tombrix-dump [list] [--json] FILE\n"
    "       tombrix-dump show FILE K\n"
    "       tombrix-dump source FILE\n"
    "       tombrix-dump header [--prefix P] FILE\n"
    "       tombrix-dump check FILE [TEXT]\n"
    "       tombrix-dump lint TEXT...\n"
    "       tombrix-dump -h | --help | -V | --version\n";

constexpr std::string_view kHelp =
    "Shows, checks and decompiles help files written by tombrix, and lints help texts.\n"
    "\n"
    "  list     one row per block: its number, start, length and header line (the default)\n"
    "  show     block K's text exactly as stored\n"
    "  source   the help text that compiles back to the same help file\n"
    "  header   a C header with one constant per block, named from its title\n"
    "  check    exit 1 at the first inconsistency in FILE; with TEXT, also when FILE\n"
    "           is not what TEXT compiles to (compiled in memory)\n"
    "  lint     warnings and errors for the traps of the help text format, in each\n"
    "           TEXT in turn (- for standard input)\n"
    "\n"
    "  --json         list: the rows as JSON\n"
    "  --prefix P     header: the constants' prefix (default HELP_)\n"
    "  -h, --help     this text\n"
    "  -V, --version  the version\n"
    "\n"
    "Exit status: 0 on success, 1 when a file is bad, 2 for a usage error.\n";

int usage_error(std::ostream& err, const std::string& what) {
  err << util::program_diagnostic(kProgram, what) << "\nTry '" << kProgram << " --help' for more information.\n";
  return kUsage;
}

bool is_identifier(const std::string& s) {
  if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  for (unsigned char c : s) {
    if (!(c < 0x80 && (std::isalnum(c) || c == '_'))) return false;
  }
  return true;
}

}  // namespace

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  static const std::vector<std::string> kCommands = {"list", "show", "source", "header", "check", "lint"};
  std::string command = "list";
  std::size_t first = 0;
  if (!args.empty()) {
    for (const std::string& c : kCommands) {
      if (args[0] == c) {
        command = c;
        first = 1;
      }
    }
  }
  const bool command_named = first == 1;

  // getopt_long wants argv: the words after the subcommand, behind a
  // program name, in strings of its own (it reorders the pointers).
  std::vector<std::string> words = {std::string(kProgram)};
  words.insert(words.end(), args.begin() + static_cast<std::ptrdiff_t>(first), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  enum { kJson = 256, kPrefix };
  static const option kOptions[] = {
      {"help", no_argument, nullptr, 'h'},   {"version", no_argument, nullptr, 'V'},
      {"json", no_argument, nullptr, kJson}, {"prefix", required_argument, nullptr, kPrefix},
      {nullptr, 0, nullptr, 0},
  };
  bool json = false;
  std::string prefix = "HELP_";
  // The option as typed, for a message: a long one up to its "=".
  auto typed = [&]() -> std::string {
    const std::string word = optind >= 1 && optind <= argc ? argv[optind - 1] : "";
    if (optopt > 0 && optopt < 256) return std::string("-") + static_cast<char>(optopt);
    return word.substr(0, word.find('='));
  };
  // The state of getopt is the process's: start it afresh (0 also makes
  // GNU getopt read the optstring's flags again), and keep it quiet, the
  // messages are ours.
  optind = 0;
  opterr = 0;
  for (;;) {
    const int c = getopt_long(argc, argv.data(), ":hV", kOptions, nullptr);
    if (c == -1) break;
    switch (c) {
      case 'h':
        out << kUsageText << kHelp;
        return kOk;
      case 'V':
        out << kProgram << ' ' << kVersion << '\n';
        return kOk;
      case kJson:
        if (command != "list") return usage_error(err, "unknown option '--json' for " + command);
        json = true;
        break;
      case kPrefix:
        if (command != "header") return usage_error(err, "unknown option '--prefix' for " + command);
        prefix = optarg;
        if (!is_identifier(prefix)) return usage_error(err, "the prefix '" + util::escaped(prefix) + "' does not begin a C name");
        break;
      case ':':
        if (command != "header") return usage_error(err, "unknown option '" + util::escaped(typed()) + "' for " + command);
        return usage_error(err, util::escaped(typed()) + " needs a value");
      default:
        if (optopt == kJson || optopt == 'h' || optopt == 'V') {
          return usage_error(err, "the option '" + util::escaped(typed()) + "' takes no value");
        }
        return usage_error(err, "unknown option '" + util::escaped(typed()) + "' for " + command);
    }
  }
  const std::vector<std::string> operands(argv.begin() + optind, argv.end() - 1);

  const std::size_t least = command == "show" ? 2 : 1;
  const std::size_t most = command == "lint" ? operands.size() : command == "show" || command == "check" ? 2 : 1;
  if (operands.empty()) {
    return usage_error(err, command == "lint" ? "lint needs a help text file" : command + " needs a help file");
  }
  if (operands.size() < least) return usage_error(err, "the block number is missing: show FILE K");
  if (operands.size() > most) {
    // "tombrix-dump lsit FILE": the first word was meant as a command.
    if (!command_named && operands[0] == args[0]) {
      return usage_error(err, "unknown command '" + util::escaped(args[0]) + "' (list, show, source, header, check or lint)");
    }
    return usage_error(err, "too many operands for " + command);
  }
  if (command == "lint") return lint(operands, out, err);
  const std::string& file = operands[0];
  if (command == "list") return list(file, json, out, err);
  if (command == "show") {
    std::size_t k = 0;
    if (!util::block_operand(operands[1], k)) {
      return usage_error(err, "the block number '" + util::escaped(operands[1]) + "' is not a whole number from 1");
    }
    return show(file, k, out, err);
  }
  if (command == "source") return source(file, out, err);
  if (command == "header") return header(file, prefix, out, err);
  return check(file, operands.size() == 2 ? &operands[1] : nullptr, out, err);
}

int run_program(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  try {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    int status = run(args, out, err);
    out.flush();
    if (!out && status == kOk) {
      err << kProgram << ": cannot write to standard output\n";
      status = kBad;
    }
    return status;
  } catch (const std::bad_alloc&) {
    err << kProgram << ": out of memory\n";
  } catch (const std::exception& e) {
    err << util::program_diagnostic(kProgram, e.what()) << '\n';
  } catch (...) {
    err << kProgram << ": stopped by an unexpected failure\n";
  }
  return kBad;
}

}  // namespace tombrix::dump
