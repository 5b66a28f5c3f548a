#include "tests/terminal/harness/pty_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>
#include <utility>

#include "terminal/escapes.h"
#include "tests/support/text.h"
#include "util/utf8.h"

extern char** environ;

namespace tombrix::test {
namespace {

using Clock = std::chrono::steady_clock;

// Call it straight after the call that failed, since errno is read here and another library call
// in between could change it.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// A pipe whose ends are closed on exec (pipe2 with O_CLOEXEC, which not
// every POSIX system has).
bool cloexec_pipe(int fds[2]) {
  if (pipe(fds) != 0) return false;
  // dup2 clears this flag on the copy, so a child keeps just the descriptors placed on 0, 1 and 2.
  // A write end that survived exec would keep its reader from seeing the end of the pipe.
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  return true;
}

// A new pseudo-terminal of the given size, both ends closed on exec, opened
// the POSIX way (openpty and <pty.h> are not everywhere).
void open_pty(int& master, int& slave, const winsize& ws) {
  // O_NOCTTY, here and on the slave below, keeps the test process from acquiring this terminal as
  // its own controlling terminal.
  master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) fail("posix_openpt");
  if (grantpt(master) != 0 || unlockpt(master) != 0) fail("grantpt");
  const char* name = ptsname(master);
  if (name == nullptr) fail("ptsname");
  slave = ::open(name, O_RDWR | O_NOCTTY);
  if (slave < 0) fail("open pty");
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  // Set before any fork, so the program finds the size in place at its first query. An all-zero
  // winsize makes the pty report 0x0.
  ioctl(master, TIOCSWINSZ, &ws);
}

// A pipe whose ends are closed when it goes, unless taken.
struct Pipe {
  // -1 marks an end that is not open, already closed or handed over; the destructor skips it, so
  // no descriptor is closed twice.
  int fd[2] = {-1, -1};
  Pipe() = default;
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    for (int f : fd) {
      if (f >= 0) close(f);
    }
  }
  bool open() { return cloexec_pipe(fd); }
  // The end's descriptor, now the caller's to close.
  int take(int end) { return std::exchange(fd[end], -1); }
  void close_end(int end) {
    if (fd[end] >= 0) close(fd[end]);
    fd[end] = -1;
  }
};

void set_nonblocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Writes all of `bytes`, waiting while the other side is full.
void write_all(int fd, std::string_view bytes) {
  // A write may accept only part: if 4 of 10 bytes go, the next round offers the remaining 6. When
  // a non-blocking descriptor is full, the poll waits up to 100 ms and the write is tried again,
  // with no overall time limit.
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 100);
    } else {
      return;  // the reader is gone
    }
  }
}

// The environment for the child: the test's own with the overrides.
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& extra,
                                           bool terminal) {
  // Keyed by name so that a later assignment replaces an earlier one: inherited values first, then
  // the fixed ones, then the caller's, which therefore win.
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view kv(*e);
    // The split is at the first '=', so "A=b=c" gives the name A and the value "b=c".
    std::size_t eq = kv.find('=');
    if (eq == std::string_view::npos) continue;
    env[std::string(kv.substr(0, eq))] = std::string(kv.substr(eq + 1));
  }
  if (terminal) {
    env["TERM"] = "xterm-256color";
  }
  env["LANG"] = "C.UTF-8";
  // LC_ALL would take precedence over LANG. It is erased before the overrides go in, so a caller
  // can still set it.
  env.erase("LC_ALL");
  for (const auto& [k, v] : extra) env[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

// The pointers lead into the strings' own buffers, so the vector passed in must outlive the result
// and stay unchanged. The closing null is how execve finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (std::string& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// In the child after fork: signals back to their defaults, then exec.
[[noreturn]] void exec_child(const std::string& cwd, char* const* argv, char* const* envp,
                             std::size_t as_limit) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
  if (as_limit != 0) {
    // Soft and hard limit are both set, so an unprivileged program cannot raise its limit again.
    rlimit lim{as_limit, as_limit};
    setrlimit(RLIMIT_AS, &lim);
  }
  // A failed chdir shows up as exit status 126 and a failed exec as 127. The exec does no PATH
  // search, and a relative program path is resolved from `cwd`, because the chdir comes first.
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
  execve(argv[0], argv, envp);
  _exit(127);
}

