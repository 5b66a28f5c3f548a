// The replacement of a file under a temporary name: the temporary file's
// exclusive create and lock, the removal of dead runs' leftovers, the
// rename over the old file or the copy into it in place (fileio/fileio.h,
// begin_replacement and commit_replacement).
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
#include "fileio/files_impl.h"
#include "fileio/temp_names.h"
#include "util/write_all.h"

namespace tombrix::fileio {

Replacement* Files::Impl::replacement_of(const FileId& id) {
  for (Replacement& r : replacements) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

std::vector<Replacement>::iterator Files::Impl::replacement_named(const std::string& temp) {
  return std::find_if(replacements.begin(), replacements.end(),
                      [&temp](const Replacement& r) { return r.temp == temp; });
}

void Files::Impl::remove_leftovers(const std::string& dir, const std::string& base) {
  DIR* d = sys.opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* e = sys.readdir(d)) {
    if (is_temp_name(e->d_name, base)) names.push_back(dir + e->d_name);
  }
  sys.closedir(d);
  for (const std::string& name : names) {
    struct stat st;
    if (sys.lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != sys.geteuid()) continue;
    const FileId id{st.st_dev, st.st_ino};
    const int fd = sys.open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0);
    if (fd < 0) continue;
    if (sys.fstat(fd, &st) == 0 && FileId{st.st_dev, st.st_ino} == id && sys.flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        sys.lstat(name.c_str(), &st) == 0 && FileId{st.st_dev, st.st_ino} == id) {
      sys.unlink(name.c_str());
    }
    sys.close(fd);
  }
}

