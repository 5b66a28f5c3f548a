/* Reading help files: the block count, each block's header line, start and
 * length, and its text with one positioned read.
 *
 * A help file is a lookup table of 4-byte entries (start and length, 16 bits
 * each, low byte first) followed by the text area, which holds the header
 * lines and the block texts, every line ended by CR LF. The file does not
 * store its number of blocks; tombrix_help_open works it out from the text
 * area (docs/help-file-format.md, "Reading a help file") and checks every
 * lookup entry against it, so a help file that opens is consistent, and a
 * text area past 64 KiB is served at its true positions.
 *
 * Blocks are numbered from 1. Header lines are numbered the same way: header
 * line k introduces block k, and header line n + 1 (n the block count) is
 * the end marker "/00" after the last block; a file without blocks holds
 * header line 1 alone.
 *
 * Every function reports failure as a nonzero tombrix_help_status and, when
 * given a tombrix_help_error, fills it with the status, the offset in the
 * file the problem concerns and a message that names both ("offset 59: the
 * file does not end with CR LF"); a file that cannot be opened concerns no
 * offset ("cannot open: No such file or directory").
 * tombrix_help_status_text names a status without a handle. Nothing is ever
 * read outside the file, and nothing is printed.
 *
 * The text is code page 437: tombrix_help_to_utf8, at the end, shows it as
 * UTF-8 for a terminal or a page of today, with the viewer's glyphs.
 *
 * Threads: separate handles are independent; the library shares nothing
 * between them. The calls that take a const handle change nothing in it
 * (the block reads are positioned reads), so several threads may make them
 * on one handle at once; opening and closing it are the caller's to order
 * around them.
 *
 * Versions: TOMBRIX_HELP_VERSION is the version this header belongs to,
 * tombrix_help_version() the version of the library linked at run time.
 * The functions, the numbers of the status values and the layout of the
 * structs below (tombrix_help_error, tombrix_help_block) are part of the ABI
 * of libtombrix-help.so.MAJOR: a minor version may add functions and status
 * values, never change or remove one; any other change comes with a new
 * major version, and so a new soname. */
#ifndef TOMBRIX_HELPFILE_H
#define TOMBRIX_HELPFILE_H

#include <stddef.h>
#include <stdint.h>

#include "tombrix/helpfile_version.h"

#if defined(__GNUC__) || defined(__clang__)
#define TOMBRIX_HELP_API __attribute__((visibility("default")))
#else
#define TOMBRIX_HELP_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The most blocks a help file holds. */
#define TOMBRIX_HELP_MAX_BLOCKS 4096

typedef enum tombrix_help_status {
  TOMBRIX_HELP_OK = 0,
  /* A null pointer, a block or header number out of range, a buffer too
   * small for what it should receive. */
  TOMBRIX_HELP_E_ARGUMENT = 1,
  /* The system refused to open, inspect or read the file (sys_errno says
   * why), or it is not a regular file. */
  TOMBRIX_HELP_E_SYSTEM = 2,
  TOMBRIX_HELP_E_MEMORY = 3,
  /* The bytes are not a help file: no block count fits the text area, a
   * header line is out of place, too many blocks. */
  TOMBRIX_HELP_E_FORMAT = 4,
  /* Left by a compile that did not finish: an empty file, or a lookup
   * table that is still the placeholder of blanks. */
  TOMBRIX_HELP_E_INCOMPLETE = 5,
  /* A lookup entry disagrees with the text area. */
  TOMBRIX_HELP_E_TABLE = 6,
  /* The file is shorter than when it was opened. */
  TOMBRIX_HELP_E_CHANGED = 7
} tombrix_help_status;

/* A failure's record, filled by the call that failed; nothing in it is to
 * be freed. */
typedef struct tombrix_help_error {
  tombrix_help_status status;
  int sys_errno;   /* for TOMBRIX_HELP_E_SYSTEM, else 0 */
  uint64_t offset; /* the byte offset in the file the problem concerns */
  char message[256];
} tombrix_help_error;

/* Where block k lies. start and length are the true values; entry_start and
 * entry_length are what its lookup entry holds, their low 16 bits. wrapped
 * is 1 when they differ (the block lies past 64 KiB or is longer): a reader
 * that trusts the entry alone would miss it. */
typedef struct tombrix_help_block {
  uint64_t start;
  uint64_t length;
  uint16_t entry_start;
  uint16_t entry_length;
  int wrapped;
  uint64_t header_offset; /* its header line, without CR LF */
  uint64_t header_length;
} tombrix_help_block;

typedef struct tombrix_help tombrix_help;

/* Opens and checks the help file at path. On success *help is a new handle
 * to give to tombrix_help_close; on failure it is null. */
TOMBRIX_HELP_API tombrix_help_status tombrix_help_open(const char *path, tombrix_help **help,
                                                       tombrix_help_error *error);

