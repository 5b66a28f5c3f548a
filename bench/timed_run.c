/* Runs a command with its standard output and error going to /dev/null and
 * prints its elapsed time in seconds (monotonic clock), the peak resident
 * memory in KiB of the largest process it ran (the command and whatever it
 * waited for) and the page faults of all of them (minor and major), for the
 * whole-process benchmark.
 * Usage: timed_run [-s] COMMAND [ARGUMENT...]
 *   -s: the command runs in a session of its own (setsid), so it has no
 *       controlling terminal, without a process of its own for that.
 * Exits with the command's status (128 + signal number when it was killed). */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char **argv) {
  int first = 1;
  int own_session = 0;
  if (argc > 1 && strcmp(argv[1], "-s") == 0) {
    own_session = 1;
    first = 2;
  }
  if (argc <= first) {
    fprintf(stderr, "usage: %s [-s] COMMAND [ARGUMENT...]\n", argv[0]);
    return 2;
  }
  struct timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  const pid_t pid = fork();
  if (pid < 0) {
    perror("fork");
    return 2;
  }
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) _exit(127);
    close(null);
    if (own_session && setsid() < 0) _exit(127);
    execvp(argv[first], argv + first);
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) {
    perror("waitpid");
    return 2;
  }
  clock_gettime(CLOCK_MONOTONIC, &t1);
  /* The one child, and whatever it waited for. */
  struct rusage usage;
  getrusage(RUSAGE_CHILDREN, &usage);
  const double secs = (double)(t1.tv_sec - t0.tv_sec) + (double)(t1.tv_nsec - t0.tv_nsec) / 1e9;
  printf("%.6f %ld %ld\n", secs, usage.ru_maxrss, usage.ru_minflt + usage.ru_majflt);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
