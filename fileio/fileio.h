// File extension functions: handle-based file access and byte-exact line
// reading and writing (`Files`), over the operating system's calls as one
// `System` (fileio/system.h, the real one unless a test puts another in its
// place). None of these functions prints, waits or ends the program:
// failure is reported only by the result (-1 for a number, false for a
// logical), and the caller decides.
//
// Numbers. Arguments that the program passes as numbers (modes, attributes,
// origins, counts, offsets) are taken as `Number` and narrowed the way the
// program's number type is (util/numbers.h). Positions are 64-bit inside;
// `F_TELL` reports them in full.
//
// The parts: names are resolved as fileio/names.h says; the help file is
// replaced under a temporary name as fileio/replacement.h says; behind each
// handle is a buffered stream (fileio/stream.h) with its line reader
// (fileio/line_reader.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fileio/names.h"
#include "fileio/replacement.h"
#include "fileio/system.h"
#include "util/numbers.h"

namespace tombrix::fileio {

using Number = util::Number;
using Handle = std::int16_t;

// The size of each handle's read and write buffer unless the Files object
// is given another: large enough that a large file goes in and out in few
// system calls (each costs about as much as copying tens of kilobytes),
// small enough to stay in the processor's cache. Lines and writes that
// straddle it behave like any other; tests use it to aim at the seams.
inline constexpr std::size_t kBufferBytes = 1024 * 1024;
// Writes of at least a quarter of the buffer go to the file at once, after
// what waits in the buffer, without a copy into it.
constexpr std::size_t direct_write_bytes(std::size_t buffer_bytes) { return buffer_bytes / 4; }
inline constexpr std::size_t kDirectWriteBytes = direct_write_bytes(kBufferBytes);
// A replacement forced to the disk at its close has the disk start on its
// bytes each time this many more have been written: eight buffers' worth,
// so that most of the waiting is done before the close.
constexpr std::int64_t writeback_bytes(std::size_t buffer_bytes) {
  return 8 * static_cast<std::int64_t>(buffer_bytes);
}
inline constexpr std::int64_t kWritebackBytes = writeback_bytes(kBufferBytes);

// The open files of a program, by handle.
//
// Handles are signed 16-bit numbers; -1 means a failed open or create. A
// handle is the number of the descriptor behind it, but only the handles a
// `Files` object gave out count for it: any other number fails like a
// closed handle. A handle lives until `F_CLOSE` or until the `Files` object
// that gave it is destroyed (or `close_all` runs), which flushes and closes
// everything. One `Files` object is used from one thread.
//
// Buffering. Reads and writes go through a buffer per handle, so a line
// costs no system call per byte. `F_TELL`, `F_SEEK`, `F_EOF` and `F_CLOSE`
// behave exactly as if only the consumed bytes had been read and every
// written byte had reached the file; so do other handles of the same
// `Files` object on the same file (another process sees written bytes when
// the buffer goes out: when it is full, at a seek, a read, a close, or any
// operation through another handle on that file). A write error that only
// shows when buffered bytes reach the system is reported once, by the next
// write or seek of that handle (which then fails without acting) or by its
// close; the bytes are lost. A short write that shows at that point (a full
// disk) counts as such an error.
//
// Platform mapping. Access mode bits 0-2 give 0 read, 1 write, 2 read and
// write, 3-7 fail; the sharing and inheritance bits 4-7 and the high byte
// are accepted and ignored. Every descriptor is opened close-on-exec, and
// without waiting for a fifo's other end. A regular file without any write
// permission is read-only: it is not opened for writing nor cut by
// `F_CREATE`, whoever runs the program. The create attribute's read-only
// bit (1) creates the file without write permission (the new handle still
// writes); hidden (2), system (4), archive (32) and the other bits are
// accepted and ignored. A directory never opens. Pipes and other files
// without a position can be read and written in order; `F_TELL` and
// `F_SEEK` fail on them and `F_EOF` answers false.
class Files {
 public:
  // `buffer_bytes` sizes every handle's buffer (at least two 512-byte
  // line pieces with their line ends); any size reads and writes the same
  // bytes, only in other requests.
  explicit Files(System& system = real_system(), std::size_t buffer_bytes = kBufferBytes);
  ~Files();  // flushes and closes every handle still open
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;

