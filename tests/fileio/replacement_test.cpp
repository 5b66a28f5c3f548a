// Replacements (a file written under a temporary name and renamed over the
// one it replaces), the read failures a handle remembers, and positions
// past 32 bits; with the system calls failing on request.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fileio/fileio.h"
#include "tests/fileio/fileio_test_util.h"
#include "tests/support/faulty_system.h"

namespace tombrix::test {

using namespace tombrix::fileio;

namespace {

namespace fs = std::filesystem;

// Notes what it is told, in order.
class WatchLog : public TempFileWatch {
 public:
  void hold() override { log.push_back("hold"); }
  void release() override { log.push_back("release"); }
  void created(std::string_view path) override { log.push_back("created " + std::string(path)); }
  void gone() override { log.push_back("gone"); }
  std::vector<std::string> log;
};

class ReplacementTest : public ::testing::Test {
 protected:
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Writes `bytes` to the replacement `temp` through a handle and closes it.
  bool fill(Files& files, const std::string& temp, const std::string& bytes) {
    const Handle h = files.F_OPEN(temp, 2);
    return h >= 0 && files.F_WRITE(h, bytes) == static_cast<std::int64_t>(bytes.size()) && files.F_CLOSE(h);
  }

  ScratchDir dir_;
};

TEST_F(ReplacementTest, NewFileAppearsOnlyAtTheCommitUnderTheNameGiven) {
  WatchLog watch;
  Files files;
  files.set_watch(&watch);
  const std::optional<std::string> temp = files.begin_replacement(dir_.file("out.hlp"));
  ASSERT_TRUE(temp.has_value());
  EXPECT_EQ(fs::path(*temp).parent_path(), dir_.path());
  EXPECT_EQ(fs::path(*temp).filename().string().front(), '.');
  EXPECT_EQ(entries(), std::vector<std::string>{fs::path(*temp).filename().string()});
  ASSERT_TRUE(fill(files, *temp, "new"));
  EXPECT_TRUE(files.commit_replacement(*temp));
  EXPECT_EQ(entries(), std::vector<std::string>{"out.hlp"});
  EXPECT_EQ(read_bytes(dir_.file("out.hlp")), "new");
  EXPECT_EQ(watch.log, (std::vector<std::string>{"hold", "created " + *temp, "release", "hold", "gone", "release"}));
  // Committed once only.
  EXPECT_FALSE(files.commit_replacement(*temp));
}

TEST_F(ReplacementTest, ExistingFileStaysUntilTheCommitAndIsFoundAsTyped) {
  write_bytes(dir_.file("out.hlp"), "old lower");
  write_bytes(dir_.file("OUT.HLP"), "old upper");
  Files files;
  const std::optional<std::string> temp = files.begin_replacement(dir_.file("out.hlp"));
  ASSERT_TRUE(temp.has_value());
  ASSERT_TRUE(fill(files, *temp, "new"));
  EXPECT_EQ(read_bytes(dir_.file("out.hlp")), "old lower");
  EXPECT_TRUE(files.commit_replacement(*temp));
  EXPECT_EQ(read_bytes(dir_.file("out.hlp")), "new");
  EXPECT_EQ(read_bytes(dir_.file("OUT.HLP")), "old upper");
}

TEST_F(ReplacementTest, DiscardedOrNeverCommittedReplacementsAreRemoved) {
  write_bytes(dir_.file("A.HLP"), "old");
  {
    Files files;
    const std::optional<std::string> temp = files.begin_replacement(dir_.file("A.HLP"));
    ASSERT_TRUE(temp.has_value());
    ASSERT_TRUE(fill(files, *temp, "half"));
    files.discard_replacement(*temp);
    EXPECT_EQ(entries(), std::vector<std::string>{"A.HLP"});

    // One left open and uncommitted: the program end removes it.
    ASSERT_TRUE(files.begin_replacement(dir_.file("A.HLP")).has_value());
    ASSERT_TRUE(files.begin_replacement(dir_.file("B.HLP")).has_value());
    EXPECT_EQ(entries().size(), 3u);
    files.close_all();
    EXPECT_EQ(entries(), std::vector<std::string>{"A.HLP"});
    ASSERT_TRUE(files.begin_replacement(dir_.file("A.HLP")).has_value());
  }
  // So does the end of the Files object.
  EXPECT_EQ(entries(), std::vector<std::string>{"A.HLP"});
  EXPECT_EQ(read_bytes(dir_.file("A.HLP")), "old");
}

TEST_F(ReplacementTest, OnlyRegularFilesAndLinksToThemAreReplaced) {
  ASSERT_EQ(mkfifo(dir_.file("fifo").c_str(), 0600), 0);
  fs::create_directory(dir_.path() / "dir");
  fs::create_symlink("nowhere", dir_.path() / "dangling");
  fs::create_symlink("fifo", dir_.path() / "to_fifo");
  write_bytes(dir_.file("ro"), "read-only");
  fs::permissions(dir_.path() / "ro", fs::perms::owner_read);
  // Devices played by regular files; the real /dev/null only for a user
  // other than root, who could not rename a file into its place if the
  // check failed.
  write_bytes(dir_.file("blk"), "block device");
  write_bytes(dir_.file("chr"), "character device");
  fs::create_symlink("blk", dir_.path() / "to_blk");
  const std::vector<std::string> before = entries();
  std::vector<std::string> names = {dir_.file("fifo"), dir_.file("dir"),    dir_.file("dangling"),
                                    dir_.file("to_fifo"), dir_.file("ro"), dir_.file("blk"),
                                    dir_.file("to_blk"), dir_.file("chr"), dir_.file("missing/OUT.HLP")};
  if (::geteuid() != 0) names.push_back("/dev/null");
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    FaultySystem system;
    system.stat_as(dir_.file("blk"), S_IFBLK);
    system.stat_as(dir_.file("chr"), S_IFCHR);
    Files files(system);
    EXPECT_FALSE(files.begin_replacement(name).has_value());
    // Only the temporary file in a missing directory is tried.
    EXPECT_EQ(system.calls(Call::kOpen), name == dir_.file("missing/OUT.HLP") ? 1 : 0);
  }
  EXPECT_EQ(entries(), before);
  EXPECT_EQ(read_bytes(dir_.file("ro")), "read-only");
  EXPECT_EQ(read_bytes(dir_.file("blk")), "block device");
  EXPECT_EQ(read_bytes(dir_.file("chr")), "character device");
}

// Someone who may write the directory puts a link under the temporary name
// after its exclusive create: a symbolic link or a hard link to a file of
// theirs or anyone's, right after the create or later, before the first
// handle on the temporary file is made. Every byte still goes to the file
// the create made, none reaches the link's target, and the link is never
// moved over the help file: a swap seen at once costs a new name, one seen
// only at the commit fails the commit.
TEST_F(ReplacementTest, ALinkPutUnderTheTemporaryNameGetsNoByte) {
  struct Case {
    const char* what;
    bool symbolic;  // else a hard link
    bool existing;  // an old help file stands under the name
    bool at_once;   // right after the create; else before the first handle
  };
  std::vector<Case> cases;
  for (bool at_once : {true, false}) {
    for (bool symbolic : {true, false}) {
      for (bool existing : {true, false}) {
        cases.push_back({at_once ? "right after the create" : "before the first handle", symbolic, existing, at_once});
      }
    }
  }
  fs::create_directory(dir_.path() / "private");
  const std::string victim = dir_.file("private/secret");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (c.symbolic ? ", symbolic link" : ", hard link") +
                 (c.existing ? ", old help file" : ", new help file"));
    write_bytes(victim, "secret bytes");
    fs::permissions(victim, fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(dir_.path() / "private", fs::perms::owner_all);
    fs::remove(dir_.path() / "OUT.HLP");
    if (c.existing) write_bytes(dir_.file("OUT.HLP"), "old");
    FaultySystem system;
    std::string swapped;  // the name the link went under
    const auto swap = [&](const std::string& temp) {
      const std::string planted = dir_.file("planted");
      if (c.symbolic) {
        fs::create_symlink(victim, planted);
      } else {
        fs::create_hard_link(victim, planted);
      }
      if (::rename(planted.c_str(), temp.c_str()) == 0) swapped = temp;
    };
    if (c.at_once) system.after_exclusive_create(swap);
    Files files(system);
    const std::optional<std::string> temp = files.begin_replacement(dir_.file("OUT.HLP"));
    ASSERT_TRUE(temp.has_value());
    // The next call after begin_replacement is the one that makes the
    // first handle.
    if (!c.at_once) swap(*temp);
    ASSERT_FALSE(swapped.empty());
    EXPECT_EQ(*temp == swapped, !c.at_once);
    // Written, read back and rewritten through several handles, as the
    // compiler does, and through a read-only one.
    const Handle h = files.F_OPEN(*temp, 2);
    ASSERT_GE(h, 0);
    EXPECT_EQ(files.F_WRITE(h, "    new help file"), 17);
    EXPECT_TRUE(files.F_SEEK(h, 0, 0));
    EXPECT_EQ(files.F_WRITE(h, "TABL"), 4);
    const Handle r = files.F_OPEN(*temp, 0);
    ASSERT_GE(r, 0);
    EXPECT_EQ(files.F_READLN(r), "TABLnew help file");
    EXPECT_EQ(files.F_WRITE(r, "x"), -1);
    EXPECT_TRUE(files.F_CLOSE(r));
    EXPECT_TRUE(files.F_CLOSE(h));
    EXPECT_EQ(read_bytes(victim), "secret bytes");
    EXPECT_EQ(files.commit_replacement(*temp), c.at_once);
    files.close_all();
    EXPECT_EQ(read_bytes(victim), "secret bytes");
    EXPECT_EQ(fs::status(victim).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::hard_link_count(victim), c.symbolic ? 1u : 2u);
    if (c.at_once) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir_.path() / "OUT.HLP")));
      EXPECT_EQ(read_bytes(dir_.file("OUT.HLP")), "TABLnew help file");
    } else if (c.existing) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir_.path() / "OUT.HLP")));
      EXPECT_EQ(read_bytes(dir_.file("OUT.HLP")), "old");
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(dir_.path() / "OUT.HLP")));
    }
    // The planted link is left where it was put: it is not this program's.
    EXPECT_TRUE(fs::exists(fs::symlink_status(swapped)));
    fs::remove(swapped);
  }
}

