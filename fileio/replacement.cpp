// The replacement of a file under a temporary name (fileio/replacement.h):
// the temporary file's exclusive create and lock, the removal of dead runs'
// leftovers, the rename over the old file or the copy into it in place.
#include "fileio/replacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "fileio/attributes.h"
#include "fileio/names.h"
#include "fileio/system.h"
#include "fileio/temp_names.h"
#include "util/path.h"
#include "util/write_all.h"

namespace tombrix::fileio {

// A temporary file that stands in for the file it will replace.
struct Replacements::Pending {
  struct Id {
    dev_t dev = 0;
    ino_t ino = 0;
    friend bool operator==(const Id&, const Id&) = default;
  };
  std::string temp;    // the temporary file's name
  std::string target;  // the file it replaces, links followed
  std::string name;    // that file's name as the caller gave it
  Id id{};             // zero until learnt from the create's descriptor
  int fd = -1;         // the exclusive create's descriptor
  bool replaces = false;  // a file stood under the target's name at the start
  // The file being replaced, open for writing since the start, with its
  // status then; -1 for a new file.
  int target_fd = -1;
  struct stat target_st {};
  bool in_place = false;  // copied into the old file instead of renamed over it
};

namespace {

// How often the name of an old file is looked at while other runs keep
// putting new files under it.
constexpr int kLooksAtAChangingName = 8;

// The directory part of `path`, ending in "/" ("" for none).
std::string directory_of(const std::string& path) { return std::string(util::directory_part(path)); }

// Where a temporary file goes when the directory of the file it replaces
// takes none: the directory for temporary files.
std::string temp_directory() {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string dir = tmpdir != nullptr && *tmpdir != 0 ? tmpdir : "/tmp";
  if (dir.back() != '/') dir += '/';
  return dir;
}

}  // namespace

Replacements::Replacements(System& system) : sys_(system) {}

Replacements::~Replacements() { discard_all(); }

std::vector<Replacements::Pending>::iterator Replacements::find(const std::string& temp) {
  return std::find_if(pending_.begin(), pending_.end(), [&temp](const Pending& r) { return r.temp == temp; });
}

void Replacements::remove_leftovers(const std::string& dir, const std::string& base) {
  DIR* d = sys_.opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* e = sys_.readdir(d)) {
    if (is_temp_name(e->d_name, base)) names.push_back(dir + e->d_name);
  }
  sys_.closedir(d);
  for (const std::string& name : names) {
    struct stat st;
    if (sys_.lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != sys_.geteuid()) continue;
    const Pending::Id id{st.st_dev, st.st_ino};
    const int fd = sys_.open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0);
    if (fd < 0) continue;
    if (sys_.fstat(fd, &st) == 0 && Pending::Id{st.st_dev, st.st_ino} == id && sys_.flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        sys_.lstat(name.c_str(), &st) == 0 && Pending::Id{st.st_dev, st.st_ino} == id) {
      sys_.unlink(name.c_str());
    }
    sys_.close(fd);
  }
}

std::optional<Replacements::Pending> Replacements::create_temp(const std::string& dir, const std::string& target, std::optional<mode_t> keep_perms) {
  const std::string base(util::last_part(target));
  remove_leftovers(dir, base);
  // O_EXCL makes sure no existing file is ever taken over: a name someone
  // put there first (or a leftover being removed) costs a new name.
  for (int attempt = 0; attempt < 100; ++attempt) {
    Pending r;
    r.target = target;
    unsigned char random[kTempRandomBytes];
    sys_.random_bytes(random, sizeof random);
    r.temp = dir + temp_name(base, random);
    if (watch_ != nullptr) watch_->hold();
    const int fd =
        sys_.open(r.temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0666);
    const int open_errno = errno;
    if (fd >= 0 && watch_ != nullptr) watch_->created(r.temp);
    if (watch_ != nullptr) watch_->release();
    if (fd < 0) {
      if (open_errno == EEXIST) continue;
      errno = open_errno;
      return std::nullopt;
    }
    r.fd = fd;
    // Another run that took the file for a leftover in the moment before
    // the lock holds the lock or has removed the file: it is not this
    // run's any more. A file system without locks locks nothing, and its
    // leftovers are then never taken for dead.
    const bool taken = sys_.flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    struct stat st;
    bool ok = sys_.fstat(fd, &st) == 0;
    if (ok) r.id = Pending::Id{st.st_dev, st.st_ino};
    if (taken || (ok && st.st_nlink == 0)) {
      if (watch_ != nullptr) watch_->gone();
      close_descriptors(r);
      continue;
    }
    if (ok && keep_perms) ok = sys_.fchmod(fd, *keep_perms) == 0;
    if (!ok) {
      const int error = errno;
      remove_temp(r);
      errno = error;
      return std::nullopt;
    }
    return r;
  }
  errno = EEXIST;
  return std::nullopt;
}

