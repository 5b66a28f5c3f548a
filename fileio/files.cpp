// The handle table of the file layer and the old handle API mapped onto
// it (F_OPEN, F_CREATE, F_READLN, ...), with the replacement of a file under
// a temporary name. The buffered stream behind each handle is
// fileio/stream.h, its line reader fileio/line_reader.h.
//
// A handle is the descriptor's own number; `Files` answers only for the
// descriptors it opened, so a stray number (0, 1, 2, one already closed)
// fails like any handle that is not open.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fileio/fileio.h"
#include "fileio/attributes.h"
#include "fileio/line_reader.h"
#include "fileio/stream.h"
#include "fileio/temp_names.h"
#include "util/write_all.h"

namespace tombrix::fileio {
namespace {

using namespace detail;

// Stands for the 0 byte that follows an empty string in memory.
constexpr char kZeroByte = 0;

}  // namespace

// A temporary file that stands in for the file it will replace.
struct Replacement {
  std::string temp;    // the temporary file's name
  std::string target;  // the file it replaces, links followed
  FileId id{};  // zero until learnt from the create's descriptor
  // The descriptor of the exclusive create, kept open until the commit or
  // the removal. Every handle on the temporary file is made from it: the
  // name lies in a directory that others may write, so whatever stands
  // under it a moment after the create need not be this file.
  int fd = -1;
  // A file stood under the target's name when the replacement began. Only
  // then is the temporary file forced to the disk before the rename: a
  // crash right after the rename could otherwise leave the name with a
  // file whose bytes never reached the disk, and the old file gone. A new
  // file is renamed into place as written; a crash can then lose only the
  // new file, never a complete one, and never shows a partial file under
  // the name.
  bool replaces = false;
  // The file being replaced, open for writing since the start (so the file
  // whose access was checked is the file written), with its status then;
  // -1 for a new file.
  int target_fd = -1;
  struct stat target_st {};
  // The new bytes are copied into the old file instead of renamed over it:
  // a rename would lose something of it (see begin_replacement).
  bool in_place = false;
};

struct Files::Impl {
  Impl(System& system, std::size_t buffer) : sys(system), buffer_bytes(buffer) {}

  System& sys;
  const std::size_t buffer_bytes;
  std::map<Handle, Stream> streams;
  std::map<FileId, SharedFile> shared;
  std::vector<Replacement> replacements;
  // Buffers obtained ahead (reserve_buffers) or left by closed handles,
  // handed to the next handles opened.
  std::vector<std::unique_ptr<char[]>> spare;
  TempFileWatch* watch = nullptr;

  Stream* find(Handle h) {
    auto it = streams.find(h);
    return it == streams.end() ? nullptr : &it->second;
  }

  // Takes over a freshly opened descriptor. Returns its handle or -1.
  Handle adopt(int fd, bool readable, bool writable) {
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
    const Replacement* r = replacement_of(s.id);
    s.durable = writable && r != nullptr && r->replaces && !r->in_place;
    return h;
  }

  // Drops a handle's entry without touching its descriptor.
  void forget(Handle h) {
    auto it = streams.find(h);
    Stream& s = it->second;
    if (s.shared->writer == &s) s.shared->writer = nullptr;
    if (--s.shared->handles == 0) shared.erase(s.id);
    // Kept only within what reserve_buffers obtained, so a close never
    // needs memory.
    if (s.buf && spare.size() < spare.capacity()) spare.push_back(std::move(s.buf));
    streams.erase(it);
  }

  bool close_stream(Handle h) {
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

  Replacement* replacement_of(const FileId& id) {
    for (Replacement& r : replacements) {
      if (r.id == id) return &r;
    }
    return nullptr;
  }

  std::vector<Replacement>::iterator replacement_named(const std::string& temp) {
    return std::find_if(replacements.begin(), replacements.end(),
                        [&temp](const Replacement& r) { return r.temp == temp; });
  }

  // Removes the temporary files for `base` in `dir` that runs ended before
  // they could (a SIGKILL, a crash). A writing run holds a lock on its
  // temporary file for as long as it lives, so a file whose lock can be
  // taken has no writer any more. Only regular files of this user are
  // looked at, and a file is removed only while its name still leads to
  // the file that was locked.
  void remove_leftovers(const std::string& dir, const std::string& base) {
    DIR* d = sys.opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) return;
    std::vector<std::string> names;
    while (const dirent* e = sys.readdir(d)) {
      if (is_temp_name(e->d_name, base)) names.push_back(dir + e->d_name);
    }
    sys.closedir(d);
    for (const std::string& name : names) {
      struct stat st;
      if (sys.lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != sys.geteuid()) continue;
      const FileId id{st.st_dev, st.st_ino};
      const int fd = sys.open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0);
      if (fd < 0) continue;
      if (sys.fstat(fd, &st) == 0 && FileId{st.st_dev, st.st_ino} == id && sys.flock(fd, LOCK_EX | LOCK_NB) == 0 &&
          sys.lstat(name.c_str(), &st) == 0 && FileId{st.st_dev, st.st_ino} == id) {
        sys.unlink(name.c_str());
      }
      sys.close(fd);
    }
  }

