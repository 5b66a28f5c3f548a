// check: a help file consistent in itself, with no wrapped entry, and, given
// its help text, byte for byte what the compiler makes of that text today.
// The text is compiled by the real compiler, into memory.
#include "dump/dump.h"

#include <string>

#include "compiler/compile.h"
#include "tombrix/helpfile.hpp"
#include "util/diagnostic.h"

namespace tombrix::dump {

// Checks run in stages, and the first failure puts a complaint on err and returns kStatusError,
// while out gets its single line only on success. The lookup entries are walked first. With a null
// text the check ends there; otherwise text names the help text to compile, and the result is
// compared with the raw bytes of file.
int check(const std::string& file, const std::string* text, const compiler::Utf8Options* utf8, std::ostream& out,
          std::ostream& err) {
  HelpFile help = HelpFile::open(file);
  if (!help.ok()) {
    complain(err, file, help.error().message);
    return kStatusError;
  }
  for (std::size_t k = 1; k <= help.blocks(); ++k) {
    HelpFile::Block b{};
    if (!help.block_info(k, b)) {
      complain(err, file, help.error().message);
      return kStatusError;
    }
    // Entries take 4 bytes each and blocks count from 1, so entry 3 is reported at offset 8.
    if (b.wrapped) {
      complain(err, file,
               "offset " + std::to_string(4 * (k - 1)) + ": lookup entry " + std::to_string(k) +
                   " is wrapped: block " + std::to_string(k) + " starts at " + std::to_string(b.start) + " and has " +
                   std::to_string(b.length) + " bytes, more than its 16-bit fields hold");
      return kStatusError;
    }
  }
  const std::string blocks = std::to_string(help.blocks()) + (help.blocks() == 1 ? " block" : " blocks");
  if (text == nullptr) {
    out << util::escaped(file) << ": " << blocks << ", consistent\n";
    return kStatusOk;
  }

  std::string expected;
  compiler::Utf8FindingList findings;
  const compiler::Outcome compiled = compiler::compile_in_memory(*text, expected, utf8, &findings);
  // Written before the error count is tested, so findings that are not errors are still reported
  // when the check goes on to succeed.
  err << findings.diagnostics(kProgram, *text);
  if (findings.errors > 0) {
    complain(err, *text, "cannot be compiled: its characters cannot all be converted to code page 437");
    return kStatusError;
  }
  if (compiled.failure != compiler::Failure::kNone) {
    // Writes to the help file in memory fail only when memory runs out.
    complain(err, *text,
             compiled.failure == compiler::Failure::kWriteHelpFile
                 ? "cannot be compiled: its help file does not fit in memory"
                 : compiler::failure_text(compiled));
    return kStatusError;
  }

  // The comparison needs the whole file, not just its blocks, so it is read again by path.
  std::string actual;
  std::string why;
  if (!read_whole_file(file, actual, why)) {
    complain(err, file, why);
    return kStatusError;
  }
  if (actual != expected) {
    // Both bounds matter because the sizes may differ: if a 100-byte file matches the start of 120
    // expected bytes, the scan stops at offset 100, the shorter length.
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    complain(err, file,
             "offset " + std::to_string(at) + ": not what " + util::escaped(*text) + " compiles to (" +
                 std::to_string(expected.size()) + " bytes, " + std::to_string(compiled.blocks) +
                 (compiled.blocks == 1 ? " block" : " blocks") + ")");
    return kStatusError;
  }
  out << util::escaped(file) << ": " << blocks << ", consistent, what " << util::escaped(*text) << " compiles to\n";
  return kStatusOk;
}

}  // namespace tombrix::dump
