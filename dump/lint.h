// The help text lint: the traps of the help text format, found where an
// author can see them, by line number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tombrix::dump {

enum class Severity {
  kWarning,  // tombrix writes a usable help file, perhaps not the one meant
  kError,    // tombrix stops, or writes a help file that cannot serve its blocks
};

struct Finding {
  std::size_t line;  // counted as editors count them: 1 + the LF bytes before
  Severity severity;
  std::string message;
};

struct LintResult {
  std::vector<Finding> findings;  // in line order
  // The help blocks tombrix counts (header lines less one); -1 without any
  // header line.
  std::int64_t blocks = -1;
  bool has_error() const {
    for (const Finding& f : findings) {
      if (f.severity == Severity::kError) return true;
    }
    return false;
  }
};

LintResult LintText(std::string_view text);

}  // namespace tombrix::dump
