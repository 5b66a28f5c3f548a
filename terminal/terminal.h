// The three backends the program can run on (see backend.h), chosen by
// whether there is a controlling terminal and what its type (TERM) can do.
//
// The real terminal shows the console's 25x80 screen inline on the user's
// terminal and reads its keys, with the terminal in raw mode for as long as
// the backend lives. A terminal whose type cannot place the cursor gives
// only its keys, in raw mode; the screen is kept in memory and printed at
// the end. With no controlling terminal the screen is kept in memory and
// printed at the end, and keys come from standard input.
#pragma once

#include <memory>
#include <string_view>

#include "terminal/backend.h"
#include "terminal/tty.h"

namespace tombrix::terminal {

// The controlling terminal (/dev/tty) in raw mode, the cursor learnt, or
// null when the process has none or its modes cannot be set. `program`
// names the run in the line that says it waits for the terminal (claim.h).
std::unique_ptr<Backend> open_terminal(std::string_view program);
// The controlling terminal in raw mode for its keys only: nothing is
// written to it; the screen is kept in memory and printed on standard
// output by leave(), once the terminal's modes are back, as no_terminal()
// does. Null as for open_terminal().
std::unique_ptr<Backend> open_terminal_keys_only(std::string_view program);
// No terminal: the screen in memory, printed on standard output by leave();
// the cursor starts at row 0, column 0.
std::unique_ptr<Backend> no_terminal();
// A batch run: no terminal opened, no key read, nothing printed.
std::unique_ptr<Backend> silent();

// Whether a terminal of this type (the TERM variable; null when unset) can
// place the cursor: any type that is set, not empty and not "dumb".
bool addresses_cursor(const char* term);

// SIGINT and SIGQUIT are ignored from now on: an interrupt request does not
// end the program.
void ignore_interrupts();
// From now on every signal whose default action ends the process (SIGTERM,
// SIGHUP, SIGUSR1, SIGALRM, the faults and the others: see tty.h) restores
// the terminal (when a backend has it in raw mode), runs `last_words` and
// ends the process by the same signal; SIGPIPE and SIGXFSZ are ignored, so
// a closed standard output or pipe and a file past the size limit (ulimit
// -f, EFBIG) are failed writes, never the end of the program. `last_words`
// must be async-signal-safe. `interrupts` kEnd: SIGINT and SIGQUIT too.
using tty::Interrupts;
void end_by_signals(void (*last_words)(), Interrupts interrupts = Interrupts::kNotEnding);
// Holds the ending signals back (true) until released (false); holds nest.
void hold_ending_signals(bool hold);

}  // namespace tombrix::terminal
