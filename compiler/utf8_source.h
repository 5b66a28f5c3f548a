// A UTF-8 help text read as its code page 437 conversion (compiler/
// utf8_text.h), as it is read: a System for the file layer that hands
// every call to another one, except that the file of one name, once open,
// reads as its converted bytes. The compiler above it then compiles the
// converted text exactly as it would compile that text from a file, with
// no copy of it anywhere: a read at the position the last one ended goes
// on converting; a read anywhere else starts converting again at the
// nearest line start before it that was passed (one is kept every
// kCheckpointBytes of output), so the compiler's return to its first
// header line for the second pass costs little and gives the same bytes.
// The file's size is the converted size once the end has been converted
// once; before that it reads as more than the position while source bytes
// are left (each gives at least one byte of output).
//
// Findings are heard once each, in the order of the source, the first time
// their place is converted. Once the whole text has been converted and a
// finding was an error, every read and every fstat of it fails with
// EILSEQ: the compile stops at the end of its first pass (where it asks
// for the size), even when its second pass would find every byte in its
// buffer, and writes no help file.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "compiler/utf8_text.h"
#include "fileio/system.h"

namespace tombrix::compiler {

// A System that hands every call to another one, the base of those that
// change a few.
class ForwardingSystem : public fileio::System {
 public:
  explicit ForwardingSystem(fileio::System& base) : base_(base) {}
#define TOMBRIX_FORWARD_CALL(kind, result, name, parameters, arguments, failure) \
  result name parameters override { return base_.name arguments; }
  TOMBRIX_SYSTEM_CALLS(TOMBRIX_FORWARD_CALL)
#undef TOMBRIX_FORWARD_CALL
  void random_bytes(void* data, std::size_t n) override { base_.random_bytes(data, n); }
  uid_t geteuid() override { return base_.geteuid(); }

 protected:
  fileio::System& base_;
};

class Utf8Source final : public ForwardingSystem {
 public:
  static constexpr std::int64_t kCheckpointBytes = 1 << 20;

  // The file layer asks `base` for everything; the file `path` leads to,
  // opened by that exact path (the file layer passes a name resolved as
  // fileio::resolve_name does), reads converted. `findings` hears the
  // findings (not owned; may be null).
  Utf8Source(fileio::System& base, std::string path, Utf8Options options, Utf8Findings* findings);
  ~Utf8Source() override;

  // Whether an error was found.
  bool failed() const { return errors_ > 0; }

  int open(const char* path, int flags, mode_t mode) override;
  int close(int fd) override;
  ssize_t read(int fd, void* data, std::size_t n) override;
  ssize_t pread(int fd, void* data, std::size_t n, off_t at) override;
  int fstat(int fd, struct stat* st) override;

 private:
  struct Converted;
  class Filter;
  Converted* find(int fd);
  ssize_t read_converted(Converted& c, char* data, std::size_t n, std::int64_t at);

  std::string path_;
  Utf8Options options_;
  Utf8Findings* findings_;
  std::int64_t errors_ = 0;
  std::map<int, std::unique_ptr<Converted>> open_;
};

}  // namespace tombrix::compiler
