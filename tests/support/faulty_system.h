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

namespace tombrix::test {

// One kind for each call of the file layer's system, in the order of its
// list (fileio/system.h), and their names.
enum class Call {
#define TOMBRIX_CALL_KIND(kind, result, name, parameters, arguments, failure) kind,
  TOMBRIX_SYSTEM_CALLS(TOMBRIX_CALL_KIND)
#undef TOMBRIX_CALL_KIND
  kCount,  // the number of kinds
};

inline constexpr std::array<std::string_view, static_cast<std::size_t>(Call::kCount)> kCallNames = {
#define TOMBRIX_CALL_NAME(kind, result, name, parameters, arguments, failure) #name,
    TOMBRIX_SYSTEM_CALLS(TOMBRIX_CALL_NAME)
#undef TOMBRIX_CALL_NAME
};

// Counts every call and fails the chosen one; FaultySystem adds what some
// calls need besides.
class FaultyCalls : public fileio::System {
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

  // Runs before every call of the list from now on, with its kind: what it
  // sees is the state the calls before it left, as a process killed right
  // then would leave it.
  void before_each(std::function<void(Call)> action) { each_ = std::move(action); }

  // Every call of the list: counted, failed when chosen, else the real one.
#define TOMBRIX_FAULTY_CALL(kind, result, name, parameters, arguments, failure) \
  result name parameters override { return hit(Call::kind) ? failure : System::name arguments; }
  TOMBRIX_SYSTEM_CALLS(TOMBRIX_FAULTY_CALL)
#undef TOMBRIX_FAULTY_CALL

 protected:
  // Counts the call; true (errno set) when it is the one to fail.
  bool hit(Call call) {
    if (each_) {
      const int saved = errno;
      each_(call);
      errno = saved;
    }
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
  int error() const { return error_; }

 private:
  std::array<int, static_cast<std::size_t>(Call::kCount)> counts_{};
  Call fault_ = Call::kOpen;
  int fault_at_ = 0;
  int error_ = EIO;
  bool met_ = false;
  Call hook_call_ = Call::kOpen;
  int hook_at_ = 0;
  std::function<void()> hook_;
  std::function<void(Call)> each_;
};

class FaultySystem : public FaultyCalls {
 public:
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
    const int fd = FaultyCalls::open(p, f, m);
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
      errno = error();
      return -1;
    }
    return System::close(fd);
  }
  ssize_t pread(int fd, void* d, std::size_t n, off_t at) override {
    pread_offsets.push_back(at);
    return FaultyCalls::pread(fd, d, n, at);
  }
  int fstat(int fd, struct stat* st) override { return typed(st, FaultyCalls::fstat(fd, st)); }
  int stat(const char* p, struct stat* st) override { return typed(st, FaultyCalls::stat(p, st)); }
  int lstat(const char* p, struct stat* st) override { return typed(st, FaultyCalls::lstat(p, st)); }
  int closedir(DIR* d) override {
    // Like close: the stream is gone all the same.
    if (hit(Call::kClosedir)) {
      System::closedir(d);
      errno = error();
      return -1;
    }
    return System::closedir(d);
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

  std::function<void(const std::string&)> created_hook_;
  struct Typed {
    dev_t dev;
    ino_t ino;
    mode_t type;
  };
  std::vector<Typed> typed_;
  std::vector<unsigned char> random_;
};

}  // namespace tombrix::test
