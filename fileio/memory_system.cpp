#include "fileio/memory_system.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

namespace tombrix::fileio {

namespace {

// A device number no mounted file system has, so a memory file is never
// taken for a real one.
constexpr dev_t kMemoryDevice = static_cast<dev_t>(-1);

// Nothing real is ever changed: every call that would write to a real file
// fails as on a read-only file system.
int ReadOnly() {
  errno = EROFS;
  return -1;
}

// What a file system without extended attributes answers.
int NoAttributes() {
  errno = ENOTSUP;
  return -1;
}

// A memory file resized, or ENOMEM as a real file system says ENOSPC: the
// calls stand for system calls, which fail with a value, and the file
// layer makes them from its destructors too, where an exception would end
// the process.
bool Grow(std::string& bytes, std::size_t size) {
  try {
    // Half as much again each time, not twice: a file written piece by
    // piece takes at most one and a half times its size, and a growth
    // two and a half times the size it had. (A string's own reserve would
    // double it: the room is taken by a fresh string, which gets what it
    // asks for.)
    if (size > bytes.capacity()) {
      std::string grown;
      grown.reserve(std::max(size, bytes.capacity() + bytes.capacity() / 2));
      grown.assign(bytes);
      bytes.swap(grown);
    }
    bytes.resize(size, '\0');
    return true;
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return false;
  } catch (const std::length_error&) {
    errno = EFBIG;
    return false;
  }
}

}  // namespace

MemorySystem::~MemorySystem() {
  for (const auto& [fd, open] : by_fd_) ::close(fd);
}

std::optional<std::string> MemorySystem::file(const std::string& path) const {
  const auto it = by_path_.find(path);
  if (it == by_path_.end()) return std::nullopt;
  return it->second->bytes;
}

std::optional<std::string> MemorySystem::take(const std::string& path) {
  const auto it = by_path_.find(path);
  if (it == by_path_.end()) return std::nullopt;
  std::string bytes = std::move(it->second->bytes);
  it->second->bytes.clear();
  by_path_.erase(it);
  return bytes;
}

std::map<std::string, std::string> MemorySystem::files() const {
  std::map<std::string, std::string> all;
  for (const auto& [path, file] : by_path_) all[path] = file->bytes;
  return all;
}

MemorySystem::Open* MemorySystem::find(int fd) {
  const auto it = by_fd_.find(fd);
  return it == by_fd_.end() ? nullptr : &it->second;
}

void MemorySystem::describe(const File& file, struct stat* st) const {
  std::memset(st, 0, sizeof *st);
  st->st_dev = kMemoryDevice;
  st->st_ino = file.ino;
  st->st_mode = S_IFREG | 0644;
  st->st_nlink = 1;
  st->st_size = static_cast<off_t>(file.bytes.size());
}

int MemorySystem::open(const char* path, int flags, mode_t mode) {
  auto it = by_path_.find(path);
  if (it == by_path_.end() && (flags & O_CREAT) == 0) {
    if ((flags & O_ACCMODE) != O_RDONLY || (flags & O_TRUNC)) return ReadOnly();
    return System::open(path, flags, mode);
  }
  if (it != by_path_.end() && (flags & O_CREAT) && (flags & O_EXCL)) {
    errno = EEXIST;
    return -1;
  }
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (it == by_path_.end()) {
    auto created = std::make_shared<File>();
    created->ino = next_ino_++;
    it = by_path_.emplace(path, created).first;
  }
  if (flags & O_TRUNC) it->second->bytes.clear();
  by_fd_[fd] = Open{it->second, 0, flags};
  return fd;
}

int MemorySystem::close(int fd) {
  if (by_fd_.erase(fd) == 0) return System::close(fd);
  return ::close(fd);
}

ssize_t MemorySystem::pread(int fd, void* data, std::size_t n, off_t at) {
  Open* o = find(fd);
  if (o == nullptr) return System::pread(fd, data, n, at);
  const std::string& bytes = o->file->bytes;
  if (at < 0) {
    errno = EINVAL;
    return -1;
  }
  const std::size_t from = std::min(static_cast<std::size_t>(at), bytes.size());
  const std::size_t count = std::min(n, bytes.size() - from);
  std::memcpy(data, bytes.data() + from, count);
  return static_cast<ssize_t>(count);
}

ssize_t MemorySystem::read(int fd, void* data, std::size_t n) {
  Open* o = find(fd);
  if (o == nullptr) return System::read(fd, data, n);
  const ssize_t r = pread(fd, data, n, o->offset);
  if (r > 0) o->offset += r;
  return r;
}

ssize_t MemorySystem::pwrite(int fd, const void* data, std::size_t n, off_t at) {
  Open* o = find(fd);
  if (o == nullptr) return ReadOnly();
  if (at < 0) {
    errno = EINVAL;
    return -1;
  }
  std::string& bytes = o->file->bytes;
  const std::size_t from = static_cast<std::size_t>(at);
  if (bytes.size() < from + n && !Grow(bytes, from + n)) return -1;
  std::memcpy(bytes.data() + from, data, n);
  return static_cast<ssize_t>(n);
}

ssize_t MemorySystem::write(int fd, const void* data, std::size_t n) {
  Open* o = find(fd);
  if (o == nullptr) return ReadOnly();
  const ssize_t r = pwrite(fd, data, n, o->offset);
  if (r > 0) o->offset += r;
  return r;
}

off_t MemorySystem::lseek(int fd, off_t offset, int whence) {
  Open* o = find(fd);
  if (o == nullptr) return System::lseek(fd, offset, whence);
  const off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? o->offset : static_cast<off_t>(o->file->bytes.size());
  if (base + offset < 0 || (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END)) {
    errno = EINVAL;
    return -1;
  }
  o->offset = base + offset;
  return o->offset;
}

int MemorySystem::fcntl(int fd, int command, int argument) {
  Open* o = find(fd);
  if (o == nullptr) return System::fcntl(fd, command, argument);
  if (command == F_GETFL) return o->flags & O_ACCMODE;
  if (command == F_DUPFD || command == F_DUPFD_CLOEXEC) {
    // A second descriptor on the same memory file, its number again one of
    // /dev/null's. Its offset starts where the first one's stands but is
    // its own (the file layer reads and writes at named offsets only).
    const int dup = ::fcntl(fd, F_DUPFD_CLOEXEC, argument);
    if (dup < 0) return -1;
    const Open copy = *o;
    by_fd_[dup] = copy;
    return dup;
  }
  return 0;
}

int MemorySystem::fstat(int fd, struct stat* st) {
  Open* o = find(fd);
  if (o == nullptr) return System::fstat(fd, st);
  describe(*o->file, st);
  return 0;
}

int MemorySystem::stat(const char* path, struct stat* st) {
  const auto it = by_path_.find(path);
  if (it == by_path_.end()) return System::stat(path, st);
  describe(*it->second, st);
  return 0;
}

int MemorySystem::lstat(const char* path, struct stat* st) {
  const auto it = by_path_.find(path);
  if (it == by_path_.end()) return System::lstat(path, st);
  describe(*it->second, st);
  return 0;
}

int MemorySystem::ftruncate(int fd, off_t length) {
  Open* o = find(fd);
  if (o == nullptr) return ReadOnly();
  return Grow(o->file->bytes, static_cast<std::size_t>(length)) ? 0 : -1;
}

int MemorySystem::fsync(int fd) { return find(fd) != nullptr ? 0 : System::fsync(fd); }
int MemorySystem::flock(int fd, int operation) { return find(fd) != nullptr ? 0 : System::flock(fd, operation); }

int MemorySystem::faccessat(int dirfd, const char* path, int mode, int flags) {
  return by_path_.count(path) != 0 ? 0 : System::faccessat(dirfd, path, mode, flags);
}

int MemorySystem::fchown(int fd, uid_t owner, gid_t group) {
  return find(fd) != nullptr ? 0 : System::fchown(fd, owner, group);
}

int MemorySystem::fallocate(int fd, off_t offset, off_t length) {
  return find(fd) != nullptr ? 0 : System::fallocate(fd, offset, length);
}

ssize_t MemorySystem::flistxattr(int fd, char* names, std::size_t size) {
  return find(fd) != nullptr ? NoAttributes() : System::flistxattr(fd, names, size);
}

ssize_t MemorySystem::fgetxattr(int fd, const char* name, void* value, std::size_t size) {
  return find(fd) != nullptr ? NoAttributes() : System::fgetxattr(fd, name, value, size);
}

int MemorySystem::fsetxattr(int fd, const char* name, const void* value, std::size_t size) {
  return find(fd) != nullptr ? NoAttributes() : System::fsetxattr(fd, name, value, size);
}

int MemorySystem::fremovexattr(int fd, const char* name) {
  return find(fd) != nullptr ? NoAttributes() : System::fremovexattr(fd, name);
}

int MemorySystem::fchmod(int fd, mode_t) { return find(fd) != nullptr ? 0 : ReadOnly(); }

int MemorySystem::rename(const char* from, const char* to) {
  const auto it = by_path_.find(from);
  // Only memory files move, and only within memory: a real file is never
  // renamed, and a memory file never lands on disk.
  if (it == by_path_.end()) return ReadOnly();
  std::shared_ptr<File> moved = it->second;
  by_path_.erase(it);
  by_path_[to] = std::move(moved);
  return 0;
}

int MemorySystem::unlink(const char* path) {
  return by_path_.erase(path) == 0 ? ReadOnly() : 0;
}

// A memory file has nothing to write out; directories are the real ones.
int MemorySystem::start_writeback(int fd) { return find(fd) != nullptr ? 0 : System::start_writeback(fd); }
DIR* MemorySystem::opendir(const char* path) { return System::opendir(path); }
struct dirent* MemorySystem::readdir(DIR* dir) { return System::readdir(dir); }
int MemorySystem::closedir(DIR* dir) { return System::closedir(dir); }

char* MemorySystem::realpath(const char* path, char* resolved) {
  if (by_path_.count(path) == 0) return System::realpath(path, resolved);
  const std::size_t n = std::min(std::strlen(path), static_cast<std::size_t>(PATH_MAX - 1));
  std::memcpy(resolved, path, n);
  resolved[n] = '\0';
  return resolved;
}

}  // namespace tombrix::fileio
