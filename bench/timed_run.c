/* Runs a command with its standard output and error going to /dev/null and
 * prints its elapsed time in seconds (monotonic clock) and the peak resident
 * memory in KiB of the largest process it ran (the command and whatever it
 * waited for), for the whole-process benchmark.
 * Usage: timed_run COMMAND [ARGUMENT...]
 * Exits with the command's status (128 + signal number when it was killed). */
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s COMMAND [ARGUMENT...]\n", argv[0]);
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
    execvp(argv[1], argv + 1);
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
  printf("%.6f %ld\n", secs, usage.ru_maxrss);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
