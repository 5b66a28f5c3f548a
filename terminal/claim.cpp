#include "terminal/claim.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "terminal/tty.h"

#if defined(__linux__)
#include <sys/sysmacros.h>
#endif

namespace tombrix::terminal {
namespace {

// The device's own name: the first of standard input, output and error
// that is the controlling terminal; failing that (all three redirected) on
// Linux the device behind /dev/tty, when it is a pseudo-terminal.
std::string device_name(int tty_fd) {
  for (int fd = 0; fd <= 2; ++fd) {
    // tcgetsid answers only for the caller's controlling terminal.
    if (isatty(fd) == 1 && tcgetsid(fd) >= 0) {
      if (const char* name = ttyname(fd)) return name;
    }
  }
#if defined(__linux__) && defined(TIOCGDEV)
  unsigned int dev = 0;
  if (ioctl(tty_fd, TIOCGDEV, &dev) == 0) {
    const unsigned int maj = major(dev);
    // Unix 98 pseudo-terminals: majors 136 to 143, 256 minors each.
    if (maj >= 136 && maj <= 143) return "/dev/pts/" + std::to_string((maj - 136) * 256 + minor(dev));
  }
#else
  (void)tty_fd;
#endif
  return {};
}

}  // namespace

int claim_terminal(int tty_fd, std::string_view program) {
  const std::string name = device_name(tty_fd);
  if (name.empty()) return -1;
  const int fd = ::open(name.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  // The name must lead to the terminal /dev/tty stands for.
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || isatty(fd) != 1 || tcgetsid(fd) < 0) {
    ::close(fd);
    return -1;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
  if (errno != EWOULDBLOCK && errno != EINTR) return fd;  // no lock to be had: the run goes on without
  // Another run has the terminal: said at once, since nothing shows on the
  // terminal meanwhile. The holder may have the terminal in raw mode, where
  // Ctrl+C is a key of the holder's; in line mode it ends the wait, as
  // SIGINT, SIGQUIT and SIGTERM from kill do, the terminal untouched.
  const std::string line = std::string(program) + ": " + name +
                           ": waiting for the terminal, which another program holds (Ctrl+C ends the wait if the "
                           "terminal is in line mode)\n";
  tty::write_all(STDERR_FILENO, line);
  tty::InterruptsEnd interrupts;
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) break;  // no lock to be had: the run goes on without
  }
  return fd;
}

void release_terminal(int claim_fd) {
  if (claim_fd >= 0) flock(claim_fd, LOCK_UN);
}

}  // namespace tombrix::terminal
