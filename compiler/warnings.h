// The findings of a compile that mean the help file may not be what the
// author meant, in one table: which arose is recorded in compiler::Outcome
// alone; their words are here, for the console, for standard error and for
// tombrix-dump lint, which all take them from this table. Without --strict
// the first three are warnings and the rest are not said (lint says them);
// with --strict every one is an error and no help file is written.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/compile.h"
#include "util/diagnostic.h"

namespace tombrix::compiler {

enum class Warning {
  kTableOverflow,   // a start or length past 16 bits: blocks past 64 KiB cannot be found
  kLoneLf,          // lines end in LF alone: the text reads as few long lines
  kByteOrderMark,   // a UTF-8 byte order mark hides the first header line
  kNoBlockNumber,   // a header line without a block number (often a text line that begins with "/")
  kBlockOutOfPlace, // a block number that is not the block's place (blocks 1 to 999)
  kNumberTwice,     // a block number met before (blocks 1 to 999)
};

struct WarningWords {
  Warning kind;
  // Said on the console and on standard error without --strict too.
  bool lenient;
  // The console's lines (message templates; &fixname is the text file as
  // typed, quoted for the shell). For the three header line kinds the
  // first holds %L (the line), %K (the block), %N (its number) and %F (the
  // line that had the number first).
  std::string_view console;
  std::string_view console_fix;
  // The diagnostic: `subject`, what a tool may add (a count, figures),
  // then `reason`; then "; " and `fix`, followed by the text file's name
  // where `fix_names_file`.
  std::string_view subject;
  std::string_view reason;
  std::string_view fix;
  bool fix_names_file;
};

inline constexpr std::array<WarningWords, 6> kWarnings = {{
    {Warning::kTableOverflow, true,
     "Warning: &helpfile is too large for its lookup table, blocks past 64 KB cannot be found ...", "",
     "the help file passes 64 KiB here", ", more than its 16-bit lookup entry holds, so the block cannot be found",
     "split the text, or shorten the blocks before this one", false},
    {Warning::kLoneLf, true, "Warning: &textfile has lines ending in LF alone; only CR LF ends a line ...",
     "Convert it first, for example with unix2dos &fixname", "line ends with LF alone",
     ": only CR LF ends a line, so the text is read in pieces of 512 bytes",
     "convert the line ends first, for example with unix2dos", true},
    {Warning::kByteOrderMark, true,
     "Warning: &textfile starts with a UTF-8 byte order mark; its first line is not a header line ...",
     "Remove it first, for example with sed -i '1s/^\\xEF\\xBB\\xBF//' &fixname",
     "the text starts with a UTF-8 byte order mark (EF BB BF)",
     ", so its first line is not a header line: block 1 is lost and every block number moves up by one",
     "remove the mark, for example with sed -i '1s/^\\xEF\\xBB\\xBF//'", true},
    {Warning::kNoBlockNumber, false, "Line %L: the header line of block %K has no block number ...", "",
     "has no block number in characters 2 to 4 (it shows as 0)", "",
     "a text line that begins with \"/\" is read as a header line: indent it (begin it with a blank) to keep it "
     "in its block",
     false},
    {Warning::kBlockOutOfPlace, false, "Line %L: the header line of block %K has the number %N ...", "",
     "is not its place", ": applications find a block by its place",
     "number the blocks 1, 2, 3, ... in order, or indent a text line that begins with \"/\"", false},
    {Warning::kNumberTwice, false, "Line %L: block number %N again, line %F has it too ...", "", "again", "",
     "give each block its own number", false},
}};

// The kind of a header line finding.
Warning of_kind(const NumberFinding& finding);

// The table's row for `kind`.
const WarningWords& words(Warning kind);

// The findings of `outcome` that a run says: the lenient ones, or with
// --strict all; the 64 KiB one only where the run wrote the whole help file.
std::vector<Warning> arisen(const Outcome& outcome, Strictness strictness);

// The findings as whole lines for standard error (util/diagnostic.h's
// forms: at the line of the text where one is known), one per line without
// the last line end; warnings, or errors with --strict, then for a strict
// run that stopped the line that says the help file was not written. The
// names as typed. Empty when nothing arose.
std::string finding_lines(const Outcome& outcome, std::string_view textfile, std::string_view helpfile,
                          Strictness strictness);

// The console's lines for the findings that arose (templates still to be
// expanded; the header line kinds' placeholders filled in), at most
// `most` of the header line findings and a line saying how many more.
std::vector<std::string> console_lines(const Outcome& outcome, Strictness strictness, std::size_t most = 5);

// A block number as a header line reads it: "3", "1.5", "-12".
std::string number_text(double number);

// The figures of the block that passes 64 KiB, after the subject:
// ": block K starts at S and has L bytes".
std::string overflow_figures(std::int64_t block, std::int64_t start, std::int64_t length);

// A diagnostic's whole message: subject, `extra`, reason, then the fix
// (with `file` quoted for the shell when the row names the file and `file`
// is not empty).
std::string warning_message(Warning kind, std::string_view extra, std::string_view file);

}  // namespace tombrix::compiler
