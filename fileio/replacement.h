// The replacement of a file under a temporary name, and the watch that
// hears of its temporary file. This is the one statement of how the help
// file is replaced; `Files` (fileio/fileio.h) owns a `Replacements` and
// hands its begin_replacement, commit_replacement, discard_replacement and
// set_watch on to it, and its F_OPEN of a temporary name opens the file
// created for it (create_descriptor below).
//
// The new file is written to a temporary file and put in the place of the
// file it replaces only when complete. A replacement never committed is
// removed when its `Files` object closes everything, so an unfinished run
// leaves the old file as it was, and with none before, none.
//
// The temporary file has a random hidden name (fileio/temp_names.h). It is
// made by an exclusive create (O_EXCL, O_NOFOLLOW; a name someone put there
// first costs another name) and written only through descriptors made from
// that create's, which stays open until the commit or the removal: the
// name lies in a directory others may write, so whatever stands under it a
// moment later (a link to another file) is never written, and a rename
// happens only while the name still leads to the file created. The create's
// descriptor holds a lock (flock) on the temporary file for as long as the
// run has it; each begin first removes the temporary files of the same
// target whose lock can be taken, since no live run writes them (left by a
// SIGKILL or a crash): only regular files of this user, each only while its
// name still leads to the file that was locked.
//
// A new file gets exactly the name given (its directories found as for
// every name), by a rename of the temporary file beside it, as written: a
// crash can lose the new file, never show a partial one under the name. An
// existing file (a symbolic link is followed to the file it names) is
// replaced only when the caller may write it (faccessat with the effective
// IDs); it is opened for writing at once, so the file whose access was
// checked is the file written, and then replaced one of two ways:
//   - renamed over, when the temporary file beside it could be given its
//     owner, group, mode bits (set-ID and sticky bits included) and
//     extended attributes (ACLs included) (fileio/attributes.h), and it has
//     a single link. Closing a handle on the temporary file then forces its
//     bytes to the disk (a failure there fails the close), and the disk is
//     asked to start on them every writeback_bytes() of the buffer size as
//     they are written: a crash right after the rename must not lose the
//     old file for bytes that never reached the disk;
//   - otherwise copied into in place, keeping its inode and so all of
//     these; the temporary file is then open to its owner only, beside the
//     file or, when that directory takes none, in the directory for
//     temporary files ($TMPDIR, else /tmp). A rename the system refuses
//     (EPERM, EACCES, EBUSY, EXDEV: a sticky directory, a file mounted on
//     its own, another file system) becomes such a copy too.
//
// The copy in place. It first takes an exclusive lock (flock) on its own
// descriptor of the old file, waiting while another run's copy into the
// same file holds it (the watch hears of a wait once it has lasted
// kLockNoticeMilliseconds), so two copies never mix; the lock goes with
// the descriptor after the copy's last write. Then room for the whole new
// file is reserved (fallocate keeping the size: a full disk fails here with
// the old file unchanged; where the file system reserves nothing, the copy
// goes on without, the old file's length and bytes untouched until the
// first write). Then, in this order: the caller's `head` over the file's
// start in one write, forced to the disk; the rest of the new bytes; the
// new length, forced to the disk; the new file's first head.size() bytes
// in one write, forced to the disk. A `head` after which the file reads as
// incomplete whatever follows (for a help file: a placeholder table and a
// "/") so makes every state of the copy read as the old file, incomplete,
// or the new file. A write by someone other than the owner clears the
// set-ID bits; the owner gets them back.
//
// The ending signals are held back (the watch's hold) during each
// creation, rename, copy and removal of a temporary file, not during the
// wait for the lock.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

#include "fileio/names.h"

namespace tombrix::fileio {

class System;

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
  // A copy into the file `name` (as the caller gave it) has waited
  // kLockNoticeMilliseconds for another run's copy into the same file, and
  // waits on. Once a replacement, only on such a wait.
  virtual void waiting(std::string_view name) { (void)name; }
};

// How long a copy in place waits for another run's lock before its watch
// hears of it.
inline constexpr int kLockNoticeMilliseconds = 1000;

// The replacements begun and not yet committed or discarded, over one
// `System`. Used from one thread.
class Replacements {
 public:
  explicit Replacements(System& system);
  ~Replacements();  // discard_all()
  Replacements(const Replacements&) = delete;
  Replacements& operator=(const Replacements&) = delete;

  // Starts the replacement of the file `name` leads to: creates the empty
  // temporary file and returns its name. Nothing when the name leads to
  // something that is not a regular file (a directory, device, fifo,
  // socket or dangling link: errno 0, or the link's ENOENT), to a regular
  // file without any write permission (EACCES, for root as well) or that
  // the caller may not write, when the name cannot be looked up
  // (ENAMETOOLONG, ENOTDIR, ELOOP...), or when the temporary file cannot
  // be created; errno then says why.
  // `naming`: how `name` is found (fileio/names.h).
  std::optional<std::string> begin(std::string_view name, Naming naming = Naming::kAnyCase);
  // Puts the temporary file `temp` in the place of the file it replaces,
  // by a rename or a copy in place with `head` (see above), copying through
  // `buffer` (or a smaller one of its own when that is null). False when
  // the rename or the copy fails, or when the temporary name no longer
  // leads to the file created for it (which is then not renamed); the
  // temporary file is then removed. A copy that fails after it began
  // leaves the old file with `head` (or the part of it within the new
  // length) at its start.
  bool commit(const std::string& temp, std::string_view head, char* buffer, std::size_t buffer_size);
  // Removes the temporary file; the file it would have replaced stays.
  void discard(const std::string& temp);
  // Removes every temporary file not committed (the program end).
  void discard_all();
  // Who hears of temporary files (nullptr: nobody). Not owned.
  void set_watch(TempFileWatch* watch) { watch_ = watch; }

  // The descriptor of the exclusive create behind the temporary file named
  // exactly `temp`, for the handle table to make its own from; -1 when no
  // replacement has that name.
  int create_descriptor(std::string_view temp) const;
  // Whether bytes written to the file (dev, ino) are forced to the disk at
  // its close: the temporary file of an existing file it is renamed over.
  bool durable(dev_t dev, ino_t ino) const;

 private:
  struct Pending;

  std::vector<Pending>::iterator find(const std::string& temp);
  std::optional<Pending> create_temp(const std::string& dir, const std::string& target,
                                     std::optional<mode_t> keep_perms);
  std::optional<Pending> begin_existing(const std::string& real, int target_fd, const struct stat& target_st);
  void remove_leftovers(const std::string& dir, const std::string& base);
  bool still_ours(const Pending& r);
  void remove_temp(Pending& r);
  void close_descriptors(Pending& r);
  void lock_target(const Pending& r);
  bool copy_in_place(const Pending& r, std::string_view head, char* buffer, std::size_t buffer_size);
  bool copy_range(const Pending& r, char* buf, std::size_t buf_size, off_t from, off_t to);
  bool write_exactly(int fd, const char* data, std::size_t n, off_t at);

  System& sys_;
  std::vector<Pending> pending_;
  TempFileWatch* watch_ = nullptr;
};

}  // namespace tombrix::fileio