// A cell's characters in UTF-8; an empty cell is a blank.
void append_cell(std::string& out, const VTermScreenCell& cell) {
  if (cell.chars[0] == 0) {
    out += ' ';
    return;
  }
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
    util::append_utf8(out, static_cast<char32_t>(cell.chars[i]));
  }
}


}  // namespace

// libvterm's callbacks receive a raw pointer to this object, so it must stay at one address for as
// long as the emulator lives; the session holds it by unique_ptr.
struct PtySession::Impl {
  PtyOptions opt;
  int master = -1;
  int slave = -1;  // kept open: the harness reads the terminal's modes through it
  int stdin_w = -1;
  int stdout_r = -1;
  int fg_w = -1;  // the stand-in shell's fg command
  int stops_r = -1;  // a byte from the stand-in shell each time the job stops
  pid_t pid = -1;          // the session leader standing in for the shell
  pid_t program = -1;      // the program, its child, in a process group of its own
  // Set once the session leader has been reaped. From then on `status` is valid and the process
  // ids must not be signalled, since the system may reuse them.
  bool ended = false;
  int status = 0;
  bool stopped = false;  // the shell reported a stop, and no fg followed
  termios initial{};
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  std::string output;
  std::string captured_stdout;
  int bells = 0;
  int scrolled_off = 0;
  std::vector<std::string> scrollback;
  bool cursor_visible = true;
  bool altscreen = false;
  bool on_altscreen = false;

  static int on_bell(void* user) {
    ++static_cast<Impl*>(user)->bells;
    return 1;
  }
  static int on_termprop(VTermProp prop, VTermValue* val, void* user) {
    Impl* self = static_cast<Impl*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible = val->boolean != 0;
    // This flag is set once and stays set, while `on_altscreen` follows each switch in both
    // directions.
    if (prop == VTERM_PROP_ALTSCREEN && val->boolean) self->altscreen = true;
    if (prop == VTERM_PROP_ALTSCREEN) self->on_altscreen = val->boolean != 0;
    return 1;
  }
  static int on_pushline(int cols, const VTermScreenCell* cells, void* user) {
    Impl* self = static_cast<Impl*>(user);
    ++self->scrolled_off;
    std::string line;
    for (int c = 0; c < cols; ++c) append_cell(line, cells[c]);
    self->scrollback.push_back(trimmed(std::move(line)));
    return 1;
  }
  static void on_output(const char* s, size_t len, void* user) {
    Impl* self = static_cast<Impl*>(user);
    // Called from inside feed(), so a reply is sent while the output that asked for it is still
    // being processed. Replies to text fed before the pty is opened are dropped, because `master`
    // is still -1.
    if (self->opt.answer_queries && self->master >= 0) write_all(self->master, std::string_view(s, len));
  }

  // Everything the session holds, released however far the constructor
  // got: the processes, the descriptors, the emulator.
  ~Impl() {
    if (pid > 0 && !ended) {
      // The program is a separate process in its own group, so killing the leader alone would
      // leave it running. SIGKILL also ends a stopped process.
      if (program > 0) kill(program, SIGKILL);
      kill(pid, SIGKILL);
      reap(true);
    }
    for (int fd : {master, slave, stdin_w, stdout_r, fg_w, stops_r}) {
      if (fd >= 0) close(fd);
    }
    if (vt != nullptr) vterm_free(vt);
  }

  void feed(std::string_view bytes) { vterm_input_write(vt, bytes.data(), bytes.size()); }

  // Waits for the session leader, not the program; the leader ends as the program did, so its
  // status stands for the program's. Without `block` a leader that still runs leaves everything
  // unchanged.
  void reap(bool block) {
    if (ended || pid < 0) return;
    int st = 0;
    pid_t r = waitpid(pid, &st, block ? 0 : WNOHANG);
    if (r == pid) {
      ended = true;
      status = st;
    }
  }

