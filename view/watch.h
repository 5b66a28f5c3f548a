// Notices when a file changes on disk: written in place, replaced by a
// rename (as editors and tombrix save), removed and made again, through a
// symbolic link, or with its folder removed or renamed and made again.
//
// On Linux inotify watches the folder of the name and, when the name is a
// symbolic link, the folder of the file it leads to, so nothing runs while
// nothing happens. A folder that goes away (removed, renamed) or a link
// that comes to lead elsewhere is watched anew; while a folder cannot be
// watched (it is not there, or inotify has no room) and elsewhere, the
// file's fingerprint (identity, size, times, through the link) is looked
// at every half second.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "view/document.h"

namespace tombrix::view {

class FileWatch {
 public:
  // `notify`: use inotify where there is one (false: the half-second look,
  // as elsewhere).
  explicit FileWatch(std::string path, bool notify = true);
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // The descriptor to wait on for events (-1: none, wait for timeout_ms()).
  int fd() const { return fd_; }
  // Whether every folder to watch is watched (false: the looks stand in).
  bool armed() const { return fd_ >= 0 && armed_; }
  // How long the wait may last before changed() is due, in milliseconds;
  // -1: until the descriptor has something.
  int timeout_ms(std::int64_t now_ms) const;
  // Takes in the descriptor's events (after it woke the wait).
  void take_events(std::int64_t now_ms);
  // True when the file is to be loaded again: with inotify once events on
  // its name have stopped for a moment (so a file being written is read
  // when its writer is done), or once kBurstMs have passed since the first
  // event of a burst that goes on; without, when a look finds its
  // fingerprint other than what was last loaded.
  bool changed(std::int64_t now_ms);
  // The file as it is now is what was loaded.
  void loaded(const Fingerprint& print) { loaded_ = print; }

 private:
  // One watched folder and the names in it that stand for the file.
  struct Arm {
    std::string dir;
    std::vector<std::string> names;
    int wd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
  };
  // Watches the folders the name leads through as they are now, keeping
  // the watches that still stand for them; true when any watch changed.
  // armed_ says whether every folder is watched.
  bool arm();
  // An event: the look is due a settle time later, but never later than
  // kBurstMs after the first event not yet answered by a load.
  void note_event(std::int64_t now_ms);

  std::string path_;
  int fd_ = -1;
  bool armed_ = false;
  std::vector<Arm> arms_;
  Fingerprint loaded_;
  std::int64_t due_ms_ = -1;          // when the next look is due; -1: none
  std::int64_t burst_since_ms_ = -1;  // the first event not yet answered; -1: none
  std::int64_t poll_due_ms_ = -1;     // when the next look of the fingerprint is due
};

// The quiet time after the last event before the file is looked at, the
// longest a burst of events holds the look back, and the period of looks
// without inotify.
inline constexpr int kSettleMs = 60;
inline constexpr int kBurstMs = 1000;
inline constexpr int kPollMs = 500;

}  // namespace tombrix::view
