/*
 * Turns the findings that a compile left in its Outcome into words, for diagnostics and for
 * console lines. Both writers first ask arisen() which warning kinds apply under the given
 * strictness, then take the wording from the kWarnings table. Findings about header lines are
 * handled apart: the loops over kinds pass them by, and under kStrict a second loop writes them
 * one by one in the order of number_findings. Nothing here changes the Outcome or keeps state
 * between calls.
 */
#include "compiler/warnings.h"

#include <algorithm>
#include <cstdio>

namespace tombrix::compiler {

namespace {

using util::Severity;

// The three header line kinds share one list, so each is looked for by mapping the entries through
// of_kind(); an empty list means none of them arose.
bool has(const Outcome& out, Warning kind) {
  switch (kind) {
    case Warning::kTableOverflow: return out.table_overflow;
    case Warning::kLoneLf: return out.lone_lf;
    case Warning::kByteOrderMark: return out.byte_order_mark;
    case Warning::kNoBlockNumber:
    case Warning::kBlockOutOfPlace:
    case Warning::kNumberTwice:
      return std::any_of(out.number_findings.begin(), out.number_findings.end(),
                         [kind](const NumberFinding& f) { return of_kind(f) == kind; });
  }
  return false;
}

// A header line finding's figures in a console line's placeholders.
std::string filled(std::string_view tmpl, const NumberFinding& f) {
  // For a finding with block 3 and number 2.5, "%K: %N" gives "3: 2.5". A "%" before any other
  // letter is kept along with that letter, so "%%" stays "%%".
  std::string s;
  for (std::size_t i = 0; i < tmpl.size(); ++i) {
    // The second test keeps a "%" that ends the template as it is, and so keeps the ++i below
    // inside the text.
    if (tmpl[i] != '%' || i + 1 == tmpl.size()) {
      s += tmpl[i];
      continue;
    }
    switch (tmpl[++i]) {
      case 'L': s += std::to_string(f.line); break;
      case 'K': s += std::to_string(f.block); break;
      case 'N': s += number_text(f.number); break;
      case 'F': s += std::to_string(f.first_line); break;
      default: s += '%'; s += tmpl[i]; break;
    }
  }
  return s;
}

// The diagnostic's "extra" words of a header line finding, before the
// table's subject.
std::string number_extra(const NumberFinding& f) {
  // Each piece ends in a space because warning_message() sets the subject directly after it.
  switch (f.kind) {
    case NumberFinding::kNoNumber: return "the header line of block " + std::to_string(f.block) + " ";
    case NumberFinding::kOutOfPlace:
      return "the header line of block " + std::to_string(f.block) + " has the number " + number_text(f.number) +
             ", which ";
    case NumberFinding::kTwice: return "block number " + number_text(f.number) + " ";
  }
  return {};
}

}  // namespace

Warning of_kind(const NumberFinding& f) {
  switch (f.kind) {
    case NumberFinding::kNoNumber: return Warning::kNoBlockNumber;
    case NumberFinding::kOutOfPlace: return Warning::kBlockOutOfPlace;
    case NumberFinding::kTwice: return Warning::kNumberTwice;
  }
  return Warning::kNoBlockNumber;
}

// The kind's value is the index, so the rows of kWarnings must stand in the order of the Warning
// enumerators.
const WarningWords& words(Warning kind) { return kWarnings[static_cast<std::size_t>(kind)]; }

// The kinds come in the order of the table's rows, and both writers report in that order. A kind
// whose row is not lenient counts only under kStrict.
std::vector<Warning> arisen(const Outcome& out, Strictness strictness) {
  // A run that stopped before its help file was complete has no help file
  // to pass 64 KiB; what the first pass found about the text stands.
  const bool help_file_made = out.failure == Failure::kNone || out.failure == Failure::kStrict;
  std::vector<Warning> kinds;
  for (const WarningWords& w : kWarnings) {
    if (w.kind == Warning::kTableOverflow && !help_file_made) continue;
    if ((w.lenient || strictness == Strictness::kStrict) && has(out, w.kind)) kinds.push_back(w.kind);
  }
  return kinds;
}

std::string number_text(double number) {
  char text[32];
  // Whole numbers come out without a decimal point, 12.0 as "12", and 0.1 as "0.1" because 15
  // digits hide the binary rounding. The longest results, such as "-1.23456789012345e-308" with 22
  // characters, fit the buffer.
  std::snprintf(text, sizeof text, "%.15g", number);
  return text;
}

// Starts with ": " because it is appended straight to the warning's subject.
std::string overflow_figures(std::int64_t block, std::int64_t start, std::int64_t length) {
  return ": block " + std::to_string(block) + " starts at " + std::to_string(start) + " and has " +
         std::to_string(length) + " bytes";
}

// For header line kinds `extra` opens the sentence and the subject follows; for the others it
// comes after the subject. No space is put between them, so `extra` must bring its own. An empty
// `file` leaves the fix without a name.
std::string warning_message(Warning kind, std::string_view extra, std::string_view file) {
  const WarningWords& w = words(kind);
  std::string m;
  if (kind == Warning::kNoBlockNumber || kind == Warning::kBlockOutOfPlace || kind == Warning::kNumberTwice) {
    m.append(extra).append(w.subject);
  } else {
    m.append(w.subject).append(extra);
  }
  m.append(w.reason).append("; ").append(w.fix);
  if (w.fix_names_file && !file.empty()) m.append(" ").append(util::shell_word(file));
  return m;
}

// The lines are joined by LF with none after the last, and the result is empty when nothing arose.
std::string finding_lines(const Outcome& out, std::string_view textfile, std::string_view helpfile,
                          Strictness strictness) {
  const Severity severity = strictness == Strictness::kStrict ? Severity::kError : Severity::kWarning;
  std::string lines;
  auto add = [&](std::string line) {
    if (!lines.empty()) lines += '\n';
    lines += line;
  };
  // At its line of the text where one is known, else about the file.
  auto say = [&](std::int64_t line, std::uint64_t column, std::string_view file, const std::string& message) {
    if (line > 0) {
      add(util::line_diagnostic(textfile, static_cast<std::uint64_t>(line), column, severity, message));
    } else {
      add(util::file_diagnostic(kProgram, file, message, severity));
    }
  };
  for (const Warning kind : arisen(out, strictness)) {
    switch (kind) {
      case Warning::kTableOverflow:
        say(out.overflow_line, 0, helpfile,
            warning_message(kind, overflow_figures(out.overflow_block, out.overflow_start, out.overflow_length), {}));
        break;
      case Warning::kLoneLf:
        say(out.lone_lf_line, 0, textfile,
            warning_message(kind, {}, textfile) +
                (out.reads_as_utf8 ? "; or, as the text reads as UTF-8, compile it as it is with tombrix --utf8" : ""));
        break;
      case Warning::kByteOrderMark: say(1, 1, textfile, warning_message(kind, {}, textfile)); break;
      case Warning::kNoBlockNumber:
      case Warning::kBlockOutOfPlace:
      case Warning::kNumberTwice:
        break;  // below, in block order
    }
  }
  if (strictness == Strictness::kStrict) {
    for (const NumberFinding& f : out.number_findings) {
      std::string extra = number_extra(f);
      std::string message = warning_message(of_kind(f), extra, {});
      if (f.kind == NumberFinding::kTwice && f.first_line > 0) {
        message = "block number " + number_text(f.number) + " again: line " + std::to_string(f.first_line) +
                  " has it too; " + std::string(words(Warning::kNumberTwice).fix);
      }
      say(f.line, 0, textfile, message);
    }
    if (out.more_number_findings > 0) {
      add(util::file_diagnostic(kProgram, textfile,
                                std::to_string(out.more_number_findings) + " more header line findings not shown",
                                Severity::kNote));
    }
    if (out.failure == Failure::kStrict) {
      add(util::file_diagnostic(kProgram, helpfile, "not written: --strict makes the findings above errors"));
    }
  }
  return lines;
}

// `most` limits only the header line findings; the lines of the other kinds come first and are not
// counted against it.
std::vector<std::string> console_lines(const Outcome& out, Strictness strictness, std::size_t most) {
  std::vector<std::string> lines;
  for (const Warning kind : arisen(out, strictness)) {
    const WarningWords& w = words(kind);
    if (kind == Warning::kNoBlockNumber || kind == Warning::kBlockOutOfPlace || kind == Warning::kNumberTwice) {
      continue;  // below, in block order
    }
    lines.emplace_back(w.console);
    if (!w.console_fix.empty()) lines.emplace_back(w.console_fix);
    if (kind == Warning::kLoneLf && out.reads_as_utf8) {
      lines.emplace_back("or, as it reads as UTF-8, compile it as it is: tombrix --utf8 &fixname");
    }
  }
  if (strictness == Strictness::kStrict) {
    std::size_t shown = 0;
    for (const NumberFinding& f : out.number_findings) {
      if (shown == most) break;
      lines.push_back(filled(words(of_kind(f)).console, f));
      ++shown;
    }
    // Adds the listed findings that `most` cut off to those the Outcome only counted: 10 listed, 4
    // shown and 2 more counted give 10 - 4 + 2 = 8. `shown` cannot pass the list's size, so the
    // subtraction does not wrap.
    const std::size_t more = out.number_findings.size() - shown + out.more_number_findings;
    if (more > 0) lines.push_back("... and " + std::to_string(more) + " more header line findings");
  }
  return lines;
}

}  // namespace tombrix::compiler
