// The file layer's one way to the operating system.
//
// Every system call that the file functions, the name resolution and the
// help file's replacement make goes through a `System`: nothing else in the
// file layer calls the OS. The real one (`real_system()`) hands each call
// straight on and keeps no state. Tests derive from it to make a chosen
// call fail with a chosen errno and watch what the layer does then.
//
// Each call behaves exactly as the POSIX function of its name: the same
// arguments, the same result, errno set on failure. The calls that can
// fail are one list, TOMBRIX_SYSTEM_CALLS below, from which `System`'s
// functions, the fault injector's kinds of call (tests/support/
// faulty_system.h) and the in-memory system's functions
// (fileio/memory_system.h) are all made: a call added to the list is
// declared in all three at once, so none can escape fault injection or be
// forgotten by the in-memory system.
//
// Those not named by POSIX:
//   start_writeback  asks the disk to start writing out the file's changed
//                    bytes without waiting for them (Linux's
//                    sync_file_range with SYNC_FILE_RANGE_WRITE over the
//                    whole file). Only a hint: elsewhere it does nothing,
//                    and a failure changes nothing that fsync does later.
//   fallocate        makes sure the disk has room for the bytes [offset,
//                    offset + length) of the file, so that writing them
//                    cannot run out of space, changing neither the file's
//                    size nor a byte of it: Linux's fallocate(2) with
//                    FALLOC_FL_KEEP_SIZE. Where the file system (ext2, vfat)
//                    or the system has no such call it fails with
//                    EOPNOTSUPP or ENOSYS, and nothing else is tried: the
//                    C library's posix_fallocate would write zero bytes at
//                    the file's end (lengthening it at once) and read
//                    through the descriptor. 0, or -1 with errno set.
//   realpath         realpath(3) into a buffer of PATH_MAX bytes.
//   f*xattr          the extended attributes of an open file (Linux's
//                    flistxattr, fgetxattr, fsetxattr with no flags,
//                    fremovexattr). Elsewhere they fail with ENOTSUP, as on
//                    a file system without extended attributes.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

// X(kind, result, name, parameters, arguments, failure): `kind` names the
// call in the fault injector, `failure` is what the call gives back when it
// fails.
#define TOMBRIX_SYSTEM_CALLS(X)                                                                                \
  X(kOpen, int, open, (const char* path, int flags, mode_t mode), (path, flags, mode), -1)                     \
  X(kClose, int, close, (int fd), (fd), -1)                                                                    \
  X(kRead, ssize_t, read, (int fd, void* data, std::size_t n), (fd, data, n), -1)                              \
  X(kPread, ssize_t, pread, (int fd, void* data, std::size_t n, off_t at), (fd, data, n, at), -1)              \
  X(kWrite, ssize_t, write, (int fd, const void* data, std::size_t n), (fd, data, n), -1)                      \
  X(kPwrite, ssize_t, pwrite, (int fd, const void* data, std::size_t n, off_t at), (fd, data, n, at), -1)      \
  X(kLseek, off_t, lseek, (int fd, off_t offset, int whence), (fd, offset, whence), -1)                        \
  X(kFcntl, int, fcntl, (int fd, int command, int argument), (fd, command, argument), -1)                      \
  X(kFstat, int, fstat, (int fd, struct stat* st), (fd, st), -1)                                               \
  X(kStat, int, stat, (const char* path, struct stat* st), (path, st), -1)                                     \
  X(kLstat, int, lstat, (const char* path, struct stat* st), (path, st), -1)                                   \
  X(kFtruncate, int, ftruncate, (int fd, off_t length), (fd, length), -1)                                      \
  X(kFsync, int, fsync, (int fd), (fd), -1)                                                                    \
  X(kFchmod, int, fchmod, (int fd, mode_t mode), (fd, mode), -1)                                               \
  X(kRename, int, rename, (const char* from, const char* to), (from, to), -1)                                  \
  X(kUnlink, int, unlink, (const char* path), (path), -1)                                                      \
  X(kRealpath, char*, realpath, (const char* path, char* resolved), (path, resolved), nullptr)                 \
  X(kOpendir, DIR*, opendir, (const char* path), (path), nullptr)                                              \
  X(kReaddir, struct dirent*, readdir, (DIR * dir), (dir), nullptr)                                            \
  X(kClosedir, int, closedir, (DIR * dir), (dir), -1)                                                          \
  X(kStartWriteback, int, start_writeback, (int fd), (fd), -1)                                                 \
  X(kFlock, int, flock, (int fd, int operation), (fd, operation), -1)                                          \
  X(kFaccessat, int, faccessat, (int dirfd, const char* path, int mode, int flags), (dirfd, path, mode, flags), \
    -1)                                                                                                        \
  X(kFchown, int, fchown, (int fd, uid_t owner, gid_t group), (fd, owner, group), -1)                          \
  X(kFallocate, int, fallocate, (int fd, off_t offset, off_t length), (fd, offset, length), -1)                \
  X(kFlistxattr, ssize_t, flistxattr, (int fd, char* names, std::size_t size), (fd, names, size), -1)          \
  X(kFgetxattr, ssize_t, fgetxattr, (int fd, const char* name, void* value, std::size_t size),                 \
    (fd, name, value, size), -1)                                                                               \
  X(kFsetxattr, int, fsetxattr, (int fd, const char* name, const void* value, std::size_t size),               \
    (fd, name, value, size), -1)                                                                               \
  X(kFremovexattr, int, fremovexattr, (int fd, const char* name), (fd, name), -1)

namespace tombrix::fileio {

class System {
 public:
  virtual ~System() = default;

#define TOMBRIX_SYSTEM_DECLARE(kind, result, name, parameters, arguments, failure) virtual result name parameters;
  TOMBRIX_SYSTEM_CALLS(TOMBRIX_SYSTEM_DECLARE)
#undef TOMBRIX_SYSTEM_DECLARE

  // The three that never fail, and so are no kind of fault.
  //
  // Fills `data` with `n` unpredictable bytes (at most 256), for names of
  // temporary files: getentropy(3), or, should that fail, bytes mixed from
  // the clock, the process id and a count (a name someone guessed then
  // costs a retry more).
  virtual void random_bytes(void* data, std::size_t n);
  virtual uid_t geteuid();
  // Sleeps for `milliseconds` (nanosleep(2), resumed after a signal that
  // was handled): the pause between two tries of a lock someone holds.
  virtual void pause(int milliseconds);
};

// The operating system itself.
System& real_system();

}  // namespace tombrix::fileio
