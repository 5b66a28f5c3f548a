/* The help file reader: finds the block count from the text area, checks
 * every lookup entry against it and serves blocks and header lines.
 *
 * The text area is a run of lines, each ended by CR LF, none holding a CR, a
 * NUL or a Ctrl-Z (the line reader that wrote them stops at all three), and
 * a line is a header line exactly when it begins with "/". With n blocks the
 * text area begins at 4n (at 1 when n is 0, after the single 0 byte that
 * stands for an empty table) and holds n + 1 header lines.
 *
 * Counting: let H(p) be the number of header lines that begin after a CR LF
 * at or after offset p. The text area at p = 4n holds 1 + H(p) header lines
 * when the byte at p is "/", so n is the count for which H(4n) = n. H never
 * grows with p, so H(4n) - n falls strictly as n grows and at most one n
 * fits. One backward pass from the end of the file finds it: it counts H
 * while it goes, and the first multiple of 4 from the top with H(p) >= n is
 * the only place where H(p) = n can hold. A byte that cannot stand in a text
 * area ends the search: the text area must begin after it.
 *
 * Every read, allocation and release goes through the table of calls in
 * helpfile_calls.h, so a test can fail any one of them. */
#define _POSIX_C_SOURCE 200809L

#include "tombrix/helpfile.h"

#include "helpfile_calls.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kCR = 13, kLF = 10, kCtrlZ = 26, kSlash = '/', kBlank = ' ' };
enum { kEntryBytes = 4, kChunk = 65536 };
/* H never falls as the pass goes back, and a count that fits has H = n:
 * once H passes the most blocks, no count at or below it can fit. */
enum { kMaxLater = TOMBRIX_HELP_MAX_BLOCKS };

struct line {
  uint64_t offset; /* first byte */
  uint64_t cr;     /* the CR of its CR LF */
  int marker;      /* it begins with "/00" */
};

const struct tombrix_help_calls tombrix_help_system_calls = {pread, malloc, free};

/* Replaced by tests only; every handle reads it, none writes it. */
static const struct tombrix_help_calls *calls = &tombrix_help_system_calls;

void tombrix_help_use_calls(const struct tombrix_help_calls *replacement) {
  calls = replacement != NULL ? replacement : &tombrix_help_system_calls;
}

struct tombrix_help {
  int fd; /* -1 for bytes in memory */
  const unsigned char *memory;
  uint64_t size;
  size_t blocks;
  uint64_t text_area;
  size_t wrapped;
  struct line *headers;           /* blocks + 1 header lines */
};

/* The system's text for errno value e, from strerror_r, which unlike
 * strerror leaves nothing behind that another thread could overwrite. */
static void describe(int e, char *text, size_t size) {
  if (strerror_r(e, text, size) != 0) snprintf(text, size, "error %d", e);
}

static tombrix_help_status fail(tombrix_help_error *error, tombrix_help_status status, int sys_errno,
                                uint64_t offset, const char *format, ...) {
  if (error != NULL) {
    va_list args;
    int n;
    error->status = status;
    error->sys_errno = sys_errno;
    error->offset = offset;
    n = snprintf(error->message, sizeof error->message, "offset %llu: ", (unsigned long long)offset);
    if (n < 0) n = 0;
    va_start(args, format);
    vsnprintf(error->message + n, sizeof error->message - (size_t)n, format, args);
    va_end(args);
  }
  return status;
}

/* A failure to open or inspect the file, which concerns no offset: `what`,
 * or when null the system's text for sys_errno. */
static tombrix_help_status fail_open(tombrix_help_error *error, int sys_errno, const char *what) {
  char text[128];
  if (what == NULL) {
    describe(sys_errno, text, sizeof text);
    what = text;
  }
  if (error != NULL) {
    error->status = TOMBRIX_HELP_E_SYSTEM;
    error->sys_errno = sys_errno;
    error->offset = 0;
    snprintf(error->message, sizeof error->message, "cannot open: %s", what);
  }
  return TOMBRIX_HELP_E_SYSTEM;
}

