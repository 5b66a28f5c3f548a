// The compile into memory of tombrix-dump check and tombrix-view: the real
// compile run on an in-memory file system, its help file in a folder of
// the memory's own, so that whatever the text's real folder holds (a file,
// a folder or a link of any name) cannot reach the help file's name.
#include "compiler/in_memory.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/compile.h"
#include "compiler/utf8_source.h"
#include "compiler/utf8_text.h"
#include "fileio/names.h"

namespace tombrix::compiler {

// Answers file calls about one folder from a set of names, made_, so that they do not reach a
// folder on disk. An open that creates adds a name, rename moves it and unlink drops it, each only
// once the base call has succeeded. The calls that look at a path first ask whether it is the
// folder itself or an unmade name in it, and otherwise go on to MemorySystem. compile_in_memory
// runs the compile on such a system and takes the help file's bytes out at the end.
MemoryFolder::MemoryFolder(std::string folder) : folder_(std::move(folder)) {}

std::string MemoryFolder::put(std::string_view name, std::string_view bytes) {
  const std::string path = folder_ + "/" + std::string(name);
  // This is the class's own open, so the path also enters made_; names() and the look-ups would
  // not know the file otherwise.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || close(fd) != 0) {
    throw std::bad_alloc();
  }
  return path;
}

std::vector<std::string> MemoryFolder::names() const {
  std::vector<std::string> names;
  // The + 1 skips the slash: in "/tombrix-memory/HELP.HLP" the folder takes 15 characters and the
  // name starts at 16.
  for (const std::string& path : made_) names.push_back(path.substr(folder_.size() + 1));
  return names;
}

int MemoryFolder::open(const char* path, int flags, mode_t mode) {
  if (inside(path) && !made(path) && (flags & O_CREAT) == 0) return missing();
  const int fd = MemorySystem::open(path, flags, mode);
  if (fd >= 0 && inside(path)) made_.insert(path);
  return fd;
}

int MemoryFolder::rename(const char* from, const char* to) {
  const int r = MemorySystem::rename(from, to);
  // Erase comes before insert, so a path renamed to itself stays recorded.
  if (r == 0 && made_.erase(from) != 0) made_.insert(to);
  return r;
}

int MemoryFolder::unlink(const char* path) {
  const int r = MemorySystem::unlink(path);
  if (r == 0) made_.erase(path);
  return r;
}

int MemoryFolder::stat(const char* path, struct stat* st) {
  const std::optional<int> here = look_here(path, st);
  // The test is for an answer, not its value: 0 (found) and -1 (missing, errno set) both end the
  // call here.
  return here ? *here : MemorySystem::stat(path, st);
}

int MemoryFolder::lstat(const char* path, struct stat* st) {
  const std::optional<int> here = look_here(path, st);
  return here ? *here : MemorySystem::lstat(path, st);
}

int MemoryFolder::faccessat(int dirfd, const char* path, int mode, int flags) {
  if (is_folder(path)) return 0;
  if (inside(path) && !made(path)) return missing();
  return MemorySystem::faccessat(dirfd, path, mode, flags);
}

char* MemoryFolder::realpath(const char* path, char* resolved) {
  if (is_folder(path) || (inside(path) && !made(path))) {
    errno = ENOENT;
    return nullptr;
  }
  return MemorySystem::realpath(path, resolved);
}

DIR* MemoryFolder::opendir(const char* path) {
  if (is_folder(path) || inside(path)) {
    errno = EACCES;
    return nullptr;
  }
  return MemorySystem::opendir(path);
}

int MemoryFolder::missing() {
  errno = ENOENT;
  return -1;
}

bool MemoryFolder::is_folder(std::string_view path) const {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path == folder_;
}

bool MemoryFolder::inside(std::string_view path) const {
  // The slash test keeps "/tombrix-memory2/x" out. "/tombrix-memory/" does pass, though it is the
  // folder itself.
  return path.size() > folder_.size() && path.substr(0, folder_.size()) == folder_ && path[folder_.size()] == '/';
}

bool MemoryFolder::made(const std::string& path) const { return made_.count(path) != 0; }

std::optional<int> MemoryFolder::look_here(const char* path, struct stat* st) {
  // Asked before inside(), which also accepts the folder's name with a trailing slash and would
  // have it reported missing.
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

Outcome compile_in_memory(std::string_view textfile, std::string& helpfile, const Utf8Options* utf8,
                          Utf8Findings* findings) {
  // The folder's name is no prefix of the text's, so every name the text's
  // resolution meets is a real one.
  std::string folder = "/tombrix-memory";
  while (textfile.substr(0, folder.size()) == folder) folder += '-';
  const std::string name = folder + "/HELP.HLP";
  MemoryFolder memory(folder);
  Outcome compiled;
  {
    // Declared before files, so it is destroyed after it; both are gone before the bytes are
    // taken.
    std::optional<Utf8Source> source;
    // Utf8Source converts only a file opened by exactly this path, hence the resolved name.
    if (utf8 != nullptr) source.emplace(memory, fileio::resolve_name(textfile, memory), *utf8, findings);
    fileio::Files files(source ? static_cast<fileio::System&>(*source) : memory);
    Workspace workspace;
    compiled = compile_quietly(files, textfile, name, workspace);
  }
  // On a failure helpfile keeps what it held.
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