  // Opens an existing file; never creates one. Returns the handle or -1.
  Handle F_OPEN(std::string_view name, Number mode = 2);
  // Creates the file, or cuts an existing one to length 0, open for reading
  // and writing. Returns the handle or -1.
  Handle F_CREATE(std::string_view name, Number attribute = 0);
  // Flushes and closes. False when the handle is not open or a buffered
  // write failed (the handle is closed all the same).
  bool F_CLOSE(Handle handle);
  // Origin 0 start, 1 current position, 2 end; offset taken as 32 bits.
  bool F_SEEK(Handle handle, Number offset, Number origin = 0);
  // Moves to `position` bytes from the start, any position from 0 up.
  bool seek_to(Handle handle, std::int64_t position);
  // The position, or -1.
  std::int64_t F_TELL(Handle handle);
  // True when the position is at or beyond the end of the file (both
  // compared as 64-bit numbers).
  bool F_EOF(Handle handle);
  // Without a count: the whole string, one 0 byte for an empty string.
  // With a count (taken as 16 bits, so a negative one is 32768 to 65535):
  // that many bytes, never past the string's end (an empty string with a
  // count writes nothing); a count of 0 makes the position the end of the
  // file, cutting or extending it. Returns the count written or -1.
  std::int64_t F_WRITE(Handle handle, std::string_view text);
  std::int64_t F_WRITE(Handle handle, std::string_view text, Number count);
  // The next line without its line end (CR and the byte after it, Ctrl-Z,
  // end of file, or a 512-byte piece), cut at its first 0 byte. Empty at the
  // end of the file or after a read failure.
  std::string F_READLN(Handle handle);
  // F_READLN without the copy: the same line, the same bytes consumed, as a
  // view that stays valid until the next call on this object. With
  // `whole_crlf`, also tells whether the line ended with CR LF and its text
  // came back whole (no 0 byte cut it): F_WRITELN of it, or F_WRITE of CR LF
  // for an empty one, gives back exactly the bytes read.
  std::string_view read_line(Handle handle, bool* whole_crlf = nullptr);

  // Copies `count` bytes from `from`'s position to `to`'s position, moving
  // both on, exactly as reading them and writing them with F_WRITE would,
  // through the read buffer without a line search. Fewer bytes when the
  // file ends first. A failed read or write stops the copy; a short write
  // (a full disk) counts as a failed one.
  struct Copied {
    std::int64_t bytes = 0;
    bool read_failed = false;
    bool write_failed = false;
  };
  Copied copy_to(Handle from, Handle to, std::int64_t count);

  // Buffered reading for callers that take many lines at a time. The unread
  // bytes the handle's buffer holds from its position on (one read request
  // first when it holds none), valid until the next call on this object;
  // `clean` of them, from the start, hold no 0 byte and no Ctrl-Z. Empty at
  // the end of the file; `ok` is false after a read failure or on a handle
  // that cannot read. skip() consumes `count` of them (at most as many as
  // the buffer holds: false otherwise), exactly as reading them would.
  struct Window {
    std::string_view bytes;
    std::size_t clean = 0;
    bool ok = false;
  };
  Window peek(Handle handle);
  bool skip(Handle handle, std::size_t count);

  // As F_WRITE, then CR LF. Returns the first write's count plus 2, or -1.
  std::int64_t F_WRITELN(Handle handle, std::string_view text);
  std::int64_t F_WRITELN(Handle handle, std::string_view text, Number count);

  // True once a read of the handle has failed since it was opened: a
  // failed system read in F_READLN (which then gave an empty line), or an
  // F_EOF that could not learn the file's size (and answered false).
  bool read_failed(Handle handle);
  // True when the file the handle has open is the file `name` leads to
  // (links followed).
  bool is_file(Handle handle, std::string_view name);

  // Takes `name` exactly as it stands from now on (fileio/names.h's
  // Naming::kExact) wherever this object looks for it: a name given on the
  // command line for a file to make, never found in another case.
  void take_exactly(std::string name);

  // The replacement of a file under a temporary name, as fileio/
  // replacement.h says (Replacements::begin, commit, discard, set_watch).
  // F_OPEN of exactly the name begin_replacement gave opens the temporary
  // file created for it, by a second descriptor made from the create's,
  // never what stands under that name now.
  std::optional<std::string> begin_replacement(std::string_view name);
  bool commit_replacement(const std::string& temp_name, std::string_view head = {});
  void discard_replacement(const std::string& temp_name);
  void set_watch(TempFileWatch* watch);

  // Obtains now the buffers of `handles` handles open at once, so that
  // using them later needs no more memory than the handles' entries (a
  // closed handle's buffer serves the next one opened). Throws
  // std::bad_alloc when they cannot be had.
  void reserve_buffers(std::size_t handles);

  // Flushes and closes every open handle and removes every replacement not
  // committed (the program end).
  void close_all();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tombrix::fileio
