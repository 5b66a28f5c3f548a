// The real system calls behind fileio::System.
#include "fileio/system.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

namespace tombrix::fileio {

int System::open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int System::close(int fd) { return ::close(fd); }
ssize_t System::read(int fd, void* data, std::size_t n) { return ::read(fd, data, n); }
ssize_t System::pread(int fd, void* data, std::size_t n, off_t at) { return ::pread(fd, data, n, at); }
ssize_t System::write(int fd, const void* data, std::size_t n) { return ::write(fd, data, n); }
ssize_t System::pwrite(int fd, const void* data, std::size_t n, off_t at) { return ::pwrite(fd, data, n, at); }
off_t System::lseek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
int System::fcntl(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }
int System::fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
int System::stat(const char* path, struct stat* st) { return ::stat(path, st); }
int System::lstat(const char* path, struct stat* st) { return ::lstat(path, st); }
int System::ftruncate(int fd, off_t length) { return ::ftruncate(fd, length); }
int System::fsync(int fd) { return ::fsync(fd); }

int System::start_writeback(int fd) {
#ifdef __linux__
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
struct dirent* System::readdir(DIR* dir) { return ::readdir(dir); }
int System::closedir(DIR* dir) { return ::closedir(dir); }
pid_t System::getpid() { return ::getpid(); }

System& real_system() {
  static System system;
  return system;
}

}  // namespace tombrix::fileio
