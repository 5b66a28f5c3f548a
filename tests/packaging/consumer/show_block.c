/* An application's view of a help file: opens it, prints its block count,
 * then block K's text as stored.
 * Usage: show_block HELPFILE K */
#include <stdio.h>
#include <stdlib.h>
#include <tombrix/helpfile.h>

int main(int argc, char **argv) {
  tombrix_help *help = NULL;
  tombrix_help_error error;
  tombrix_help_block block;
  char *text;
  size_t k, length;
  if (argc != 3) {
    fprintf(stderr, "usage: show_block HELPFILE K\n");
    return 2;
  }
  k = (size_t)strtoul(argv[2], NULL, 10);
  if (tombrix_help_open(argv[1], &help, &error) != TOMBRIX_HELP_OK ||
      tombrix_help_block_info(help, k, &block, &error) != TOMBRIX_HELP_OK) {
    fprintf(stderr, "show_block: %s\n", error.message);
    tombrix_help_close(help);
    return 1;
  }
  text = malloc(block.length + 1);
  if (text == NULL || tombrix_help_read_block(help, k, text, block.length + 1, &length, &error) != TOMBRIX_HELP_OK) {
    fprintf(stderr, "show_block: %s\n", text == NULL ? "out of memory" : error.message);
    free(text);
    tombrix_help_close(help);
    return 1;
  }
  printf("blocks: %zu\n", tombrix_help_count(help));
  fwrite(text, 1, length, stdout);
  free(text);
  tombrix_help_close(help);
  return 0;
}
