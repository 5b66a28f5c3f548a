// The command line: a subcommand (list when none is named), its options
// (through getopt_long, so they may stand anywhere after the subcommand)
// and its operands. One table of the commands and one of the options give
// the usage, the help, the checks of options and operands, the names in
// the message about an unknown command, and the dispatch.
#include "dump/dump.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "dump/export.h"
#include "util/block_operand.h"
#include "util/diagnostic.h"
#include "util/version.h"

namespace tombrix::dump {

namespace {

constexpr std::string_view kAbout =
    "Shows, checks, decompiles and publishes help files written by tombrix, and lints\n"
    "help texts.\n";
constexpr std::string_view kExitStatus = "Exit status: 0 on success, 1 when a file is bad, 2 for a usage error.\n";

int usage_error(std::ostream& err, const std::string& what) {
  err << util::program_diagnostic(kProgram, what) << "\nTry '" << kProgram << " --help' for more information.\n";
  return kStatusUsage;
}

// Accepts ASCII letters, digits and underscores with no digit in front: "A_9" passes, "9A" and the
// empty string fail. The characters go through unsigned char because the ctype functions are
// undefined for negative values, and bytes from 0x80 up are refused whatever the locale says.
bool is_identifier(const std::string& s) {
  if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  for (unsigned char c : s) {
    if (!(c < 0x80 && (std::isalnum(c) || c == '_'))) return false;
  }
  return true;
}

// What a command is given: its operands, checked against its synopsis, and
// the values of its options.
struct Call {
  std::string name;
  std::vector<std::string> operands;
  bool json = false;
  std::string prefix = "HELP_";
  ExportOptions exported;
  // --utf8 (and --translit, which implies it): the text is UTF-8.
  bool utf8 = false;
  compiler::Utf8Options utf8_options;
  const compiler::Utf8Options* text_utf8() const { return utf8 ? &utf8_options : nullptr; }
};

// An option: getopt_long's value (the short name, or 256 on), its long
// name, the name of its value ("" for none), its line of the help, and
// what it sets in the call (false, with the message in `problem`, for a
// value it refuses). The options of no command (-h, -V) end the run.
struct Option {
  int id;
  std::string_view name;
  std::string_view value;
  std::string_view help;
  bool (*set)(Call& call, const std::string& value, std::string& problem);
};

enum : int { kJson = 256, kPrefix, kTitle, kUtf8, kTranslit };

const Option kOptionTable[] = {
    {kJson, "json", "", "the rows as JSON",
     [](Call& call, const std::string&, std::string&) { return call.json = true; }},
    {kPrefix, "prefix", "P", "the constants' prefix (default HELP_)",
     [](Call& call, const std::string& value, std::string& problem) {
       call.prefix = value;
       if (is_identifier(value)) return true;
       problem = "the prefix '" + util::escaped(value) + "' does not begin a C name";
       return false;
     }},
    {'o', "output", "OUT", "write OUT, not standard output",
     [](Call& call, const std::string& value, std::string& problem) {
       call.exported.output = value;
       if (!value.empty()) return true;
       problem = "the output file's name is empty";
       return false;
     }},
    {kTitle, "title", "T", "the title (default: the name of INPUT)",
     [](Call& call, const std::string& value, std::string&) {
       call.exported.title = value;
       return call.exported.title_given = true;
     }},
    {kUtf8, "utf8", "", "the help text is UTF-8 (source: write it so, with LF line ends)",
     [](Call& call, const std::string&, std::string&) { return call.utf8 = true; }},
    {kTranslit, "translit", "", "with --utf8, a character code page 437 lacks in a close form",
     [](Call& call, const std::string&, std::string&) {
       call.utf8 = true;
       return call.utf8_options.translit = true;
     }},
    {'h', "help", "", "this text", nullptr},
    {'V', "version", "", "the version", nullptr},
};

// A command: its name, its operands (a word per operand, [WORD] for one
// that may be left out, WORD... for one or more), the long names of its
// options, its lines of the help (a second line indented as the first),
// and what runs it. The first command is the one run when none is named.
struct Command {
  std::string_view name;
  std::string_view operands;
  std::vector<std::string_view> options;
  std::string_view help;
  int (*handler)(const Call& call, std::ostream& out, std::ostream& err);
};

int exported(const Call& call, ExportForm form, std::ostream& out, std::ostream& err) {
  ExportOptions options = call.exported;
  options.form = form;
  options.utf8 = call.text_utf8();
  return export_file(call.operands[0], options, out, err);
}

const std::vector<Command>& commands() {
  static const std::vector<Command> table = {
      {"list", "FILE", {"json"}, "one row per block: its number, start, length and header line (the default)",
       [](const Call& c, std::ostream& out, std::ostream& err) { return list(c.operands[0], c.json, out, err); }},
      {"show", "FILE K", {}, "block K's text exactly as stored",
       [](const Call& c, std::ostream& out, std::ostream& err) {
         std::size_t k = 0;
         if (!util::block_operand(c.operands[1], k)) {
           return usage_error(err,
                              "the block number '" + util::escaped(c.operands[1]) + "' is not a whole number from 1");
         }
         return show(c.operands[0], k, out, err);
       }},
      {"source", "FILE", {"utf8"}, "the help text that compiles back to the same help file",
       [](const Call& c, std::ostream& out, std::ostream& err) { return source(c.operands[0], c.utf8, out, err); }},
      {"header", "FILE", {"prefix"}, "a C header with one constant per block, named from its title",
       [](const Call& c, std::ostream& out, std::ostream& err) {
         return header(c.operands[0], c.prefix, out, err);
       }},
      {"check", "FILE [TEXT]", {"utf8", "translit"},
       "exit 1 at the first inconsistency in FILE; with TEXT, also when FILE\n"
       "is not what TEXT compiles to (compiled in memory)",
       [](const Call& c, std::ostream& out, std::ostream& err) {
         return check(c.operands[0], c.operands.size() == 2 ? &c.operands[1] : nullptr, c.text_utf8(), out, err);
       }},
      {"lint", "TEXT...", {"utf8", "translit"},
       "warnings and errors for the traps of the help text format, in each\n"
       "TEXT in turn (- for standard input)",
       [](const Call& c, std::ostream& out, std::ostream& err) { return lint(c.operands, c.text_utf8(), out, err); }},
      {"html", "INPUT", {"output", "title", "utf8", "translit"},
       "one HTML page: contents, then each block's title and text; INPUT is a\n"
       "help file or a help text (compiled in memory)",
       [](const Call& c, std::ostream& out, std::ostream& err) { return exported(c, ExportForm::kHtml, out, err); }},
      {"text", "INPUT", {"output", "utf8", "translit"}, "every block's number, title and text as UTF-8, a form feed between",
       [](const Call& c, std::ostream& out, std::ostream& err) { return exported(c, ExportForm::kText, out, err); }},
      {"markdown", "INPUT", {"output", "title", "utf8", "translit"}, "contents, then each block a heading and a fenced code block",
       [](const Call& c, std::ostream& out, std::ostream& err) {
         return exported(c, ExportForm::kMarkdown, out, err);
       }},
  };
  return table;
}

// What an operand word stands for, in the messages about it.
std::string_view operand_noun(std::string_view word) {
  if (word == "K") return "block number";
  if (word == "TEXT") return "help text file";
  if (word == "INPUT") return "help file or help text";
  return "help file";
}

// The operand words of a synopsis, without brackets and dots.
struct Operands {
  std::vector<std::string> words;
  std::size_t least = 0;
  std::size_t most = 0;  // SIZE_MAX after WORD...
};

Operands parse_operands(std::string_view synopsis) {
  Operands o;
  std::size_t at = 0;
  while (at < synopsis.size()) {
    std::size_t end = synopsis.find(' ', at);
    if (end == std::string_view::npos) end = synopsis.size();
    std::string word(synopsis.substr(at, end - at));
    at = end + 1;
    const bool optional = word.front() == '[';
    const bool repeated = word.size() > 3 && word.compare(word.size() - 3, 3, "...") == 0;
    if (optional) word = word.substr(1, word.size() - 2);
    if (repeated) word.resize(word.size() - 3);
    o.words.push_back(word);
    if (!optional) ++o.least;
    o.most = repeated ? SIZE_MAX : o.most + 1;
  }
  return o;
}

bool takes(const Command& command, std::string_view option) {
  for (std::string_view name : command.options) {
    if (name == option) return true;
  }
  return false;
}

const Option* option_by_id(int id) {
  for (const Option& o : kOptionTable) {
    if (o.id == id) return &o;
  }
  return nullptr;
}

// An option as the usage and the help show it: "-o, --output OUT" with
// `between` ", ", "-h | --help" with " | ", its short form alone ("-o OUT")
// with "".
std::string option_form(const Option& o, std::string_view between) {
  const std::string long_form = "--" + std::string(o.name);
  std::string form = long_form;
  if (o.id < 256) {
    const std::string short_form = std::string("-") + static_cast<char>(o.id);
    form = between.empty() ? short_form : short_form + std::string(between) + long_form;
  }
  if (!o.value.empty()) form += " " + std::string(o.value);
  return form;
}

std::string usage_text() {
  std::string text;
  const char* lead = "Usage: ";
  for (const Command& c : commands()) {
    text += lead;
    text += std::string(kProgram) + " ";
    text += &c == &commands().front() ? "[" + std::string(c.name) + "]" : std::string(c.name);
    for (std::string_view name : c.options) {
      for (const Option& o : kOptionTable) {
        if (o.name == name) text += " [" + option_form(o, "") + "]";
      }
    }
    text += " " + std::string(c.operands) + "\n";
    lead = "       ";
  }
  text += lead + std::string(kProgram);
  const char* bar = " ";
  for (const Option& o : kOptionTable) {
    if (o.set != nullptr) continue;
    text += bar + option_form(o, " | ");
    bar = " | ";
  }
  return text + "\n";
}

// Lines of `help` after `label`, padded to `width`; a later line indented
// as the first.
std::string help_lines(const std::string& label, std::size_t width, std::string_view help) {
  std::string text = "  " + label + std::string(width > label.size() ? width - label.size() : 1, ' ');
  const std::string indent(2 + width, ' ');
  for (char c : help) {
    text += c;
    if (c == '\n') text += indent;
  }
  return text + "\n";
}

std::string help_text() {
  std::string text = usage_text() + std::string(kAbout) + "\n";
  // Each column as wide as its longest entry and two blanks.
  std::size_t name_width = 0;
  for (const Command& c : commands()) name_width = std::max(name_width, c.name.size() + 2);
  std::size_t option_width = 0;
  for (const Option& o : kOptionTable) option_width = std::max(option_width, option_form(o, ", ").size() + 2);
  for (const Command& c : commands()) text += help_lines(std::string(c.name), name_width, c.help);
  text += "\n";
  for (const Option& o : kOptionTable) {
    // An option of some commands says whose it is.
    std::string whose;
    for (const Command& c : commands()) {
      if (takes(c, o.name)) whose += (whose.empty() ? "" : ", ") + std::string(c.name);
    }
    if (!whose.empty()) whose += ": ";
    text += help_lines(option_form(o, ", "), option_width, whose + std::string(o.help));
  }
  return text + "\n" + std::string(kExitStatus);
}

// "list, show, source, header, check or lint".
std::string command_names() {
  std::string names;
  const std::vector<Command>& table = commands();
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (i > 0) names += i + 1 == table.size() ? " or " : ", ";
    names += table[i].name;
  }
  return names;
}

}  // namespace

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const std::vector<Command>& table = commands();
  const Command* command = &table.front();
  std::size_t first = 0;
  for (const Command& c : table) {
    if (!args.empty() && args[0] == c.name) {
      command = &c;
      first = 1;
    }
  }
  const bool command_named = first == 1;
  Call call;
  call.name = command->name;

  // getopt_long wants argv: the words after the subcommand, behind a
  // program name, in strings of its own (it reorders the pointers).
  std::vector<std::string> words = {std::string(kProgram)};
  words.insert(words.end(), args.begin() + static_cast<std::ptrdiff_t>(first), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  // Every option is known to getopt_long, so one given to the wrong
  // command is named as unknown for it rather than taken as an operand.
  std::vector<option> options;
  std::string short_options = ":";
  for (const Option& o : kOptionTable) {
    options.push_back({o.name.data(), o.value.empty() ? no_argument : required_argument, nullptr, o.id});
    if (o.id < 256) short_options += std::string(1, static_cast<char>(o.id)) + (o.value.empty() ? "" : ":");
  }
  options.push_back({nullptr, 0, nullptr, 0});
  // The option as typed, for a message: a long one up to its "=".
  auto typed = [&]() -> std::string {
    const std::string word = optind >= 1 && optind <= argc ? argv[optind - 1] : "";
    if (word.rfind("--", 0) != 0 && optopt > 0 && optopt < 256) return std::string("-") + static_cast<char>(optopt);
    return word.substr(0, word.find('='));
  };
  auto unknown = [&]() { return usage_error(err, "unknown option '" + util::escaped(typed()) + "' for " + call.name); };
  // The state of getopt is the process's: start it afresh (0 also makes
  // GNU getopt read the optstring's flags again), and keep it quiet, the
  // messages are ours.
  optind = 0;
  opterr = 0;
  for (;;) {
    const int c = getopt_long(argc, argv.data(), short_options.c_str(), options.data(), nullptr);
    if (c == -1) break;
    if (c == 'h') {
      out << help_text();
      return kStatusOk;
    }
    if (c == 'V') {
      out << kProgram << ' ' << util::kVersion << '\n';
      return kStatusOk;
    }
    const Option* given = option_by_id(c == ':' || c == '?' ? optopt : c);
    if (c == ':') {
      if (given == nullptr || !takes(*command, given->name)) return unknown();
      return usage_error(err, util::escaped(typed()) + " needs a value");
    }
    if (c == '?') {
      if (given != nullptr && given->value.empty()) {
        return usage_error(err, "the option '" + util::escaped(typed()) + "' takes no value");
      }
      return unknown();
    }
    if (given == nullptr || !takes(*command, given->name)) {
      // Its value may have been the word after it: name the option itself.
      const int at = optarg != nullptr && optind >= 2 && argv[optind - 1] == optarg ? optind - 2 : optind - 1;
      const std::string word = argv[at];
      const std::string name = word.rfind("--", 0) == 0 ? "--" + std::string(given->name) : word.substr(0, 2);
      return usage_error(err, "unknown option '" + util::escaped(name) + "' for " + call.name);
    }
    std::string problem;
    if (!given->set(call, optarg != nullptr ? optarg : "", problem)) return usage_error(err, problem);
  }
  call.operands.assign(argv.begin() + optind, argv.end() - 1);

  const Operands wanted = parse_operands(command->operands);
  const std::size_t given = call.operands.size();
  if (given == 0) return usage_error(err, call.name + " needs a " + std::string(operand_noun(wanted.words[0])));
  if (given < wanted.least) {
    std::string synopsis = call.name;
    for (const std::string& w : wanted.words) synopsis += " " + w;
    return usage_error(err, "the " + std::string(operand_noun(wanted.words[given])) + " is missing: " + synopsis);
  }
  if (given > wanted.most) {
    // "tombrix-dump lsit FILE": the first word was meant as a command.
    if (!command_named && call.operands[0] == args[0]) {
      return usage_error(err, "unknown command '" + util::escaped(args[0]) + "' (" + command_names() + ")");
    }
    return usage_error(err, "too many operands for " + call.name);
  }
  return command->handler(call, out, err);
}

int run_program(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  try {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    int status = run(args, out, err);
    out.flush();
    if (!out && status == kStatusOk) {
      err << kProgram << ": cannot write to standard output\n";
      status = kStatusError;
    }
    return status;
  } catch (const std::bad_alloc&) {
    err << kProgram << ": out of memory\n";
  } catch (const std::exception& e) {
    err << util::program_diagnostic(kProgram, e.what()) << '\n';
  } catch (...) {
    err << kProgram << ": stopped by an unexpected failure\n";
  }
  return kStatusError;
}

}  // namespace tombrix::dump
