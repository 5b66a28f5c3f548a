/* Writes a generated help text file for the whole-process benchmark: a
 * comment line, BLOCKS help blocks ("/nn Block k" headers, nn running 01 to
 * 99 so no header is an early end marker) of text lines 20 to 120 bytes
 * long with an empty line now and then, CR LF line ends, and "/00" last.
 * The lines come from a fixed pseudo-random sequence, so the same arguments
 * always give the same bytes.
 * Usage: gen_help_text BYTES BLOCKS OUTPUT   (BYTES is approximate) */
#include <stdio.h>
#include <stdlib.h>

static unsigned long long state = 88172645463325252ULL;

static unsigned next_random(void) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return (unsigned)(state >> 32);
}

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s BYTES BLOCKS OUTPUT\n", argv[0]);
    return 2;
  }
  const long long bytes = atoll(argv[1]);
  const long blocks = atol(argv[2]);
  FILE *out = fopen(argv[3], "wb");
  if (out == NULL || bytes <= 0 || blocks <= 0) {
    perror(argv[3]);
    return 1;
  }
  static char buf[1 << 20];
  setvbuf(out, buf, _IOFBF, sizeof buf);
  static const char words[] = "the quick brown fox jumps over a lazy dog while help text flows by ";
  const long long per_block = bytes / blocks;
  long long written = fprintf(out, "Generated help text for the whole-process benchmark\r\n");
  for (long b = 1; b <= blocks; ++b) {
    written += fprintf(out, "/%02ld Block %ld\r\n", (b - 1) % 99 + 1, b);
    const long long goal = written + per_block;
    while (written < goal) {
      if (next_random() % 16 == 0) {
        fputs("\r\n", out);
        written += 2;
        continue;
      }
      const unsigned len = 20 + next_random() % 101;
      unsigned at = next_random() % (sizeof words - 1);
      for (unsigned i = 0; i < len; ++i) {
        putc(words[at], out);
        at = (at + 1) % (sizeof words - 1);
      }
      fputs("\r\n", out);
      written += len + 2;
    }
  }
  fputs("/00\r\n", out);
  if (fclose(out) != 0) {
    perror(argv[3]);
    return 1;
  }
  return 0;
}