  // Reads what is there from the terminal and the stdout pipe, waiting up
  // to `ms` for the first piece. True when anything was read.
  bool take_in(int ms) {
    pollfd fds[2] = {{master, POLLIN, 0}, {stdout_r, POLLIN, 0}};
    // Once the stdout pipe is closed, or if there never was one, only the first entry is passed to
    // poll.
    int nfds = stdout_r >= 0 ? 2 : 1;
    int r = poll(fds, static_cast<nfds_t>(nfds), ms);
    if (r <= 0) return false;
    bool any = false;
    char buf[4096];
    if (fds[0].revents & POLLIN) {
      ssize_t n;
      // The master is non-blocking, so the loop ends when nothing is left to read. The bytes are
      // kept raw in `output` as well as interpreted by the emulator.
      while ((n = ::read(master, buf, sizeof buf)) > 0) {
        output.append(buf, static_cast<std::size_t>(n));
        feed(std::string_view(buf, static_cast<std::size_t>(n)));
        any = true;
      }
    }
    // When the writers are gone and the pipe is empty, poll may report POLLHUP without POLLIN, so
    // both must lead to the read that finds the end.
    if (nfds == 2 && (fds[1].revents & (POLLIN | POLLHUP))) {
      ssize_t n;
      while ((n = ::read(stdout_r, buf, sizeof buf)) > 0) {
        captured_stdout.append(buf, static_cast<std::size_t>(n));
        any = true;
      }
      // Zero means that all write ends are closed, including the one the session leader holds; a
      // pipe that is merely empty gives -1 and stays open. wait_exit relies on `stdout_r` becoming
      // -1 here.
      if (n == 0) {
        close(stdout_r);
        stdout_r = -1;
      }
    }
    return any;
  }

  // Everything available now.
  void drain() {
    while (take_in(0)) {
    }
  }
};

