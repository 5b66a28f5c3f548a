// The compile into memory of tombrix-dump check and tombrix-view: the real
// compile run on an in-memory file system, its help file in a folder of
// the memory's own, so that whatever the text's real folder holds (a file,
// a folder or a link of any name) cannot reach the help file's name.
#include "compiler/compile.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "compiler/utf8_source.h"
#include "compiler/utf8_text.h"
#include "fileio/memory_system.h"

namespace tombrix::compiler {

namespace {

// The memory file system with one folder of its own: every call on a name
// in that folder, or on the folder itself, is answered from memory, never
// by the real system; an empty folder but for the files made in it.
class PrivateFolder final : public fileio::MemorySystem {
 public:
  explicit PrivateFolder(std::string folder) : folder_(std::move(folder)) {}

  int open(const char* path, int flags, mode_t mode) override {
    if (inside(path) && !made(path) && (flags & O_CREAT) == 0) return missing();
    const int fd = MemorySystem::open(path, flags, mode);
    if (fd >= 0 && inside(path)) made_.insert(path);
    return fd;
  }
  int rename(const char* from, const char* to) override {
    const int r = MemorySystem::rename(from, to);
    if (r == 0 && made_.erase(from) != 0) made_.insert(to);
    return r;
  }
  int unlink(const char* path) override {
    const int r = MemorySystem::unlink(path);
    if (r == 0) made_.erase(path);
    return r;
  }
  int stat(const char* path, struct stat* st) override {
    const std::optional<int> here = look_here(path, st);
    return here ? *here : MemorySystem::stat(path, st);
  }
  int lstat(const char* path, struct stat* st) override {
    const std::optional<int> here = look_here(path, st);
    return here ? *here : MemorySystem::lstat(path, st);
  }
  int faccessat(int dirfd, const char* path, int mode, int flags) override {
    if (is_folder(path)) return 0;
    if (inside(path) && !made(path)) return missing();
    return MemorySystem::faccessat(dirfd, path, mode, flags);
  }
  char* realpath(const char* path, char* resolved) override {
    if (is_folder(path) || (inside(path) && !made(path))) {
      errno = ENOENT;
      return nullptr;
    }
    return MemorySystem::realpath(path, resolved);
  }
  // The folder is never listed: a name is found in it by its exact
  // spelling, and nothing there is a leftover to clean up.
  DIR* opendir(const char* path) override {
    if (is_folder(path) || inside(path)) {
      errno = EACCES;
      return nullptr;
    }
    return MemorySystem::opendir(path);
  }

 private:
  static int missing() {
    errno = ENOENT;
    return -1;
  }
  // The folder's name, with or without trailing slashes.
  bool is_folder(std::string_view path) const {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path == folder_;
  }
  bool inside(std::string_view path) const {
    return path.size() > folder_.size() && path.substr(0, folder_.size()) == folder_ && path[folder_.size()] == '/';
  }
  // A name in the folder that a file was made under (and not removed).
  bool made(const std::string& path) const { return made_.count(path) != 0; }
  // What a look at `path` answers when it is the folder itself or a name in
  // it that no file was made under; nothing for the names the memory or
  // the real system answer.
  std::optional<int> look_here(const char* path, struct stat* st) {
    if (is_folder(path)) {
      std::memset(st, 0, sizeof *st);
      st->st_mode = S_IFDIR | 0700;
      st->st_nlink = 2;
      st->st_uid = geteuid();
      return 0;
    }
    if (inside(path) && !made(path)) return missing();
    return std::nullopt;
  }

  std::string folder_;
  std::set<std::string> made_;
};

}  // namespace

Outcome compile_in_memory(std::string_view textfile, std::string& helpfile, const Utf8Options* utf8,
                          Utf8Findings* findings) {
  // The folder's name is no prefix of the text's, so every name the text's
  // resolution meets is a real one.
  std::string folder = "/tombrix-memory";
  while (textfile.substr(0, folder.size()) == folder) folder += '-';
  const std::string name = folder + "/HELP.HLP";
  PrivateFolder memory(folder);
  Outcome compiled;
  {
    std::optional<Utf8Source> source;
    if (utf8 != nullptr) source.emplace(memory, fileio::resolve_name(textfile, memory), *utf8, findings);
    fileio::Files files(source ? static_cast<fileio::System&>(*source) : memory);
    Workspace workspace;
    compiled = compile_quietly(files, textfile, name, workspace);
  }
  if (compiled.failure != Failure::kNone) return compiled;
  std::optional<std::string> bytes = memory.take(name);
  if (!bytes) {
    compiled.failure = Failure::kCreateHelpFile;
    return compiled;
  }
  helpfile = std::move(*bytes);
  return compiled;
}

}  // namespace tombrix::compiler
