/* The benchmark's baseline: a plain two-pass help-file compiler with getline
 * and fwrite, the way one would first write it. It handles plain help text
 * only (CR LF line ends, lines shorter than 512 bytes, no NUL or Ctrl-Z) and
 * then writes the same bytes as tombrix: the first pass finds the first
 * block header line and counts the header lines after it, the second writes
 * a placeholder table, copies the header and text lines and finally writes
 * the lookup table (start and length of each block, 16 bits each, low byte
 * first) over the placeholder.
 * Usage: twopass_baseline [-s] TEXTFILE HELPFILE
 *   -s: force the help file to the disk before closing it (fsync), as
 *       tombrix does when its help file replaces an existing one (the
 *       benchmark writes new help files and does not pass it). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void put16(unsigned char *p, long long v) {
  p[0] = (unsigned char)(v & 0xFF);
  p[1] = (unsigned char)((v >> 8) & 0xFF);
}

int main(int argc, char **argv) {
  const int sync_at_end = argc == 4 && strcmp(argv[1], "-s") == 0;
  if (sync_at_end) {
    ++argv;
    --argc;
  }
  if (argc != 3) {
    fprintf(stderr, "usage: %s [-s] TEXTFILE HELPFILE\n", argv[0]);
    return 2;
  }
  FILE *in = fopen(argv[1], "rb");
  if (in == NULL) {
    perror(argv[1]);
    return 1;
  }
  char *line = NULL;
  size_t cap = 0;
  ssize_t n;

  /* First pass. */
  long long start = -1;
  long long count = 0;
  long long at = 0;
  for (;; at += n) {
    n = getline(&line, &cap, in);
    if (n < 0) break;
    if (line[0] != '/') continue;
    if (start < 0) {
      start = at;
    } else {
      ++count;
    }
  }
  if (start < 0) {
    fprintf(stderr, "%s: no block header line\n", argv[1]);
    return 1;
  }

  /* Second pass. */
  FILE *out = fopen(argv[2], "w+b");
  if (out == NULL) {
    perror(argv[2]);
    return 1;
  }
  long long *beg = calloc((size_t)count + 1, sizeof *beg);
  long long *len = calloc((size_t)count + 1, sizeof *len);
  if (beg == NULL || len == NULL) return 1;
  if (count == 0) {
    putc(0, out);
  } else {
    for (long long i = 0; i < 4 * count; ++i) putc(' ', out);
  }
  fseeko(in, start, SEEK_SET);
  n = getline(&line, &cap, in);
  fwrite(line, 1, (size_t)n, out);
  long long pos = (count == 0 ? 1 : 4 * count) + n;
  long long block = 0;
  beg[0] = pos;
  int has_text = 0;
  while (block < count && (n = getline(&line, &cap, in)) >= 0) {
    fwrite(line, 1, (size_t)n, out);
    if (line[0] != '/') {
      has_text = 1;
      pos += n;
      continue;
    }
    len[block] = pos - (has_text ? 2 : 0) - beg[block];
    pos += n;
    ++block;
    beg[block] = pos;
    has_text = 0;
  }

  unsigned char *table = malloc((size_t)(4 * count + 1));
  if (table == NULL) return 1;
  for (long long b = 0; b < count; ++b) {
    put16(table + 4 * b, beg[b]);
    put16(table + 4 * b + 2, len[b]);
  }
  fseeko(out, 0, SEEK_SET);
  if (count > 0) fwrite(table, 1, (size_t)(4 * count), out);
  if (sync_at_end && (fflush(out) != 0 || fsync(fileno(out)) != 0)) {
    perror(argv[2]);
    return 1;
  }
  if (fclose(out) != 0) {
    perror(argv[2]);
    return 1;
  }
  fclose(in);
  free(line);
  free(table);
  free(beg);
  free(len);
  return 0;
}
