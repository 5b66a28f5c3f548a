// The command front end: the main procedure and the notices and question it
// shows before compiling.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "compiler/compiler.h"
#include "console/console.h"
#include "fileio/fileio.h"

namespace tombrix::frontend {

// The main procedure, with the command-line words (argv without the
// program's path). Never returns: every path ends the program.
// `workspace` is the compiler's memory, obtained at start-up.
[[noreturn]] void TOMBRIX(console::Console& con, fileio::Files& files, compiler::Workspace& workspace,
             const std::vector<std::string>& words);

// The usage text; ends the program.
[[noreturn]] void SHOW_SYN(console::Console& con);
// The missing help text file notice; ends the program.
[[noreturn]] void NO_TEXT(console::Console& con);
// Asks whether the existing help file may be overwritten; returns on yes,
// ends the program on no.
void OVERWRIT(console::Console& con);
// Waits for a yes or no key; true for yes.
bool YESNO(console::Console& con);

// The help file name for a lone text file name: the text before its first
// "." (anywhere, a directory part included; nothing when there is none)
// followed by ".HLP".
std::string derive_help_name(std::string_view textfile);

}  // namespace tombrix::frontend
