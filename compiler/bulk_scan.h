// The compiler's fast scanners: what the compile run takes straight from
// the text file's read buffer instead of line by line. The first pass
// counts runs of ordinary lines 256 bytes at a time and plans each help
// block; the second pass copies runs of lines that go out exactly as they
// stand. Each works on one window of the read buffer (fileio::Files::peek)
// and stops where the line reader must take over, so that every seam (a
// line across a buffer load, a long line, a lone CR, a 0 byte, a Ctrl-Z)
// gets the line reader's result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "compiler/compile.h"
#include "compiler/tables.h"
#include "fileio/fileio.h"

namespace tombrix::compiler {

// What a loop pass looks at of the read buffer, whatever its size, so that
// the break key is still noticed within a few milliseconds when every line
// is an odd one read slowly (Steps::scan_step's default).
inline constexpr std::size_t kPassBytes = Steps{}.scan_step;

// The part of a window one loop pass looks at: its first `step` bytes.
fileio::Files::Window this_pass(fileio::Files::Window w, std::size_t step = kPassBytes);

// The bytes from `p` up to `limit`, none when `p` stands at or past it. A
// line start can lie past the window's clean bytes: a CR right before a 0
// byte or a Ctrl-Z takes that byte with it as its line end, so the next
// line begins one byte beyond them.
inline std::size_t room(const char* p, const char* limit) {
  return p < limit ? static_cast<std::size_t>(limit - p) : 0;
}

// A line qualifies for a run when the line reader would read it whole from
// the bytes at hand: its CR and the byte after it are in the window, its
// text is shorter than the reader's 512-byte piece and holds no 0 byte and
// no Ctrl-Z (the window has none before `clean_end`). Returns the CR that
// ends the whole line starting at `p`, or nullptr.
const char* line_end(const char* p, const char* end, const char* clean_end);

// The first pass over a run: its header lines are counted, a line that
// holds an LF is noticed, and the plan of each help block is made.
struct Planner {
  BlockPlan* plan;
  std::int64_t headers = 0;  // counted so far: the help blocks
  bool copy_whole = true;    // so far for the block being read
  bool lone_lf = false;
  std::int64_t first_lf = -1;  // where the first such LF stands in the file

  // A header line that begins at `at` ends the block before it.
  void header(std::int64_t at) {
    ++headers;
    if (headers <= kMaxBlocks) plan[static_cast<std::size_t>(headers - 1)] = {at, copy_whole};
    copy_whole = true;
  }
  // A text line; `as_it_stands` when it goes out exactly as read.
  void text(bool as_it_stands) {
    if (!as_it_stands) copy_whole = false;
  }
};

// The chunk scan's step: 256 bytes, looked at 16 at a time.
inline constexpr std::size_t kScanChunk = 256;

struct ChunkLook {
  // Every CR in the chunk is followed by an LF, every LF in it and in the
  // byte after it follows a CR, and it holds at least one CR.
  bool accepted = false;
  bool headers = false;  // a "/" right after one of its CR LF
};

// The chunk of kScanChunk bytes at `q`; reads the two bytes after it too.
ChunkLook look_at_chunk(const char* q);

// Counts, in `planner`, the header lines that begin after a CR at
// [from, to), `run` standing at `at` in the file. Reads two bytes past `to`.
void headers_after(const char* from, const char* to, const char* run, std::int64_t at, Planner& planner);

// The run of ordinary lines from the line start `p`, which stands at `at`,
// counted a chunk at a time. Returns where it ends, a line start (`p` when
// there is none), and sets `slow_until` to the end of the chunk that
// stopped it, which the caller reads line by line before looking again.
const char* ordinary_lines(const char* p, const char* end, const char* clean_end, std::int64_t at, Planner& planner,
                          const char*& slow_until);

// The first pass: the lines of the window that qualify, from its start,
// which stands at `at` in the file, counted in `planner`. Returns the bytes
// they take.
std::size_t count_run(const fileio::Files::Window& w, std::int64_t at, Planner& planner);

// The second pass: the text lines from the window's start that go to the
// help file exactly as they stand, ended by CR LF (F_WRITELN of the text,
// or F_WRITE of CR LF for an empty line, writes the same bytes), up to the
// next header line.
struct CopyRun {
  std::size_t bytes = 0;
  std::string_view last_line;  // its last line's text
};
CopyRun copyable_run(const fileio::Files::Window& w);

}  // namespace tombrix::compiler
