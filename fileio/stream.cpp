// The buffered stream's reads, writes and flushes, and the coherence of two
// handles on one file (fileio/stream.h).
#include "fileio/stream.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "util/write_all.h"

namespace tombrix::fileio::detail {

ssize_t read_at(const Stream& s, char* data, std::size_t n, std::int64_t at) {
  ssize_t r;
  do {
    r = s.seekable ? s.sys->pread(s.fd, data, n, at) : s.sys->read(s.fd, data, n);
  } while (r < 0 && errno == EINTR);
  return r;
}

// `n` bytes of the stream reached the file. For a durable one, every
// writeback_bytes() the disk is asked to start writing them out, so that the
// close, which waits until all of them are on the disk, finds most of the
// work done instead of starting it then.
void wrote(Stream& s, std::int64_t n) {
  if (!s.durable) return;
  s.unstarted += n;
  if (s.unstarted < writeback_bytes(s.capacity)) return;
  s.unstarted = 0;
  s.sys->start_writeback(s.fd);
}

std::size_t write_at(const Stream& s, const char* data, std::size_t n, std::int64_t at, bool& ok) {
  const std::size_t done = util::write_all(data, n, [&s, at](const char* from, std::size_t size, std::size_t before) {
    return s.seekable ? s.sys->pwrite(s.fd, from, size, at + static_cast<std::int64_t>(before))
                      : s.sys->write(s.fd, from, size);
  });
  ok = done == n;
  return done;
}



bool flush_pending(Stream& s) {
  bool ok = true;
  if (s.pending > 0) {
    wrote(s, static_cast<std::int64_t>(write_at(s, s.buf.get(), s.pending, s.pos - static_cast<std::int64_t>(s.pending), ok)));
    ++s.shared->generation;
  }
  s.pending = 0;
  s.state = State::kIdle;
  if (s.shared->writer == &s) s.shared->writer = nullptr;
  return ok;
}

ssize_t read_more(Stream& s) {
  ensure_buffer(s);
  const std::size_t keep = read_ahead(s);
  if (keep > 0 && s.next > 0) std::memmove(s.buf.get(), s.buf.get() + s.next, keep);
  s.next = 0;
  s.end = keep;
  s.special_known = false;
  std::size_t want = s.capacity - keep;
  const ssize_t r = read_at(s, s.buf.get() + keep, want, s.pos + static_cast<std::int64_t>(keep));
  if (r > 0) s.end += static_cast<std::size_t>(r);
  s.state = s.end > 0 ? State::kReading : State::kIdle;
  s.generation = s.shared->generation;
  return r;
}

std::int64_t file_size(const Stream& s) {
  struct stat st;
  if (s.sys->fstat(s.fd, &st) != 0) return -1;
  std::int64_t size = st.st_size;
  if (s.state == State::kWriting) size = std::max(size, s.pos);
  return size;
}

}  // namespace tombrix::fileio::detail
