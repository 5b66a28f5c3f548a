// tombrix-view: shows a help file, or a help text compiled in memory, as
// its readers will see it. The command line and the choice between the
// terminal and plain output.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "util/exit_status.h"

namespace tombrix::view {

inline constexpr std::string_view kProgram = "tombrix-view";

// The whole program: `argv` with the program's name first. Plain output
// (standard output no terminal, or one that cannot place the cursor) goes
// to `out`, messages to `err`; `out_fd` is standard output's descriptor.
int run(int argc, char** argv, std::ostream& out, std::ostream& err, int out_fd);

}  // namespace tombrix::view