PtySession::PtySession(const PtyOptions& options) : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.opt = options;

  m.vt = vterm_new(options.rows, options.cols);
  vterm_set_utf8(m.vt, 1);
  m.screen = vterm_obtain_screen(m.vt);
  // Static because libvterm keeps the pointer to this table. Sessions can share it, since each
  // registers its own Impl as the user pointer.
  static VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks cb{};
    cb.bell = &Impl::on_bell;
    cb.settermprop = &Impl::on_termprop;
    cb.sb_pushline = &Impl::on_pushline;
    return cb;
  }();
  vterm_screen_set_callbacks(m.screen, &callbacks, &m);
  // Gives the emulator a second screen buffer; without it a switch to the alternate screen would
  // not be carried out or reported to on_termprop.
  vterm_screen_enable_altscreen(m.screen, 1);
  vterm_screen_reset(m.screen, 1);
  vterm_output_set_callback(m.vt, &Impl::on_output, &m);
  // Lines that do not fit scroll off and are counted like the program's own: on 25 rows, 25 short
  // lines leave the cursor on the last row with one line in the scrollback.
  for (const std::string& line : options.shell_lines) m.feed(line + "\r\n");
  if (options.start_cursor) {
    std::string place;
    terminal::esc::append_cursor_position(place, options.start_cursor->first, options.start_cursor->second);
    m.feed(place);
  }

  winsize ws{};
  if (!options.pty_size_unset) {
    ws.ws_row = static_cast<unsigned short>(options.rows);
    ws.ws_col = static_cast<unsigned short>(options.cols);
  }
  open_pty(m.master, m.slave, ws);
  // Must be read before the fork, as the program may change the modes as soon as it runs;
  // termios_restored compares against this copy.
  tcgetattr(m.slave, &m.initial);

  // Until take() hands an end over, these objects own the descriptors, so an exception from a
  // later step closes them.
  Pipe in_pipe;
  Pipe out_pipe;
  if (options.stdin_pipe && !in_pipe.open()) fail("pipe");
  if (options.stdout_pipe && !out_pipe.open()) fail("pipe");

  std::vector<std::string> args{options.binary};
  args.insert(args.end(), options.args.begin(), options.args.end());
  std::vector<std::string> env = child_environment(options.env, true);
  std::vector<char*> argv = pointers(args);
  std::vector<char*> envp = pointers(env);

  Pipe report;
  if (!report.open()) fail("pipe");
  Pipe fg;
  if (!fg.open()) fail("pipe");
  m.pid = fork();
  if (m.pid < 0) fail("fork");
  if (m.pid == 0) {
    // Like a shell: the session leader owns the terminal and runs the
    // program as a foreground job in its own process group, so that job
    // control (SIGTSTP) works as it does for a real job: when the job stops
    // the shell takes the terminal back, and a byte on the fg pipe gives it
    // to the job again and continues it.
    setsid();
#ifdef TIOCSCTTY
    ioctl(m.slave, TIOCSCTTY, 0);  // elsewhere opening it in a new session did that
#endif
    // The session leader's descriptors 0 to 2 are set here and the job inherits them.
    dup2(options.stdin_pipe ? in_pipe.fd[0] : m.slave, 0);
    // A file takes the place of the terminal or the pipe chosen above. A relative path is resolved
    // from the test's directory, because the chdir to `cwd` happens later, in the job.
    if (!options.stdin_file.empty()) {
      int in = ::open(options.stdin_file.c_str(), O_RDONLY);
      if (in < 0) _exit(126);
      dup2(in, 0);
      close(in);
    }
    dup2(options.stdout_pipe ? out_pipe.fd[1] : m.slave, 1);
    dup2(m.slave, 2);
    ::signal(SIGTTOU, SIG_IGN);
    pid_t job = fork();
    if (job == 0) {
      // Job and leader both set the process group and the foreground group, because either may run
      // first after the fork. The job must be in the foreground before exec, or its first terminal
      // read could stop it. The ignored SIGTTOU lets it make the call from the background.
      setpgid(0, 0);
      tcsetpgrp(m.slave, getpid());
      exec_child(options.cwd, argv.data(), envp.data(), options.address_space_limit);
    }
    if (job < 0) _exit(125);
    setpgid(job, job);
    tcsetpgrp(m.slave, job);
    (void)!::write(report.fd[1], &job, sizeof job);
    // With its own copy left open, the leader's read below could never see the end of the pipe
    // when the harness goes away.
    close(fg.fd[1]);
    int st = 0;
    for (;;) {
      // WUNTRACED makes the call return for a stop as well as for an end; a stop loops round again
      // after the resume.
      if (waitpid(job, &st, WUNTRACED) < 0) {
        if (errno == EINTR) continue;
        _exit(125);
      }
      if (!WIFSTOPPED(st)) break;
      // The leader's group is in the background at this point, so this works only because SIGTTOU
      // is ignored.
      tcsetpgrp(m.slave, getpgrp());
      (void)!::write(report.fd[1], "s", 1);  // the harness learns of the stop here
      char go = 0;
      while (::read(fg.fd[0], &go, 1) < 0 && errno == EINTR) {
      }
      // The terminal is handed over before the job continues; in the other order it could touch
      // the terminal from the background and be stopped again. The negative id continues the whole
      // group.
      tcsetpgrp(m.slave, job);
      kill(-job, SIGCONT);
    }
    if (WIFEXITED(st)) _exit(WEXITSTATUS(st));
    // Ended by a signal: end the same way, so the harness sees it.
    int sig = WTERMSIG(st);
    ::signal(sig, SIG_DFL);
    sigset_t all;
    sigfillset(&all);
    // A blocked signal would stay pending, and raise would return without ending the process.
    sigprocmask(SIG_UNBLOCK, &all, nullptr);
    raise(sig);
    // Reached only if the signal did not end the leader. Signal 15, for example, would then be
    // reported as exit status 143.
    _exit(128 + sig);
  }
  // With the harness's write end closed, the read below returns zero instead of hanging if the
  // leader ends before it has sent an id.
  report.close_end(1);
  fg.close_end(0);
  m.fg_w = fg.take(1);
  m.stops_r = report.take(0);
  // This read must block, so it comes before set_nonblocking: it holds the constructor until the
  // program's id is known. With -1, signal() does nothing and stopped() is false.
  if (::read(m.stops_r, &m.program, sizeof m.program) != sizeof m.program) m.program = -1;
  set_nonblocking(m.stops_r);
  if (options.stdin_pipe) {
    in_pipe.close_end(0);
    m.stdin_w = in_pipe.take(1);
  }
  if (options.stdout_pipe) {
    out_pipe.close_end(1);
    m.stdout_r = out_pipe.take(0);
    set_nonblocking(m.stdout_r);
  }
  set_nonblocking(m.master);
}

