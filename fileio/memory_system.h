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
  // The same bytes moved out, without a copy, and the file removed (it
  // stays for whoever has it open, empty).
  std::optional<std::string> take(const std::string& path);
  // Every file it holds, by path.
  std::map<std::string, std::string> files() const;

  // Every call of the system's list (fileio/system.h), so that none is
  // left to the real system unawares. Those of a memory file: a memory file
  // is this process's alone, so its lock is always free (the /dev/null
  // descriptor behind it is never locked, since every process shares that
  // one file); it may be written by anyone, and has no owner to change, no
  // room to reserve and no extended attributes (ENOTSUP, as on a file
  // system without them): never those of /dev/null. Directories are read
  // from the real system.
#define TOMBRIX_MEMORY_CALL(kind, result, name, parameters, arguments, failure) result name parameters override;
  TOMBRIX_SYSTEM_CALLS(TOMBRIX_MEMORY_CALL)
#undef TOMBRIX_MEMORY_CALL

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
