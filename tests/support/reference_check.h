// The real compiler held to the reference compiler (reference_compiler.h):
// the outcome, the help file left and the warnings, compared in words, for
// the suite and the fuzz target alike. Needs the compiler library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "compiler/compile.h"
#include "tests/support/reference_compiler.h"

namespace tombrix::test {

// The compiler's failure for a reference ending.
inline compiler::Failure failure_for(reference::Ending ending) {
  using reference::Ending;
  switch (ending) {
    case Ending::kCreated:
      return compiler::Failure::kNone;
    case Ending::kNoHeaderLine:
      return compiler::Failure::kNoHeaderLine;
    case Ending::kLastHeaderNotEndMarker:
    case Ending::kTooManyBlocks:
      return compiler::Failure::kSubscriptRange;
    case Ending::kEndMarkerTooEarly:
      return compiler::Failure::kUndefinedIdentifier;
  }
  return compiler::Failure::kNone;
}

// What differs between the reference's result and a compile's outcome with
// the help file it left (nothing when there is none); empty when they
// agree.
inline std::string reference_differences(const reference::Result& want, const compiler::Outcome& got,
                                         const std::optional<std::string>& help) {
  std::string d;
  auto differ = [&](bool same, const std::string& what) {
    if (!same) d += what + "; ";
  };
  const compiler::Failure failure = failure_for(want.ending);
  differ(got.failure == failure, "failure " + std::to_string(static_cast<int>(got.failure)) + " where " +
                                     std::to_string(static_cast<int>(failure)) + " was due");
  differ(got.text_line == want.text_line,
         "text line " + std::to_string(got.text_line) + " where " + std::to_string(want.text_line) + " was due");
  if (failure == compiler::Failure::kUndefinedIdentifier) differ(got.name == "HELP_BEG", "table " + got.name);
  differ(got.blocks == want.blocks,
         std::to_string(got.blocks) + " blocks where " + std::to_string(want.blocks) + " were due");
  differ(got.lone_lf == want.lone_lf, "the warning of lines with an LF");
  differ(got.byte_order_mark == want.byte_order_mark, "the warning of the byte order mark");
  if (want.ending == reference::Ending::kCreated) {
    differ(got.table_overflow == want.table_overflow, "the warning of a table past 64 KB");
    if (!help) {
      differ(false, "no help file");
    } else if (*help != want.help) {
      std::size_t at = 0;
      while (at < help->size() && at < want.help.size() && (*help)[at] == want.help[at]) ++at;
      differ(false, "help file of " + std::to_string(help->size()) + " bytes where " +
                        std::to_string(want.help.size()) + " were due, first difference at byte " +
                        std::to_string(at));
    }
  } else {
    differ(!help, "a help file left after a failed compile");
  }
  return d;
}

}  // namespace tombrix::test
