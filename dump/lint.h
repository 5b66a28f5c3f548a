// The help text lint: the traps of the help text format, found where an
// author can see them, by line number. The text is taken in pieces of any
// size, so a text of any length is linted in bounded memory: what is kept
// is the findings, a few of them per line at most, and never more than
// kKeptFindings of each kind that can come on line after line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/diagnostic.h"

namespace tombrix::dump {

// Of the findings: a note is about the findings around it; a warning, tombrix
// writes a usable help file, perhaps not the one meant; an error, tombrix
// stops, writes a help file that cannot serve its blocks, or loses a block
// the author wrote (or the block numbers tell another story than the
// blocks' places, which tombrix --strict refuses too).
using Severity = util::Severity;

struct Finding {
  std::size_t line;  // counted as editors count them: 1 + the LF bytes before
  Severity severity;
  std::string message;
  std::uint64_t column = 0;  // in bytes from 1; 0 when the finding has none
};

// Of each kind of finding that can come on line after line, the first
// this many are kept; the ones after are counted (LintResult::omitted),
// errors among them still make has_error() true.
inline constexpr std::size_t kKeptFindings = 1000;

struct LintResult {
  std::vector<Finding> findings;  // in line order
  std::size_t omitted = 0;        // findings found but not kept
  // The help blocks tombrix counts (header lines less one); -1 without any
  // header line.
  std::int64_t blocks = -1;
  bool error = false;
  bool has_error() const { return error; }
};

// The lint of one text, fed in order in pieces of any size.
class Linter {
 public:
  // `converted`: the text is the conversion of a UTF-8 text (tombrix-dump
  // lint --utf8), so nothing in it is UTF-8 by mistake.
  explicit Linter(bool converted = false);
  ~Linter();
  Linter(const Linter&) = delete;
  Linter& operator=(const Linter&) = delete;

  void feed(std::string_view bytes);
  // After the last piece; the linter is spent then.
  LintResult finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

LintResult lint_text(std::string_view text);

}  // namespace tombrix::dump
