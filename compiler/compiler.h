// The help-file compiler: turns the help text file named by TEXTFILE into
// the help file named by HELPFILE (formats in docs/help-file-format.md).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "console/console.h"
#include "fileio/fileio.h"

namespace tombrix::compiler {

// The most help blocks a help file can hold.
inline constexpr int kMaxBlocks = 4096;

// Shown by the front end after the completion message when
// Result::table_overflow is set (a message template).
inline constexpr std::string_view kOverflowWarning =
    "Warning: &helpfile is too large for its lookup table, blocks past 64 KB cannot be found ...";

// Shown after the completion message (after kOverflowWarning when both
// apply) and after the no-header notice when Result::lone_lf /
// Outcome::lone_lf is set (a message template). A lone LF does not end a
// line, so a text written with LF line ends reads as few long lines.
inline constexpr std::string_view kLoneLfWarning =
    "Warning: &textfile has lines ending in LF alone; only CR LF ends a line ...";

struct Result {
  // Some start or length did not fit its 16-bit lookup field; the file was
  // written with the low 16 bits, so blocks past 64 KB cannot be found.
  bool table_overflow = false;
  // A line read from the help text file holds an LF byte (see
  // kLoneLfWarning); the bytes written are the same as without the flag.
  bool lone_lf = false;
};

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

// Compiles TEXTFILE into HELPFILE (both read from con.vars()), showing the
// progress display on rows 1 to 6 of `con` (the caller has cleared the
// screen) with a half-second pause after each help block. Returns once the
// help file is complete and both files are closed; every failure shows its
// message or fatal error report and ends the program (throws
// console::ProgramEnd) inside, leaving the files to the program end, so
// `files` is the one the console closes there.
Result CONVERT(console::Console& con, fileio::Files& files, Workspace& workspace);
// The same with a workspace of its own.
Result CONVERT(console::Console& con, fileio::Files& files);

// Why a compilation stopped.
enum class Failure {
  kNone,
  kOpenTextFile,         // F_OPEN of the help text file failed
  kCreateHelpFile,       // F_CREATE of the help file failed
  kOpenHelpFile,         // F_OPEN of the help file for reading and writing failed
  kNoHeaderLine,         // the help text file holds no line that begins with "/"
  kWriteHelpFile,        // a write, the final seek or the close of the help file failed
  kSubscriptRange,       // a per-block table index beyond its size (fatal error report)
  kUndefinedIdentifier,  // a per-block table entry read before it was set (fatal error report)
};

struct Outcome {
  Failure failure = Failure::kNone;
  // The statement line of CONVERT that met the failure (0 on success).
  int line = 0;
  // The table concerned by kUndefinedIdentifier ("HELP_BEG").
  std::string name;
  // The number of help blocks, once the first pass has counted them.
  std::int64_t blocks = 0;
  bool table_overflow = false;
  // A line read from the help text file holds an LF byte; set on success
  // and on kNoHeaderLine, whose notice is followed by kLoneLfWarning.
  bool lone_lf = false;
};

// CONVERT without a console: no display, no pauses, no keys. Writes exactly
// the bytes CONVERT writes for the same input and stops at the same point;
// the failure comes back as the result instead of a message and the program
// end. Both files are closed when it returns, on every path.
Outcome CompileQuietly(fileio::Files& files, std::string_view textfile, std::string_view helpfile,
                       Workspace& workspace);

}  // namespace tombrix::compiler
