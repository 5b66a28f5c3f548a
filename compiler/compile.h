// The help-file compiler's core: the compile run that turns a help text file
// into a help file (formats in docs/help-file-format.md), with no console.
// It knows only the file layer; CONVERT (frontend/convert.h) shows its
// progress on the console, the quiet compile below shows nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fileio/fileio.h"

namespace tombrix::compiler {

struct Utf8Options;  // compiler/utf8_text.h
class Utf8Findings;

// The program whose diagnostics name it (util/diagnostic.h).
inline constexpr std::string_view kProgram = "tombrix";

// The most help blocks a help file can hold.
inline constexpr int kMaxBlocks = 4096;

// The largest file the tools read whole to compile into memory or show
// (tombrix-view, tombrix-dump's exports of a help text): 64 MiB, a
// thousand times the text area a help file can address.
inline constexpr long long kMaxInMemoryBytes = 64LL * 1024 * 1024;

// The files a compile run has open at once: the help text file and the
// help file.
inline constexpr std::size_t kOpenFiles = 2;

// Shown when the help file would be the text file itself (a message
// template), by the front end before anything is asked and by the compiler
// when the names meet only once the text file is open.
inline constexpr std::string_view kSameFileMessage = "The help file must not be the text file &textfile !";

// The memory for the per-block tables, sized for kMaxBlocks, so that the
// start-up can obtain it before anything is shown. Throws std::bad_alloc
// when it cannot be had.
class Workspace {
 public:
  Workspace();
  ~Workspace();
  struct Tables;
  Tables& tables() { return *tables_; }

