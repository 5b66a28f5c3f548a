// What the file system under a directory can hold, for tests that need
// more than POSIX promises: they skip where it cannot hold their files.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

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

// What a name a program might take for a scratch file of its own can hold
// when someone else was there first: every kind of entry, for tests that
// plant one at such a name.
enum class Planted { kFile, kReadOnlyFile, kDirectory, kLinkToNothing, kLinkToDirectory, kFifo };
inline const std::vector<Planted> kEveryPlanted = {Planted::kFile,          Planted::kReadOnlyFile,
                                                   Planted::kDirectory,     Planted::kLinkToNothing,
                                                   Planted::kLinkToDirectory, Planted::kFifo};

inline void plant(const std::filesystem::path& at, Planted kind) {
  namespace fs = std::filesystem;
  switch (kind) {
    case Planted::kFile:
    case Planted::kReadOnlyFile: {
      const int fd = ::open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL, kind == Planted::kFile ? 0644 : 0444);
      if (fd < 0 || ::write(fd, "planted", 7) != 7 || ::close(fd) != 0) throw std::runtime_error("cannot plant");
      return;
    }
    case Planted::kDirectory: fs::create_directory(at); return;
    case Planted::kLinkToNothing: fs::create_symlink(at.string() + ".none", at); return;
    case Planted::kLinkToDirectory: fs::create_directory_symlink(".", at); return;
    case Planted::kFifo:
      if (::mkfifo(at.c_str(), 0644) != 0) throw std::runtime_error("cannot plant");
      return;
  }
}

// For each kind of entry, a fresh directory that holds `text` as help.txt
// and an entry of that kind at each of `names`: `check` is called with the
// text's path and the directory, the kind named in a failure's trace.
template <typename Check>
void for_each_planted(std::string_view text, const std::vector<std::string>& names, Check check) {
  for (Planted kind : kEveryPlanted) {
    SCOPED_TRACE("planted kind " + std::to_string(static_cast<int>(kind)));
    ScratchDir dir;
    const std::string path = dir.file("help.txt");
    write_bytes(path, text);
    for (const std::string& name : names) plant(dir.path() / name, kind);
    check(path, dir.path());
  }
}

}  // namespace tombrix::test
