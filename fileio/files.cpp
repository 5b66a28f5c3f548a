// The handle table of the file layer and the old handle API mapped onto
// it (F_OPEN, F_CREATE, F_READLN, ...), and the replacement's entry points,
// handed on to fileio/replacement.h. The buffered stream behind each
// handle is fileio/stream.h, its line reader fileio/line_reader.cpp.
//
// A handle is the descriptor's own number; `Files` answers only for the
// descriptors it opened, so a stray number (0, 1, 2, one already closed)
// fails like any handle that is not open.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compiler/help_format.h"
#include "fileio/fileio.h"
#include "fileio/files_impl.h"
#include "fileio/stream.h"

namespace tombrix::fileio {
namespace {

using namespace detail;

// Stands for the 0 byte that follows an empty string in memory.
constexpr char kZeroByte = 0;

}  // namespace

Handle Files::Impl::adopt(int fd, bool readable, bool writable) {
  struct stat st;
  // A directory opens on POSIX but holds no bytes to read or write.
  if (fd > std::numeric_limits<Handle>::max() || sys.fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    sys.close(fd);
    return -1;
  }
  // Opened without waiting (a fifo without a writer would block the open);
  // reads and writes wait as usual.
  const int fl = sys.fcntl(fd, F_GETFL, 0);
  if (fl >= 0) sys.fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  const auto h = static_cast<Handle>(fd);
  // The number can only be taken while this table still holds it if the
  // descriptor was closed behind its back: that entry is dead.
  if (streams.count(h) != 0) forget(h);
  Stream& s = streams[h];
  s.sys = &sys;
  s.capacity = buffer_bytes;
  if (!spare.empty()) {
    s.buf = std::move(spare.back());
    spare.pop_back();
  }
  s.fd = fd;
  s.readable = readable;
  s.writable = writable;
  s.seekable = sys.lseek(fd, 0, SEEK_CUR) >= 0;
  s.id = FileId{st.st_dev, st.st_ino};
  s.shared = &shared[s.id];
  ++s.shared->handles;
  s.durable = writable && replacements.durable(st.st_dev, st.st_ino);
  return h;
}

void Files::Impl::forget(Handle h) {
  auto it = streams.find(h);
  Stream& s = it->second;
  if (s.shared->writer == &s) s.shared->writer = nullptr;
  if (--s.shared->handles == 0) shared.erase(s.id);
  // Kept only within what reserve_buffers obtained, so a close never
  // needs memory.
  if (s.buf && spare.size() < spare.capacity()) spare.push_back(std::move(s.buf));
  streams.erase(it);
}

bool Files::Impl::close_stream(Handle h) {
  Stream* s = find(h);
  if (s == nullptr) return false;
  bool ok = !s->failed;
  if (!flush(*s)) ok = false;
  // A replacement of an existing file is renamed into place only after
  // its bytes are on the disk, or a crash could leave a short file under
  // the old name.
  if (ok && s->durable && sys.fsync(s->fd) != 0) ok = false;
  // On Linux the descriptor is gone even when close reports an error, so
  // it is never retried.
  if (sys.close(s->fd) != 0) ok = false;
  forget(h);
  return ok;
}

void Files::Impl::flush_writer_of(const std::string& path) {
  struct stat st;
  if (sys.stat(path.c_str(), &st) != 0) return;
  auto it = shared.find(FileId{st.st_dev, st.st_ino});
  if (it == shared.end() || it->second.writer == nullptr) return;
  Stream* w = it->second.writer;
  if (!flush(*w)) w->failed = true;
}

inline std::int64_t Files::Impl::write(Stream& s, const char* data, std::size_t n) {
  if (n == 0) return 0;
  forget_read_ahead(s);
  // The call that makes the buffer go out is the first to see a failure,
  // so it reports it. (A handle holds pending bytes only while writing.)
  if (s.pending + n > s.capacity && !flush(s)) return -1;
  if (n >= direct_write_bytes(s.capacity)) {
    // Too large to be worth copying: straight to the file, after what
    // waits in the buffer.
    if (!flush(s)) return -1;
    bool ok;
    const std::size_t done = write_at(s, data, n, s.pos, ok);
    wrote(s, static_cast<std::int64_t>(done));
    ++s.shared->generation;
    s.pos += static_cast<std::int64_t>(done);
    // A short write (a full disk) reports the smaller count.
    return (!ok && done == 0) ? -1 : static_cast<std::int64_t>(done);
  }
  // Into the buffer: this handle now holds the file's unwritten bytes.
  s.state = State::kWriting;
  s.shared->writer = &s;
  ensure_buffer(s);
  std::memcpy(s.buf.get() + s.pending, data, n);
  s.pending += n;
  s.pos += static_cast<std::int64_t>(n);
  return static_cast<std::int64_t>(n);
}

inline std::int64_t Files::Impl::write_text(Handle h, std::string_view text, const Number* count) {
  Stream* s = find(h);
  if (s == nullptr) return -1;
  catch_up(*s);
  if (!s->writable) return -1;
  if (s->failed) {
    s->failed = false;
    return -1;
  }
  if (count == nullptr) {
    if (text.empty()) return write(*s, &kZeroByte, 1);
    return write(*s, text.data(), text.size());
  }
  const auto c = static_cast<std::uint16_t>(util::to_int16(*count));
  if (c == 0) return truncate_here(*s);
  // A count beyond the string writes the whole string and nothing past it.
  return write(*s, text.data(), std::min<std::size_t>(c, text.size()));
}

inline std::int64_t Files::Impl::write_line(Handle h, std::string_view text, const Number* count) {
  const std::int64_t n = write_text(h, text, count);
  if (n < 0) return -1;
  // The line end's own result is not part of the answer. When it failed
  // only because buffered bytes could not be written, that must still
  // reach the caller: the next write, seek or close reports it.
  if (write_text(h, "\r\n", nullptr) < 0) {
    if (Stream* s = find(h)) s->failed = true;
  }
  return n + 2;
}

inline std::int64_t Files::Impl::truncate_here(Stream& s) {
  if (!flush(s)) return -1;
  forget_read_ahead(s);
  if (s.sys->ftruncate(s.fd, s.pos) != 0) return -1;
  ++s.shared->generation;
  return 0;
}

Files::Files(System& system, std::size_t buffer_bytes)
    : impl_(std::make_unique<Impl>(system, std::max<std::size_t>(buffer_bytes, 2 * (compiler::kLinePiece + 2)))) {}

Files::~Files() { close_all(); }

void Files::close_all() {
  while (!impl_->streams.empty()) impl_->close_stream(impl_->streams.begin()->first);
  impl_->replacements.discard_all();
}

void Files::reserve_buffers(std::size_t handles) {
  impl_->spare.reserve(handles);
  while (impl_->spare.size() < handles) impl_->spare.push_back(std::make_unique_for_overwrite<char[]>(impl_->buffer_bytes));
}

bool Files::read_failed(Handle handle) {
  const Stream* s = impl_->find(handle);
  return s != nullptr && s->read_failed;
}

bool Files::is_file(Handle handle, std::string_view name) {
  const Stream* s = impl_->find(handle);
  if (s == nullptr) return false;
  struct stat st;
  if (impl_->sys.stat(resolve_name(name, impl_->sys, impl_->naming_of(name)).c_str(), &st) != 0) return false;
  return FileId{st.st_dev, st.st_ino} == s->id;
}

Handle Files::F_OPEN(std::string_view name, Number mode) {
  // Bits 0-2 of the low byte are the access; the sharing and inheritance
  // bits 4-7 have no counterpart here and are ignored.
  int flags;
  switch (util::to_int16(mode) & 0x07) {
    case 0: flags = O_RDONLY; break;
    case 1: flags = O_WRONLY; break;
    case 2: flags = O_RDWR; break;
    default: return -1;
  }
  // The name begin_replacement gave opens the temporary file it created,
  // never what stands under that name now.
  System& sys = impl_->sys;
  if (const int create_fd = impl_->replacements.create_descriptor(name); create_fd >= 0) {
    const int fd = sys.fcntl(create_fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return -1;
    return impl_->adopt(fd, flags != O_WRONLY, flags != O_RDONLY);
  }
  const std::string path = resolve_name(name, sys, impl_->naming_of(name));
  const int fd = sys.open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (flags != O_RDONLY) {
    // A file without any write permission is read-only, for root as well.
    struct stat st;
    if (sys.fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) {
      sys.close(fd);
      return -1;
    }
  }
  return impl_->adopt(fd, flags != O_WRONLY, flags != O_RDONLY);
}

Handle Files::F_CREATE(std::string_view name, Number attribute) {
  // Attribute bit 0 is read-only: the new file gets no write permission
  // (the handle itself may still write). Hidden, system and archive have no
  // counterpart here and are ignored.
  const mode_t perms = (util::to_int16(attribute) & 1) ? 0444 : 0666;
  System& sys = impl_->sys;
  const std::string path = resolve_name(name, sys, impl_->naming_of(name));
  struct stat st;
  // An existing read-only file is not cut, for root as well.
  if (sys.stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) return -1;
  impl_->flush_writer_of(path);
  const int fd = sys.open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, perms);
  if (fd < 0) return -1;
  const Handle h = impl_->adopt(fd, true, true);
  // Another handle may still hold bytes of the file that was just cut.
  if (h >= 0) ++impl_->streams[h].shared->generation;
  return h;
}

bool Files::F_CLOSE(Handle handle) { return impl_->close_stream(handle); }

bool Files::F_SEEK(Handle handle, Number offset, Number origin) {
  Stream* s = impl_->seekable(handle);
  if (s == nullptr) return false;
  std::int64_t base;
  switch (util::to_int16(origin) & 0xFF) {
    case 0: base = 0; break;
    case 1: base = s->pos; break;
    case 2: base = file_size(*s); break;
    default: return false;
  }
  if (base < 0) return false;
  return impl_->move(*s, base + util::to_int32(offset));
}

bool Files::seek_to(Handle handle, std::int64_t position) {
  Stream* s = impl_->seekable(handle);
  return s != nullptr && impl_->move(*s, position);
}

Stream* Files::Impl::seekable(Handle h) {
  Stream* s = find(h);
  if (s == nullptr) return nullptr;
  catch_up(*s);
  // A write error that showed only when the buffer went out fails the seek.
  if (s->failed) {
    s->failed = false;
    return nullptr;
  }
  return s->seekable ? s : nullptr;
}

bool Files::Impl::move(Stream& s, std::int64_t target) {
  if (target < 0) return false;
  if (!flush(s)) return false;
  if (s.state == State::kReading) {
    // Inside what was read ahead: just move within the buffer.
    const std::int64_t buf_start = s.pos - static_cast<std::int64_t>(s.next);
    if (target >= buf_start && target <= buf_start + static_cast<std::int64_t>(s.end)) {
      s.next = static_cast<std::size_t>(target - buf_start);
      s.pos = target;
      return true;
    }
    forget_read_ahead(s);
  }
  s.pos = target;
  return true;
}

std::int64_t Files::F_TELL(Handle handle) {
  const Stream* s = impl_->find(handle);
  if (s == nullptr || !s->seekable) return -1;
  return s->pos;
}

bool Files::F_EOF(Handle handle) {
  Stream* s = impl_->find(handle);
  if (s == nullptr || !s->seekable) return false;
  catch_up(*s);
  if (has_read_ahead(*s)) return false;
  const std::int64_t size = file_size(*s);
  if (size < 0) {
    s->read_failed = true;
    return false;
  }
  return s->pos >= size;
}

std::int64_t Files::F_WRITE(Handle handle, std::string_view text) {
  return impl_->write_text(handle, text, nullptr);
}

std::int64_t Files::F_WRITE(Handle handle, std::string_view text, Number count) {
  return impl_->write_text(handle, text, &count);
}


Files::Copied Files::copy_to(Handle from, Handle to, std::int64_t count) {
  Copied out;
  Stream* in = impl_->find(from);
  Stream* dst = impl_->find(to);
  if (in == nullptr || dst == nullptr || in == dst || count <= 0) {
    out.read_failed = in == nullptr;
    out.write_failed = in != nullptr;
    return out;
  }
  if (!impl_->ready_to_read(*in)) {
    out.read_failed = true;
    in->read_failed = true;
    return out;
  }
  catch_up(*dst);
  if (!dst->writable || dst->failed) {
    dst->failed = false;
    out.write_failed = true;
    return out;
  }
  auto left = static_cast<std::uint64_t>(count);
  // Every byte goes by the read buffer, in loads of the whole buffer, and
  // out by the handle's ordinary writes. A copy inside the kernel
  // (copy_file_range) was measured no faster when both positions share
  // their place within a page, and about twice as slow otherwise (a help
  // file's text stands behind its table, so they hardly ever do).
  while (left > 0) {
    if (!has_read_ahead(*in)) {
      const ssize_t r = read_more(*in);
      if (r < 0) {
        out.read_failed = true;
        in->read_failed = true;
        return out;
      }
      if (r == 0) break;
    }
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, read_ahead(*in)));
    if (impl_->write(*dst, in->buf.get() + in->next, n) != static_cast<std::int64_t>(n)) {
      out.write_failed = true;
      return out;
    }
    consume(*in, n);
    out.bytes += static_cast<std::int64_t>(n);
    left -= n;
  }
  return out;
}


std::int64_t Files::F_WRITELN(Handle handle, std::string_view text) {
  return impl_->write_line(handle, text, nullptr);
}

std::int64_t Files::F_WRITELN(Handle handle, std::string_view text, Number count) {
  return impl_->write_line(handle, text, &count);
}

std::optional<std::string> Files::begin_replacement(std::string_view name) {
  return impl_->replacements.begin(name, impl_->naming_of(name));
}

void Files::take_exactly(std::string name) {
  impl_->exact_names.push_back(std::move(name));
}

bool Files::commit_replacement(const std::string& temp_name, std::string_view head) {
  // A buffer a closed handle left, else the replacement's own.
  char* buffer = !impl_->spare.empty() && impl_->spare.back() ? impl_->spare.back().get() : nullptr;
  return impl_->replacements.commit(temp_name, head, buffer, impl_->buffer_bytes);
}

void Files::discard_replacement(const std::string& temp_name) { impl_->replacements.discard(temp_name); }

void Files::set_watch(TempFileWatch* watch) { impl_->replacements.set_watch(watch); }

}  // namespace tombrix::fileio
