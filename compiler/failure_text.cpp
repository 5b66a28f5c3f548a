/*
 * Turns the failure kind of a compile outcome into a phrase without a subject, or an empty string
 * when nothing failed.
 */
#include "compiler/compile.h"

namespace tombrix::compiler {

std::string failure_text(const Outcome& outcome) {
  switch (outcome.failure) {
    case Failure::kNone: return {};
    case Failure::kOpenTextFile: return "cannot be opened";
    case Failure::kNoHeaderLine: return "does not compile: no line begins with \"/\"";
    case Failure::kReadTextFile: return "cannot be read";
    // This one kind stands for two causes, so the text names both.
    case Failure::kSubscriptRange:
      return "does not compile: the last header line is not \"/00\", or there are more than 4096 blocks";
    case Failure::kUndefinedIdentifier: return "does not compile: a \"/00\" line before the last header line";
    // A failure kind without its own case still gets a phrase here.
    default: return "cannot be compiled";
  }
}

}  // namespace tombrix::compiler
