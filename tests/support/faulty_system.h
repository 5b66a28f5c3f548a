// A file layer system that fails on request: the n-th call of a chosen kind
// fails with a chosen errno, every other call goes to the real system. It
// counts the calls of each kind, so a test can first count a clean run and
// then fail each call of it in turn.
#pragma once

#include <errno.h>
#include <fcntl.h>

#include <array>
#include <cstring>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fileio/system.h"

namespace tombrix::testing {

enum class Call {
  kOpen,
  kClose,
  kRead,
  kPread,
  kWrite,
  kPwrite,
  kLseek,
  kFcntl,
  kFstat,
  kStat,
  kLstat,
  kFtruncate,
  kFsync,
  kFchmod,
  kRename,
  kUnlink,
  kRealpath,
  kOpendir,
  kReaddir,
  kClosedir,
  kStartWriteback,
  kFlock,
  kFaccessat,
  kFchown,
  kReserve,
  kFlistxattr,
  kFgetxattr,
  kFsetxattr,
  kFremovexattr,
  kCount,  // the number of kinds
};

inline constexpr std::array<std::string_view, static_cast<std::size_t>(Call::kCount)> kCallNames = {
    "open",  "close",     "read",  "pread",  "write",  "pwrite", "lseek",    "fcntl",   "fstat",   "stat",
    "lstat", "ftruncate", "fsync", "fchmod", "rename", "unlink", "realpath", "opendir", "readdir", "closedir",
    "start_writeback", "flock", "faccessat", "fchown", "reserve", "flistxattr", "fgetxattr", "fsetxattr",
    "fremovexattr",
};

class FaultySystem : public fileio::System {
 public:
  // From now on, the `nth` call of `call` (counting from 1) fails with
  // `error`; one fault at a time.
  void fail(Call call, int nth, int error) {
    fault_ = call;
    fault_at_ = calls(call) + nth;
    error_ = error;
  }
  void clear() { fault_at_ = 0; }
  // How many calls of that kind were made (the failed one included).
  int calls(Call call) const { return counts_[static_cast<std::size_t>(call)]; }
  // True once the fault has been met.
  bool fault_met() const { return met_; }
  // Runs just before the call that `call`'s count reaches `nth` with, once
  // (to let another program act at that moment).
  void before(Call call, int nth, std::function<void()> action) {
    hook_call_ = call;
    hook_at_ = calls(call) + nth;
    hook_ = std::move(action);
  }

  // Runs once, right after the next open with O_CREAT and O_EXCL that
  // succeeds, with the name it created (to let another program change the
  // directory between the create and every later call).
  void after_exclusive_create(std::function<void(const std::string&)> action) { created_hook_ = std::move(action); }

  // From now on fstat, stat and lstat that land on the file at `path`
  // (by a link too) report it as a file of `type`, S_IFBLK say, with the
  // rest of what they find: a node that a test cannot make, or must not
  // write to, is played by a regular file. Any number of files.
  void stat_as(const std::string& path, mode_t type) {
    struct stat st;
    if (System::stat(path.c_str(), &st) == 0) typed_.push_back({st.st_dev, st.st_ino, type});
  }

  // Where each pread read from, in order.
  std::vector<off_t> pread_offsets;

