// CONVERT: the help-file compiler on the console, turning the help text file
// into the help file while the progress display shows each block's figures,
// and the compiler's failures as the console's messages. The compile run
// itself is in compiler/compile.h and knows no console.
#pragma once

#include <string_view>

#include "compiler/compile.h"
#include "compiler/warnings.h"
#include "console/console.h"
#include "fileio/fileio.h"

namespace tombrix::frontend {

// Compiles `textfile` into `helpfile`, showing the progress display on rows
// 1 to 6 of `con` (the caller has cleared the screen) with a half-second
// pause after each help block. Returns once the help file is complete, in
// place, and both files are closed; every failure shows its message or
// fatal error report and ends the program (throws console::ProgramEnd)
// inside, leaving the files open for whoever catches the program end to
// close: that removes the unfinished help file, and an old help file stays
// as it was. Returns the outcome, whose findings (compiler/warnings.h) the
// caller shows; with kStrict a finding is a failure too.
compiler::Outcome CONVERT(console::Console& con, fileio::Files& files, compiler::Workspace& workspace,
                          std::string_view textfile, std::string_view helpfile,
                          compiler::Strictness strictness = compiler::Strictness::kLenient);
// The same with a workspace of its own.
compiler::Outcome CONVERT(console::Console& con, fileio::Files& files, std::string_view textfile,
                          std::string_view helpfile);

// Shows the failure's message (or its fatal error report, with the
// running procedure's line number set to the statement that met it) and
// ends the program with kStatusError and the failure's diagnostic after
// the findings' (compiler::finding_lines), the names as typed. REQUIRES:
// outcome.failure is not kNone.
[[noreturn]] void report_failure(console::Console& con, const compiler::Outcome& outcome, std::string_view textfile,
                                std::string_view helpfile,
                                compiler::Strictness strictness = compiler::Strictness::kLenient);

// The findings' console lines (compiler::console_lines), expanded; their
// fixes name `textfile` as typed, quoted for the shell (&fixname).
void show_findings(console::Console& con, const compiler::Outcome& outcome, std::string_view textfile,
                   compiler::Strictness strictness);

}  // namespace tombrix::frontend
