/* Prints one block of a help file through the reader library: its header
 * line, then its text, as UTF-8 with LF line ends, every byte shown as the
 * viewer shows it.
 *
 *   print_block HELP.HLP 3
 *
 * Build it against an installed library with
 *   cc print_block.c $(pkg-config --cflags --libs tombrix) */
#include <stdio.h>
#include <stdlib.h>

#include <tombrix/helpfile.h>

/* Writes length bytes of code page 437 text to stdout as UTF-8; 0 when it
 * could not (out of memory, or a write error). */
static int put_utf8(const char *text, size_t length) {
  /* A first call measures, a second one converts: the NUL needs a byte. */
  size_t size = tombrix_help_to_utf8(text, length, NULL, 0) + 1;
  char *utf8 = malloc(size);
  int ok;
  if (utf8 == NULL) return 0;
  tombrix_help_to_utf8(text, length, utf8, size);
  ok = fwrite(utf8, 1, size - 1, stdout) == size - 1;
  free(utf8);
  return ok;
}

int main(int argc, char **argv) {
  tombrix_help *help = NULL;
  tombrix_help_error error;
  tombrix_help_block block;
  char *end = NULL;
  char *header = NULL;
  char *text = NULL;
  size_t length = 0;
  unsigned long k;
  int status = 1;

  if (argc != 3) {
    fprintf(stderr, "usage: %s HELPFILE BLOCK\n", argv[0]);
    return 2;
  }
  k = strtoul(argv[2], &end, 10);
  if (*argv[2] == '\0' || *end != '\0') {
    fprintf(stderr, "%s: not a block number: %s\n", argv[0], argv[2]);
    return 2;
  }
  if (tombrix_help_open(argv[1], &help, &error) != TOMBRIX_HELP_OK) {
    fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], error.message);
    return 1;
  }
  error.status = TOMBRIX_HELP_OK;
  if (tombrix_help_block_info(help, (size_t)k, &block, &error) == TOMBRIX_HELP_OK) {
    /* One byte more than needed, so an empty block needs no special case. */
    header = malloc((size_t)block.header_length + 1);
    text = malloc((size_t)block.length + 1);
    if (header == NULL || text == NULL) {
      fprintf(stderr, "%s: out of memory\n", argv[0]);
    } else if (tombrix_help_read_header(help, (size_t)k, header, (size_t)block.header_length + 1, &length, &error) ==
                   TOMBRIX_HELP_OK &&
               put_utf8(header, length) && putchar('\n') != EOF &&
               tombrix_help_read_block(help, (size_t)k, text, (size_t)block.length + 1, &length, &error) ==
                   TOMBRIX_HELP_OK &&
               put_utf8(text, length)) {
      status = 0;
    } else if (error.status == TOMBRIX_HELP_OK) {
      fprintf(stderr, "%s: cannot write the block\n", argv[0]);
    }
  }
  if (status != 0 && error.status != TOMBRIX_HELP_OK) fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], error.message);
  free(header);
  free(text);
  tombrix_help_close(help);
  return status;
}
