// One run at a time on a terminal: the device of the process's controlling
// terminal is taken with an exclusive advisory lock (flock) before its
// modes are saved and given back once they are restored, so that a second
// run on the same terminal (make -j) waits, then finds the terminal as the
// first left it and draws below it. The lock is on the terminal's own
// device node (/dev/pts/3), never on /dev/tty, which every terminal shares.
#pragma once

namespace tombrix::terminal {

// A new descriptor of the controlling terminal's device, opened for reading
// without blocking, holding the lock: waits while another process holds
// it. -1 when the device cannot be found or opened; the run then goes on
// without the lock. `tty_fd` is an open descriptor of /dev/tty.
int claim_terminal(int tty_fd);
// Gives the lock back; the descriptor stays open.
void release_terminal(int claim_fd);

}  // namespace tombrix::terminal
