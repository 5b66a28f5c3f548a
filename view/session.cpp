#include "view/session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/select.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "terminal/keydecode.h"
#include "terminal/keys.h"
#include "terminal/renderer.h"
#include "terminal/tty.h"
#include "view/viewer.h"
#include "view/watch.h"

namespace tombrix::view {

namespace {

// Bytes that act before the key decoder sees them, when they come alone
// (not inside a sequence): with the terminal in raw mode they arrive as
// bytes, and as key codes they would be PgDn and Ctrl+Left.
constexpr char kCtrlC = 0x03;
constexpr char kCtrlL = 0x0C;
constexpr char kCtrlZ = 0x1A;

// The terminal's size; 24x80 when it tells none.
void terminal_size(int fd, int& rows, int& cols) {
  struct winsize ws {};
  if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows = ws.ws_row;
    cols = ws.ws_col;
  } else {
    rows = 24;
    cols = 80;
  }
}

// The keyboard: a descriptor of the controlling terminal of its own,
// which never blocks (so a key another process took between the wait and
// the read cannot hang the view, and the shell's descriptor keeps its
// flags), or else standard input when that is the terminal.
int open_keyboard(bool& opened) {
  const int fd = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  opened = fd >= 0;
  if (fd >= 0) return fd;
  return isatty(STDIN_FILENO) ? STDIN_FILENO : -1;
}

// Waits for the descriptors or the timeout (-1: none). The resize and
// stop signals are held back outside the wait and let in only during it,
// so one that comes just before the wait still ends it at once. poll()
// where it serves terminals; on macOS, whose poll() does not, select()
// (TOMBRIX_WAIT_WITH_SELECT builds that form elsewhere too, for tests).
int wait_for_events(pollfd* fds, nfds_t n, int timeout_ms, const sigset_t& during) {
  struct timespec ts {};
  ts.tv_sec = timeout_ms / 1000;
  ts.tv_nsec = static_cast<long>(timeout_ms % 1000) * 1000000L;
#if defined(__APPLE__) || defined(TOMBRIX_WAIT_WITH_SELECT)
  fd_set readable;
  fd_set failed;
  FD_ZERO(&readable);
  FD_ZERO(&failed);
  int top = -1;
  for (nfds_t i = 0; i < n; ++i) {
    FD_SET(fds[i].fd, &readable);
    FD_SET(fds[i].fd, &failed);
    top = std::max(top, fds[i].fd);
  }
  const int r = pselect(top + 1, &readable, nullptr, &failed, timeout_ms < 0 ? nullptr : &ts, &during);
  int ready = 0;
  for (nfds_t i = 0; i < n; ++i) {
    // A descriptor at its end selects as readable; the read then says so.
    fds[i].revents = r > 0 && (FD_ISSET(fds[i].fd, &readable) || FD_ISSET(fds[i].fd, &failed)) ? POLLIN : 0;
    ready += fds[i].revents != 0 ? 1 : 0;
  }
  return r < 0 ? r : ready;
#elif defined(__linux__) || defined(__FreeBSD__) || defined(__NetBSD__) || defined(__OpenBSD__)
  return ppoll(fds, n, timeout_ms < 0 ? nullptr : &ts, &during);
#else
  sigset_t outside;
  sigprocmask(SIG_SETMASK, &during, &outside);
  const int r = poll(fds, n, timeout_ms);
  sigprocmask(SIG_SETMASK, &outside, nullptr);
  return r;
#endif
}

}  // namespace