 private:
  std::unique_ptr<Tables> tables_;
};

// Why a compilation stopped.
enum class Failure {
  kNone,
  kOpenTextFile,         // F_OPEN of the help text file failed
  kSameFile,             // the help file's name leads to the open text file
  kCreateHelpFile,       // the help file cannot be created (its temporary file, or the name is no regular file)
  kOpenHelpFile,         // F_OPEN of the help file for reading and writing failed
  kNoHeaderLine,         // the help text file holds no line that begins with "/"
  kReadTextFile,         // a read of the help text file failed
  kWriteHelpFile,        // a write, the final seek, the close or the renaming of the help file failed
  kSubscriptRange,       // a per-block table index beyond its size (fatal error report)
  kUndefinedIdentifier,  // a per-block table entry read before it was set (fatal error report)
  kStrict,               // a strict run met findings (Outcome's, see compiler/warnings.h); nothing written
};

// What a header line's block number says, where it is not the block's
// place: found by a strict run (Strictness::kStrict) only.
struct NumberFinding {
  enum Kind { kNoNumber, kOutOfPlace, kTwice } kind;
  std::int64_t block;   // the block whose header line it is, from 1
  double number;        // the number it holds (0 for kNoNumber)
  std::int64_t line;    // its line in the text, 1 + the LF bytes before; 0 when not known
  std::int64_t first_block = 0;  // kTwice: the block whose header line had the number first
  std::int64_t first_line = 0;   // and that header line's line
};

// How many NumberFindings a run keeps; the ones after are only counted.
inline constexpr std::size_t kKeptNumberFindings = 100;

struct Outcome {
  Failure failure = Failure::kNone;
  // The statement line of CONVERT that met the failure (0 on success).
  int line = 0;
  // For a fatal error: the line of the help text file (counted as editors
  // count them, 1 + the LF bytes before it) of the header line that caused
  // it; 0 when not known.
  std::int64_t text_line = 0;
  // The system's error number of the failed file operation, 0 when none
  // told why.
  int error = 0;
  // The table concerned by kUndefinedIdentifier ("HELP_BEG").
  std::string name;
  // The number of help blocks, once the first pass has counted them.
  std::int64_t blocks = 0;
  // What the run found that the author may not have meant: the record of
  // which warnings arose (their words are in compiler/warnings.h).
  //
  // Some start or length did not fit its 16-bit lookup field: the file was
  // written with the low 16 bits, so blocks past 64 KiB cannot be found.
  // The first such block, its start and length, and its header line.
  bool table_overflow = false;
  std::int64_t overflow_block = 0;
  std::int64_t overflow_start = 0;
  std::int64_t overflow_length = 0;
  std::int64_t overflow_line = 0;
  // A line read from the help text file holds an LF byte; set on success
  // and on every failure after the first pass has read it. The first line
  // of the text that ends in LF alone (1 + the LF bytes before it), 0 when
  // not known.
  bool lone_lf = false;
  std::int64_t lone_lf_line = 0;
  // With lone_lf: the text reads as UTF-8 (compiler::reads_as_utf8), so
  // tombrix --utf8 compiles it as it is. Set by the front end, which looks
  // only when lone_lf is set.
  bool reads_as_utf8 = false;
  // The text starts with the UTF-8 byte order mark, so its first line is
  // not a header line (a "/01" behind the mark begins no block); set as
  // lone_lf is.
  bool byte_order_mark = false;
  // A strict run's findings on the header lines' block numbers, in block
  // order, the first kKeptNumberFindings of them; `more_number_findings`
  // counts the rest.
  std::vector<NumberFinding> number_findings;
  std::size_t more_number_findings = 0;
};

// Whether findings that mean the help file is not what the author meant
// (see compiler/warnings.h) stop the run before the help file is put in
// place.
enum class Strictness { kLenient, kStrict };

// The UTF-8 byte order mark, which some editors put at the start of a text.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// What stops a compile, in the author's words: the fatal errors by the
// header line at fault, and a text without one. The help text lint
// (tombrix-dump lint) reports them in these words too.
inline constexpr std::string_view kLastHeaderNotEndMarker =
    "the last header line is not \"/00\": tombrix stops here (subscript range)";
inline constexpr std::string_view kTooManyBlocks =
    "block 4097: more than 4096 blocks, and tombrix stops here (subscript range)";
inline constexpr std::string_view kEndMarkerTooEarly =
    "a \"/00\" line before the last header line: tombrix stops after the next block (undefined identifier)";
inline constexpr std::string_view kNoHeaderLineFound =
    "no line begins with \"/\": there is no help block, and tombrix stops";

// The failure as one line of a report on standard error (the forms of
// util/diagnostic.h): "tombrix: FILE: message", or "FILE:LINE: error:
// message" for a fatal error whose header line is known, with the names as
// the user typed them, escaped. REQUIRES: outcome.failure is not kNone.
std::string diagnostic(const Outcome& outcome, std::string_view textfile, std::string_view helpfile);

// How the compile run reads the help text file. In bulk, runs of ordinary
// lines are counted and copied straight from the read buffer, and only the
// other lines (header lines, long lines, lines with a lone CR, a 0 byte or
// a Ctrl-Z, lines across a buffer load) go one by one through the line
// reader. Line by line, every line does: the plain reference that the bulk
// reading must match byte for byte, figure for figure.
enum class Reading { kBulk, kLineByLine };

// How much one loop pass of a compile run takes on in bulk: either pass
// looks at `scan_step` bytes of the read buffer at a time, and the second
// copies a block copied whole `copy_piece` bytes at a time. A loop pass is
// also where the break key is looked for, so each stays small enough for a
// few milliseconds. The program runs with the defaults; the fuzz target
// makes them small, so that small texts meet every step and piece. Both
// must be at least 1.
struct Steps {
  std::size_t scan_step = 64 * 1024;
  std::int64_t copy_piece = 128 * 1024;
};

// CONVERT without a console: no display, no pauses, no keys. Writes exactly
// the bytes CONVERT writes for the same input and stops at the same point;
// the failure comes back as the result instead of a message and the program
// end. Both files are closed when it returns, on every path, and an
// unfinished help file is removed.
Outcome compile_quietly(fileio::Files& files, std::string_view textfile, std::string_view helpfile,
                       Workspace& workspace, Reading reading = Reading::kBulk, Steps steps = {},
                       Strictness strictness = Strictness::kLenient);

// The help text `textfile` compiled as compile_quietly does, into memory
// alone: on success `helpfile` holds the help file's bytes. Nothing is
// created on disk, and nothing in the text's folder but the text plays a
// part: the help file is made in a folder that exists only in memory.
//
// With `utf8`, the text is UTF-8 and compiled as its conversion
// (compiler/utf8_source.h), its findings to `findings`; a text with an
// error among them fails with kReadTextFile and EILSEQ.
Outcome compile_in_memory(std::string_view textfile, std::string& helpfile,
                          const Utf8Options* utf8 = nullptr, Utf8Findings* findings = nullptr);

// Why a quiet compile of a help text failed, as tools report it after the
// text file's name ("does not compile: no line begins with \"/\""); empty
// for a compile that succeeded.
std::string failure_text(const Outcome& outcome);

}  // namespace tombrix::compiler
