// Replacements (a file written under a temporary name and renamed over the
// one it replaces), the read failures a handle remembers, and positions
// past 32 bits; with the system calls failing on request.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fileio/fileio.h"
#include "tests/fileio/test_util.h"
#include "tests/support/faulty_system.h"

namespace tombrix::fileio {
namespace {

namespace fs = std::filesystem;
using test_support::read_bytes;
using test_support::ScratchDir;
using test_support::write_bytes;
using tombrix::testing::Call;
using tombrix::testing::FaultySystem;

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
// right after its exclusive create, before any later call: a symbolic link
// or a hard link to a file of theirs or anyone's. Every byte still goes to
// the file the create made, none reaches the link's target, and the commit
// does not move the link over the help file.
TEST_F(ReplacementTest, ALinkPutUnderTheTemporaryNameGetsNoByte) {
  struct Case {
    const char* what;
    bool symbolic;  // else a hard link
    bool existing;  // an old help file stands under the name
  } cases[] = {
      {"symbolic link, old help file", true, true},
      {"symbolic link, new help file", true, false},
      {"hard link, old help file", false, true},
      {"hard link, new help file", false, false},
  };
  fs::create_directory(dir_.path() / "private");
  const std::string victim = dir_.file("private/secret");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_bytes(victim, "secret bytes");
    fs::permissions(victim, fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(dir_.path() / "private", fs::perms::owner_all);
    fs::remove(dir_.path() / "OUT.HLP");
    if (c.existing) write_bytes(dir_.file("OUT.HLP"), "old");
    FaultySystem system;
    bool swapped = false;
    system.after_exclusive_create([&](const std::string& temp) {
      const std::string planted = dir_.file("planted");
      if (c.symbolic) {
        fs::create_symlink(victim, planted);
      } else {
        fs::create_hard_link(victim, planted);
      }
      swapped = ::rename(planted.c_str(), temp.c_str()) == 0;
    });
    Files files(system);
    const std::optional<std::string> temp = files.begin_replacement(dir_.file("OUT.HLP"));
    ASSERT_TRUE(temp.has_value());
    ASSERT_TRUE(swapped);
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
    EXPECT_FALSE(files.commit_replacement(*temp));
    files.close_all();
    EXPECT_EQ(read_bytes(victim), "secret bytes");
    EXPECT_EQ(fs::status(victim).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::hard_link_count(victim), c.symbolic ? 1u : 2u);
    if (c.existing) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir_.path() / "OUT.HLP")));
      EXPECT_EQ(read_bytes(dir_.file("OUT.HLP")), "old");
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(dir_.path() / "OUT.HLP")));
    }
    // The planted link is left where it was put: it is not this program's.
    fs::remove(*temp);
  }
}

// Only a replacement that stands in for an existing file is forced to the
// disk, before its rename, with the disk started on its bytes as they are
// written; a new file gets neither, and both appear whole at the commit.
TEST_F(ReplacementTest, OnlyAnExistingFileIsWaitedForOnTheDisk) {
  // More than the few megabytes after which the disk is set to work.
  const std::string bytes(9 << 20, 'n');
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
    Files files(system);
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
// to the disk; each step
// that fails leaves the old file and no temporary file.
TEST_F(ReplacementTest, FailuresOnTheWayKeepTheOldFile) {
  struct Case {
    const char* what;
    Call call;
    bool begun;      // begin_replacement still gives a name
    bool filled;     // the handle's writes and close succeed
    bool committed;  // the commit succeeds
    int fsyncs;      // the bytes were to be forced to the disk
  } cases[] = {
      {"temporary file not created", Call::kOpen, false, false, false, 0},
      {"permission bits not copied", Call::kFchmod, false, false, false, 0},
      {"link not followed", Call::kRealpath, false, false, false, 0},
      {"write refused", Call::kPwrite, true, false, false, 0},
      {"bytes not forced to the disk", Call::kFsync, true, false, false, 1},
      {"rename refused", Call::kRename, true, true, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_bytes(dir_.file("OUT.HLP"), "old");
    FaultySystem system;
    system.fail(c.call, 1, c.call == Call::kPwrite ? ENOSPC : EIO);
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
}  // namespace tombrix::fileio
