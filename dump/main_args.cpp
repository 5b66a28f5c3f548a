// The command line: a subcommand (list when none is named), its options
// and its operands.
#include <cctype>
#include <string>
#include <vector>

#include "dump/dump.h"

namespace tombrix::dump {

namespace {

constexpr std::string_view kVersion = TOMBRIX_VERSION;

constexpr std::string_view kUsageText =
    "Usage: tombrix-dump [list] [--json] FILE\n"
    "       tombrix-dump show FILE K\n"
    "       tombrix-dump source FILE\n"
    "       tombrix-dump header [--prefix P] FILE\n"
    "       tombrix-dump check FILE [TEXT]\n"
    "       tombrix-dump lint TEXT\n";

constexpr std::string_view kHelp =
    "Shows, checks and decompiles help files written by tombrix, and lints help texts.\n"
    "\n"
    "  list     one row per block: its number, start, length and header line (the default)\n"
    "  show     block K's text exactly as stored\n"
    "  source   the help text that compiles back to the same help file\n"
    "  header   a C header with one constant per block, named from its title\n"
    "  check    exit 1 at the first inconsistency in FILE; with TEXT, also when FILE\n"
    "           is not what TEXT compiles to (compiled in memory)\n"
    "  lint     warnings and errors for the traps of the help text format\n"
    "\n"
    "  --json       list: the rows as JSON\n"
    "  --prefix P   header: the constants' prefix (default HELP_)\n"
    "  --help       this text\n"
    "  --version    the version\n"
    "\n"
    "Exit status: 0 on success, 1 when a file is bad, 2 for a usage error.\n";

int UsageError(std::ostream& err, const std::string& what) {
  err << kProgram << ": " << what << "\nTry '" << kProgram << " --help' for more information.\n";
  return kUsage;
}

bool IsIdentifier(const std::string& s) {
  if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  for (unsigned char c : s) {
    if (!(c < 0x80 && (std::isalnum(c) || c == '_'))) return false;
  }
  return true;
}

// A block number: decimal digits only, from 1.
bool BlockNumber(const std::string& s, std::size_t& k) {
  if (s.empty() || s.size() > 9) return false;
  k = 0;
  for (unsigned char c : s) {
    if (!std::isdigit(c)) return false;
    k = k * 10 + (c - '0');
  }
  return k >= 1;
}

}  // namespace

int Main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  static const std::vector<std::string> kCommands = {"list", "show", "source", "header", "check", "lint"};
  std::string command = "list";
  std::size_t i = 0;
  if (!args.empty()) {
    for (const std::string& c : kCommands) {
      if (args[0] == c) {
        command = c;
        i = 1;
      }
    }
  }
  const bool command_named = i == 1;

  bool json = false;
  bool options_done = false;
  std::string prefix = "HELP_";
  std::vector<std::string> operands;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options_done || a.size() < 2 || a[0] != '-') {
      operands.push_back(a);
    } else if (a == "--") {
      options_done = true;
    } else if (a == "--help") {
      out << kUsageText << kHelp;
      return kOk;
    } else if (a == "--version") {
      out << kProgram << ' ' << kVersion << '\n';
      return kOk;
    } else if (a == "--json" && command == "list") {
      json = true;
    } else if ((a == "--prefix" || a.rfind("--prefix=", 0) == 0) && command == "header") {
      if (a == "--prefix" && i + 1 == args.size()) return UsageError(err, "--prefix needs a value");
      prefix = a == "--prefix" ? args[++i] : a.substr(9);
      if (!IsIdentifier(prefix)) return UsageError(err, "the prefix '" + prefix + "' does not begin a C name");
    } else {
      return UsageError(err, "unknown option '" + a + "' for " + command);
    }
  }

  const std::size_t least = command == "show" ? 2 : 1;
  const std::size_t most = command == "show" || command == "check" ? 2 : 1;
  if (operands.size() < least) {
    return UsageError(err, command == "lint" ? "lint needs a help text file" : command + " needs a help file");
  }
  if (operands.size() > most) {
    // "tombrix-dump lsit FILE": the first word was meant as a command.
    if (!command_named && operands[0] == args[0]) {
      return UsageError(err, "unknown command '" + args[0] + "' (list, show, source, header, check or lint)");
    }
    return UsageError(err, "too many operands for " + command);
  }
  const std::string& file = operands[0];
  if (command == "list") return List(file, json, out, err);
  if (command == "show") {
    std::size_t k = 0;
    if (!BlockNumber(operands[1], k)) {
      return UsageError(err, "the block number '" + operands[1] + "' is not a whole number from 1");
    }
    return Show(file, k, out, err);
  }
  if (command == "source") return Source(file, out, err);
  if (command == "header") return Header(file, prefix, out, err);
  if (command == "check") return Check(file, operands.size() == 2 ? &operands[1] : nullptr, out, err);
  return Lint(file, out, err);
}

}  // namespace tombrix::dump
