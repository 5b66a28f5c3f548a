// A file layer system with one file of any size that takes no room: a
// stand-in file on disk (empty, made by the caller) is seen as `zeros` 0
// bytes followed by `tail`, its bytes made up as they are read. Every other
// file, and every call that is not about that file's size or bytes, goes to
// the real system, so names resolve and help files are written as usual.
// Tests of positions past 2 and 4 GiB read such a file without writing a
// sparse file of that size and without the kernel copying its zeros. The
// file is read by position (pread), as the file layer reads every file
// that has one.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "fileio/system.h"

namespace tombrix::test {

class GeneratedFileSystem : public fileio::System {
 public:
  // `stand_in` names an existing regular file, which is never read.
  GeneratedFileSystem(const std::string& stand_in, off_t zeros, std::string tail)
      : zeros_(zeros), tail_(std::move(tail)) {
    struct stat st;
    if (System::stat(stand_in.c_str(), &st) == 0) {
      dev_ = st.st_dev;
      ino_ = st.st_ino;
      found_ = true;
    }
  }

  // False when the stand-in file was not there.
  bool ready() const { return found_; }
  off_t size() const { return zeros_ + static_cast<off_t>(tail_.size()); }
  // How many bytes were read from the generated file.
  long long bytes_read() const { return bytes_read_; }

  int open(const char* path, int flags, mode_t mode) override {
    const int fd = System::open(path, flags, mode);
    struct stat st;
    if (fd >= 0 && System::fstat(fd, &st) == 0 && is_it(st)) generated_.insert(fd);
    return fd;
  }
  int close(int fd) override {
    generated_.erase(fd);
    return System::close(fd);
  }
  int fstat(int fd, struct stat* st) override { return sized(st, System::fstat(fd, st)); }
  int stat(const char* path, struct stat* st) override { return sized(st, System::stat(path, st)); }
  int lstat(const char* path, struct stat* st) override { return sized(st, System::lstat(path, st)); }
  ssize_t pread(int fd, void* data, std::size_t n, off_t at) override {
    if (generated_.count(fd) == 0) return System::pread(fd, data, n, at);
    if (at >= size()) return 0;
    const std::size_t count = static_cast<std::size_t>(std::min<off_t>(static_cast<off_t>(n), size() - at));
    char* out = static_cast<char*>(data);
    const std::size_t zero_count =
        at < zeros_ ? static_cast<std::size_t>(std::min<off_t>(static_cast<off_t>(count), zeros_ - at)) : 0;
    std::memset(out, 0, zero_count);
    if (count > zero_count) {
      const std::size_t from = static_cast<std::size_t>(at + static_cast<off_t>(zero_count) - zeros_);
      std::memcpy(out + zero_count, tail_.data() + from, count - zero_count);
    }
    bytes_read_ += static_cast<long long>(count);
    return static_cast<ssize_t>(count);
  }

 private:
  bool is_it(const struct stat& st) const { return found_ && st.st_dev == dev_ && st.st_ino == ino_; }
  int sized(struct stat* st, int result) const {
    if (result == 0 && is_it(*st)) {
      st->st_size = size();
      st->st_blocks = 0;
    }
    return result;
  }

  off_t zeros_;
  std::string tail_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  bool found_ = false;
  std::set<int> generated_;
  long long bytes_read_ = 0;
};

}  // namespace tombrix::test