std::optional<Replacement> Files::Impl::create_temp(const std::string& dir, const std::string& target, std::optional<mode_t> keep_perms) {
  const std::size_t slash = target.rfind('/');
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  remove_leftovers(dir, base);
  // O_EXCL makes sure no existing file is ever taken over: a name someone
  // put there first (or a leftover being removed) costs a new name.
  for (int attempt = 0; attempt < 100; ++attempt) {
    Replacement r;
    r.target = target;
    unsigned char random[kTempRandomBytes];
    sys.random_bytes(random, sizeof random);
    r.temp = dir + temp_name(base, random);
    if (watch != nullptr) watch->hold();
    const int fd =
        sys.open(r.temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0666);
    const int open_errno = errno;
    if (fd >= 0 && watch != nullptr) watch->created(r.temp);
    if (watch != nullptr) watch->release();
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
    const bool taken = sys.flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    struct stat st;
    bool ok = sys.fstat(fd, &st) == 0;
    if (ok) r.id = FileId{st.st_dev, st.st_ino};
    if (taken || (ok && st.st_nlink == 0)) {
      if (watch != nullptr) watch->gone();
      close_create_descriptor(r);
      continue;
    }
    if (ok && keep_perms) ok = sys.fchmod(fd, *keep_perms) == 0;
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

std::string Files::Impl::directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string Files::Impl::temp_directory() {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string dir = tmpdir != nullptr && *tmpdir != 0 ? tmpdir : "/tmp";
  if (dir.back() != '/') dir += '/';
  return dir;
}

std::optional<Replacement> Files::Impl::begin_existing(const std::string& real, int target_fd, const struct stat& target_st) {
  constexpr mode_t kOwnerOnly = 0600;
  const std::string dir = directory_of(real);
  bool in_place = target_st.st_nlink != 1;
  std::optional<Replacement> r = create_temp(dir, real, in_place ? std::optional<mode_t>(kOwnerOnly) : std::nullopt);
  if (!r && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    in_place = true;
    r = create_temp(temp_directory(), real, kOwnerOnly);
  } else if (r && !in_place && !give_attributes(sys, target_fd, target_st, r->fd)) {
    // What was given so far (another owner, say) is not kept: a fresh
    // file, its owner's alone, holds the bytes to be copied.
    in_place = true;
    remove_temp(*r);
    r = create_temp(dir, real, kOwnerOnly);
  }
  if (!r) {
    sys.close(target_fd);
    return std::nullopt;
  }
  r->target = real;
  r->replaces = true;
  r->target_fd = target_fd;
  r->target_st = target_st;
  r->in_place = in_place;
  return r;
}

bool Files::Impl::write_exactly(int fd, const char* data, std::size_t n, off_t at) {
  return util::write_all(data, n, [this, fd, at](const char* from, std::size_t size, std::size_t before) {
           return sys.pwrite(fd, from, size, at + static_cast<off_t>(before));
         }) == n;
}

bool Files::Impl::copy_range(const Replacement& r, char* buf, std::size_t buf_size, off_t from, off_t to) {
  for (off_t at = from; at < to;) {
    const std::size_t want = static_cast<std::size_t>(std::min<off_t>(to - at, static_cast<off_t>(buf_size)));
    ssize_t got;
    do {
      got = sys.pread(r.fd, buf, want, at);
    } while (got < 0 && errno == EINTR);
    if (got <= 0 || !write_exactly(r.target_fd, buf, static_cast<std::size_t>(got), at)) return false;
    at += got;
  }
  return true;
}

bool Files::Impl::copy_in_place(const Replacement& r, std::string_view head) {
  struct stat st;
  if (sys.fstat(r.fd, &st) != 0) return false;
  const off_t size = st.st_size;
  const int out = r.target_fd;
  // Room first: a full disk fails here, the old file as it was. A file
  // system that cannot reserve room at all (ext2, vfat) is written without.
  if (size > 0 && sys.fallocate(out, 0, size) != 0 && errno != EOPNOTSUPP && errno != ENOSYS) return false;
  // A buffer a closed handle left, or a smaller one of its own.
  char small[64 * 1024];
  char* buf = small;
  std::size_t buf_size = sizeof small;
  if (!spare.empty() && spare.back()) {
    buf = spare.back().get();
    buf_size = buffer_bytes;
  }
  // The head goes over the old start in one write and reaches the disk
  // before any new byte: from then on the file reads as incomplete,
  // whatever follows it. It may reach past the new file's end; the length
  // set below cuts it back to a prefix of itself.
  const off_t head_len = static_cast<off_t>(head.size());
  if (head_len > 0 && (!write_exactly(out, head.data(), head.size(), 0) || sys.fsync(out) != 0)) return false;
  if (!copy_range(r, buf, buf_size, std::min(head_len, size), size) || sys.ftruncate(out, size) != 0) return false;
  // The new start last, in one write, once everything after it is on the
  // disk: the file is whole only with that write.
  if (head_len > 0 && (sys.fsync(out) != 0 || !copy_range(r, buf, buf_size, 0, std::min(head_len, size)))) return false;
  if (sys.fsync(out) != 0) return false;
  // A write by someone other than the owner clears the set-ID bits; the
  // owner gets them back.
  if (sys.fstat(out, &st) == 0 && (st.st_mode & 07777) != (r.target_st.st_mode & 07777)) {
    sys.fchmod(out, r.target_st.st_mode & 07777);
  }
  return true;
}

void Files::Impl::lock_target(const Replacement& r) {
  constexpr int kFirstPause = 1;
  constexpr int kLongestPause = 50;
  int waited = 0;
  bool told = false;
  for (int pause = kFirstPause;; pause = std::min(2 * pause, kLongestPause)) {
    if (sys.flock(r.target_fd, LOCK_EX | LOCK_NB) == 0) return;
    // A file system without locks locks nothing: the copy goes on as it
    // would without another run.
    if (errno != EWOULDBLOCK && errno != EINTR) return;
    if (!told && waited >= kLockNoticeMilliseconds) {
      told = true;
      if (watch != nullptr) watch->waiting(r.name);
    }
    sys.pause(pause);
    waited += pause;
  }
}

bool Files::Impl::still_ours(const Replacement& r) {
  if (r.id == FileId{}) return true;
  struct stat st;
  return sys.lstat(r.temp.c_str(), &st) == 0 && FileId{st.st_dev, st.st_ino} == r.id;
}

void Files::Impl::remove_temp(Replacement& r) {
  if (watch != nullptr) watch->hold();
  if (still_ours(r)) sys.unlink(r.temp.c_str());
  if (watch != nullptr) {
    watch->gone();
    watch->release();
  }
  close_create_descriptor(r);
}

void Files::Impl::close_create_descriptor(Replacement& r) {
  if (r.fd >= 0) sys.close(r.fd);
  r.fd = -1;
  if (r.target_fd >= 0) sys.close(r.target_fd);
  r.target_fd = -1;
}

void Files::Impl::discard_all() {
  while (!replacements.empty()) {
    remove_temp(replacements.back());
    replacements.pop_back();
  }
}

Handle Files::Impl::open_replacement(Replacement& r, bool readable, bool writable) {
  const int fd = sys.fcntl(r.fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return -1;
  return adopt(fd, readable, writable);
}

void Files::Impl::flush_writer_of(const std::string& path) {
  struct stat st;
  if (sys.stat(path.c_str(), &st) != 0) return;
  auto it = shared.find(FileId{st.st_dev, st.st_ino});
  if (it == shared.end() || it->second.writer == nullptr) return;
  Stream* w = it->second.writer;
  if (!flush(*w)) w->failed = true;
}

std::optional<std::string> Files::begin_replacement(std::string_view name) {
  System& sys = impl_->sys;
  const std::string path = resolve_name(name, sys);
  if (path.empty()) return std::nullopt;
  struct stat st;
  std::optional<Replacement> r;
  if (sys.lstat(path.c_str(), &st) != 0) {
    // A name the system cannot take (too long, through a file that is no
    // directory, a loop of links) cannot be created: that is the reason,
    // not the later rename's.
    if (errno != ENOENT) return std::nullopt;
    // Nothing there yet (or the directory is missing, which the creation of
    // the temporary file then meets): the file gets exactly the name given.
    r = impl_->create_temp(Impl::directory_of(path), path, std::nullopt);
    if (r) r->target = path;
  } else {
    // Something is there: only a regular file, or a link that leads to one,
    // is replaced (anything else has no system reason to give). A file
    // without any write permission is read-only, for root as well.
    if (sys.stat(path.c_str(), &st) != 0) return std::nullopt;
    if (!S_ISREG(st.st_mode)) {
      errno = 0;
      return std::nullopt;
    }
    if ((st.st_mode & 0222) == 0) {
      errno = EACCES;
      return std::nullopt;
    }
    char real[PATH_MAX];
    if (sys.realpath(path.c_str(), real) == nullptr) return std::nullopt;
    // Only someone who may write the file replaces it: a rename needs only
    // the right to write its directory.
    if (sys.faccessat(AT_FDCWD, real, W_OK, AT_EACCESS) != 0) return std::nullopt;
    const int target_fd = sys.open(real, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0);
    if (target_fd < 0) return std::nullopt;
    struct stat target_st;
    if (sys.fstat(target_fd, &target_st) != 0 || !S_ISREG(target_st.st_mode) || target_st.st_dev != st.st_dev ||
        target_st.st_ino != st.st_ino) {
      sys.close(target_fd);
      return std::nullopt;
    }
    r = impl_->begin_existing(real, target_fd, target_st);
  }
  if (!r) return std::nullopt;
  r->name = std::string(name);
  impl_->replacements.push_back(*r);
  return r->temp;
}

bool Files::commit_replacement(const std::string& temp_name, std::string_view head) {
  auto it = impl_->replacement_named(temp_name);
  if (it == impl_->replacements.end()) return false;
  Replacement r = *it;
  impl_->replacements.erase(it);
  TempFileWatch* watch = impl_->watch;
  // A copy into the old file waits first until no other run copies into
  // it, with the ending signals free to end the wait.
  if (r.in_place) impl_->lock_target(r);
  // Nothing ends the process in the middle of a rename or of a copy into
  // the old file.
  if (watch != nullptr) watch->hold();
  bool ok = false;
  bool copy = r.in_place;
  if (!copy) {
    // The name is renamed only while it still leads to the file written
    // through the create's descriptor: what someone put in its place is
    // never moved over the file it would replace.
    ok = impl_->still_ours(r) && impl_->sys.rename(r.temp.c_str(), r.target.c_str()) == 0;
    // A rename the system refuses (a sticky directory, a file mounted on
    // its own, another file system) leaves the copy into the old file.
    copy = !ok && r.target_fd >= 0 && (errno == EPERM || errno == EACCES || errno == EBUSY || errno == EXDEV) &&
           impl_->still_ours(r);
    if (ok && watch != nullptr) watch->gone();
    if (copy) {
      if (watch != nullptr) watch->release();
      impl_->lock_target(r);
      if (watch != nullptr) watch->hold();
    }
  }
  if (copy) ok = impl_->copy_in_place(r, head);
  // The lock on the old file goes with its descriptor, after the copy's
  // last write.
  if (ok && !copy) {
    impl_->close_create_descriptor(r);
  } else {
    impl_->remove_temp(r);
  }
  if (watch != nullptr) watch->release();
  return ok;
}

void Files::discard_replacement(const std::string& temp_name) {
  auto it = impl_->replacement_named(temp_name);
  if (it == impl_->replacements.end()) return;
  impl_->remove_temp(*it);
  impl_->replacements.erase(it);
}

void Files::set_watch(TempFileWatch* watch) { impl_->watch = watch; }

}  // namespace tombrix::fileio