/* The same for a descriptor open for reading; the handle uses its own copy
 * (dup), so the caller may close fd at once. */
TOMBRIX_HELP_API tombrix_help_status tombrix_help_open_fd(int fd, tombrix_help **help, tombrix_help_error *error);

/* The same for size bytes in memory, which must stay unchanged until the
 * handle is closed. */
TOMBRIX_HELP_API tombrix_help_status tombrix_help_open_memory(const void *bytes, size_t size, tombrix_help **help,
                                                              tombrix_help_error *error);

/* Closes the handle; null is allowed. */
TOMBRIX_HELP_API void tombrix_help_close(tombrix_help *help);

/* The number of blocks n (0 to TOMBRIX_HELP_MAX_BLOCKS). */
TOMBRIX_HELP_API size_t tombrix_help_count(const tombrix_help *help);

/* The file's size and where its text area begins (4 x n, or 1 without
 * blocks). */
TOMBRIX_HELP_API uint64_t tombrix_help_size(const tombrix_help *help);
TOMBRIX_HELP_API uint64_t tombrix_help_text_area(const tombrix_help *help);

/* How many lookup entries are wrapped (see tombrix_help_block). */
TOMBRIX_HELP_API size_t tombrix_help_wrapped(const tombrix_help *help);

/* Where block k (1 to n) lies. */
TOMBRIX_HELP_API tombrix_help_status tombrix_help_block_info(const tombrix_help *help, size_t k,
                                                             tombrix_help_block *block, tombrix_help_error *error);

/* Block k's text, exactly as stored (its lines with CR LF between them, no
 * final CR LF), with one positioned read into buffer, which must hold its
 * length; *length (when not null) receives it. */
TOMBRIX_HELP_API tombrix_help_status tombrix_help_read_block(const tombrix_help *help, size_t k, char *buffer,
                                                             size_t size, size_t *length, tombrix_help_error *error);

/* Where header line k (1 to n + 1) lies, without its CR LF. */
TOMBRIX_HELP_API tombrix_help_status tombrix_help_header_info(const tombrix_help *help, size_t k,
                                                              uint64_t *offset, uint64_t *length,
                                                              tombrix_help_error *error);

/* Header line k (1 to n + 1) without its CR LF, into buffer, which must hold
 * it; *length (when not null) receives its length. */
TOMBRIX_HELP_API tombrix_help_status tombrix_help_read_header(const tombrix_help *help, size_t k, char *buffer,
                                                              size_t size, size_t *length, tombrix_help_error *error);

/* What a status means, in a few words ("not a help file"), for a message
 * when no error record was given; never null, also for a value this version
 * does not know. The text is the library's own: do not free or change it. */
TOMBRIX_HELP_API const char *tombrix_help_status_text(tombrix_help_status status);

/* The version of the library linked at run time, "major.minor". A program
 * built against this header runs with it when its major version is
 * TOMBRIX_HELP_VERSION_MAJOR and its minor version at least
 * TOMBRIX_HELP_VERSION_MINOR. */
TOMBRIX_HELP_API const char *tombrix_help_version(void);

/* Code page 437, the help text's character set: every byte is shown as the
 * glyph the PC video hardware drew for it, control codes included (01h is
 * U+263A, 0Dh U+266A, 7Fh U+2302); 00h is drawn blank, as the space. These
 * calls need no handle and keep no state. */

/* The Unicode code point of the byte's glyph. */
TOMBRIX_HELP_API uint32_t tombrix_help_glyph(unsigned char byte);

/* The byte whose glyph is code_point, or -1 when code page 437 has no such
 * character. U+0020 is 20h (00h's blank is no character of its own); the
 * code points of the control codes themselves (U+0000-U+001F, U+007F) have
 * none: the glyphs are how those bytes are written. A search of the table:
 * a converter of much text can build its own index from tombrix_help_glyph. */
TOMBRIX_HELP_API int tombrix_help_glyph_byte(uint32_t code_point);

/* Writes length bytes of code page 437 text (a block's text or a header
 * line) as UTF-8, as the viewer shows them: each CR LF as one LF, every
 * other byte as its glyph's character (so a CR without an LF after it is
 * U+266A, a lone LF U+25D9). As snprintf does, it writes at most size - 1
 * bytes and a NUL into buffer (nothing when size is 0, where buffer may be
 * null), never a character in part, and returns the length of the whole
 * conversion without the NUL: the text was cut when that is size or more.
 * The result is at most 3 x length bytes and holds no NUL of its own.
 * Convert a text whole: a CR LF split between two calls would give U+266A
 * and U+25D9. */
TOMBRIX_HELP_API size_t tombrix_help_to_utf8(const char *text, size_t length, char *buffer, size_t size);

#ifdef __cplusplus
}
#endif

#endif
