// The buffered stream behind each handle of the file layer, and the
// coherence of two handles on one file. Internal to fileio/.
//
// Each handle keeps its logical position `pos` itself: it is what F_TELL
// reports, and every read and write of the descriptor names its offset
// (pread/pwrite), so the kernel's own offset never matters. The buffer is
// in one of three states:
//   idle     nothing buffered;
//   reading  buf[next, end) are the file's bytes from `pos` on, read ahead;
//   writing  buf[0, pending) are bytes written at `pos - pending` that have
//            not reached the file yet.
// Seeking inside the bytes a reading buffer holds moves `next` and costs no
// system call; any other seek, and every change of direction, first empties
// the buffer (writing it out, or forgetting what was read ahead).
//
// Two handles on one file (the compiler creates the help file and opens it
// again) must see each other's bytes as if neither buffered. Handles on the
// same device and inode share a `SharedFile`: at most one of them holds
// unwritten bytes at a time, and any operation through another handle first
// writes those out; every write that reaches the file, and every change of
// its length, bumps a generation number, and a read-ahead buffer from an
// older generation is forgotten before use.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "fileio/fileio.h"
#include "fileio/system.h"

namespace tombrix::fileio::detail {

struct FileId {
  dev_t dev;
  ino_t ino;
  auto operator<=>(const FileId&) const = default;
};

struct Stream;

struct SharedFile {
  int handles = 0;
  std::uint64_t generation = 0;
  Stream* writer = nullptr;  // the handle holding unwritten bytes, if any
};

enum class State { kIdle, kReading, kWriting };

struct Stream {
  System* sys = nullptr;
  int fd = -1;
  bool readable = false;
  bool writable = false;
  // Pipes, terminals and the like have no position: they are read and
  // written in order, F_TELL and F_SEEK fail and F_EOF answers false.
  bool seekable = false;
  FileId id{};
  SharedFile* shared = nullptr;

  std::int64_t pos = 0;
  State state = State::kIdle;
  std::size_t capacity = kBufferBytes;  // the buffer's size
  std::unique_ptr<char[]> buf;  // allocated on first use
  std::size_t next = 0;         // reading
  std::size_t end = 0;          // reading
  std::uint64_t generation = 0;  // reading: shared->generation when filled
  std::size_t pending = 0;      // writing
  // Buffered bytes that never reached the file, not yet reported.
  bool failed = false;
  // A replacement of an existing file: its bytes are forced to the disk at
  // its close, so the disk is set to work on them as they come (see
  // wrote()).
  bool durable = false;
  std::int64_t unstarted = 0;  // bytes written since writeback was last started
  // reading, when special_known: buf[clean_from, special) holds no 0 byte
  // and no Ctrl-Z, so the first one at or after clean_from is buf[special]
  // when that is one, or none when special == end; otherwise the search
  // stopped short there. A line looks only as far as it can reach, a window
  // at all of the buffer, so a buffer load whose bytes are copied on as
  // they stand is never searched.
  bool special_known = false;
  std::size_t clean_from = 0;
  std::size_t special = 0;
  // A read, or the size F_EOF needs, has failed since the open.
  bool read_failed = false;
};

inline void ensure_buffer(Stream& s) {
  if (!s.buf) s.buf = std::make_unique_for_overwrite<char[]>(s.capacity);
}

inline void forget_read_ahead(Stream& s) {
  if (s.state == State::kReading) {
    s.state = State::kIdle;
    s.next = s.end = 0;
    s.special_known = false;
  }
}

// The unread bytes waiting in the buffer.
inline std::size_t read_ahead(const Stream& s) { return s.state == State::kReading ? s.end - s.next : 0; }

// Whether unread bytes are waiting in the buffer.
inline bool has_read_ahead(const Stream& s) { return read_ahead(s) > 0; }

// Takes `n` of the unread bytes, as reading them would.
inline void consume(Stream& s, std::size_t n) {
  s.next += n;
  s.pos += static_cast<std::int64_t>(n);
}

// One read request at `at` (pread, or read for a stream without a
// position), retried when a signal cut it short.
ssize_t read_at(const Stream& s, char* data, std::size_t n, std::int64_t at);
// Writes until everything is out or the system refuses. Returns how many
// bytes went out; `ok` tells whether all of them did.
std::size_t write_at(const Stream& s, const char* data, std::size_t n, std::int64_t at, bool& ok);
// `n` bytes of the stream reached the file: a replacement forced to the
// disk at its close has the disk start on them every writeback_bytes().
void wrote(Stream& s, std::int64_t n);
// flush() of a stream that is writing.
bool flush_pending(Stream& s);
// Reads more of the file after the unread bytes, which first move to the
// front of the buffer (a line never spans two loads). One read request.
// Returns the number of bytes added, 0 at the end of the file, -1 on a
// read failure (the unread bytes stay).
ssize_t read_more(Stream& s);
// The file's size as if every written byte had reached it, or -1.
std::int64_t file_size(const Stream& s);

// Writes the buffered bytes out. The buffer is empty afterwards whatever
// happened: bytes the system refused are lost, and the caller reports it.
// (Every read and write asks first, so the answer for a stream that holds
// no written bytes costs no call.)
inline bool flush(Stream& s) { return s.state != State::kWriting || flush_pending(s); }

// Makes the file as another handle on it has written it, and drops a
// read-ahead that a write since has made stale.
inline void catch_up(Stream& s) {
  Stream* w = s.shared->writer;
  if (w != nullptr && w != &s && !flush(*w)) w->failed = true;
  // Without a position the bytes read ahead cannot be read again: keep them.
  if (s.state == State::kReading && s.seekable && s.generation != s.shared->generation) {
    forget_read_ahead(s);
  }
}

}  // namespace tombrix::fileio::detail
