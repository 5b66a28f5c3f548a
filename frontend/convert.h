// CONVERT: the help-file compiler on the console, turning the help text file
// into the help file while the progress display shows each block's figures,
// and the compiler's failures as the console's messages. The compile run
// itself is in compiler/compile.h and knows no console.
#pragma once

#include <string_view>

#include "compiler/compile.h"
#include "console/console.h"
#include "fileio/fileio.h"

namespace tombrix::frontend {

// Shown by the front end after the completion message when
// Result::table_overflow is set (a message template).
inline constexpr std::string_view kOverflowWarning =
    "Warning: &helpfile is too large for its lookup table, blocks past 64 KB cannot be found ...";

// Shown after the completion message (after kOverflowWarning when both
// apply) and after the no-header notice when Result::lone_lf /
// Outcome::lone_lf is set (a message template). A lone LF does not end a
// line, so a text written with LF line ends reads as few long lines.
inline constexpr std::string_view kLoneLfWarning =
    "Warning: &textfile has lines ending in LF alone; only CR LF ends a line ...";
// The line after kLoneLfWarning: the fix (a message template).
inline constexpr std::string_view kLoneLfFix = "Convert it first, for example with unix2dos &textfile";

// Shown after kLoneLfWarning's lines where it applies when
// Result::byte_order_mark / Outcome::byte_order_mark is set (a message
// template), then its fix. The text is compiled as it is.
inline constexpr std::string_view kByteOrderMarkWarning =
    "Warning: &textfile starts with a UTF-8 byte order mark; its first line is not a header line ...";
inline constexpr std::string_view kByteOrderMarkFix =
    "Remove it first, for example with sed -i '1s/^\\xEF\\xBB\\xBF//' &textfile";

// The warnings in a report on standard error, after "FILE: warning: ".
inline constexpr std::string_view kOverflowNote =
    "too large for its lookup table, blocks past 64 KB cannot be found";
inline constexpr std::string_view kLoneLfNote =
    "lines end in LF alone and only CR LF ends a line; convert it first, for example with unix2dos";
inline constexpr std::string_view kByteOrderMarkNote =
    "starts with a UTF-8 byte order mark, so its first line is not a header line; remove it first, for example "
    "with sed -i '1s/^\\xEF\\xBB\\xBF//'";

struct Result {
  // Some start or length did not fit its 16-bit lookup field; the file was
  // written with the low 16 bits, so blocks past 64 KB cannot be found.
  bool table_overflow = false;
  // A line read from the help text file holds an LF byte (see
  // kLoneLfWarning); the bytes written are the same as without the flag.
  bool lone_lf = false;
  // The text starts with the UTF-8 byte order mark (see
  // kByteOrderMarkWarning); compiled as it is all the same.
  bool byte_order_mark = false;
};

// Compiles `textfile` into `helpfile`, showing the progress display on rows
// 1 to 6 of `con` (the caller has cleared the screen) with a half-second
// pause after each help block. Returns once the help file is complete, in
// place, and both files are closed; every failure shows its message or
// fatal error report and ends the program (throws console::ProgramEnd)
// inside, leaving the files open for whoever catches the program end to
// close: that removes the unfinished help file, and an old help file stays
// as it was.
Result CONVERT(console::Console& con, fileio::Files& files, compiler::Workspace& workspace, std::string_view textfile,
               std::string_view helpfile);
// The same with a workspace of its own.
Result CONVERT(console::Console& con, fileio::Files& files, std::string_view textfile, std::string_view helpfile);

// Shows the failure's message (or its fatal error report, with the
// running procedure's line number set to the statement that met it) and
// ends the program with kStatusError and the failure's diagnostic, the
// names as typed. REQUIRES: outcome.failure is not kNone.
[[noreturn]] void report_failure(console::Console& con, const compiler::Outcome& outcome, std::string_view textfile,
                                std::string_view helpfile);

}  // namespace tombrix::frontend
