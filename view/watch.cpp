#include "view/watch.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#if defined(__linux__)
#include <sys/inotify.h>
#endif

namespace tombrix::view {

FileWatch::FileWatch(std::string path, bool notify) : path_(std::move(path)) {
  const std::size_t slash = path_.rfind('/');
  dir_ = slash == std::string::npos ? "." : slash == 0 ? "/" : path_.substr(0, slash);
  base_ = slash == std::string::npos ? path_ : path_.substr(slash + 1);
#if defined(__linux__)
  if (!notify) return;
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ >= 0 &&
      inotify_add_watch(fd_, dir_.c_str(),
                        IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE |
                            IN_ATTRIB) < 0) {
    ::close(fd_);
    fd_ = -1;
  }
#else
  (void)notify;
#endif
}

FileWatch::~FileWatch() {
  if (fd_ >= 0) ::close(fd_);
}

int FileWatch::timeout_ms(std::int64_t now_ms) const {
  if (due_ms_ >= 0) return static_cast<int>(std::max<std::int64_t>(due_ms_ - now_ms, 0));
  return fd_ >= 0 ? -1 : kPollMs;
}

void FileWatch::take_events(std::int64_t now_ms) {
#if defined(__linux__)
  if (fd_ < 0) return;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // An event without a name concerns the folder itself; with one, only
      // the file's own name counts.
      if (event->len == 0 || std::strcmp(event->name, base_.c_str()) == 0) note_event(now_ms);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
#else
  (void)now_ms;
#endif
}

void FileWatch::note_event(std::int64_t now_ms) {
  if (burst_since_ms_ < 0) burst_since_ms_ = now_ms;
  due_ms_ = std::min(now_ms + kSettleMs, burst_since_ms_ + kBurstMs);
}

bool FileWatch::changed(std::int64_t now_ms) {
  if (fd_ >= 0) {
    // An event on the file's name: it is read again, whatever its
    // fingerprint says (a rewrite of the same size within the file
    // system's time stamp granularity leaves the fingerprint as it was).
    if (due_ms_ < 0 || now_ms < due_ms_) return false;
    due_ms_ = -1;
    burst_since_ms_ = -1;
    return true;
  }
  if (due_ms_ < 0) due_ms_ = now_ms + kPollMs;
  if (now_ms < due_ms_) return false;
  due_ms_ = now_ms + kPollMs;
  return take_fingerprint(path_) != loaded_;
}

}  // namespace tombrix::view
