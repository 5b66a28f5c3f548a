// Runs a shell command line in a session of its own (no controlling
// terminal) and collects its standard output, for tests of the real binary
// in the mode in which it has no terminal.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace tombrix::testing {

struct Detached {
  int status = -1;  // the exit status, or -1 when it did not exit normally
  bool timed_out = false;
  std::string out;
};

// `sh -c script` in `dir`, with "$0" bound to `arg0` (the binary under test)
// and standard input from /dev/null unless the script redirects it. Killed
// (with everything it started) when it runs longer than `timeout_ms`.
inline Detached run_detached(const std::string& script, const std::string& arg0, const std::string& dir,
                             int timeout_ms = 20000) {
  Detached result;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return result;
  pid_t pid = fork();
  if (pid == 0) {
    setsid();  // a new session: no controlling terminal, and its own group
    int null_in = open("/dev/null", O_RDONLY);
    int null_err = open("/dev/null", O_WRONLY);
    if (null_in < 0 || null_err < 0 || chdir(dir.c_str()) != 0) _exit(126);
    dup2(null_in, 0);
    dup2(out[1], 1);
    dup2(null_err, 2);
    execl("/bin/sh", "sh", "-c", script.c_str(), arg0.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    return result;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      kill(-pid, SIGKILL);
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    result.out.append(buf, static_cast<std::size_t>(n));
  }
  close(out[0]);
  int wstatus = 0;
  if (waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus) && !result.timed_out) {
    result.status = WEXITSTATUS(wstatus);
  }
  return result;
}

}  // namespace tombrix::testing
