#include "view/watch.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#if defined(__linux__)
#include <sys/inotify.h>
#endif

#include "util/path.h"

namespace tombrix::view {

namespace {

// A path's folder and last name: "a.txt" is in ".", "/a.txt" in "/".
std::pair<std::string, std::string> split_path(const std::string& path) {
  std::string_view folder = util::directory_part(path);
  if (folder.size() > 1) folder.remove_suffix(1);  // its "/" goes, but for the root's
  return {folder.empty() ? "." : std::string(folder), std::string(util::last_part(path))};
}

// The file a symbolic link leads to, at the end of all links; empty when
// the name is no link, or leads nowhere.
std::string link_target(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {};
  char real[PATH_MAX];
  if (::realpath(path.c_str(), real) == nullptr) return {};
  return real;
}

}  // namespace

FileWatch::FileWatch(std::string path, bool notify) : path_(std::move(path)) {
#if defined(__linux__)
  if (!notify) return;
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ >= 0) arm();
#else
  (void)notify;
#endif
}

FileWatch::~FileWatch() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileWatch::arm() {
#if defined(__linux__)
  // The folders to watch: the name's, and the folder of the file a link
  // leads to.
  std::vector<std::pair<std::string, std::string>> wanted = {split_path(path_)};
  if (const std::string target = link_target(path_); !target.empty()) wanted.push_back(split_path(target));
  std::vector<Arm> next;
  bool changed = false;
  armed_ = true;
  for (const auto& folder : wanted) {
    const std::string& dir = folder.first;
    const std::string& name = folder.second;
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) {
      armed_ = false;
      continue;
    }
    auto same =
        std::find_if(next.begin(), next.end(), [&](const Arm& a) { return a.dev == st.st_dev && a.ino == st.st_ino; });
    if (same != next.end()) {
      same->names.push_back(name);
      continue;
    }
    auto kept = std::find_if(arms_.begin(), arms_.end(), [&](const Arm& a) {
      return a.wd >= 0 && a.dir == dir && a.dev == st.st_dev && a.ino == st.st_ino;
    });
    Arm arm;
    arm.dir = dir;
    arm.names = {name};
    arm.dev = st.st_dev;
    arm.ino = st.st_ino;
    if (kept != arms_.end()) {
      arm.wd = kept->wd;
      kept->wd = -1;  // moved over, not to be taken off below
    } else {
      arm.wd = inotify_add_watch(fd_, dir.c_str(),
                                 IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE |
                                     IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF);
      changed = true;
      if (arm.wd < 0) {
        armed_ = false;
        continue;
      }
    }
    next.push_back(std::move(arm));
  }
  for (Arm& old : arms_) {
    if (old.wd < 0) continue;
    // A folder watched anew under the same descriptor keeps it.
    if (std::none_of(next.begin(), next.end(), [&](const Arm& a) { return a.wd == old.wd; })) {
      inotify_rm_watch(fd_, old.wd);
      changed = true;
    }
  }
  arms_ = std::move(next);
  return changed;
#else
  return false;
#endif
}

int FileWatch::timeout_ms(std::int64_t now_ms) const {
  std::int64_t due = due_ms_;
  if (!armed()) {
    const std::int64_t look = poll_due_ms_ >= 0 ? poll_due_ms_ : now_ms + kPollMs;
    due = due < 0 ? look : std::min(due, look);
  }
  if (due < 0) return -1;
  return static_cast<int>(std::max<std::int64_t>(due - now_ms, 0));
}

void FileWatch::note_event(std::int64_t now_ms) {
  if (burst_since_ms_ < 0) burst_since_ms_ = now_ms;
  due_ms_ = std::min(now_ms + kSettleMs, burst_since_ms_ + kBurstMs);
}

void FileWatch::take_events(std::int64_t now_ms) {
#if defined(__linux__)
  if (fd_ < 0) return;
  alignas(inotify_event) char buffer[4096];
  bool relevant = false;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      const auto arm = std::find_if(arms_.begin(), arms_.end(), [&](const Arm& a) { return a.wd == event->wd; });
      if (arm == arms_.end()) continue;  // a watch taken off since
      // An event without a name concerns the folder itself (gone, renamed,
      // the watch taken off, or events lost); with one, only the names
      // that stand for the file count.
      if (event->len == 0 || (event->mask & IN_Q_OVERFLOW) != 0 ||
          std::find(arm->names.begin(), arm->names.end(), std::string(event->name)) != arm->names.end()) {
        relevant = true;
      }
    }
  }
  if (relevant) {
    note_event(now_ms);
    // The folder may have gone, or the link lead elsewhere now.
    arm();
  }
#else
  (void)now_ms;
#endif
}

bool FileWatch::changed(std::int64_t now_ms) {
  if (due_ms_ >= 0 && now_ms >= due_ms_) {
    // An event on the file's name: it is read again, whatever its
    // fingerprint says (a rewrite of the same size within the file
    // system's time stamp granularity leaves the fingerprint as it was).
    due_ms_ = -1;
    burst_since_ms_ = -1;
    return true;
  }
  if (armed()) return false;
  if (poll_due_ms_ < 0) poll_due_ms_ = now_ms + kPollMs;
  if (now_ms < poll_due_ms_) return false;
  poll_due_ms_ = now_ms + kPollMs;
  // A folder that is back is watched again; what changed meanwhile is
  // found by the fingerprint.
  if (fd_ >= 0) arm();
  return take_fingerprint(path_) != loaded_;
}

}  // namespace tombrix::view
