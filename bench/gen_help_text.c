/* Writes a generated help text file for the whole-process benchmark: a
 * comment line, BLOCKS help blocks ("/nn Block k" headers, nn running 01 to
 * 99 so no header is an early end marker) of text lines 20 to 120 bytes
 * long with an empty line now and then, CR LF line ends, and "/00" last.
 * The lines come from a fixed pseudo-random sequence, so the same arguments
 * always give the same bytes.
 * With "utf8" after OUTPUT the text is written as an author's UTF-8 editor
 * writes it: LF line ends, and now and then a word with accented letters
 * or a run of box drawing among the ASCII (all of them code page 437
 * characters, so that the text converts).
 * Usage: gen_help_text BYTES BLOCKS OUTPUT [utf8]   (BYTES is approximate) */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static unsigned long long state = 88172645463325252ULL;

static unsigned next_random(void) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return (unsigned)(state >> 32);
}

int main(int argc, char **argv) {
  if (argc != 4 && !(argc == 5 && strcmp(argv[4], "utf8") == 0)) {
    fprintf(stderr, "usage: %s BYTES BLOCKS OUTPUT [utf8]\n", argv[0]);
    return 2;
  }
  const int utf8 = argc == 5;
  const char *eol = utf8 ? "\n" : "\r\n";
  const long long eol_bytes = utf8 ? 1 : 2;
  /* café, über, naïve; ┌──┐, │ and ╚══╝ */
  static const char *const others[] = {"caf\xC3\xA9 ", "\xC3\xBC" "ber ", "na\xC3\xAF" "ve ",
                                       "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x80\xE2\x94\x90 ", "\xE2\x94\x82 ",
                                       "\xE2\x95\x9A\xE2\x95\x90\xE2\x95\x90\xE2\x95\x9D "};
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
  long long written = fprintf(out, "Generated help text for the whole-process benchmark%s", eol);
  for (long b = 1; b <= blocks; ++b) {
    written += fprintf(out, "/%02ld Block %ld%s", (b - 1) % 99 + 1, b, eol);
    const long long goal = written + per_block;
    while (written < goal) {
      if (next_random() % 16 == 0) {
        fputs(eol, out);
        written += eol_bytes;
        continue;
      }
      const unsigned len = 20 + next_random() % 101;
      unsigned at = next_random() % (sizeof words - 1);
      /* In a UTF-8 text one line in four holds one of the other words. */
      const unsigned other = utf8 ? next_random() : 0;
      for (unsigned i = 0; i < len; ++i) {
        if (utf8 && other % 4 == 0 && i == len / 2) {
          const char *word = others[(other >> 2) % (sizeof others / sizeof others[0])];
          fputs(word, out);
          written += (long long)strlen(word);
        }
        putc(words[at], out);
        at = (at + 1) % (sizeof words - 1);
      }
      fputs(eol, out);
      written += len + eol_bytes;
    }
  }
  fprintf(out, "/00%s", eol);
  if (fclose(out) != 0) {
    perror(argv[3]);
    return 1;
  }
  return 0;
}
