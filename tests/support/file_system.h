// What the file system under a directory can hold, for tests that need
// more than POSIX promises: they skip where it cannot hold their files.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace tombrix::test {

// True when `dir` keeps "probe" and "PROBE" apart (not so on the default
// file systems of macOS and Windows).
inline bool names_differ_by_case(const std::filesystem::path& dir) {
  const std::filesystem::path lower = dir / "case-probe";
  const std::filesystem::path upper = dir / "CASE-PROBE";
  const int fd = ::open(lower.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return false;
  ::close(fd);
  std::error_code ec;
  const bool apart = !std::filesystem::exists(upper, ec);
  std::filesystem::remove(lower, ec);
  return apart;
}

// True when `dir` takes a name that is not valid UTF-8 (a lone byte 0xC4);
// file systems that store names as Unicode refuse it.
inline bool names_take_any_byte(const std::filesystem::path& dir) {
  const std::string name = (dir / "\xC4-probe").string();
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(name.c_str());
  return true;
}

// True where /dev/full exists: a device that takes every open and refuses
// every write with ENOSPC (Linux and the BSDs have it, macOS does not).
inline bool have_dev_full() { return ::access("/dev/full", W_OK) == 0; }

}  // namespace tombrix::test