PtySession::~PtySession() = default;

void PtySession::send(std::string_view bytes) { write_all(impl_->master, bytes); }

void PtySession::send_stdin(std::string_view bytes) {
  if (impl_->stdin_w >= 0) write_all(impl_->stdin_w, bytes);
}

void PtySession::close_stdin() {
  if (impl_->stdin_w >= 0) close(impl_->stdin_w);
  impl_->stdin_w = -1;
}

void PtySession::signal(int sig) {
  // Reaches the program's process alone, whereas a control character typed with send() can signal
  // its whole foreground group.
  if (impl_->program > 0 && !impl_->ended) kill(impl_->program, sig);
}

void PtySession::resume() {
  impl_->stopped = false;
  // The leader accepts any one byte as the command. Call this only after a stop: a byte sent
  // earlier stays in the pipe and continues the job at its next stop.
  if (impl_->fg_w >= 0) write_all(impl_->fg_w, "f");
}

void PtySession::resize(int rows, int cols) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  // Output written for the old size is laid out first, then the emulator changes, and the kernel
  // is told last, so a redraw on SIGWINCH meets an emulator that already has the new size.
  pump();
  vterm_set_size(impl_->vt, rows, cols);
  ioctl(impl_->master, TIOCSWINSZ, &ws);
}

void PtySession::feed_emulator(std::string_view bytes) {
  // Takes in the program's earlier output first, so that these bytes come after it on the screen.
  pump();
  impl_->feed(bytes);
}

void PtySession::pump(std::chrono::milliseconds ms) {
  Impl& m = *impl_;
  m.take_in(static_cast<int>(ms.count()));
  m.drain();
  m.reap(false);
}

namespace {

// kUnknown means that the kernel's record could not be read, kNo that the process is running or is
// in some other call. The last two are waits for input, with and without a time-out.
enum class Waiting { kUnknown, kNo, kWithLimit, kWithoutLimit };

// What the process is in the middle of, from /proc/PID/syscall: the call's
// number and its arguments in hexadecimal, or "running".
Waiting how_waiting(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  std::string first;
  if (!(in >> first)) return Waiting::kUnknown;
  if (first == "running") return Waiting::kNo;
  char* end = nullptr;
  const long call = std::strtol(first.c_str(), &end, 10);
  // A negative number stands for a process that is blocked outside a system call.
  if (*end != '\0' || call < 0) return Waiting::kNo;
  unsigned long long args[6] = {};
  for (unsigned long long& a : args) {
    std::string word;
    if (!(in >> word)) return Waiting::kUnknown;
    a = std::strtoull(word.c_str(), nullptr, 16);
  }
  auto limited = [](bool none) { return none ? Waiting::kWithoutLimit : Waiting::kWithLimit; };
  switch (call) {
#ifdef SYS_poll
    // The time-out is a C int shown as a register value: -1 may appear as 0xffffffff, which is
    // negative only after the cast. Calls that take a pointer to their time-out are tested for
    // null instead.
    case SYS_poll: return limited(static_cast<int>(args[2]) < 0);
#endif
#ifdef SYS_select
    case SYS_select: return limited(args[4] == 0);
#endif
#ifdef SYS_epoll_wait
    case SYS_epoll_wait: return limited(static_cast<int>(args[3]) < 0);
#endif
#ifdef SYS_ppoll
    case SYS_ppoll: return limited(args[2] == 0);
#endif
#ifdef SYS_pselect6
    case SYS_pselect6: return limited(args[4] == 0);
#endif
#ifdef SYS_epoll_pwait
    case SYS_epoll_pwait: return limited(static_cast<int>(args[3]) < 0);
#endif
    // A read has no time-out argument, so it counts as a wait without limit whatever descriptor it
    // reads from.
    case SYS_read: return Waiting::kWithoutLimit;
    default: return Waiting::kNo;
  }
}

}  // namespace

