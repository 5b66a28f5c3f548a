// The command front end: the main procedure and the notices and question it
// shows before compiling.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/compile.h"
#include "console/console.h"
#include "fileio/fileio.h"

namespace tombrix::frontend {

// The usage text, a console line each.
inline constexpr std::array<std::string_view, 15> kUsage = {
    "",
    "The TOMBRIX program requires at least one command line parameter !",
    "",
    "    SYNTAX:     tombrix [options] <textfile.ext> [<helpfile.ext>]",
    "",
    "    EXAMPLES:   tombrix helpfile.txt helpfile.hlp",
    "                tombrix helpfile.txt",
    "",
    "At least one file name, the help text file, must be present on the command",
    "line. This includes the extension as shown in the example. An optional",
    "second command line parameter, the destination help file, can be given.",
    "If the second parameter is not present, TOMBRIX will use the main part of",
    "the text file name and append a \".HLP\" to it.",
    "Options: -b/--batch (for builds), -h/--help, -V/--version, -- (ends them).",
    "",
};

// How the main procedure runs.
struct RunMode {
  // No question: an existing help file is replaced (the console is not
  // seen, see terminal::silent()).
  bool batch = false;
  // The text file is read converted from UTF-8 (frontend/command_line.h):
  // its line ends are CR LF as read, so no LF warning applies.
  bool utf8 = false;
  // Every finding of compiler/warnings.h's table is an error: status 1 and
  // no help file written (an old one stays).
  bool strict = false;
};

// The main procedure, with the file names from the command line (argv
// without the program's path and the options). Never returns: every path
// ends the program, with the exit status of console::ProgramEnd.
// `workspace` is the compiler's memory, obtained at start-up.
[[noreturn]] void TOMBRIX(console::Console& con, fileio::Files& files, compiler::Workspace& workspace,
                          const std::vector<std::string>& words, RunMode mode = {});

// The usage text; ends the program.
[[noreturn]] void SHOW_SYN(console::Console& con);
// The missing help text file notice; ends the program, with `diagnostic`
// for standard error.
[[noreturn]] void NO_TEXT(console::Console& con, std::string diagnostic = {});
// Asks whether the existing help file may be overwritten; returns on yes,
// ends the program on no.
void OVERWRIT(console::Console& con);
// Waits for a yes or no key; true for yes.
bool YESNO(console::Console& con);

// The help file name for a lone text file name: its directory part as
// typed, then the last part of the path up to its first "." (nothing when
// it has none) upper-cased, then ".HLP".
std::string derive_help_name(std::string_view textfile);

// Why a name fails the existence test, in the system's words ("No such
// file or directory", "Is a directory").
std::string why_not_a_file(std::string_view name);

}  // namespace tombrix::frontend
