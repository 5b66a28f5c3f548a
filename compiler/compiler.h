// The help-file compiler: turns the help text file named by TEXTFILE into
// the help file named by HELPFILE (formats in docs/help-file-format.md).
#pragma once

#include <cstdint>
#include <memory>

#include "console/console.h"
#include "fileio/fileio.h"

namespace tombrix::compiler {

// The most help blocks a help file can hold.
inline constexpr int kMaxBlocks = 4096;

struct Result {
  // Some start or length did not fit its 16-bit lookup field; the file was
  // written with the low 16 bits, so blocks past 64 KB cannot be found.
  bool table_overflow = false;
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
// progress display on `con`. Returns once the help file is complete and
// both files are closed; every failure shows its message and ends the
// program (throws console::ProgramEnd) inside.
Result CONVERT(console::Console& con, fileio::Files& files, Workspace& workspace);
// The same with a workspace of its own.
Result CONVERT(console::Console& con, fileio::Files& files);

}  // namespace tombrix::compiler
