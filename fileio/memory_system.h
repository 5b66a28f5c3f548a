// An in-memory file system beside the real one (system.h): a System for
// the file layer that keeps every file it is asked to create in memory, so
// the real compiler compiles a help text from disk into a help file that is
// never written anywhere (tombrix-dump check, tombrix-view, tests). Reading,
// name resolution and directory listings go to the real system; every call
// that would change a real file fails with EROFS, as on a read-only file
// system.
//
// The descriptor trick: the file layer above tells files apart only by
// their descriptor numbers, and a memory file and a real file may be open
// at the same time. So each open memory file holds a real descriptor of
// /dev/null for as long as it is open, and uses that number as its own:
// the kernel then never hands the same number to a real file meanwhile.
// The descriptors are opened close-on-exec and closed with the memory file
// (or when the MemorySystem goes).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "fileio/system.h"

namespace tombrix::fileio {

class MemorySystem : public System {
 public:
  MemorySystem() = default;
  ~MemorySystem() override;
  MemorySystem(const MemorySystem&) = delete;
  MemorySystem& operator=(const MemorySystem&) = delete;

  // The bytes of the file at `path`, if one was created there (or renamed
  // there) and not removed.
  std::optional<std::string> file(const std::string& path) const;
  // Every file it holds, by path.
  std::map<std::string, std::string> files() const;

  int open(const char* path, int flags, mode_t mode) override;
  int close(int fd) override;
  ssize_t read(int fd, void* data, std::size_t n) override;
  ssize_t pread(int fd, void* data, std::size_t n, off_t at) override;
  ssize_t write(int fd, const void* data, std::size_t n) override;
  ssize_t pwrite(int fd, const void* data, std::size_t n, off_t at) override;
  off_t lseek(int fd, off_t offset, int whence) override;
  int fcntl(int fd, int command, int argument) override;
  int fstat(int fd, struct stat* st) override;
  int stat(const char* path, struct stat* st) override;
  int lstat(const char* path, struct stat* st) override;
  int ftruncate(int fd, off_t length) override;
  int fsync(int fd) override;
  // A memory file is this process's alone: its lock is always free (the
  // /dev/null descriptor behind it is never locked, since every process
  // shares that one file).
  int flock(int fd, int operation) override;
  // A memory file may be written by anyone, and has no owner to change, no
  // room to reserve and no extended attributes (ENOTSUP, as on a file
  // system without them): never those of /dev/null.
  int faccessat(int dirfd, const char* path, int mode, int flags) override;
  int fchown(int fd, uid_t owner, gid_t group) override;
  int reserve(int fd, off_t length) override;
  ssize_t flistxattr(int fd, char* names, std::size_t size) override;
  ssize_t fgetxattr(int fd, const char* name, void* value, std::size_t size) override;
  int fsetxattr(int fd, const char* name, const void* value, std::size_t size) override;
  int fremovexattr(int fd, const char* name) override;
  int fchmod(int fd, mode_t mode) override;
  int rename(const char* from, const char* to) override;
  int unlink(const char* path) override;
  char* realpath(const char* path, char* resolved) override;

 private:
  struct File {
    std::string bytes;
    ino_t ino = 0;
  };
  struct Open {
    std::shared_ptr<File> file;
    off_t offset = 0;
    int flags = 0;
  };
  Open* find(int fd);
  void describe(const File& file, struct stat* st) const;

  std::map<std::string, std::shared_ptr<File>> by_path_;
  // Open memory files by the number of the /dev/null descriptor each
  // holds (see the opening comment).
  std::map<int, Open> by_fd_;
  ino_t next_ino_ = 1;
};

}  // namespace tombrix::fileio