bool PtySession::wait_until_waiting(bool without_limit, std::chrono::milliseconds fallback,
                                    std::chrono::milliseconds timeout) {
  // A program that is already gone gives kUnknown too; the pump then reaps the leader if it has
  // ended, and the answer is false.
  if (how_waiting(pid()) == Waiting::kUnknown) {
    pump(fallback);
    return running();
  }
  return wait_for(
      [without_limit](const PtySession& s) {
        const Waiting w = how_waiting(s.pid());
        // With `without_limit`, a poll that has a 50 ms time-out does not count; otherwise either
        // kind of wait will do.
        return w == Waiting::kWithoutLimit || (!without_limit && w == Waiting::kWithLimit);
      },
      timeout);
}

bool PtySession::wait_for(const std::function<bool(const PtySession&)>& pred,
                          std::chrono::milliseconds timeout) {
  Impl& m = *impl_;
  Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    m.drain();
    // Tested before the deadline, so even a time-out of zero gets one look at the screen.
    if (pred(*this)) return true;
    m.reap(false);
    if (m.ended) {
      m.drain();  // the last output may have come in just before the end
      return pred(*this);
    }
    if (Clock::now() >= deadline) return false;
    // The end of the leader does not wake this poll, so short slices bound how late it is noticed.
    // With a 50 ms time-out and no output, the checks fall at about 0, 20, 40 and 60 ms, and the
    // last returns false.
    m.take_in(20);
  }
}

bool PtySession::wait_for_text(std::string_view text, std::chrono::milliseconds timeout) {
  std::string want(text);
  // Rows are joined with a line break, so text that wraps onto the next row is not found unless
  // `text` contains the break.
  return wait_for([want](const PtySession& s) { return s.screen_text().find(want) != std::string::npos; },
                  timeout);
}

bool PtySession::wait_for_row(int row, std::string_view text, std::chrono::milliseconds timeout) {
  std::string want(text);
  return wait_for([row, want](const PtySession& s) { return s.row_text(row).find(want) != std::string::npos; },
                  timeout);
}

bool PtySession::wait_for_output(std::chrono::milliseconds timeout) {
  return wait_for([](const PtySession& s) { return !s.output().empty(); }, timeout);
}

bool PtySession::wait_exit(std::chrono::milliseconds timeout) {
  Impl& m = *impl_;
  // wait_for does the reaping itself, so the condition becomes true in its final check after the
  // end.
  bool done = wait_for([&m](const PtySession&) { return m.ended; }, timeout);
  if (done) {
    m.drain();
    // Standard output is complete once its pipe reports the end.
    Clock::time_point deadline = Clock::now() + timeout;
    while (m.stdout_r >= 0 && Clock::now() < deadline) m.take_in(20);
  }
  // Waiting for the pipe gets a time-out of its own and does not alter the answer, which tells
  // only whether the program ended.
  return done;
}

// The size comes from the emulator, so it holds even when the pty reports none.
int PtySession::rows() const {
  int rows = 0, cols = 0;
  vterm_get_size(impl_->vt, &rows, &cols);
  return rows;
}

int PtySession::cols() const {
  int rows = 0, cols = 0;
  vterm_get_size(impl_->vt, &rows, &cols);
  return cols;
}

char32_t PtySession::cell(int row, int col) const {
  VTermScreenCell c{};
  if (!vterm_screen_get_cell(impl_->screen, VTermPos{row, col}, &c)) return U' ';
  // Only the base character is returned; row_text keeps the combining ones.
  return c.chars[0] == 0 ? U' ' : static_cast<char32_t>(c.chars[0]);
}

std::string PtySession::row_text(int row) const {
  std::string out;
  int width = cols();
  for (int col = 0; col < width; ++col) {
    VTermScreenCell c{};
    vterm_screen_get_cell(impl_->screen, VTermPos{row, col}, &c);
    append_cell(out, c);
    // A wide character covers two cells and its text is in the first, so one at column 3 is
    // followed by column 5.
    if (c.width == 2) ++col;
  }
  return trimmed(std::move(out));
}

std::string PtySession::screen_text() const {
  std::string out;
  // Empty rows between others are kept: "a", an empty row and "b" give "a\n\nb", whatever empty
  // rows follow.
  for (int r = 0; r < rows(); ++r) {
    if (r > 0) out += '\n';
    out += row_text(r);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

CursorPos PtySession::cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(impl_->vt), &pos);
  return {pos.row, pos.col};
}