std::optional<Replacements::Pending> Replacements::begin_existing(const std::string& real, int target_fd, const struct stat& target_st) {
  constexpr mode_t kOwnerOnly = 0600;
  const std::string dir = directory_of(real);
  bool in_place = target_st.st_nlink != 1;
  std::optional<Pending> r = create_temp(dir, real, in_place ? std::optional<mode_t>(kOwnerOnly) : std::nullopt);
  if (!r && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    in_place = true;
    r = create_temp(temp_directory(), real, kOwnerOnly);
  } else if (r && !in_place && !give_attributes(sys_, target_fd, target_st, r->fd)) {
    // What was given so far (another owner, say) is not kept: a fresh
    // file, its owner's alone, holds the bytes to be copied.
    in_place = true;
    remove_temp(*r);
    r = create_temp(dir, real, kOwnerOnly);
  }
  if (!r) {
    sys_.close(target_fd);
    return std::nullopt;
  }
  r->target = real;
  r->replaces = true;
  r->target_fd = target_fd;
  r->target_st = target_st;
  r->in_place = in_place;
  return r;
}

bool Replacements::write_exactly(int fd, const char* data, std::size_t n, off_t at) {
  return util::write_all(data, n, [this, fd, at](const char* from, std::size_t size, std::size_t before) {
           return sys_.pwrite(fd, from, size, at + static_cast<off_t>(before));
         }) == n;
}

bool Replacements::copy_range(const Pending& r, char* buf, std::size_t buf_size, off_t from, off_t to) {
  for (off_t at = from; at < to;) {
    const std::size_t want = static_cast<std::size_t>(std::min<off_t>(to - at, static_cast<off_t>(buf_size)));
    ssize_t got;
    do {
      got = sys_.pread(r.fd, buf, want, at);
    } while (got < 0 && errno == EINTR);
    if (got <= 0 || !write_exactly(r.target_fd, buf, static_cast<std::size_t>(got), at)) return false;
    at += got;
  }
  return true;
}

bool Replacements::copy_in_place(const Pending& r, std::string_view head, char* buffer, std::size_t buffer_size) {
  struct stat st;
  if (sys_.fstat(r.fd, &st) != 0) return false;
  const off_t size = st.st_size;
  const int out = r.target_fd;
  // Room first: a full disk fails here, the old file as it was. A file
  // system that cannot reserve room at all (ext2, vfat) is written without.
  if (size > 0 && sys_.fallocate(out, 0, size) != 0 && errno != EOPNOTSUPP && errno != ENOSYS) return false;
  // The caller's buffer, or a smaller one of its own.
  char small[64 * 1024];
  char* buf = small;
  std::size_t buf_size = sizeof small;
  if (buffer != nullptr) {
    buf = buffer;
    buf_size = buffer_size;
  }
  // The head goes over the old start in one write and reaches the disk
  // before any new byte: from then on the file reads as incomplete,
  // whatever follows it. It may reach past the new file's end; the length
  // set below cuts it back to a prefix of itself.
  const off_t head_len = static_cast<off_t>(head.size());
  if (head_len > 0 && (!write_exactly(out, head.data(), head.size(), 0) || sys_.fsync(out) != 0)) return false;
  if (!copy_range(r, buf, buf_size, std::min(head_len, size), size) || sys_.ftruncate(out, size) != 0) return false;
  // The new start last, in one write, once everything after it is on the
  // disk: the file is whole only with that write.
  if (head_len > 0 && (sys_.fsync(out) != 0 || !copy_range(r, buf, buf_size, 0, std::min(head_len, size)))) return false;
  if (sys_.fsync(out) != 0) return false;
  // A write by someone other than the owner clears the set-ID bits; the
  // owner gets them back.
  if (sys_.fstat(out, &st) == 0 && (st.st_mode & 07777) != (r.target_st.st_mode & 07777)) {
    sys_.fchmod(out, r.target_st.st_mode & 07777);
  }
  return true;
}

void Replacements::lock_target(const Pending& r) {
  constexpr int kFirstPause = 1;
  constexpr int kLongestPause = 50;
  int waited = 0;
  bool told = false;
  for (int pause = kFirstPause;; pause = std::min(2 * pause, kLongestPause)) {
    if (sys_.flock(r.target_fd, LOCK_EX | LOCK_NB) == 0) return;
    // A file system without locks locks nothing: the copy goes on as it
    // would without another run.
    if (errno != EWOULDBLOCK && errno != EINTR) return;
    if (!told && waited >= kLockNoticeMilliseconds) {
      told = true;
      if (watch_ != nullptr) watch_->waiting(r.name);
    }
    sys_.pause(pause);
    waited += pause;
  }
}

bool Replacements::still_ours(const Pending& r) {
  if (r.id == Pending::Id{}) return true;
  struct stat st;
  return sys_.lstat(r.temp.c_str(), &st) == 0 && Pending::Id{st.st_dev, st.st_ino} == r.id;
}

void Replacements::remove_temp(Pending& r) {
  if (watch_ != nullptr) watch_->hold();
  if (still_ours(r)) sys_.unlink(r.temp.c_str());
  if (watch_ != nullptr) {
    watch_->gone();
    watch_->release();
  }
  close_descriptors(r);
}

