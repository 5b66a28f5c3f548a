// The file system a compile into memory runs on (compile_in_memory in
// compiler/compile.h, and the tests that compile many texts): the in-memory
// one (fileio/memory_system.h) with one folder of its own. Every call on a
// name in that folder, or on the folder itself, is answered from memory,
// never by the real system, so whatever a real folder of that name holds
// plays no part; the folder holds the files made in it and nothing else.
// It is never listed: a name is found in it by its exact spelling, and
// nothing there is a leftover to clean up.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fileio/memory_system.h"

namespace tombrix::compiler {

class MemoryFolder final : public fileio::MemorySystem {
 public:
  // `folder` is an absolute name without a trailing "/".
  explicit MemoryFolder(std::string folder);

  const std::string& folder() const { return folder_; }
  // Makes the file `name` in the folder, holding `bytes`; its path. Throws
  // std::bad_alloc when memory runs out.
  std::string put(std::string_view name, std::string_view bytes);
  // The names of the files in the folder, in byte order.
  std::vector<std::string> names() const;

  int open(const char* path, int flags, mode_t mode) override;
  int rename(const char* from, const char* to) override;
  int unlink(const char* path) override;
  int stat(const char* path, struct stat* st) override;
  int lstat(const char* path, struct stat* st) override;
  int faccessat(int dirfd, const char* path, int mode, int flags) override;
  char* realpath(const char* path, char* resolved) override;
  DIR* opendir(const char* path) override;

 private:
  static int missing();
  bool is_folder(std::string_view path) const;  // with or without trailing slashes
  bool inside(std::string_view path) const;
  bool made(const std::string& path) const;  // a file was made under that name (and not removed)
  // What a look at `path` answers when it is the folder itself or a name in
  // it that no file was made under; nothing for the names the memory or
  // the real system answer.
  std::optional<int> look_here(const char* path, struct stat* st);

  std::string folder_;
  std::set<std::string> made_;
};

}  // namespace tombrix::compiler