  // Creates the temporary file for `target` in `dir` ("" for the working
  // directory, else ending in "/"), empty, with `perms` when given (else
  // those of a new file), and locks it for as long as this run has it
  // open. Returns its name and identity, or nothing, with errno set.
  std::optional<Replacement> create_temp(const std::string& dir, const std::string& target,
                                         std::optional<mode_t> keep_perms) {
    const std::size_t slash = target.rfind('/');
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    remove_leftovers(dir, base);
    // O_EXCL makes sure no existing file is ever taken over: a name someone
    // put there first (or a leftover being removed) costs a new name.
    for (int attempt = 0; attempt < 100; ++attempt) {
      Replacement r;
      r.target = target;
      unsigned char random[kTempRandomBytes];
      sys.random_bytes(random, sizeof random);
      r.temp = dir + temp_name(base, random);
      if (watch != nullptr) watch->hold();
      const int fd =
          sys.open(r.temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0666);
      const int open_errno = errno;
      if (fd >= 0 && watch != nullptr) watch->created(r.temp);
      if (watch != nullptr) watch->release();
      if (fd < 0) {
        if (open_errno == EEXIST) continue;
        errno = open_errno;
        return std::nullopt;
      }
      r.fd = fd;
      // Another run that took the file for a leftover in the moment before
      // the lock holds the lock or has removed the file: it is not this
      // run's any more. A file system without locks locks nothing, and its
      // leftovers are then never taken for dead.
      const bool taken = sys.flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
      struct stat st;
      bool ok = sys.fstat(fd, &st) == 0;
      if (ok) r.id = FileId{st.st_dev, st.st_ino};
      if (taken || (ok && st.st_nlink == 0)) {
        if (watch != nullptr) watch->gone();
        close_create_descriptor(r);
        continue;
      }
      if (ok && keep_perms) ok = sys.fchmod(fd, *keep_perms) == 0;
      if (!ok) {
        const int error = errno;
        remove_temp(r);
        errno = error;
        return std::nullopt;
      }
      return r;
    }
    errno = EEXIST;
    return std::nullopt;
  }

