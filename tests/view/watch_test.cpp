// The watch on the viewed file, with inotify and with the half-second look
// at its fingerprint; the clock is given, so nothing waits.
#include "view/watch.h"

#include <poll.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace tombrix::test {

using namespace tombrix::view;

namespace {

// The ways a file changes: written in place (the same size, a second
// later; then longer), replaced by a rename, removed.
void Change(const std::string& path, int how) {
  switch (how) {
    case 0: {
      const auto then = std::filesystem::last_write_time(path);
      write_bytes(path, "other");
      std::filesystem::last_write_time(path, then + std::chrono::seconds(1));
      break;
    }
    case 1: write_bytes(path, "longer text"); break;
    case 2:
      write_bytes(path + ".new", "renamed");
      std::filesystem::rename(path + ".new", path);
      break;
    default: std::filesystem::remove(path); break;
  }
}

TEST(FileWatch, PollingLooksEveryHalfSecond) {
  ScratchDir dir;
  const std::string path = dir.file("help.txt");
  write_bytes(path, "first");
  FileWatch watch(path, false);
  EXPECT_EQ(watch.fd(), -1);
  watch.loaded(take_fingerprint(path));
  EXPECT_FALSE(watch.changed(0));  // the first look is due in half a second
  EXPECT_EQ(watch.timeout_ms(0), kPollMs);
  EXPECT_FALSE(watch.changed(kPollMs));  // nothing changed
  for (int how = 0; how < 4; ++how) {
    const std::int64_t now = (how + 2) * 10 * kPollMs;
    const Fingerprint before = take_fingerprint(path);
    Change(path, how);
    const Fingerprint after = take_fingerprint(path);
    EXPECT_TRUE(watch.changed(now)) << how;
    watch.loaded(after);
    EXPECT_FALSE(watch.changed(now + kPollMs)) << how;
    EXPECT_NE(before, after) << how;
  }
}

TEST(FileWatch, InotifyWakesOnlyForTheFile) {
  ScratchDir dir;
  const std::string path = dir.file("help.txt");
  write_bytes(path, "first");
  FileWatch watch(path);
  if (watch.fd() < 0) GTEST_SKIP() << "no inotify here";
  watch.loaded(take_fingerprint(path));
  EXPECT_EQ(watch.timeout_ms(0), -1);  // no timer while nothing happens
  // Another file in the folder: no look is due.
  write_bytes(dir.file("other.txt"), "x");
  pollfd p{watch.fd(), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  watch.take_events(0);
  EXPECT_EQ(watch.timeout_ms(0), -1);
  for (int how = 0; how < 4; ++how) {
    const std::int64_t now = (how + 1) * 1000;
    Change(path, how);
    ASSERT_EQ(poll(&p, 1, 5000), 1) << how;
    watch.take_events(now);
    EXPECT_EQ(watch.timeout_ms(now), kSettleMs) << how;
    EXPECT_FALSE(watch.changed(now)) << how;  // not before the writer is done
    EXPECT_TRUE(watch.changed(now + kSettleMs)) << how;
    watch.loaded(take_fingerprint(path));
    EXPECT_EQ(watch.timeout_ms(now + kSettleMs), -1) << how;
  }
}

// A writer that never stops (a write every 10 ms, on the watch's clock):
// the file is looked at kBurstMs after the first event all the same, and
// again kBurstMs after the first event that follows that look.
TEST(FileWatch, ABurstThatGoesOnHoldsTheLookBackAtMostASecond) {
  ScratchDir dir;
  const std::string path = dir.file("help.txt");
  write_bytes(path, "first");
  FileWatch watch(path);
  if (watch.fd() < 0) GTEST_SKIP() << "no inotify here";
  watch.loaded(take_fingerprint(path));
  pollfd p{watch.fd(), POLLIN, 0};
  std::vector<std::int64_t> looks;
  for (std::int64_t now = 0; now <= 2500; now += 10) {
    write_bytes(path, "text " + std::to_string(now));
    ASSERT_EQ(poll(&p, 1, 5000), 1) << now;
    watch.take_events(now);
    ASSERT_LE(watch.timeout_ms(now), kSettleMs) << now;
    if (watch.changed(now)) {
      looks.push_back(now);
      watch.loaded(take_fingerprint(path));
    }
  }
  EXPECT_EQ(looks, (std::vector<std::int64_t>{kBurstMs, 2 * kBurstMs + 10}));
}

// Steps the watch's clock by 10 ms up to a second, taking in the events
// there are: true when a look was due within that second (the file then
// counts as loaded).
bool LookedAtWithinASecond(FileWatch& watch, const std::string& path, std::int64_t& now) {
  pollfd p{watch.fd(), POLLIN, 0};
  for (const std::int64_t until = now + 1000; now <= until; now += 10) {
    if (watch.fd() >= 0 && poll(&p, 1, 0) == 1) watch.take_events(now);
    if (watch.changed(now)) {
      watch.loaded(take_fingerprint(path));
      return true;
    }
  }
  return false;
}

// Changes through a symbolic link, and a folder that goes away and comes
// back: each seen within a second, and once it is there again the watch is
// armed on it (the next write is an event, no half-second look).
TEST(FileWatch, FollowsTheLinkAndAFolderMadeAgain) {
  struct Case {
    const char* what;
    std::string viewed;
    std::string written;  // where the file's bytes are written
    std::function<void(const ScratchDir&)> away;  // the folder goes, if it does
    std::function<void(const ScratchDir&)> change;
  };
  const std::vector<Case> cases = {
      {"link, written in place", "view/a.txt", "real/a.txt", nullptr,
       [](const ScratchDir& d) { write_bytes(d.file("real/a.txt"), "rewritten"); }},
      {"link, renamed over", "view/a.txt", "real/a.txt", nullptr,
       [](const ScratchDir& d) {
         write_bytes(d.file("real/a.new"), "renamed over");
         std::filesystem::rename(d.file("real/a.new"), d.file("real/a.txt"));
       }},
      {"folder removed, made again", "wd/a.txt", "wd/a.txt",
       [](const ScratchDir& d) { std::filesystem::remove_all(d.file("wd")); },
       [](const ScratchDir& d) {
         std::filesystem::create_directory(d.file("wd"));
         write_bytes(d.file("wd/a.txt"), "new folder");
       }},
      {"folder renamed, made again", "wd/a.txt", "wd/a.txt",
       [](const ScratchDir& d) { std::filesystem::rename(d.file("wd"), d.file("wd.old")); },
       [](const ScratchDir& d) {
         std::filesystem::create_directory(d.file("wd"));
         write_bytes(d.file("wd/a.txt"), "new folder");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    for (const char* sub : {"real", "view", "wd"}) std::filesystem::create_directory(dir.file(sub));
    write_bytes(dir.file("real/a.txt"), "first");
    write_bytes(dir.file("wd/a.txt"), "first");
    std::filesystem::create_symlink("../real/a.txt", dir.file("view/a.txt"));
    const std::string path = dir.file(c.viewed);
    FileWatch watch(path);
    if (watch.fd() < 0) GTEST_SKIP() << "no inotify here";
    watch.loaded(take_fingerprint(path));
    std::int64_t now = 0;
    if (c.away) {
      c.away(dir);
      EXPECT_TRUE(LookedAtWithinASecond(watch, path, now)) << "the file's going";
      EXPECT_FALSE(take_fingerprint(path).exists);
    }
    c.change(dir);
    ASSERT_TRUE(LookedAtWithinASecond(watch, path, now)) << "the change";
    EXPECT_TRUE(watch.armed());
    write_bytes(dir.file(c.written), "once more");
    pollfd p{watch.fd(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 0), 1) << "no event: the watch is not armed on the file";
    EXPECT_TRUE(LookedAtWithinASecond(watch, path, now));
  }
}

}  // namespace
}  // namespace tombrix::test
