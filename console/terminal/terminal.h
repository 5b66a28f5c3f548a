// The real terminal: shows the console's 25x80 screen inline on the user's
// terminal and reads its keys, or, with no controlling terminal, keeps the
// screen in memory, prints it at the end and takes keys from standard input.
#pragma once

#include <functional>

#include "console/console.h"
#include "fileio/fileio.h"

namespace tombrix::terminal {

struct Program {
  // Obtains the memory the program needs to run at all; returns false (or
  // throws std::bad_alloc) when it cannot be had.
  std::function<bool()> obtain_memory;
  // The program itself; ends by returning or by throwing console::ProgramEnd.
  std::function<void(console::Console&, fileio::Files&)> main;
};

// Runs the start-up (cursor learnt, interrupt made harmless, empty
// type-ahead buffer, memory obtained or "Not enough memory" and status 1),
// then the program, and leaves the terminal exactly as it was found on every
// way out. Returns the process exit status.
int run(const Program& program);

}  // namespace tombrix::terminal