std::optional<int> run_on_terminal(const std::string& path, Document doc, std::optional<std::size_t> open,
                                 int out_fd) {
  bool opened = false;
  const int key_fd = open_keyboard(opened);
  if (key_fd < 0) return std::nullopt;
  std::optional<int> status;
  {
    terminal::tty::RawMode raw(out_fd, key_fd);
    if (raw.engaged()) {
      terminal::tty::set_restore_sequence(terminal::FullScreenRenderer::restore_sequence());
      // The signals the loop acts on wait outside the wait for input.
      sigset_t held;
      sigemptyset(&held);
      sigaddset(&held, SIGWINCH);
      sigaddset(&held, SIGTSTP);
      sigset_t during;
      sigprocmask(SIG_BLOCK, &held, &during);

      terminal::FullScreenRenderer renderer([out_fd](std::string_view bytes) {
        terminal::tty::write_all(out_fd, bytes);
      });
      Viewer viewer(std::move(doc), path, open);
      int rows = 0;
      int cols = 0;
      terminal_size(out_fd, rows, cols);
      viewer.resize(rows, cols);
      FileWatch watch(path);
      watch.loaded(take_fingerprint(path));
      terminal::KeyDecoder decoder;
      std::int64_t incomplete_since = -1;  // when the decoder began to wait for the rest of a sequence

      for (;;) {
        if (terminal::tty::take_continued()) renderer.invalidate();
        if (terminal::tty::take_resized()) {
          terminal_size(out_fd, rows, cols);
          viewer.resize(rows, cols);
        }
        while (auto k = decoder.next()) {
          if (!k->pause) viewer.key(k->code);  // Ctrl+S is no key here
        }
        if (viewer.done()) break;
        const auto cursor = viewer.cursor();
        renderer.present(viewer.draw(), cursor ? &*cursor : nullptr);

        const std::int64_t now = terminal::monotonic_now_ms();
        int timeout = watch.timeout_ms(now);
        if (!decoder.incomplete()) {
          incomplete_since = -1;
        } else {
          if (incomplete_since < 0) incomplete_since = now;
          const int left = static_cast<int>(std::max<std::int64_t>(incomplete_since + terminal::kEscTimeoutMs - now, 0));
          if (timeout < 0 || timeout > left) timeout = left;
        }
        pollfd fds[2] = {{key_fd, POLLIN, 0}, {watch.fd(), POLLIN, 0}};
        const int ready = wait_for_events(fds, watch.fd() >= 0 ? 2 : 1, timeout, during);
        const std::int64_t woke = terminal::monotonic_now_ms();
        if (ready < 0 && errno != EINTR) break;
        // No more of the sequence within the time: a lone Esc, or dropped.
        if (decoder.incomplete() && incomplete_since >= 0 && woke - incomplete_since >= terminal::kEscTimeoutMs &&
            !(ready > 0 && (fds[0].revents & POLLIN))) {
          decoder.expire();
        }
        if (ready > 0 && (fds[0].revents & POLLIN)) {
          char buffer[256];
          const ssize_t n = ::read(key_fd, buffer, sizeof buffer);
          if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;  // the terminal is gone
          for (ssize_t i = 0; i < n; ++i) {
            const char b = buffer[i];
            if (!decoder.incomplete() && (b == kCtrlC || b == kCtrlZ || b == kCtrlL)) {
              while (auto k = decoder.next()) {
                if (!k->pause) viewer.key(k->code);
              }
              if (b == kCtrlC) viewer.quit();
              if (b == kCtrlL) renderer.invalidate();
              if (b == kCtrlZ) {
                // Stopped as by the terminal's own suspend key: the handler
                // gives the terminal back, stops, and on continuing takes it
                // again; the next frame is drawn whole.
                sigset_t tstp;
                sigemptyset(&tstp);
                sigaddset(&tstp, SIGTSTP);
                raise(SIGTSTP);
                sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
                sigprocmask(SIG_BLOCK, &tstp, nullptr);
              }
              continue;
            }
            decoder.feed(std::string_view(&b, 1));
          }
        } else if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) {
          break;
        }
        if (watch.fd() >= 0 && ready > 0 && (fds[1].revents & POLLIN)) watch.take_events(woke);
        if (watch.changed(woke)) {
          const Fingerprint print = take_fingerprint(path);
          Document fresh;
          std::string why;
          if (load(path, fresh, why)) {
            viewer.replace(std::move(fresh));
          } else {
            viewer.report(path + ": " + why);
          }
          watch.loaded(print);
        }
      }
      raw.restore();
      sigprocmask(SIG_SETMASK, &during, nullptr);
      status = 0;
    }
  }
  if (opened) ::close(key_fd);
  return status;
}

}  // namespace tombrix::view