bool PtySession::cursor_visible() const { return impl_->cursor_visible; }
int PtySession::bells() const { return impl_->bells; }
int PtySession::lines_scrolled_off() const { return impl_->scrolled_off; }
const std::vector<std::string>& PtySession::scrollback() const { return impl_->scrollback; }
bool PtySession::used_alternate_screen() const { return impl_->altscreen; }
bool PtySession::on_alternate_screen() const { return impl_->on_altscreen; }

CellStyle PtySession::cell_style(int row, int col) const {
  VTermScreenCell c{};
  CellStyle style;
  if (!vterm_screen_get_cell(impl_->screen, VTermPos{row, col}, &c)) return style;
  style.reverse = c.attrs.reverse != 0;
  style.bold = c.attrs.bold != 0;
  style.underline = c.attrs.underline != 0;
  // Only palette colours are reported; a direct RGB colour leaves -1, just like the default. The
  // default is a flag apart from the colour's type and needs its own test.
  if (VTERM_COLOR_IS_INDEXED(&c.fg) && !VTERM_COLOR_IS_DEFAULT_FG(&c.fg)) style.fg = c.fg.indexed.idx;
  if (VTERM_COLOR_IS_INDEXED(&c.bg) && !VTERM_COLOR_IS_DEFAULT_BG(&c.bg)) style.bg = c.bg.indexed.idx;
  return style;
}
const std::string& PtySession::output() const { return impl_->output; }

std::string PtySession::stdout_text() {
  pump();
  return impl_->captured_stdout;
}

pid_t PtySession::pid() const { return impl_->program; }

// Any number of waiting bytes sets the one flag. Only resume() clears it, so continuing the
// program with a plain SIGCONT leaves it set.
bool PtySession::stopped() const {
  if (impl_->ended || impl_->program <= 0) return false;
  // The stand-in shell writes one byte each time the job stops, once it has
  // taken the terminal back; resume() clears the state.
  char buf[16];
  while (::read(impl_->stops_r, buf, sizeof buf) > 0) impl_->stopped = true;
  return impl_->stopped;
}

bool PtySession::running() {
  impl_->reap(false);
  return !impl_->ended;
}

std::optional<int> PtySession::exit_code() const {
  // Does not reap, so the end is seen only after a call that does, such as wait_exit, pump or
  // running.
  if (!impl_->ended || !WIFEXITED(impl_->status)) return std::nullopt;
  return WEXITSTATUS(impl_->status);
}

std::optional<int> PtySession::term_signal() const {
  if (!impl_->ended || !WIFSIGNALED(impl_->status)) return std::nullopt;
  return WTERMSIG(impl_->status);
}

termios PtySession::current_termios() const {
  termios t{};
  tcgetattr(impl_->slave, &t);
  return t;
}

const termios& PtySession::initial_termios() const { return impl_->initial; }

bool PtySession::termios_restored() const {
  termios now = current_termios();
  const termios& was = impl_->initial;
  // Compared field by field, because the structure may hold padding and members that do not matter
  // here. The line speeds count as well.
  return now.c_iflag == was.c_iflag && now.c_oflag == was.c_oflag && now.c_cflag == was.c_cflag &&
         now.c_lflag == was.c_lflag && std::memcmp(now.c_cc, was.c_cc, sizeof now.c_cc) == 0 &&
         cfgetispeed(&now) == cfgetispeed(&was) && cfgetospeed(&now) == cfgetospeed(&was);
}

bool type_ahead(PtySession& session, std::string_view keys) {
  // Any change from the initial modes is taken as the sign that the program has set up its
  // keyboard.
  if (!session.wait_for([](const PtySession& s) { return !s.termios_restored(); })) return false;
  session.send(keys);
  return true;
}

std::string dump_screen(const PtySession& session) {
  std::string out;
  for (int r = 0; r < session.rows(); ++r) {
    char label[16];
    // Row 3 is labelled "03|", so the rows of a usual screen line up.
    std::snprintf(label, sizeof label, "%02d|", r);
    out += label + session.row_text(r) + "\n";
  }
  CursorPos c = session.cursor();
  out += "cursor " + std::to_string(c.row) + "," + std::to_string(c.col) + "\n";
  return out;
}

