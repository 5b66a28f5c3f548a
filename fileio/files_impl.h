// What the parts of the file layer share of a `Files` object: its handle
// table (fileio/files.cpp) and its replacements under temporary names
// (fileio/replacement.cpp). Internal to fileio/.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fileio/fileio.h"
#include "fileio/stream.h"

namespace tombrix::fileio {

using detail::FileId;
using detail::SharedFile;
using detail::State;
using detail::Stream;

// A temporary file that stands in for the file it will replace.
struct Replacement {
  std::string temp;    // the temporary file's name
  std::string target;  // the file it replaces, links followed
  std::string name;    // that file's name as the caller gave it
  FileId id{};  // zero until learnt from the create's descriptor
  // The descriptor of the exclusive create, kept open until the commit or
  // the removal. Every handle on the temporary file is made from it: the
  // name lies in a directory that others may write, so whatever stands
  // under it a moment after the create need not be this file.
  int fd = -1;
  // A file stood under the target's name when the replacement began. Only
  // then is the temporary file forced to the disk before the rename: a
  // crash right after the rename could otherwise leave the name with a
  // file whose bytes never reached the disk, and the old file gone. A new
  // file is renamed into place as written; a crash can then lose only the
  // new file, never a complete one, and never shows a partial file under
  // the name.
  bool replaces = false;
  // The file being replaced, open for writing since the start (so the file
  // whose access was checked is the file written), with its status then;
  // -1 for a new file.
  int target_fd = -1;
  struct stat target_st {};
  // The new bytes are copied into the old file instead of renamed over it:
  // a rename would lose something of it (see begin_replacement).
  bool in_place = false;
};

struct Files::Impl {
  Impl(System& system, std::size_t buffer) : sys(system), buffer_bytes(buffer) {}

  System& sys;
  const std::size_t buffer_bytes;
  std::map<Handle, Stream> streams;
  std::map<FileId, SharedFile> shared;
  std::vector<Replacement> replacements;
  // Buffers obtained ahead (reserve_buffers) or left by closed handles,
  // handed to the next handles opened.
  std::vector<std::unique_ptr<char[]>> spare;
  TempFileWatch* watch = nullptr;

  Stream* find(Handle h) {
    auto it = streams.find(h);
    return it == streams.end() ? nullptr : &it->second;
  }

  // Takes over a freshly opened descriptor. Returns its handle or -1.
  Handle adopt(int fd, bool readable, bool writable);

  // Drops a handle's entry without touching its descriptor.
  void forget(Handle h);

  bool close_stream(Handle h);

  Replacement* replacement_of(const FileId& id);

  std::vector<Replacement>::iterator replacement_named(const std::string& temp);

  // Removes the temporary files for `base` in `dir` that runs ended before
  // they could (a SIGKILL, a crash). A writing run holds a lock on its
  // temporary file for as long as it lives, so a file whose lock can be
  // taken has no writer any more. Only regular files of this user are
  // looked at, and a file is removed only while its name still leads to
  // the file that was locked.
  void remove_leftovers(const std::string& dir, const std::string& base);

  // Creates the temporary file for `target` in `dir` ("" for the working
  // directory, else ending in "/"), empty, with `perms` when given (else
  // those of a new file), and locks it for as long as this run has it
  // open. Returns its name and identity, or nothing, with errno set.
  std::optional<Replacement> create_temp(const std::string& dir, const std::string& target,
                                         std::optional<mode_t> keep_perms);

  // The directory part of `path`, ending in "/" ("" for none).
  static std::string directory_of(const std::string& path);

  // Where a temporary file goes when the directory of the file it replaces
  // takes none: the directory for temporary files.
  static std::string temp_directory();

  // The replacement of the existing file `real`, open for writing as
  // `target_fd` (its status `target_st`; the replacement owns the
  // descriptor from here on). The new file is renamed over the old one
  // only when it has everything the old one has (give_attributes) and the
  // old one has a single name; otherwise its bytes will be copied into the
  // old file, from a temporary file beside it or, when its directory takes
  // none, in the directory for temporary files, open to its owner only.
  std::optional<Replacement> begin_existing(const std::string& real, int target_fd, const struct stat& target_st);

  // Writes `n` bytes at `at` of the descriptor, all of them or false.
  bool write_exactly(int fd, const char* data, std::size_t n, off_t at);

  // Copies the bytes [from, to) of the temporary file to the same place of
  // the file it replaces, through `buf`.
  bool copy_range(const Replacement& r, char* buf, std::size_t buf_size, off_t from, off_t to);

  // Copies the complete new file into the old one, which keeps its inode
  // and with it its owner, group, ACLs, attributes and links (see
  // commit_replacement for the order of the writes).
  bool copy_in_place(const Replacement& r, std::string_view head);

  // Takes the exclusive lock (flock) on the old file's own descriptor
  // before a copy into it, waiting while another run holds it; the watch
  // hears of a wait once it has lasted kLockNoticeMilliseconds.
  void lock_target(const Replacement& r);

  // True while the temporary name still leads to the file that the
  // exclusive create made (not to a link or another file put in its place).
  // When the create's descriptor could not tell its identity, the name was
  // made a moment before by that create and is taken as still its own.
  bool still_ours(const Replacement& r);

  // Removes the temporary file, when its name still leads to it, and closes
  // the create's descriptor.
  void remove_temp(Replacement& r);

  // Closes the create's descriptor and the one on the file it replaces.
  void close_create_descriptor(Replacement& r);

  void discard_all();

  // A new handle on a replacement's temporary file: a second descriptor
  // made from the create's own, so no name is looked up again.
  Handle open_replacement(Replacement& r, bool readable, bool writable);

  // Writes out what another handle holds of the file at `path`, before the
  // file is cut.
  void flush_writer_of(const std::string& path);

  // What every read does first: the file as other handles have written
  // it, and this handle's own unwritten bytes out. False when the handle
  // cannot read (or its bytes could not be written: the next write, seek or
  // close reports that).
  bool ready_to_read(Stream& s) {
    catch_up(s);
    if (!s.readable) return false;
    if (!flush(s)) {
      s.failed = true;
      return false;
    }
    return true;
  }

  // The write of F_WRITE and F_WRITELN: `n` bytes at the position.
  std::int64_t write(Stream& s, const char* data, std::size_t n);

  // The checks and the byte count shared by F_WRITE and F_WRITELN.
  std::int64_t write_text(Handle h, std::string_view text, const Number* count);

  std::int64_t write_line(Handle h, std::string_view text, const Number* count);

  // The start of F_SEEK and seek_to: the handle's stream once pending
  // bytes of other handles are out, or nullptr when the seek must fail.
  Stream* seekable(Handle h);
  // The end of F_SEEK and seek_to: the position becomes `target`.
  bool move(Stream& s, std::int64_t target);

  // A write of zero bytes: the position becomes the end of the file.
  std::int64_t truncate_here(Stream& s);
};

}  // namespace tombrix::fileio