static void clear(tombrix_help_error *error) {
  if (error != NULL) {
    error->status = TOMBRIX_HELP_OK;
    error->sys_errno = 0;
    error->offset = 0;
    error->message[0] = '\0';
  }
}

/* Reads exactly n bytes at `at`, which the caller keeps inside the size
 * known at open. */
static tombrix_help_status read_at(const tombrix_help *h, void *buffer, size_t n, uint64_t at,
                                   tombrix_help_error *error) {
  size_t done = 0;
  if (h->fd < 0) {
    if (n > 0) memcpy(buffer, h->memory + at, n);
    return TOMBRIX_HELP_OK;
  }
  while (done < n) {
    ssize_t r = calls->pread(h->fd, (char *)buffer + done, n - done, (off_t)(at + done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      const int e = errno;
      char text[128];
      describe(e, text, sizeof text);
      return fail(error, TOMBRIX_HELP_E_SYSTEM, e, at + done, "read error: %s", text);
    }
    if (r == 0) {
      return fail(error, TOMBRIX_HELP_E_CHANGED, 0, at + done, "the file ends here; it is shorter than when it was opened");
    }
    done += (size_t)r;
  }
  return TOMBRIX_HELP_OK;
}

static unsigned entry_field(const unsigned char *bytes) { return (unsigned)bytes[0] | (unsigned)bytes[1] << 8; }

/* A compile that failed or was killed leaves its placeholder table: 4 x n
 * blanks, then as much of the text area as it had written, which begins
 * with the first header line. A run killed while it wrote the table leaves
 * blanks alone. No help file begins this way: a table of blanks would put
 * block 1 at offset 8224, past any first header line. Sets *placeholder
 * to whether the file begins so; a read that fails is reported as such. */
static tombrix_help_status find_placeholder(const tombrix_help *h, int *placeholder, tombrix_help_error *error) {
  unsigned char buf[4096];
  uint64_t at = 0;
  *placeholder = 0;
  while (at < h->size) {
    size_t n = h->size - at < sizeof buf ? (size_t)(h->size - at) : sizeof buf;
    size_t i;
    tombrix_help_status status = read_at(h, buf, n, at, error);
    if (status != TOMBRIX_HELP_OK) return status;
    for (i = 0; i < n && buf[i] == kBlank; ++i) {
    }
    if (i < n) {
      at += i;
      *placeholder = at >= kEntryBytes && at % kEntryBytes == 0 && buf[i] == kSlash;
      return TOMBRIX_HELP_OK;
    }
    at += n;
  }
  *placeholder = h->size > 0;
  return TOMBRIX_HELP_OK;
}

static tombrix_help_status incomplete(tombrix_help_error *error) {
  return fail(error, TOMBRIX_HELP_E_INCOMPLETE, 0, 0,
              "the lookup table is still the placeholder of blanks: the file was left by a compile that did not "
              "finish");
}

/* A problem with the text area. */
static tombrix_help_status bad_format(tombrix_help_error *error, uint64_t offset, const char *what) {
  return fail(error, TOMBRIX_HELP_E_FORMAT, 0, offset, "%s", what);
}

static const char *byte_name(int b) {
  if (b == kCR) return "a CR not followed by LF";
  if (b == 0) return "a NUL byte";
  return "a Ctrl-Z";
}

/* The backward pass. Finds the count and every header line, or reports why
 * no count fits. */
static tombrix_help_status find_blocks(tombrix_help *h, tombrix_help_error *error) {
  unsigned char *chunk;
  struct line *later; /* header lines after the first, last one first */
  size_t found = 0;   /* H(p) */
  int n1 = -1, n2 = -1, n3 = -1, n4 = -1; /* the bytes at p + 1 to p + 4, -1 past the end */
  uint64_t next_cr = 0; /* the first CR at or after p */
  uint64_t p = h->size;
  uint64_t chunk_start = h->size;
  tombrix_help_status status = TOMBRIX_HELP_OK;
  int decided = 0;
  size_t blocks = 0;
  char what[160];

  chunk = calls->malloc(kChunk);
  later = calls->malloc(sizeof *later * (kMaxLater + 1));
  if (chunk == NULL || later == NULL) {
    calls->free(chunk);
    calls->free(later);
    return fail(error, TOMBRIX_HELP_E_MEMORY, 0, 0, "out of memory");
  }

  while (p > 0 && !decided) {
    int b;
    --p;
    if (p < chunk_start) {
      size_t n = p + 1 < kChunk ? (size_t)(p + 1) : kChunk;
      chunk_start = p + 1 - n;
      status = read_at(h, chunk, n, chunk_start, error);
      if (status != TOMBRIX_HELP_OK) break;
    }
    b = chunk[p - chunk_start];
    if (b == kCR) {
      if (n1 != kLF) {
        snprintf(what, sizeof what, "%s, where only a text area can stand: no block count fits", byte_name(b));
        status = bad_format(error, p, what);
        break;
      }
      if (n2 == kSlash) {
        if (found == kMaxLater) {
          status = fail(error, TOMBRIX_HELP_E_FORMAT, 0, p + 2,
                        "header line %d counted from the end: more than %d blocks, or no help file", kMaxLater + 1,
                        TOMBRIX_HELP_MAX_BLOCKS);
          break;
        }
        later[found].offset = p + 2;
        later[found].cr = next_cr;
        later[found].marker = n3 == '0' && n4 == '0';
        ++found;
      }
      next_cr = p;
    } else if (b == 0 || b == kCtrlZ) {
      snprintf(what, sizeof what, "%s, where only a text area can stand: no block count fits", byte_name(b));
      status = bad_format(error, p, what);
      break;
    }
    if ((p >= kEntryBytes && p % kEntryBytes == 0 && found >= p / kEntryBytes) || p == 1) {
      /* The only count that can fit, if any. */
      uint64_t n = p == 1 ? 0 : p / kEntryBytes;
      int table_ok = 1;
      decided = 1;
      if (n == 0) {
        unsigned char zero;
        status = read_at(h, &zero, 1, 0, error);
        if (status != TOMBRIX_HELP_OK) break;
        table_ok = zero == 0;
      }
      if (b != kSlash || found != n || !table_ok) {
        status = bad_format(error, p,
                            "the text area does not describe itself: no block count n has n + 1 header lines from "
                            "offset 4 x n");
        break;
      }
      blocks = (size_t)n;
    }
    n4 = n3;
    n3 = n2;
    n2 = n1;
    n1 = b;
  }
  calls->free(chunk);
  if (status == TOMBRIX_HELP_OK && !decided) {
    status = fail(error, TOMBRIX_HELP_E_FORMAT, 0, 0, "no block count fits the file");
  }
  if (status != TOMBRIX_HELP_OK) {
    calls->free(later);
    return status;
  }

  /* Header line 1 begins at p; the others in file order. */
  h->blocks = blocks;
  h->text_area = p;
  h->headers = calls->malloc(sizeof *h->headers * (blocks + 1));
  if (h->headers == NULL) {
    calls->free(later);
    return fail(error, TOMBRIX_HELP_E_MEMORY, 0, 0, "out of memory");
  }
  h->headers[0].offset = p;
  h->headers[0].cr = next_cr;
  h->headers[0].marker = n2 == '0' && n3 == '0'; /* the pass ended with n1 at p */
  for (size_t k = 1; k <= blocks; ++k) h->headers[k] = later[found - k];
  calls->free(later);
  return TOMBRIX_HELP_OK;
}

static uint64_t block_start(const tombrix_help *h, size_t k) { return h->headers[k - 1].cr + 2; }

/* A block without text lines ends where it starts; otherwise its text ends
 * before the CR LF of its last line, right before the next header line. */
static uint64_t block_length(const tombrix_help *h, size_t k) {
  uint64_t start = block_start(h, k);
  uint64_t next = h->headers[k].offset;
  return next == start ? 0 : next - 2 - start;
}

/* The header lines in their places, then the lookup entries against the
 * text area. */
static tombrix_help_status check_blocks(tombrix_help *h, tombrix_help_error *error) {
  const size_t n = h->blocks;
  const struct line *last = &h->headers[n];
  unsigned char *table;
  tombrix_help_status status;

  if (last->cr != h->size - 2) {
    return bad_format(error, last->cr + 2, "a text line after the last header line: the text area must end with it");
  }
  /* Every header line but the first and the last must not be "/00"; the
   * last one must. */
  for (size_t k = 2; k <= n + 1 && n > 0; ++k) {
    const struct line *line = &h->headers[k - 1];
    if (k <= n && line->marker) {
      return bad_format(error, line->offset, "a \"/00\" header line before the last header line");
    }
    if (k == n + 1 && !line->marker) {
      return bad_format(error, line->offset, "the last header line is not the end marker \"/00\"");
    }
  }

  if (n == 0) return TOMBRIX_HELP_OK;
  table = calls->malloc(n * kEntryBytes);
  if (table == NULL) return fail(error, TOMBRIX_HELP_E_MEMORY, 0, 0, "out of memory");
  status = read_at(h, table, n * kEntryBytes, 0, error);
  for (size_t k = 1; k <= n && status == TOMBRIX_HELP_OK; ++k) {
    const unsigned char *entry = table + (k - 1) * kEntryBytes;
    const uint64_t start = block_start(h, k);
    const uint64_t length = block_length(h, k);
    const unsigned entry_start = entry_field(entry);
    const unsigned entry_length = entry_field(entry + 2);
    if (entry_start != (start & 0xFFFF) || entry_length != (length & 0xFFFF)) {
      status = fail(error, TOMBRIX_HELP_E_TABLE, 0, (k - 1) * kEntryBytes,
                    "lookup entry %zu holds start %u and length %u, but block %zu starts at %llu and has %llu bytes", k,
                    entry_start, entry_length, k, (unsigned long long)start, (unsigned long long)length);
    } else if (start > 0xFFFF || length > 0xFFFF) {
      ++h->wrapped;
    }
  }
  calls->free(table);
  return status;
}

static tombrix_help_status open_help(tombrix_help *h, tombrix_help **help, tombrix_help_error *error) {
  tombrix_help_status status = TOMBRIX_HELP_OK;
  unsigned char end[2] = {0, 0};
  int placeholder = 0;
  /* An unfinished file first: what it lacks is its end and its table, and
   * saying so is more use than naming the first byte out of place. */
  if (h->size == 0) {
    status = fail(error, TOMBRIX_HELP_E_INCOMPLETE, 0, 0, "the file is empty, as a compile that stopped early leaves it");
  } else {
    status = find_placeholder(h, &placeholder, error);
    if (status == TOMBRIX_HELP_OK && placeholder) status = incomplete(error);
  }
  if (status == TOMBRIX_HELP_OK && h->size >= 2) status = read_at(h, end, 2, h->size - 2, error);
  if (status == TOMBRIX_HELP_OK && (end[0] != kCR || end[1] != kLF)) {
    status = fail(error, TOMBRIX_HELP_E_FORMAT, 0, h->size, "the file does not end with CR LF");
  }
  if (status == TOMBRIX_HELP_OK) status = find_blocks(h, error);
  if (status == TOMBRIX_HELP_OK) status = check_blocks(h, error);
  if (status != TOMBRIX_HELP_OK) {
    tombrix_help_close(h);
    return status;
  }
  *help = h;
  return TOMBRIX_HELP_OK;
}

static tombrix_help *new_help(void) {
  static const tombrix_help empty = {-1, NULL, 0, 0, 0, 0, NULL};
  tombrix_help *h = calls->malloc(sizeof *h);
  if (h != NULL) *h = empty;
  return h;
}

static tombrix_help_status open_descriptor(int fd, tombrix_help **help, tombrix_help_error *error) {
  struct stat st;
  tombrix_help *h;
  if (fstat(fd, &st) != 0) {
    int e = errno;
    close(fd);
    return fail_open(error, e, NULL);
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return fail_open(error, 0, "not a regular file");
  }
  h = new_help();
  if (h == NULL) {
    close(fd);
    return fail(error, TOMBRIX_HELP_E_MEMORY, 0, 0, "out of memory");
  }
  h->fd = fd;
  h->size = (uint64_t)st.st_size;
  return open_help(h, help, error);
}

tombrix_help_status tombrix_help_open(const char *path, tombrix_help **help, tombrix_help_error *error) {
  int fd;
  clear(error);
  if (help == NULL) return fail(error, TOMBRIX_HELP_E_ARGUMENT, 0, 0, "no place for the handle");
  *help = NULL;
  if (path == NULL) return fail(error, TOMBRIX_HELP_E_ARGUMENT, 0, 0, "no file name");
  do {
    fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail_open(error, errno, NULL);
  return open_descriptor(fd, help, error);
}

tombrix_help_status tombrix_help_open_fd(int fd, tombrix_help **help, tombrix_help_error *error) {
  int own;
  clear(error);
  if (help == NULL) return fail(error, TOMBRIX_HELP_E_ARGUMENT, 0, 0, "no place for the handle");
  *help = NULL;
  own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return fail_open(error, errno, NULL);
  return open_descriptor(own, help, error);
}

tombrix_help_status tombrix_help_open_memory(const void *bytes, size_t size, tombrix_help **help,
                                             tombrix_help_error *error) {
  tombrix_help *h;
  clear(error);
  if (help == NULL) return fail(error, TOMBRIX_HELP_E_ARGUMENT, 0, 0, "no place for the handle");
  *help = NULL;
  if (bytes == NULL && size > 0) return fail(error, TOMBRIX_HELP_E_ARGUMENT, 0, 0, "no bytes");
  h = new_help();
  if (h == NULL) return fail(error, TOMBRIX_HELP_E_MEMORY, 0, 0, "out of memory");
  h->memory = bytes;
  h->size = size;
  return open_help(h, help, error);
}

void tombrix_help_close(tombrix_help *help) {
  if (help == NULL) return;
  if (help->fd >= 0) close(help->fd);
  calls->free(help->headers);
  calls->free(help);
}

size_t tombrix_help_count(const tombrix_help *help) { return help == NULL ? 0 : help->blocks; }
uint64_t tombrix_help_size(const tombrix_help *help) { return help == NULL ? 0 : help->size; }
uint64_t tombrix_help_text_area(const tombrix_help *help) { return help == NULL ? 0 : help->text_area; }
size_t tombrix_help_wrapped(const tombrix_help *help) { return help == NULL ? 0 : help->wrapped; }

static tombrix_help_status check_number(const tombrix_help *help, size_t k, size_t last, const char *what,
                                        tombrix_help_error *error) {
  clear(error);
  if (help == NULL) return fail(error, TOMBRIX_HELP_E_ARGUMENT, 0, 0, "no help file");
  if (k < 1 || k > last) {
    return fail(error, TOMBRIX_HELP_E_ARGUMENT, 0, 0, "no %s %zu: the file has %zu blocks", what, k, help->blocks);
  }
  return TOMBRIX_HELP_OK;
}

tombrix_help_status tombrix_help_block_info(const tombrix_help *help, size_t k, tombrix_help_block *block,
                                            tombrix_help_error *error) {
  tombrix_help_status status = check_number(help, k, help == NULL ? 0 : help->blocks, "block", error);
  if (status != TOMBRIX_HELP_OK) return status;
  if (block == NULL) return fail(error, TOMBRIX_HELP_E_ARGUMENT, 0, 0, "no place for the block");
  block->start = block_start(help, k);
  block->length = block_length(help, k);
  /* A handle that opened has every entry equal to these low 16 bits. */
  block->entry_start = (uint16_t)(block->start & 0xFFFF);
  block->entry_length = (uint16_t)(block->length & 0xFFFF);
  block->wrapped = block->start != block->entry_start || block->length != block->entry_length;
  block->header_offset = help->headers[k - 1].offset;
  block->header_length = help->headers[k - 1].cr - help->headers[k - 1].offset;
  return TOMBRIX_HELP_OK;
}

/* Copies [at, at + n) of the file into a caller's buffer of `size` bytes. */
static tombrix_help_status read_into(const tombrix_help *help, uint64_t at, uint64_t n, char *buffer, size_t size,
                                     size_t *length, tombrix_help_error *error) {
  if (n > size || (buffer == NULL && n > 0)) {
    return fail(error, TOMBRIX_HELP_E_ARGUMENT, 0, at, "a buffer of %zu bytes cannot hold %llu bytes", size,
                (unsigned long long)n);
  }
  tombrix_help_status status = read_at(help, buffer, (size_t)n, at, error);
  if (length != NULL) *length = status == TOMBRIX_HELP_OK ? (size_t)n : 0;
  return status;
}

tombrix_help_status tombrix_help_read_block(const tombrix_help *help, size_t k, char *buffer, size_t size,
                                            size_t *length, tombrix_help_error *error) {
  tombrix_help_status status = check_number(help, k, help == NULL ? 0 : help->blocks, "block", error);
  if (status != TOMBRIX_HELP_OK) return status;
  return read_into(help, block_start(help, k), block_length(help, k), buffer, size, length, error);
}

tombrix_help_status tombrix_help_header_info(const tombrix_help *help, size_t k, uint64_t *offset,
                                             uint64_t *length, tombrix_help_error *error) {
  tombrix_help_status status = check_number(help, k, help == NULL ? 0 : help->blocks + 1, "header line", error);
  if (status != TOMBRIX_HELP_OK) return status;
  if (offset != NULL) *offset = help->headers[k - 1].offset;
  if (length != NULL) *length = help->headers[k - 1].cr - help->headers[k - 1].offset;
  return TOMBRIX_HELP_OK;
}

tombrix_help_status tombrix_help_read_header(const tombrix_help *help, size_t k, char *buffer, size_t size,
                                             size_t *length, tombrix_help_error *error) {
  uint64_t offset = 0;
  uint64_t n = 0;
  tombrix_help_status status = tombrix_help_header_info(help, k, &offset, &n, error);
  if (status != TOMBRIX_HELP_OK) return status;
  return read_into(help, offset, n, buffer, size, length, error);
}

const char *tombrix_help_status_text(tombrix_help_status status) {
  switch (status) {
    case TOMBRIX_HELP_OK: return "no error";
    case TOMBRIX_HELP_E_ARGUMENT: return "invalid argument";
    case TOMBRIX_HELP_E_SYSTEM: return "system error";
    case TOMBRIX_HELP_E_MEMORY: return "out of memory";
    case TOMBRIX_HELP_E_FORMAT: return "not a help file";
    case TOMBRIX_HELP_E_INCOMPLETE: return "incomplete help file";
    case TOMBRIX_HELP_E_TABLE: return "lookup entry disagrees with the text area";
    case TOMBRIX_HELP_E_CHANGED: return "file changed since it was opened";
  }
  return "unknown status";
}

const char *tombrix_help_version(void) { return TOMBRIX_HELP_VERSION; }
