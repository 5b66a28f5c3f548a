// One run at a time on a terminal: the device of the process's controlling
// terminal is taken with an exclusive advisory lock (flock) before its
// modes are saved and given back once they are restored, so that a second
// run on the same terminal (make -j) waits, then finds the terminal as the
// first left it and draws below it. The lock is on the terminal's own
// device node (/dev/pts/3), never on /dev/tty, which every terminal shares.
#pragma once

#include <string_view>

namespace tombrix::terminal {

// A new descriptor of the controlling terminal's device, opened for reading
// without blocking, holding the lock: waits while another process holds
// it. -1 when the device cannot be found or opened; the run then goes on
// without the lock. `tty_fd` is an open descriptor of /dev/tty.
//
// A wait says so at once in one line on standard error, "PROGRAM: DEVICE:
// waiting for the terminal, ...", and can be ended: SIGINT and SIGQUIT
// (Ctrl+C and Ctrl+\ where the holder left the terminal in line mode) end
// the process by their default action while it waits, unless it was
// started with them ignored; SIGTERM ends it as ever (terminal.h). Nothing
// of the terminal has been changed by then.
int claim_terminal(int tty_fd, std::string_view program);
// Gives the lock back; the descriptor stays open.
void release_terminal(int claim_fd);

}  // namespace tombrix::terminal