void Replacements::close_descriptors(Pending& r) {
  if (r.fd >= 0) sys_.close(r.fd);
  r.fd = -1;
  if (r.target_fd >= 0) sys_.close(r.target_fd);
  r.target_fd = -1;
}

int Replacements::create_descriptor(std::string_view temp) const {
  for (const Pending& r : pending_) {
    if (r.temp == temp) return r.fd;
  }
  return -1;
}

bool Replacements::durable(dev_t dev, ino_t ino) const {
  for (const Pending& r : pending_) {
    if (r.id.dev == dev && r.id.ino == ino) return r.replaces && !r.in_place;
  }
  return false;
}

void Replacements::discard_all() {
  while (!pending_.empty()) {
    remove_temp(pending_.back());
    pending_.pop_back();
  }
}

std::optional<std::string> Replacements::begin(std::string_view name, Naming naming) {
  const std::string path = resolve_name(name, sys_, naming);
  if (path.empty()) return std::nullopt;
  std::optional<Pending> r;
  // Another run may rename its own file over the name between the look at
  // what is there and the open: the name then leads to another file, which
  // is looked at afresh, a few times at most.
  for (int look = 1;; ++look) {
    struct stat st;
    if (sys_.lstat(path.c_str(), &st) != 0) {
      // A name the system cannot take (too long, through a file that is no
      // directory, a loop of links) cannot be created: that is the reason,
      // not the later rename's.
      if (errno != ENOENT) return std::nullopt;
      // Nothing there yet (or the directory is missing, which the creation
      // of the temporary file then meets): the file gets exactly the name
      // given.
      r = create_temp(directory_of(path), path, std::nullopt);
      if (r) r->target = path;
      break;
    }
    // Something is there: only a regular file, or a link that leads to one,
    // is replaced (anything else has no system reason to give). A file
    // without any write permission is read-only, for root as well.
    if (sys_.stat(path.c_str(), &st) != 0) return std::nullopt;
    if (!S_ISREG(st.st_mode)) {
      errno = 0;
      return std::nullopt;
    }
    if ((st.st_mode & 0222) == 0) {
      errno = EACCES;
      return std::nullopt;
    }
    char real[PATH_MAX];
    if (sys_.realpath(path.c_str(), real) == nullptr) return std::nullopt;
    // Only someone who may write the file replaces it: a rename needs only
    // the right to write its directory.
    if (sys_.faccessat(AT_FDCWD, real, W_OK, AT_EACCESS) != 0) return std::nullopt;
    const int target_fd = sys_.open(real, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0);
    if (target_fd < 0) return std::nullopt;
    struct stat target_st;
    if (sys_.fstat(target_fd, &target_st) != 0) {
      const int error = errno;
      sys_.close(target_fd);
      errno = error;
      return std::nullopt;
    }
    if (!S_ISREG(target_st.st_mode) || target_st.st_dev != st.st_dev || target_st.st_ino != st.st_ino) {
      sys_.close(target_fd);
      if (look < kLooksAtAChangingName) continue;
      errno = EAGAIN;
      return std::nullopt;
    }
    r = begin_existing(real, target_fd, target_st);
    break;
  }
  if (!r) return std::nullopt;
  r->name = std::string(name);
  pending_.push_back(*r);
  return r->temp;
}

bool Replacements::commit(const std::string& temp, std::string_view head, char* buffer, std::size_t buffer_size) {
  auto it = find(temp);
  if (it == pending_.end()) return false;
  Pending r = *it;
  pending_.erase(it);
    // A copy into the old file waits first until no other run copies into
  // it, with the ending signals free to end the wait.
  if (r.in_place) lock_target(r);
  // Nothing ends the process in the middle of a rename or of a copy into
  // the old file.
  if (watch_ != nullptr) watch_->hold();
  bool ok = false;
  bool copy = r.in_place;
  if (!copy) {
    // The name is renamed only while it still leads to the file written
    // through the create's descriptor: what someone put in its place is
    // never moved over the file it would replace.
    ok = still_ours(r) && sys_.rename(r.temp.c_str(), r.target.c_str()) == 0;
    // A rename the system refuses (a sticky directory, a file mounted on
    // its own, another file system) leaves the copy into the old file.
    copy = !ok && r.target_fd >= 0 && (errno == EPERM || errno == EACCES || errno == EBUSY || errno == EXDEV) &&
           still_ours(r);
    if (ok && watch_ != nullptr) watch_->gone();
    if (copy) {
      if (watch_ != nullptr) watch_->release();
      lock_target(r);
      if (watch_ != nullptr) watch_->hold();
    }
  }
  if (copy) ok = copy_in_place(r, head, buffer, buffer_size);
  // The lock on the old file goes with its descriptor, after the copy's
  // last write.
  if (ok && !copy) {
    close_descriptors(r);
  } else {
    remove_temp(r);
  }
  if (watch_ != nullptr) watch_->release();
  return ok;
}

void Replacements::discard(const std::string& temp) {
  auto it = find(temp);
  if (it == pending_.end()) return;
  remove_temp(*it);
  pending_.erase(it);
}


}  // namespace tombrix::fileio