  int open(const char* p, int f, mode_t m) override {
    if (hit(Call::kOpen)) return -1;
    const int fd = System::open(p, f, m);
    if (fd >= 0 && (f & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL) && created_hook_) {
      auto action = std::move(created_hook_);
      created_hook_ = nullptr;
      const int saved = errno;
      action(p);
      errno = saved;
    }
    return fd;
  }
  int close(int fd) override {
    // A failing close still closes the descriptor, as on Linux.
    if (hit(Call::kClose)) {
      System::close(fd);
      errno = error_;
      return -1;
    }
    return System::close(fd);
  }
  ssize_t read(int fd, void* d, std::size_t n) override { return hit(Call::kRead) ? -1 : System::read(fd, d, n); }
  ssize_t pread(int fd, void* d, std::size_t n, off_t at) override {
    pread_offsets.push_back(at);
    return hit(Call::kPread) ? -1 : System::pread(fd, d, n, at);
  }
  ssize_t write(int fd, const void* d, std::size_t n) override {
    return hit(Call::kWrite) ? -1 : System::write(fd, d, n);
  }
  ssize_t pwrite(int fd, const void* d, std::size_t n, off_t at) override {
    return hit(Call::kPwrite) ? -1 : System::pwrite(fd, d, n, at);
  }
  off_t lseek(int fd, off_t o, int w) override { return hit(Call::kLseek) ? -1 : System::lseek(fd, o, w); }
  int fcntl(int fd, int c, int a) override { return hit(Call::kFcntl) ? -1 : System::fcntl(fd, c, a); }
  int fstat(int fd, struct stat* st) override { return hit(Call::kFstat) ? -1 : typed(st, System::fstat(fd, st)); }
  int stat(const char* p, struct stat* st) override {
    return hit(Call::kStat) ? -1 : typed(st, System::stat(p, st));
  }
  int lstat(const char* p, struct stat* st) override {
    return hit(Call::kLstat) ? -1 : typed(st, System::lstat(p, st));
  }
  int ftruncate(int fd, off_t l) override { return hit(Call::kFtruncate) ? -1 : System::ftruncate(fd, l); }
  int fsync(int fd) override { return hit(Call::kFsync) ? -1 : System::fsync(fd); }
  int fchmod(int fd, mode_t m) override { return hit(Call::kFchmod) ? -1 : System::fchmod(fd, m); }
  int rename(const char* a, const char* b) override { return hit(Call::kRename) ? -1 : System::rename(a, b); }
  int unlink(const char* p) override { return hit(Call::kUnlink) ? -1 : System::unlink(p); }
  char* realpath(const char* p, char* r) override {
    return hit(Call::kRealpath) ? nullptr : System::realpath(p, r);
  }
  DIR* opendir(const char* p) override { return hit(Call::kOpendir) ? nullptr : System::opendir(p); }
  struct dirent* readdir(DIR* d) override { return hit(Call::kReaddir) ? nullptr : System::readdir(d); }
  int closedir(DIR* d) override {
    if (hit(Call::kClosedir)) {
      System::closedir(d);
      errno = error_;
      return -1;
    }
    return System::closedir(d);
  }
  int start_writeback(int fd) override { return hit(Call::kStartWriteback) ? -1 : System::start_writeback(fd); }
  int flock(int fd, int op) override { return hit(Call::kFlock) ? -1 : System::flock(fd, op); }
  int faccessat(int dirfd, const char* p, int mode, int flags) override {
    return hit(Call::kFaccessat) ? -1 : System::faccessat(dirfd, p, mode, flags);
  }
  int fchown(int fd, uid_t u, gid_t g) override { return hit(Call::kFchown) ? -1 : System::fchown(fd, u, g); }
  int reserve(int fd, off_t length) override { return hit(Call::kReserve) ? -1 : System::reserve(fd, length); }
  ssize_t flistxattr(int fd, char* names, std::size_t size) override {
    return hit(Call::kFlistxattr) ? -1 : System::flistxattr(fd, names, size);
  }
  ssize_t fgetxattr(int fd, const char* name, void* value, std::size_t size) override {
    return hit(Call::kFgetxattr) ? -1 : System::fgetxattr(fd, name, value, size);
  }
  int fsetxattr(int fd, const char* name, const void* value, std::size_t size) override {
    return hit(Call::kFsetxattr) ? -1 : System::fsetxattr(fd, name, value, size);
  }
  int fremovexattr(int fd, const char* name) override {
    return hit(Call::kFremovexattr) ? -1 : System::fremovexattr(fd, name);
  }
  // The bytes of temporary names: the system's unpredictable ones, or, once
  // given, these in turn (the last one again when they run out), so a test
  // knows the names beforehand.
  void random_bytes(void* data, std::size_t n) override {
    if (random_.empty()) return System::random_bytes(data, n);
    const unsigned char b = random_.front();
    if (random_.size() > 1) random_.erase(random_.begin());
    std::memset(data, b, n);
  }
  void name_bytes(std::vector<unsigned char> bytes) { random_ = std::move(bytes); }

 private:
  int typed(struct stat* st, int result) const {
    if (result != 0) return result;
    for (const Typed& t : typed_) {
      if (st->st_dev == t.dev && st->st_ino == t.ino) st->st_mode = t.type | (st->st_mode & ~S_IFMT);
    }
    return result;
  }

  // Counts the call; true (errno set) when it is the one to fail.
  bool hit(Call call) {
    const int n = ++counts_[static_cast<std::size_t>(call)];
    if (hook_ && call == hook_call_ && n == hook_at_) {
      auto action = std::move(hook_);
      hook_ = nullptr;
      action();
    }
    if (fault_at_ == 0 || call != fault_ || n != fault_at_) return false;
    met_ = true;
    errno = error_;
    return true;
  }

  std::array<int, static_cast<std::size_t>(Call::kCount)> counts_{};
  Call fault_ = Call::kOpen;
  int fault_at_ = 0;
  int error_ = EIO;
  bool met_ = false;
  Call hook_call_ = Call::kOpen;
  int hook_at_ = 0;
  std::function<void()> hook_;
  std::function<void(const std::string&)> created_hook_;
  struct Typed {
    dev_t dev;
    ino_t ino;
    mode_t type;
  };
  std::vector<Typed> typed_;
  std::vector<unsigned char> random_;
};

}  // namespace tombrix::testing
