// The real system calls behind fileio::System.
#include "fileio/system.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif
#include <time.h>
#include <unistd.h>

#include <cstdint>

namespace tombrix::fileio {

// Passes each call to the C library function of the same name, with the global `::` prefix keeping
// a member from calling itself. Results and errno come back untouched, so retrying after EINTR or
// a short write is left to callers such as read_at and write_at. Only random_bytes and pause do
// work of their own. The Linux-only calls have a substitute elsewhere: a success that does nothing
// for start_writeback, a failure with errno set for the others.
int System::open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int System::close(int fd) { return ::close(fd); }
ssize_t System::read(int fd, void* data, std::size_t n) { return ::read(fd, data, n); }
ssize_t System::pread(int fd, void* data, std::size_t n, off_t at) { return ::pread(fd, data, n, at); }
ssize_t System::write(int fd, const void* data, std::size_t n) { return ::write(fd, data, n); }
ssize_t System::pwrite(int fd, const void* data, std::size_t n, off_t at) { return ::pwrite(fd, data, n, at); }
off_t System::lseek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
// The argument is always an int, so commands that take a pointer, such as F_SETLK, cannot go
// through here.
int System::fcntl(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }
int System::fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
int System::stat(const char* path, struct stat* st) { return ::stat(path, st); }
int System::lstat(const char* path, struct stat* st) { return ::lstat(path, st); }
int System::ftruncate(int fd, off_t length) { return ::ftruncate(fd, length); }
int System::fsync(int fd) { return ::fsync(fd); }

int System::start_writeback(int fd) {
#ifdef __linux__
  // A length of 0 means through to the end of the file.
  return ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
  return 0;
#endif
}

int System::fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int System::rename(const char* from, const char* to) { return ::rename(from, to); }
int System::unlink(const char* path) { return ::unlink(path); }
char* System::realpath(const char* path, char* resolved) { return ::realpath(path, resolved); }
DIR* System::opendir(const char* path) { return ::opendir(path); }
// Null means the end of the directory as well as a failure; only an errno cleared before the call
// tells them apart.
struct dirent* System::readdir(DIR* dir) { return ::readdir(dir); }
int System::closedir(DIR* dir) { return ::closedir(dir); }
int System::flock(int fd, int operation) { return ::flock(fd, operation); }
void System::random_bytes(void* data, std::size_t n) {
  // getentropy refuses more than 256 bytes, so a larger `n` ends up in the mixing below.
  if (::getentropy(data, n) == 0) return;
  // Kept across calls, so that two calls within one clock tick still start from different values.
  static std::uint64_t count = 0;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // Nanoseconds stay below 2^30 (999,999,999 against 1,073,741,824), so the shifted seconds do not
  // overlap them.
  std::uint64_t x = static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
                    (static_cast<std::uint64_t>(::getpid()) << 16) ^ (++count * 0x9E3779B97F4A7C15u);
  auto* out = static_cast<unsigned char*>(data);
  for (std::size_t i = 0; i < n; ++i) {
    // splitmix64's finaliser: every output bit depends on every input bit.
    x += 0x9E3779B97F4A7C15u;
    std::uint64_t z = x;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    out[i] = static_cast<unsigned char>(z ^ (z >> 31));
  }
}
uid_t System::geteuid() { return ::geteuid(); }
int System::faccessat(int dirfd, const char* path, int mode, int flags) { return ::faccessat(dirfd, path, mode, flags); }
int System::fchown(int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); }

int System::fallocate(int fd, off_t offset, off_t length) {
#ifdef __linux__
  return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, offset, length);
#else
  (void)fd;
  (void)offset;
  (void)length;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

void System::pause(int milliseconds) {
  // 1500 ms becomes 1 s and 500,000,000 ns; nanosleep rejects a nanosecond part of a full second
  // or more.
  timespec left{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  // nanosleep stores the unslept time back into `left`, so each retry sleeps only the remainder.
  // Any other error ends the pause early.
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

#ifdef __linux__
ssize_t System::flistxattr(int fd, char* names, std::size_t size) { return ::flistxattr(fd, names, size); }
ssize_t System::fgetxattr(int fd, const char* name, void* value, std::size_t size) {
  return ::fgetxattr(fd, name, value, size);
}
int System::fsetxattr(int fd, const char* name, const void* value, std::size_t size) {
  // Flags of 0 create the attribute or replace an existing one.
  return ::fsetxattr(fd, name, value, size, 0);
}
int System::fremovexattr(int fd, const char* name) { return ::fremovexattr(fd, name); }
#else
ssize_t System::flistxattr(int, char*, std::size_t) {
  errno = ENOTSUP;
  return -1;
}
ssize_t System::fgetxattr(int, const char*, void*, std::size_t) {
  errno = ENOTSUP;
  return -1;
}
int System::fsetxattr(int, const char*, const void*, std::size_t) {
  errno = ENOTSUP;
  return -1;
}
int System::fremovexattr(int, const char*) {
  errno = ENOTSUP;
  return -1;
}
#endif

// Constructed on the first call and shared by every later one; callers get a reference and must
// not delete it.
System& real_system() {
  static System system;
  return system;
}

}  // namespace tombrix::fileio
