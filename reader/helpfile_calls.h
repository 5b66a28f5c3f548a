/* The system calls and the allocations the reader makes, through one table
 * that a test may replace to fail a chosen read or allocation, or to count
 * what was allocated and freed. The table is
 * internal: it is not part of <tombrix/helpfile.h>, and the shared library
 * does not export it. */
#ifndef TOMBRIX_HELPFILE_CALLS_H
#define TOMBRIX_HELPFILE_CALLS_H

#include <stddef.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

struct tombrix_help_calls {
  ssize_t (*pread)(int fd, void *buffer, size_t n, off_t at);
  void *(*malloc)(size_t n);
  void (*free)(void *p);
};

/* From now on the reader makes its calls through `calls`, which must stay
 * valid until it is replaced; null goes back to the system's own. Not for
 * use while another thread is in the reader. */
void tombrix_help_use_calls(const struct tombrix_help_calls *calls);

/* The system's own calls, for a replacement that passes most calls on. */
extern const struct tombrix_help_calls tombrix_help_system_calls;

#ifdef __cplusplus
}
#endif

#endif
