// The file layer's one way to the operating system.
//
// Every system call that the file functions, the name resolution and the
// help file's replacement make goes through a `System`: nothing else in the
// file layer calls the OS. The real one (`real_system()`) hands each call
// straight on and keeps no state. Tests derive from it to make a chosen
// call fail with a chosen errno and watch what the layer does then.
//
// Each call behaves exactly as the POSIX function of its name: the same
// arguments, the same result, errno set on failure.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace tombrix::fileio {

class System {
 public:
  virtual ~System() = default;

  virtual int open(const char* path, int flags, mode_t mode);
  virtual int close(int fd);
  virtual ssize_t read(int fd, void* data, std::size_t n);
  virtual ssize_t pread(int fd, void* data, std::size_t n, off_t at);
  virtual ssize_t write(int fd, const void* data, std::size_t n);
  virtual ssize_t pwrite(int fd, const void* data, std::size_t n, off_t at);
  virtual off_t lseek(int fd, off_t offset, int whence);
  virtual int fcntl(int fd, int command, int argument);
  virtual int fstat(int fd, struct stat* st);
  virtual int stat(const char* path, struct stat* st);
  virtual int lstat(const char* path, struct stat* st);
  virtual int ftruncate(int fd, off_t length);
  // Asks the disk to start writing out the file's changed bytes without
  // waiting for them (Linux's sync_file_range with SYNC_FILE_RANGE_WRITE
  // over the whole file). Only a hint: elsewhere it does nothing, and a
  // failure changes nothing that fsync does later.
  virtual int start_writeback(int fd);
  virtual int fsync(int fd);
  virtual int fchmod(int fd, mode_t mode);
  virtual int rename(const char* from, const char* to);
  virtual int unlink(const char* path);
  // realpath(3) into a buffer of PATH_MAX bytes.
  virtual char* realpath(const char* path, char* resolved);
  virtual DIR* opendir(const char* path);
  virtual struct dirent* readdir(DIR* dir);
  virtual int closedir(DIR* dir);
  virtual int flock(int fd, int operation);
  // Fills `data` with `n` unpredictable bytes (at most 256), for names of
  // temporary files: getentropy(3), or, should that fail, bytes mixed from
  // the clock, the process id and a count (a name someone guessed then
  // costs a retry more). Never fails.
  virtual void random_bytes(void* data, std::size_t n);
  virtual uid_t geteuid();
  virtual int faccessat(int dirfd, const char* path, int mode, int flags);
  virtual int fchown(int fd, uid_t owner, gid_t group);
  // Makes sure the disk has room for the file's first `length` bytes, so
  // that writing them cannot run out of space: Linux's fallocate with
  // FALLOC_FL_KEEP_SIZE, which changes neither the file's size nor a byte
  // of it; where that is not to be had, posix_fallocate(3), which makes a
  // shorter file `length` bytes long (zero bytes at its end). 0, or -1 with
  // errno set.
  virtual int reserve(int fd, off_t length);
  // The extended attributes of an open file (Linux's flistxattr,
  // fgetxattr, fsetxattr with no flags, fremovexattr). Elsewhere they fail
  // with ENOTSUP, as on a file system without extended attributes.
  virtual ssize_t flistxattr(int fd, char* names, std::size_t size);
  virtual ssize_t fgetxattr(int fd, const char* name, void* value, std::size_t size);
  virtual int fsetxattr(int fd, const char* name, const void* value, std::size_t size);
  virtual int fremovexattr(int fd, const char* name);
};

// The operating system itself.
System& real_system();

}  // namespace tombrix::fileio