  // The directory part of `path`, ending in "/" ("" for none).
  static std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  }

  // Where a temporary file goes when the directory of the file it replaces
  // takes none: the directory for temporary files.
  static std::string temp_directory() {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string dir = tmpdir != nullptr && *tmpdir != 0 ? tmpdir : "/tmp";
    if (dir.back() != '/') dir += '/';
    return dir;
  }

  // The replacement of the existing file `real`, open for writing as
  // `target_fd` (its status `target_st`; the replacement owns the
  // descriptor from here on). The new file is renamed over the old one
  // only when it has everything the old one has (give_attributes) and the
  // old one has a single name; otherwise its bytes will be copied into the
  // old file, from a temporary file beside it or, when its directory takes
  // none, in the directory for temporary files, open to its owner only.
  std::optional<Replacement> begin_existing(const std::string& real, int target_fd, const struct stat& target_st) {
    constexpr mode_t kOwnerOnly = 0600;
    const std::string dir = directory_of(real);
    bool in_place = target_st.st_nlink != 1;
    std::optional<Replacement> r = create_temp(dir, real, in_place ? std::optional<mode_t>(kOwnerOnly) : std::nullopt);
    if (!r && (errno == EACCES || errno == EPERM || errno == EROFS)) {
      in_place = true;
      r = create_temp(temp_directory(), real, kOwnerOnly);
    } else if (r && !in_place && !give_attributes(sys, target_fd, target_st, r->fd)) {
      // What was given so far (another owner, say) is not kept: a fresh
      // file, its owner's alone, holds the bytes to be copied.
      in_place = true;
      remove_temp(*r);
      r = create_temp(dir, real, kOwnerOnly);
    }
    if (!r) {
      sys.close(target_fd);
      return std::nullopt;
    }
    r->target = real;
    r->replaces = true;
    r->target_fd = target_fd;
    r->target_st = target_st;
    r->in_place = in_place;
    return r;
  }

  // Writes `n` bytes at `at` of the descriptor, all of them or false.
  bool write_exactly(int fd, const char* data, std::size_t n, off_t at) {
    return util::write_all(data, n, [this, fd, at](const char* from, std::size_t size, std::size_t before) {
             return sys.pwrite(fd, from, size, at + static_cast<off_t>(before));
           }) == n;
  }

  // Copies the bytes [from, to) of the temporary file to the same place of
  // the file it replaces, through `buf`.
  bool copy_range(const Replacement& r, char* buf, std::size_t buf_size, off_t from, off_t to) {
    for (off_t at = from; at < to;) {
      const std::size_t want = static_cast<std::size_t>(std::min<off_t>(to - at, static_cast<off_t>(buf_size)));
      ssize_t got;
      do {
        got = sys.pread(r.fd, buf, want, at);
      } while (got < 0 && errno == EINTR);
      if (got <= 0 || !write_exactly(r.target_fd, buf, static_cast<std::size_t>(got), at)) return false;
      at += got;
    }
    return true;
  }

  // Copies the complete new file into the old one, which keeps its inode
  // and with it its owner, group, ACLs, attributes and links. The room for
  // all of it is reserved first, so a full disk is found before a byte of
  // the old file changes. Then the start of the file (`head`: the part a
  // reader looks at to tell whether the file is complete) is overwritten
  // with `head` and forced to the disk, the rest copied, the length set,
  // and the new start written last: a crash on the way leaves a file that
  // says it is incomplete, never an old start before new bytes.
  bool copy_in_place(const Replacement& r, std::string_view head) {
    struct stat st;
    if (sys.fstat(r.fd, &st) != 0) return false;
    const off_t size = st.st_size;
    const int out = r.target_fd;
    if (sys.reserve(out, size) != 0) {
      const int error = errno;
      // The fallback may have made the file longer before it ran out.
      if (sys.fstat(out, &st) == 0 && st.st_size != r.target_st.st_size) sys.ftruncate(out, r.target_st.st_size);
      // A file system that cannot reserve room at all is written
      // without; one that has no room fails here, the old file as it was.
      if (error != EOPNOTSUPP && error != ENOSYS && error != EINVAL) return false;
    }
    // A buffer a closed handle left, or a smaller one of its own.
    char small[64 * 1024];
    char* buf = small;
    std::size_t buf_size = sizeof small;
    if (!spare.empty() && spare.back()) {
      buf = spare.back().get();
      buf_size = buffer_bytes;
    }
    const off_t head_len = std::min<off_t>(static_cast<off_t>(head.size()), size);
    if (head_len > 0 && (!write_exactly(out, head.data(), static_cast<std::size_t>(head_len), 0) || sys.fsync(out) != 0)) {
      return false;
    }
    if (!copy_range(r, buf, buf_size, head_len, size) || sys.ftruncate(out, size) != 0) return false;
    if (head_len > 0 && (sys.fsync(out) != 0 || !copy_range(r, buf, buf_size, 0, head_len))) return false;
    if (sys.fsync(out) != 0) return false;
    // A write by someone other than the owner clears the set-ID bits; the
    // owner gets them back.
    if (sys.fstat(out, &st) == 0 && (st.st_mode & 07777) != (r.target_st.st_mode & 07777)) {
      sys.fchmod(out, r.target_st.st_mode & 07777);
    }
    return true;
  }

  // True while the temporary name still leads to the file that the
  // exclusive create made (not to a link or another file put in its place).
  // When the create's descriptor could not tell its identity, the name was
  // made a moment before by that create and is taken as still its own.
  bool still_ours(const Replacement& r) {
    if (r.id == FileId{}) return true;
    struct stat st;
    return sys.lstat(r.temp.c_str(), &st) == 0 && FileId{st.st_dev, st.st_ino} == r.id;
  }

  // Removes the temporary file, when its name still leads to it, and closes
  // the create's descriptor.
  void remove_temp(Replacement& r) {
    if (watch != nullptr) watch->hold();
    if (still_ours(r)) sys.unlink(r.temp.c_str());
    if (watch != nullptr) {
      watch->gone();
      watch->release();
    }
    close_create_descriptor(r);
  }

  // Closes the create's descriptor and the one on the file it replaces.
  void close_create_descriptor(Replacement& r) {
    if (r.fd >= 0) sys.close(r.fd);
    r.fd = -1;
    if (r.target_fd >= 0) sys.close(r.target_fd);
    r.target_fd = -1;
  }

  void discard_all() {
    while (!replacements.empty()) {
      remove_temp(replacements.back());
      replacements.pop_back();
    }
  }

  // A new handle on a replacement's temporary file: a second descriptor
  // made from the create's own, so no name is looked up again.
  Handle open_replacement(Replacement& r, bool readable, bool writable) {
    const int fd = sys.fcntl(r.fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return -1;
    return adopt(fd, readable, writable);
  }

  // Writes out what another handle holds of the file at `path`, before the
  // file is cut.
  void flush_writer_of(const std::string& path) {
    struct stat st;
    if (sys.stat(path.c_str(), &st) != 0) return;
    auto it = shared.find(FileId{st.st_dev, st.st_ino});
    if (it == shared.end() || it->second.writer == nullptr) return;
    Stream* w = it->second.writer;
    if (!flush(*w)) w->failed = true;
  }

  // What every read does first: the file as other handles have written
  // it, and this handle's own unwritten bytes out. False when the handle
  // cannot read (or its bytes could not be written: the next write, seek or
  // close reports that).
  bool ready_to_read(Stream& s) {
    catch_up(s);
    if (!s.readable) return false;
    if (!flush(s)) {
      s.failed = true;
      return false;
    }
    return true;
  }

  // The write of F_WRITE and F_WRITELN: `n` bytes at the position.
  std::int64_t write(Stream& s, const char* data, std::size_t n) {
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

  // The checks and the byte count shared by F_WRITE and F_WRITELN.
  std::int64_t write_text(Handle h, std::string_view text, const Number* count) {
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

  std::int64_t write_line(Handle h, std::string_view text, const Number* count) {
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

  // The start of F_SEEK and seek_to: the handle's stream once pending
  // bytes of other handles are out, or nullptr when the seek must fail.
  Stream* seekable(Handle h);
  // The end of F_SEEK and seek_to: the position becomes `target`.
  bool move(Stream& s, std::int64_t target);

  // A write of zero bytes: the position becomes the end of the file.
  std::int64_t truncate_here(Stream& s) {
    if (!flush(s)) return -1;
    forget_read_ahead(s);
    if (s.sys->ftruncate(s.fd, s.pos) != 0) return -1;
    ++s.shared->generation;
    return 0;
  }
};

Files::Files(System& system, std::size_t buffer_bytes)
    : impl_(std::make_unique<Impl>(system, std::max<std::size_t>(buffer_bytes, 2 * (kLinePiece + 2)))) {}

Files::~Files() { close_all(); }

void Files::close_all() {
  while (!impl_->streams.empty()) impl_->close_stream(impl_->streams.begin()->first);
  impl_->discard_all();
}

void Files::set_watch(TempFileWatch* watch) { impl_->watch = watch; }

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
  if (impl_->sys.stat(resolve_name(name, impl_->sys).c_str(), &st) != 0) return false;
  return FileId{st.st_dev, st.st_ino} == s->id;
}

std::optional<std::string> Files::begin_replacement(std::string_view name) {
  System& sys = impl_->sys;
  const std::string path = resolve_name(name, sys);
  if (path.empty()) return std::nullopt;
  struct stat st;
  std::optional<Replacement> r;
  if (sys.lstat(path.c_str(), &st) != 0) {
    // Nothing there yet (or the directory is missing, which the creation of
    // the temporary file then meets): the file gets exactly the name given.
    r = impl_->create_temp(Impl::directory_of(path), path, std::nullopt);
    if (r) r->target = path;
  } else {
    // Something is there: only a regular file, or a link that leads to one,
    // is replaced. A file without any write permission is read-only, for
    // root as well.
    if (sys.stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0) return std::nullopt;
    char real[PATH_MAX];
    if (sys.realpath(path.c_str(), real) == nullptr) return std::nullopt;
    // Only someone who may write the file replaces it: a rename needs only
    // the right to write its directory.
    if (sys.faccessat(AT_FDCWD, real, W_OK, AT_EACCESS) != 0) return std::nullopt;
    const int target_fd = sys.open(real, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0);
    if (target_fd < 0) return std::nullopt;
    struct stat target_st;
    if (sys.fstat(target_fd, &target_st) != 0 || !S_ISREG(target_st.st_mode) || target_st.st_dev != st.st_dev ||
        target_st.st_ino != st.st_ino) {
      sys.close(target_fd);
      return std::nullopt;
    }
    r = impl_->begin_existing(real, target_fd, target_st);
  }
  if (!r) return std::nullopt;
  impl_->replacements.push_back(*r);
  return r->temp;
}

bool Files::commit_replacement(const std::string& temp_name, std::string_view head_placeholder) {
  auto it = impl_->replacement_named(temp_name);
  if (it == impl_->replacements.end()) return false;
  Replacement r = *it;
  impl_->replacements.erase(it);
  TempFileWatch* watch = impl_->watch;
  // Nothing ends the process in the middle of a rename or of a copy into
  // the old file.
  if (watch != nullptr) watch->hold();
  bool ok = false;
  bool copy = r.in_place;
  if (!copy) {
    // The name is renamed only while it still leads to the file written
    // through the create's descriptor: what someone put in its place is
    // never moved over the file it would replace.
    ok = impl_->still_ours(r) && impl_->sys.rename(r.temp.c_str(), r.target.c_str()) == 0;
    // A rename the system refuses (a sticky directory, a file mounted on
    // its own, another file system) leaves the copy into the old file.
    copy = !ok && r.target_fd >= 0 && (errno == EPERM || errno == EACCES || errno == EBUSY || errno == EXDEV) &&
           impl_->still_ours(r);
    if (ok && watch != nullptr) watch->gone();
  }
  if (copy) ok = impl_->copy_in_place(r, head_placeholder);
  if (ok && !copy) {
    impl_->close_create_descriptor(r);
  } else {
    impl_->remove_temp(r);
  }
  if (watch != nullptr) watch->release();
  return ok;
}

void Files::discard_replacement(const std::string& temp_name) {
  auto it = impl_->replacement_named(temp_name);
  if (it == impl_->replacements.end()) return;
  impl_->remove_temp(*it);
  impl_->replacements.erase(it);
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
  auto replacement = impl_->replacement_named(std::string(name));
  if (replacement != impl_->replacements.end()) {
    return impl_->open_replacement(*replacement, flags != O_WRONLY, flags != O_RDONLY);
  }
  System& sys = impl_->sys;
  const std::string path = resolve_name(name, sys);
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
  const std::string path = resolve_name(name, sys);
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

std::string Files::F_READLN(Handle handle) { return std::string(read_line(handle)); }

std::string_view Files::read_line(Handle handle, bool* whole_crlf) {
  bool crlf = false;
  std::string_view line;
  Stream* s = impl_->find(handle);
  if (s != nullptr && impl_->ready_to_read(*s)) {
    bool failed = false;
    line = read_line_at(*s, failed, crlf);
    if (failed) s->read_failed = true;
  }
  if (whole_crlf != nullptr) *whole_crlf = crlf;
  return line;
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

Files::Window Files::peek(Handle handle) {
  Stream* s = impl_->find(handle);
  if (s == nullptr || !impl_->ready_to_read(*s)) return {{}, 0, false};
  if (!has_read_ahead(*s) && read_more(*s) < 0) {
    s->read_failed = true;
    return {{}, 0, false};
  }
  const std::size_t avail = read_ahead(*s);
  if (avail == 0) return {{}, 0, true};
  return {{s->buf.get() + s->next, avail}, next_special(*s) - s->next, true};
}

bool Files::skip(Handle handle, std::size_t count) {
  Stream* s = impl_->find(handle);
  if (s == nullptr || count > read_ahead(*s)) return false;
  consume(*s, count);
  return true;
}

std::int64_t Files::F_WRITELN(Handle handle, std::string_view text) {
  return impl_->write_line(handle, text, nullptr);
}

std::int64_t Files::F_WRITELN(Handle handle, std::string_view text, Number count) {
  return impl_->write_line(handle, text, &count);
}

}  // namespace tombrix::fileio
