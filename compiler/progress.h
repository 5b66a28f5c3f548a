// The seam between CONVERT's compiling logic and what it shows: the same
// compile run drives either the console's progress display or a silent
// observer. Nothing the observer does can change the bytes written; an
// observer may end the program (the console's break dialogue) by throwing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "compiler/compile.h"
#include "fileio/fileio.h"

namespace tombrix::compiler {

class Progress {
 public:
  virtual ~Progress() = default;
  // The top of a loop pass, at statement `line` (the break-key check).
  virtual void Poll(int line) = 0;
  // The first block header line has been found; the count begins.
  virtual void Scanning(int line) = 0;
  // The first pass has counted `count` help blocks: the display frame.
  virtual void CountFound(std::int64_t count) = 0;
  // Help block `block` (from 1) begins, with the header line's block number.
  // For a block after the first, the previous block's figures go first.
  virtual void BlockStarted(std::int64_t block, double number) = 0;
  // Figures of the block being copied: where its text starts, where it
  // ends and its length.
  virtual void StartKnown(std::int64_t start) = 0;
  virtual void EndKnown(std::int64_t end) = 0;
  virtual void SizeKnown(std::int64_t size) = 0;
  // A help block is complete: the pause after it, at statement `line`.
  virtual void Pause(int line) = 0;
};

// Does nothing at all: for benchmarks, fuzzing and CompileQuietly.
class SilentProgress final : public Progress {
 public:
  void Poll(int) override {}
  void Scanning(int) override {}
  void CountFound(std::int64_t) override {}
  void BlockStarted(std::int64_t, double) override {}
  void StartKnown(std::int64_t) override {}
  void EndKnown(std::int64_t) override {}
  void SizeKnown(std::int64_t) override {}
  void Pause(int) override {}
};

// The handles a compile run opened and the help file's temporary
// replacement; they stay when it stops on a failure (the program end closes
// the handles and removes the replacement), so the caller decides.
struct OpenHandles {
  fileio::Handle text = -1;
  fileio::Handle help = -1;
  std::optional<std::string> replacement;
};

// The compile run of CONVERT: both passes, the copy and the lookup table.
// Returns on success with both files closed and the help file in place, or
// at the first failure with `handles` still open and the replacement not
// yet removed.
Outcome Compile(fileio::Files& files, std::string_view textfile, std::string_view helpfile, Workspace& workspace,
                Progress& progress, OpenHandles& handles, Reading reading = Reading::kBulk);

}  // namespace tombrix::compiler