// Temporary names: hidden, beside the file, with a random part that differs
// from run to run of one process (no process id and count to guess), and
// within the longest name a directory takes however long the help file's
// name is, cut between UTF-8 characters.
TEST_F(ReplacementTest, TemporaryNamesAreRandomAndFitTheDirectory) {
  const std::string accented = "\xC3\xA9";  // e acute, two bytes
  struct Case {
    const char* what;
    std::string name;
  } cases[] = {
      {"short", "OUT.HLP"},
      {"245 bytes", std::string(241, 'H') + ".HLP"},
      {"255 bytes", std::string(251, 'H') + ".HLP"},
      {"a two-byte character across the cut", std::string(236, 'H') + accented + std::string(17, 'H')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> temps;
    for (int run = 0; run < 2; ++run) {
      Files files;
      const std::optional<std::string> temp = files.begin_replacement(dir_.file(c.name));
      ASSERT_TRUE(temp.has_value());
      const std::string base = fs::path(*temp).filename().string();
      EXPECT_EQ(fs::path(*temp).parent_path(), dir_.path());
      EXPECT_LE(base.size(), 255u);
      EXPECT_TRUE(base.starts_with("." + c.name.substr(0, 10))) << base;
      EXPECT_TRUE(base.ends_with(".tmp")) << base;
      EXPECT_EQ(base.find(std::to_string(::getpid())), std::string::npos) << base;
      // Whole characters only: the cut never leaves half of one.
      if (c.name.find(accented) != std::string::npos && base.find(accented) == std::string::npos) {
        EXPECT_EQ(base.find('\xC3'), std::string::npos) << base;
      }
      temps.push_back(*temp);
      const Handle h = files.F_OPEN(*temp, 2);
      ASSERT_GE(h, 0);
      EXPECT_EQ(files.F_WRITE(h, "new"), 3);
      EXPECT_TRUE(files.F_CLOSE(h));
      ASSERT_TRUE(files.commit_replacement(*temp));
    }
    EXPECT_NE(temps[0], temps[1]);
    EXPECT_EQ(read_bytes(dir_.file(c.name)), "new");
    fs::remove(dir_.path() / c.name);
    EXPECT_TRUE(entries().empty());
  }
}

// A name someone put in the directory first, under the very name this run
// draws (here made known beforehand), costs one more name, not the run;
// whatever stands there is left as it was.
// Another run renames its own new file over the name between the look at
// the old file and its open (two runs writing one file at once): the name is
// looked at again and the file now there is replaced; only a name that keeps
// changing under every look is given up, with a reason.
TEST_F(ReplacementTest, AFileRenamedOverTheNameMeanwhileIsLookedAtAgain) {
  const std::string out = dir_.file("OUT.HLP");
  for (const int renames : {1, 3, 100}) {
    SCOPED_TRACE(renames);
    write_bytes(out, "old");
    FaultySystem system;
    int done = 0;
    // Before each open of the old file, another file takes its name.
    system.before_each([&](Call call) {
      if (call != Call::kOpen || done == renames) return;
      const std::string other = dir_.file("other");
      write_bytes(other, "other " + std::to_string(done));
      fs::rename(other, out);
      ++done;
    });
    Files files(system);
    errno = 0;
    const std::optional<std::string> temp = files.begin_replacement(out);
    system.before_each(nullptr);
    if (renames < 8) {
      ASSERT_TRUE(temp.has_value()) << std::strerror(errno);
      ASSERT_TRUE(fill(files, *temp, "new"));
      ASSERT_TRUE(files.commit_replacement(*temp));
      EXPECT_EQ(read_bytes(out), "new");
    } else {
      EXPECT_FALSE(temp.has_value());
      EXPECT_EQ(errno, EAGAIN);
    }
    EXPECT_EQ(entries(), std::vector<std::string>{"OUT.HLP"});
    fs::remove(out);
  }
}

TEST_F(ReplacementTest, APlantedNameCostsARetry) {
  write_bytes(dir_.file("victim"), "victim");
  for (const char* planted_kind : {"symbolic link", "file", "directory"}) {
    SCOPED_TRACE(planted_kind);
    FaultySystem system;
    system.name_bytes({1, 1, 2});
    // The first name drawn, learnt from a run that gives it up.
    std::string first;
    {
      Files probe(system);
      const std::optional<std::string> temp = probe.begin_replacement(dir_.file("OUT.HLP"));
      ASSERT_TRUE(temp.has_value());
      first = *temp;
    }
    const std::string kind = planted_kind;
    if (kind == "symbolic link") fs::create_symlink(dir_.file("victim"), first);
    if (kind == "file") write_bytes(first, "planted");
    if (kind == "directory") fs::create_directory(first);
    if (::geteuid() == 0) {
      ASSERT_EQ(::lchown(first.c_str(), 65534, 65534), 0);
    }
    Files files(system);
    const std::optional<std::string> temp = files.begin_replacement(dir_.file("OUT.HLP"));
    ASSERT_TRUE(temp.has_value());
    EXPECT_NE(*temp, first);
    ASSERT_TRUE(fill(files, *temp, "new"));
    ASSERT_TRUE(files.commit_replacement(*temp));
    EXPECT_EQ(read_bytes(dir_.file("OUT.HLP")), "new");
    EXPECT_EQ(read_bytes(dir_.file("victim")), "victim");
    if (kind == "file") {
      EXPECT_EQ(read_bytes(first), "planted");
    }
    EXPECT_TRUE(fs::exists(fs::symlink_status(first)));
    fs::remove(first);
    fs::remove(dir_.path() / "OUT.HLP");
  }
}

// A run that ended without removing its temporary file (SIGKILL, a crash)
// left it unlocked: the next run on the same help file removes it. A
// temporary file a live run holds locked stays, and so does everything else:
// other names (one character short or long of the random part, one outside
// its alphabet, names that merely look temporary), links, and files of other
// users.
TEST_F(ReplacementTest, LeftoversOfEndedRunsGoLiveOnesStay) {
  write_bytes(dir_.file("OUT.HLP"), "old");
  write_bytes(dir_.file("victim"), "victim");
  const std::vector<std::string> dead = {".OUT.HLP.0123456789ab.tmp", ".OUT.HLP.stuvstuvstuv.tmp"};
  std::vector<std::string> kept = {".OUT.HLP.notours.tmp.x",   ".OTHER.HLP.0123456789ab.tmp", ".OUT.HLP..tmp",
                                   ".OUT.HLP.with.dot.tmp",    ".OUT.HLP.old.tmp",            ".OUT.HLP.keep-2024.tmp",
                                   ".OUT.HLP.4242-1.tmp",      ".OUT.HLP.0123456789a.tmp",    ".OUT.HLP.0123456789abc.tmp",
                                   ".OUT.HLP.0123456789aw.tmp", ".OUT.HLP.0123456789aB.tmp",  ".OUT.HLP.0123456789a-.tmp",
                                   "OUT.HLP",                  "victim"};
  for (const std::string& name : dead) write_bytes(dir_.file(name), "    half a help file");
  for (const std::string& name : kept) {
    if (!fs::exists(dir_.path() / name)) write_bytes(dir_.file(name), "something else");
  }
  fs::create_symlink(dir_.file("victim"), dir_.path() / ".OUT.HLP.linkedlinked.tmp");
  kept.push_back(".OUT.HLP.linkedlinked.tmp");
  if (::geteuid() == 0) {
    write_bytes(dir_.file(".OUT.HLP.otheruser000.tmp"), "another user's");
    // Not removed even by root: only the files of the user who runs it.
    ASSERT_EQ(::chown(dir_.file(".OUT.HLP.otheruser000.tmp").c_str(), 65534, 65534), 0);
    kept.push_back(".OUT.HLP.otheruser000.tmp");
  }
  // A live run: its temporary file locked for as long as it runs.
  Files live;
  const std::optional<std::string> live_temp = live.begin_replacement(dir_.file("OUT.HLP"));
  ASSERT_TRUE(live_temp.has_value());
  kept.push_back(fs::path(*live_temp).filename().string());

  Files files;
  const std::optional<std::string> temp = files.begin_replacement(dir_.file("OUT.HLP"));
  ASSERT_TRUE(temp.has_value());
  kept.push_back(fs::path(*temp).filename().string());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(entries(), kept);
  EXPECT_EQ(read_bytes(dir_.file("victim")), "victim");
  // The live run goes on undisturbed.
  ASSERT_TRUE(fill(live, *live_temp, "live"));
  EXPECT_TRUE(live.commit_replacement(*live_temp));
  EXPECT_EQ(read_bytes(dir_.file("OUT.HLP")), "live");
}

// A later run that takes the new temporary file for a leftover in the
// moment between its create and its lock: either it holds the lock when
// this run asks for it, or it has removed the file. Both cost a new name,
// and the file this run writes is always one it holds locked.
TEST_F(ReplacementTest, ATemporaryFileTakenForALeftoverCostsARetry) {
  for (bool removed : {false, true}) {
    SCOPED_TRACE(removed ? "removed by the other run" : "locked by the other run");
    fs::remove(dir_.path() / "OUT.HLP");
    FaultySystem system;
    int other = -1;
    std::string first;
    system.after_exclusive_create([&](const std::string& temp) {
      first = temp;
      other = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(other, 0);
      ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
      if (removed) {
        ASSERT_EQ(::unlink(temp.c_str()), 0);
        ::close(other);
        other = -1;
      }
    });
    Files files(system);
    const std::optional<std::string> temp = files.begin_replacement(dir_.file("OUT.HLP"));
    ASSERT_TRUE(temp.has_value());
    EXPECT_NE(*temp, first);
    // The one this run writes is locked by it.
    const int probe = ::open(temp->c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0);
    ::close(probe);
    if (other >= 0) {
      ::unlink(first.c_str());
      ::close(other);
    }
    ASSERT_TRUE(fill(files, *temp, "new"));
    ASSERT_TRUE(files.commit_replacement(*temp));
    EXPECT_EQ(entries(), std::vector<std::string>{"OUT.HLP"});
  }
}

// Only a replacement that stands in for an existing file is forced to the
// disk, before its rename, with the disk started on its bytes as they are
// written; a new file gets neither, and both appear whole at the commit.
TEST_F(ReplacementTest, OnlyAnExistingFileIsWaitedForOnTheDisk) {
  // More than the interval after which the disk is set to work, which with
  // a small buffer is a few kilobytes.
  constexpr std::size_t kBuffer = 4096;
  const std::string bytes(static_cast<std::size_t>(writeback_bytes(kBuffer)) + kBuffer + 1, 'n');
  struct Case {
    const char* what;
    bool existing;
  } cases[] = {{"new file", false}, {"existing file", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir_.path() / "OUT.HLP");
    if (c.existing) write_bytes(dir_.file("OUT.HLP"), "old");
    FaultySystem system;
    int fsyncs_before_rename = -1;
    system.before(Call::kRename, 1, [&] { fsyncs_before_rename = system.calls(Call::kFsync); });
    Files files(system, kBuffer);
    const std::optional<std::string> temp = files.begin_replacement(dir_.file("OUT.HLP"));
    ASSERT_TRUE(temp.has_value());
    ASSERT_TRUE(fill(files, *temp, bytes));
    EXPECT_EQ(system.calls(Call::kFsync), c.existing ? 1 : 0);
    EXPECT_EQ(system.calls(Call::kStartWriteback) > 0, c.existing);
    if (c.existing) {
      EXPECT_EQ(read_bytes(dir_.file("OUT.HLP")), "old");
    } else {
      EXPECT_EQ(entries(), std::vector<std::string>{fs::path(*temp).filename().string()});
    }
    ASSERT_TRUE(files.commit_replacement(*temp));
    EXPECT_EQ(fsyncs_before_rename, c.existing ? 1 : 0);
    EXPECT_EQ(system.calls(Call::kFsync), c.existing ? 1 : 0);
    EXPECT_EQ(entries(), std::vector<std::string>{"OUT.HLP"});
    EXPECT_EQ(read_bytes(dir_.file("OUT.HLP")), bytes);
  }
}

// Closing a handle on the replacement of an existing file forces its bytes
// to the disk; each step that fails leaves the old file and no temporary
// file.
TEST_F(ReplacementTest, FailuresOnTheWayKeepTheOldFile) {
  struct Case {
    const char* what;
    Call call;
    int nth;
    bool begun;      // begin_replacement still gives a name
    bool filled;     // the handle's writes and close succeed
    bool committed;  // the commit succeeds
    int fsyncs;      // the bytes were to be forced to the disk
  } cases[] = {
      {"write access not granted", Call::kFaccessat, 1, false, false, false, 0},
      {"old file not opened for writing", Call::kOpen, 1, false, false, false, 0},
      {"temporary file not created", Call::kOpen, 2, false, false, false, 0},
      {"link not followed", Call::kRealpath, 1, false, false, false, 0},
      {"write refused", Call::kPwrite, 1, true, false, false, 0},
      {"bytes not forced to the disk", Call::kFsync, 1, true, false, false, 1},
      {"rename failed", Call::kRename, 1, true, true, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_bytes(dir_.file("OUT.HLP"), "old");
    FaultySystem system;
    system.fail(c.call, c.nth, c.call == Call::kPwrite ? ENOSPC : EIO);
    Files files(system);
    const std::optional<std::string> temp = files.begin_replacement(dir_.file("OUT.HLP"));
    ASSERT_EQ(temp.has_value(), c.begun);
    if (temp) {
      EXPECT_EQ(fill(files, *temp, "new"), c.filled);
      if (c.filled) {
        EXPECT_EQ(files.commit_replacement(*temp), c.committed);
      }
      files.close_all();
    }
    EXPECT_TRUE(system.fault_met());
    EXPECT_EQ(entries(), std::vector<std::string>{"OUT.HLP"});
    EXPECT_EQ(read_bytes(dir_.file("OUT.HLP")), "old");
    EXPECT_EQ(system.calls(Call::kFsync), c.fsyncs);
  }
}

// A failed read is remembered by the handle; F_READLN itself only gives an
// empty line, as does the end of the file.
TEST_F(ReplacementTest, ReadFailuresAreRemembered) {
  const std::string path = dir_.file("in.txt");
  write_bytes(path, "ab\r\ncd\r\n");
  for (Call call : {Call::kPread, Call::kFstat}) {
    FaultySystem system;
    Files files(system);
    const Handle h = files.F_OPEN(path, 0);
    ASSERT_GE(h, 0);
    EXPECT_FALSE(files.read_failed(h));
    system.fail(call, 1, EIO);
    if (call == Call::kPread) {
      EXPECT_EQ(files.F_READLN(h), "");
    } else {
      EXPECT_FALSE(files.F_EOF(h));
    }
    EXPECT_TRUE(files.read_failed(h));
    // The next read works again; the failure stays noted.
    EXPECT_EQ(files.F_READLN(h), "ab");
    EXPECT_TRUE(files.read_failed(h));
    EXPECT_TRUE(files.F_CLOSE(h));
  }
}

// seek_to takes positions beyond what F_SEEK's 32-bit offset can say.
TEST_F(ReplacementTest, PositionsPastFourGigabytes) {
  const std::string path = dir_.file("sparse");
  const off_t far = (off_t{4} << 30) + 3;
  {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const bool written = ::pwrite(fd, "far\r\n", 5, far) == 5;
    ::close(fd);
    if (!written) GTEST_SKIP() << "no sparse file of 4 GiB here";
  }
  Files files;
  const Handle h = files.F_OPEN(path, 0);
  ASSERT_GE(h, 0);
  ASSERT_TRUE(files.seek_to(h, far));
  EXPECT_EQ(files.F_TELL(h), far);
  EXPECT_EQ(files.F_READLN(h), "far");
  EXPECT_TRUE(files.F_EOF(h));
  EXPECT_FALSE(files.seek_to(h, -1));
  // F_SEEK takes the same number as 32 bits: 3 from the start.
  ASSERT_TRUE(files.F_SEEK(h, static_cast<Number>(far), 0));
  EXPECT_EQ(files.F_TELL(h), 3);
  EXPECT_TRUE(files.F_CLOSE(h));
}

}  // namespace
}  // namespace tombrix::test
