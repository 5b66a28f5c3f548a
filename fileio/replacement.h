// The replacement of a file under a temporary name (Files::begin_replacement
// and Files::commit_replacement in fileio/fileio.h, made in
// fileio/replacement.cpp), and the watch that hears of its temporary file.
//
// The help file is written to a temporary file and put in the place of
// the file it replaces only when complete (`begin_replacement`,
// `commit_replacement`): renamed over it when the new file can keep everything the old one had, else copied into it. A
// replacement that was never committed when its `Files` object closes
// everything is removed, so an unfinished run leaves the old file as it was.
// The temporary file has a random hidden name (fileio/temp_names.h), is
// written only through the descriptor of its exclusive create and stays
// locked (flock) by it until the commit or the removal; the replacement's
// start removes the temporary files of the same name that no live run
// holds locked any more (left by a SIGKILL or a crash).
// When a file stood under the name at the start, the replacement's bytes
// are forced to the disk before the rename (a crash must not lose the old
// file for a new one that never reached the disk); a new file is renamed
// into place as written, so the name never shows a partial file either way.
#pragma once

#include <string_view>

namespace tombrix::fileio {

// Told when a replacement's temporary file comes and goes, so that whoever
// ends the process on a signal can remove it. hold() and release() bracket
// each creation, renaming and removal: an end in between would find the
// name and the file out of step.
//
// One temporary file at a time: a watch knows of one name, so a `Files`
// object that has a watch makes one replacement at a time (the caller
// commits or discards it before beginning the next), and then created()
// never comes twice without gone() between them.
class TempFileWatch {
 public:
  virtual ~TempFileWatch() = default;
  virtual void hold() = 0;
  virtual void release() = 0;
  // The temporary file now exists under `path` (relative names from the
  // working directory of the moment) / no longer exists under that name.
  virtual void created(std::string_view path) = 0;
  virtual void gone() = 0;
  // A copy into the help file `name` (as the caller gave it) has waited
  // kLockNoticeMilliseconds for another run's copy into the same file, and
  // waits on. Once a replacement, only on such a wait.
  virtual void waiting(std::string_view name) { (void)name; }
};

// How long a copy in place waits for another run's lock before its watch
// hears of it.
inline constexpr int kLockNoticeMilliseconds = 1000;

}  // namespace tombrix::fileio
