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
  virtual void poll(int line) = 0;
  // The first block header line has been found; the count begins.
  virtual void scanning(int line) = 0;
  // The first pass has counted `count` help blocks: the display frame.
  virtual void count_found(std::int64_t count) = 0;
  // Help block `block` (from 1) begins, with the header line's block number.
  // For a block after the first, the previous block's figures go first.
  virtual void block_started(std::int64_t block, double number) = 0;
  // Figures of the block being copied: where its text starts, where it
  // ends and its length.
  virtual void start_known(std::int64_t start) = 0;
  virtual void end_known(std::int64_t end) = 0;
  virtual void size_known(std::int64_t size) = 0;
  // A help block is complete: the pause after it, at statement `line`.
  virtual void pause(int line) = 0;
};

// Does nothing at all: for benchmarks, fuzzing and compile_quietly.
class SilentProgress final : public Progress {
 public:
  void poll(int) override {}
  void scanning(int) override {}
  void count_found(std::int64_t) override {}
  void block_started(std::int64_t, double) override {}
  void start_known(std::int64_t) override {}
  void end_known(std::int64_t) override {}
  void size_known(std::int64_t) override {}
  void pause(int) override {}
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
// A strict run stops with Failure::kStrict before the help file takes its
// name when any finding of compiler/warnings.h's table arose.
Outcome compile(fileio::Files& files, std::string_view textfile, std::string_view helpfile, Workspace& workspace,
                Progress& progress, OpenHandles& handles, Reading reading = Reading::kBulk, Steps steps = {},
                Strictness strictness = Strictness::kLenient);

}  // namespace tombrix::compiler