DetachedResult run_without_terminal(const std::string& binary, const std::vector<std::string>& args,
                                    std::optional<std::string> stdin_text, const std::string& cwd,
                                    const std::vector<std::pair<std::string, std::string>>& env,
                                    std::chrono::milliseconds timeout) {
  int in_pipe[2] = {-1, -1}, out_pipe[2], err_pipe[2];
  if (stdin_text && !cloexec_pipe(in_pipe)) fail("pipe");
  if (!cloexec_pipe(out_pipe) || !cloexec_pipe(err_pipe)) fail("pipe");

  std::vector<std::string> argstrings{binary};
  argstrings.insert(argstrings.end(), args.begin(), args.end());
  std::vector<std::string> envstrings = child_environment(env, false);
  std::vector<char*> argv = pointers(argstrings);
  std::vector<char*> envp = pointers(envstrings);

  pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    setsid();  // a new session has no controlling terminal
    int in = stdin_text ? in_pipe[0] : open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    exec_child(cwd, argv.data(), envp.data(), 0);
  }
  // The harness must give up its write ends, or its reads would never find the end of the output.
  close(out_pipe[1]);
  close(err_pipe[1]);
  int in_w = -1;
  if (stdin_text) {
    close(in_pipe[0]);
    in_w = in_pipe[1];
    // A blocking write could deadlock: the program stuck on a full output pipe, the harness stuck
    // on a full input pipe.
    set_nonblocking(in_w);
  }
  set_nonblocking(out_pipe[0]);
  set_nonblocking(err_pipe[0]);

  DetachedResult result;
  std::string_view to_send = stdin_text ? std::string_view(*stdin_text) : std::string_view();
  // An empty text still gives the program a pipe, one that is at its end from the start.
  if (in_w >= 0 && to_send.empty()) {
    close(in_w);
    in_w = -1;
  }
  int out_r = out_pipe[0], err_r = err_pipe[0];
  Clock::time_point deadline = Clock::now() + timeout;
  // SIGPIPE would kill the harness if the program stops reading early.
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  // The disposition belongs to the whole process, so it is changed for the length of the loop and
  // then put back.
  sigaction(SIGPIPE, &ignore, &old);
  // Ends when both outputs are closed, not when the program ends; a descendant that still holds
  // one keeps the loop going until the deadline.
  while (out_r >= 0 || err_r >= 0) {
    if (Clock::now() >= deadline) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    // poll skips negative descriptors and leaves their revents zero, so closed ends can stay in
    // the array at fixed places.
    pollfd fds[3] = {{out_r, POLLIN, 0}, {err_r, POLLIN, 0}, {in_w, POLLOUT, 0}};
    poll(fds, 3, 20);
    char buf[4096];
    for (int i = 0; i < 2; ++i) {
      int& fd = i == 0 ? out_r : err_r;
      std::string& sink = i == 0 ? result.stdout_text : result.stderr_text;
      if (fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n;
      while ((n = ::read(fd, buf, sizeof buf)) > 0) sink.append(buf, static_cast<std::size_t>(n));
      if (n == 0) {
        close(fd);
        fd = -1;
      }
    }
    if (in_w >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = ::write(in_w, to_send.data(), to_send.size());
      if (n > 0) to_send.remove_prefix(static_cast<std::size_t>(n));
      // Closing after the last byte gives the program its end of input. An error such as EPIPE
      // stops the sending, while a full pipe only waits for the next round.
      if (to_send.empty() || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        close(in_w);
        in_w = -1;
      }
    }
  }
  sigaction(SIGPIPE, &old, nullptr);
  // Done before the wait, so that a program which has closed its outputs but still reads its input
  // comes to the end of it.
  for (int fd : {out_r, err_r, in_w}) {
    if (fd >= 0) close(fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // After a time-out neither field is set, since the SIGKILL was the harness's own; `timed_out`
  // tells the story instead.
  if (WIFEXITED(status) && !result.timed_out) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status) && !result.timed_out) result.term_signal = WTERMSIG(status);
  return result;
}

}  // namespace tombrix::test
