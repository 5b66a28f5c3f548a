/* Prints the title of the block manual_blocks.h names HELP_THE_MAIN_SCREEN
 * in the help file given. */
#include <stdio.h>

#include <tombrix/helpfile.h>

#include "manual_blocks.h"

int main(int argc, char **argv) {
  tombrix_help *help = NULL;
  tombrix_help_error error;
  char title[256];
  size_t length = 0;
  if (argc != 2 || tombrix_help_open(argv[1], &help, &error) != TOMBRIX_HELP_OK) return 1;
  if (tombrix_help_read_header(help, HELP_THE_MAIN_SCREEN, title, sizeof title - 1, &length, &error) != 0) {
    tombrix_help_close(help);
    return 1;
  }
  title[length] = '\0';
  printf("%s\n", title);
  tombrix_help_close(help);
  return 0;
}
