// What a replaced file keeps: owner, group, mode bits, links, ACLs and
// extended attributes, by a rename when the new file can carry them all and
// by a copy in place otherwise; and the refusal when the caller could not
// write the old file. One table of cases, each run as root or as an
// unprivileged user, whichever it is about: as root the user is nobody, in
// a child process; run by anyone else the suite is the user, and the cases
// that need files of other owners skip, saying so.
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <thread>
#include <tuple>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fileio/fileio.h"
#include "tests/fileio/fileio_test_util.h"
#include "tests/support/faulty_system.h"

namespace tombrix::test {

using namespace tombrix::fileio;

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// The unprivileged user the user's cases run as: nobody when the suite
// runs as root (a child process becomes nobody), else whoever runs it.
struct User {
  uid_t uid;
  gid_t gid;
  bool become;  // a child process becomes the user
};
User TheUser() {
  if (::geteuid() == 0) return {kNobody, kNogroup, true};
  return {::geteuid(), ::getegid(), false};
}

// An access control list in the form the system keeps it in the extended
// attribute system.posix_acl_access (or _default): a version, then entries
// of tag, permissions and id, ordered by tag and id.
struct AclEntry {
  std::uint16_t tag;  // 1 owner, 2 a user, 4 the group, 8 a group, 16 the mask, 32 others
  std::uint16_t perm;  // 4 read, 2 write, 1 execute
  std::uint32_t id;    // for a user or a group
};

std::string AclBytes(const std::vector<AclEntry>& entries) {
  std::string bytes;
  const auto put = [&bytes](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  put(2, 4);
  for (const AclEntry& e : entries) {
    put(e.tag, 2);
    put(e.perm, 2);
    put(e.tag == 2 || e.tag == 8 ? e.id : 0xFFFFFFFFu, 4);
  }
  return bytes;
}

// rw- for the owner, r-- for the group and others, rw- for nobody, with
// the mask rw-: the group bits of the mode show the mask.
const std::string kAcl = AclBytes({{1, 6, 0}, {2, 6, kNobody}, {4, 4, 0}, {16, 6, 0}, {32, 4, 0}});

std::optional<std::string> GetAttribute(const std::string& path, const char* name) {
  char value[512];
  const ssize_t n = ::lgetxattr(path.c_str(), name, value, sizeof value);
  if (n < 0) return std::nullopt;
  return std::string(value, static_cast<std::size_t>(n));
}

bool SetAttribute(const std::string& path, const char* name, const std::string& value) {
  return ::lsetxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

// What a file looks like from outside, to compare before and after.
struct Look {
  ino_t ino = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  mode_t mode = 0;
  nlink_t links = 0;
  std::optional<std::string> acl;
  std::optional<std::string> attribute;  // user.tombrix
  std::string bytes;
};

Look LookAt(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return {st.st_ino,
          st.st_uid,
          st.st_gid,
          static_cast<mode_t>(st.st_mode & 07777),
          st.st_nlink,
          GetAttribute(path, "system.posix_acl_access"),
          GetAttribute(path, "user.tombrix"),
          read_bytes(path)};
}

enum class Who { kRoot, kUser };
enum class Way { kRefused, kRenamed, kInPlace };

// How the run went, told by the child as its exit status.
enum Result : int { kCommitted = 0, kBeginRefused = 1, kNotFilled = 2, kCommitFailed = 3, kNoUser = 4 };

Result Replace(const std::string& target, const std::function<void(FaultySystem&)>& arm) {
  FaultySystem system;
  arm(system);
  Files files(system);
  const std::optional<std::string> temp = files.begin_replacement(target);
  if (!temp) return kBeginRefused;
  const Handle h = files.F_OPEN(*temp, 2);
  if (h < 0 || files.F_WRITE(h, "new help file") != 13 || !files.F_CLOSE(h)) return kNotFilled;
  return files.commit_replacement(*temp, "    ") ? kCommitted : kCommitFailed;
}

// The replacement run as `who`: in this process for root, in a child that
// has become nobody for the user.
Result ReplaceAs(Who who, const std::string& target, const std::function<void(FaultySystem&)>& arm) {
  if (who == Who::kRoot || !TheUser().become) return Replace(target, arm);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const gid_t groups[] = {kNogroup};
    if (::setgroups(1, groups) != 0 || ::setresgid(kNogroup, kNogroup, kNogroup) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0) {
      ::_exit(kNoUser);
    }
    ::_exit(Replace(target, arm));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? static_cast<Result>(WEXITSTATUS(status)) : kNoUser;
}

struct Case {
  const char* what;
  Who who;
  Way way;
  // Only root can make the files of the case (other owners).
  bool needs_root;
  // Makes the help file OUT.HLP (holding "old") and whatever surrounds it
  // in the directory `dir`, as root; false when this system cannot (no
  // ACLs, say), with `why` saying so.
  std::function<bool(const std::string& dir, std::string& why)> setup;
  std::function<void(FaultySystem&)> arm = [](FaultySystem&) {};
};

bool MakeFile(const std::string& path, uid_t uid, gid_t gid, mode_t mode) {
  write_bytes(path, "old");
  return ::chown(path.c_str(), uid, gid) == 0 && ::chmod(path.c_str(), mode) == 0;
}

bool MakeDir(const std::string& path, uid_t uid, gid_t gid, mode_t mode) {
  fs::create_directory(path);
  return ::chown(path.c_str(), uid, gid) == 0 && ::chmod(path.c_str(), mode) == 0;
}

bool WithAttribute(const std::string& path, std::string& why) {
  if (SetAttribute(path, "user.tombrix", "kept")) return true;
  why = "no user extended attributes on this file system: " + std::string(std::strerror(errno));
  return false;
}

bool WithAcl(const std::string& path, std::string& why) {
  if (SetAttribute(path, "system.posix_acl_access", kAcl)) return true;
  why = "no ACLs on this file system: " + std::string(std::strerror(errno));
  return false;
}

std::vector<Case> Cases() {
  const auto file = [](uid_t uid, gid_t gid, mode_t mode) {
    return [=](const std::string& dir, std::string&) { return MakeFile(dir + "/OUT.HLP", uid, gid, mode); };
  };
  return {
      // Root replaces anyone's file and can give the new one everything.
      {"root: root's file", Who::kRoot, Way::kRenamed, true, file(0, 0, 0640)},
      {"root: nobody's file keeps its owner and group", Who::kRoot, Way::kRenamed, true, file(kNobody, kNogroup, 0664)},
      {"root: set-group-ID and sticky bits", Who::kRoot, Way::kRenamed, true, file(kNobody, kNogroup, 03755)},
      {"root: an extended attribute", Who::kRoot, Way::kRenamed, true,
       [](const std::string& dir, std::string& why) {
         return MakeFile(dir + "/OUT.HLP", kNobody, kNogroup, 0644) && WithAttribute(dir + "/OUT.HLP", why);
       }},
      {"root: an ACL, its mask in the group bits", Who::kRoot, Way::kRenamed, true,
       [](const std::string& dir, std::string& why) {
         return MakeFile(dir + "/OUT.HLP", kNobody, kNogroup, 0644) && WithAcl(dir + "/OUT.HLP", why);
       }},
      {"root: no ACL in a directory whose default ACL the new file inherits", Who::kRoot, Way::kRenamed, true,
       [](const std::string& dir, std::string& why) {
         if (!MakeFile(dir + "/OUT.HLP", 0, 0, 0644)) return false;
         if (SetAttribute(dir, "system.posix_acl_default", kAcl)) return true;
         why = "no default ACLs on this file system";
         return false;
       }},
      {"root: a second link", Who::kRoot, Way::kInPlace, true,
       [](const std::string& dir, std::string&) {
         return MakeFile(dir + "/OUT.HLP", 0, 0, 0644) && ::link((dir + "/OUT.HLP").c_str(), (dir + "/LINK").c_str()) == 0;
       }},
      {"root: a rename refused (a file mounted on its own)", Who::kRoot, Way::kInPlace, true, file(0, 0, 0644),
       [](FaultySystem& s) { s.fail(Call::kRename, 1, EBUSY); }},
      {"root: an attribute the new file cannot take", Who::kRoot, Way::kInPlace, true,
       [](const std::string& dir, std::string& why) {
         return MakeFile(dir + "/OUT.HLP", 0, 0, 0644) && WithAttribute(dir + "/OUT.HLP", why);
       },
       [](FaultySystem& s) { s.fail(Call::kFsetxattr, 1, EPERM); }},
      {"root: a file without any write permission", Who::kRoot, Way::kRefused, true, file(0, 0, 0444)},
      // An unprivileged user.
      {"user: own file", Who::kUser, Way::kRenamed, false, [](const std::string& dir, std::string&) {
         return MakeFile(dir + "/OUT.HLP", TheUser().uid, TheUser().gid, 0640);
       }},
      {"user: own file with an ACL and an attribute", Who::kUser, Way::kRenamed, false,
       [](const std::string& dir, std::string& why) {
         return MakeFile(dir + "/OUT.HLP", TheUser().uid, TheUser().gid, 0644) && WithAcl(dir + "/OUT.HLP", why) &&
                WithAttribute(dir + "/OUT.HLP", why);
       }},
      {"user: own file with a second link", Who::kUser, Way::kInPlace, false,
       [](const std::string& dir, std::string&) {
         return MakeFile(dir + "/OUT.HLP", TheUser().uid, TheUser().gid, 0644) &&
                ::link((dir + "/OUT.HLP").c_str(), (dir + "/LINK").c_str()) == 0;
       }},
      {"user: root's file the user may not write", Who::kUser, Way::kRefused, true, file(0, 0, 0644)},
      {"user: root's file the user may write", Who::kUser, Way::kInPlace, true, file(0, 0, 0666)},
      // (Set-ID bits are not in the case: the system clears them at any
      // write by someone it does not entitle to them, whoever writes how.)
      {"user: own file of a group it is not in", Who::kUser, Way::kInPlace, true, file(kNobody, 0, 0664)},
      {"user: own file in a directory the user may not write", Who::kUser, Way::kInPlace, false,
       [](const std::string& dir, std::string&) {
         return MakeFile(dir + "/OUT.HLP", TheUser().uid, TheUser().gid, 0644) && ::chmod(dir.c_str(), 0555) == 0;
       }},
      {"user: root's file in a sticky directory", Who::kUser, Way::kInPlace, true,
       [](const std::string& dir, std::string&) {
         return MakeFile(dir + "/OUT.HLP", 0, 0, 0666) && ::chown(dir.c_str(), 0, 0) == 0 &&
                ::chmod(dir.c_str(), 01777) == 0;
       }},
  };
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

class KeepingTest : public ::testing::TestWithParam<Case> {};

TEST_P(KeepingTest, ReplacementKeepsWhatTheOldFileHad) {
  const Case& c = GetParam();
  if (c.needs_root && ::geteuid() != 0) {
    GTEST_SKIP() << "needs root, to give the files of the case to other owners (and to run as nobody)";
  }
  const User user = TheUser();
  ScratchDir scratch;
  // The user may reach the directories; the one of the case is the user's
  // unless the case makes it otherwise.
  ASSERT_EQ(::chmod(scratch.path().c_str(), 0755), 0);
  const std::string dir = scratch.file("case");
  const std::string tmpdir = scratch.file("tmp");
  ASSERT_TRUE(MakeDir(dir, user.uid, user.gid, 0755));
  ASSERT_TRUE(MakeDir(tmpdir, user.uid, user.gid, 0700));
  std::string why;
  const bool made = c.setup(dir, why);
  if (!made) {
    ::chmod(dir.c_str(), 0755);
    GTEST_SKIP() << why;
  }
  const std::string target = dir + "/OUT.HLP";
  const Look before = LookAt(target);

  // Temporary files that cannot go beside the file go to $TMPDIR.
  const char* old_tmpdir = std::getenv("TMPDIR");
  const std::string saved = old_tmpdir != nullptr ? old_tmpdir : "";
  ::setenv("TMPDIR", tmpdir.c_str(), 1);
  const Result result = ReplaceAs(c.who, target, c.arm);
  if (old_tmpdir != nullptr) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  // The case's directory as made at first, so the scratch directory goes.
  ::chmod(dir.c_str(), 0755);
  ASSERT_NE(result, kNoUser) << "cannot become nobody here";

  const Look after = LookAt(target);
  if (c.way == Way::kRefused) {
    EXPECT_EQ(result, kBeginRefused);
    EXPECT_EQ(after.bytes, "old");
  } else {
    EXPECT_EQ(result, kCommitted);
    EXPECT_EQ(after.bytes, "new help file");
    // A rename puts another file under the name; a copy keeps the inode.
    EXPECT_EQ(after.ino == before.ino, c.way == Way::kInPlace);
  }
  EXPECT_EQ(after.uid, before.uid);
  EXPECT_EQ(after.gid, before.gid);
  EXPECT_EQ(after.mode, before.mode) << std::oct << after.mode << " instead of " << before.mode;
  EXPECT_EQ(after.links, before.links);
  EXPECT_EQ(after.acl, before.acl);
  EXPECT_EQ(after.attribute, before.attribute);
  if (before.links > 1) {
    EXPECT_EQ(read_bytes(dir + "/LINK"), after.bytes);
  }
  // Nothing left beside the file or in $TMPDIR.
  std::vector<std::string> left;
  for (const std::string& d : {dir, tmpdir}) {
    for (const auto& e : fs::directory_iterator(d)) {
      const std::string name = e.path().filename().string();
      if (name != "OUT.HLP" && name != "LINK") left.push_back(name);
    }
  }
  EXPECT_TRUE(left.empty()) << left.front();
}

INSTANTIATE_TEST_SUITE_P(Cases, KeepingTest, ::testing::ValuesIn(Cases()), [](const auto& info) {
  std::string name;
  for (const char* p = info.param.what; *p != 0; ++p) {
    if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
  }
  return name;
});

// The copy in place, step by step: with no room for the new file the old
// one stays exactly as it was; where no room can be reserved at all the
// copy is made without, the old file untouched until its first write (no
// zero bytes added at its end); a write that fails once the copy has begun
// leaves the placeholder at the start of the file, so it reads as
// incomplete, never as the old start before new bytes: the placeholder is
// on the disk before any new byte is written (a failed sync stops the copy
// there), and the new start goes last.
TEST(InPlaceCopyTest, RoomFirstPlaceholderFirstStartLast) {
  ScratchDir dir;
  const std::string target = dir.file("OUT.HLP");
  const std::string old_bytes = "TABLE old text of the old help file";
  const std::string new_bytes = "NEWT the new text, longer than the old one was";
  struct Case {
    const char* what;
    Call call;
    int nth;  // counted from the commit on
    int error;
    bool committed;
    std::string left;  // the file afterwards
  } cases[] = {
      {"no room for the new file", Call::kFallocate, 1, ENOSPC, false, old_bytes},
      {"a file system that reserves no room", Call::kFallocate, 1, EOPNOTSUPP, true, new_bytes},
      {"a system without the call", Call::kFallocate, 1, ENOSYS, true, new_bytes},
      {"the placeholder not written", Call::kPwrite, 1, EIO, false, old_bytes},
      {"the placeholder not forced to the disk", Call::kFsync, 1, EIO, false, "    " + old_bytes.substr(4)},
      {"the first new byte not written", Call::kPwrite, 2, EIO, false, "    " + old_bytes.substr(4)},
      {"the new start not written", Call::kPwrite, 3, EIO, false, "    " + new_bytes.substr(4)},
      {"no failure", Call::kCount, 0, 0, true, new_bytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_bytes(target, old_bytes);
    ASSERT_EQ(::link(target.c_str(), dir.file("LINK").c_str()), 0);  // so it goes in place
    FaultySystem system;
    Files files(system);
    const std::optional<std::string> temp = files.begin_replacement(target);
    ASSERT_TRUE(temp.has_value());
    const Handle h = files.F_OPEN(*temp, 2);
    ASSERT_EQ(files.F_WRITE(h, new_bytes), static_cast<std::int64_t>(new_bytes.size()));
    ASSERT_TRUE(files.F_CLOSE(h));
    if (c.call != Call::kCount) system.fail(c.call, c.nth, c.error);
    // Nothing of the old file changes before the copy's first write, its
    // length included.
    system.before(Call::kPwrite, 1, [&] { EXPECT_EQ(read_bytes(target), old_bytes); });
    EXPECT_EQ(files.commit_replacement(*temp, "    "), c.committed);
    files.close_all();
    EXPECT_EQ(read_bytes(target), c.left);
    EXPECT_EQ(read_bytes(dir.file("LINK")), c.left);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"LINK", "OUT.HLP"}));
    fs::remove(dir.file("LINK"));
  }
}

// A system that tells when a lock's holder was waited for.
class WaitWatch : public System {
 public:
  void pause(int milliseconds) override {
    waited = true;
    System::pause(milliseconds);
  }
  std::atomic<bool> waited{false};
};

// Two copies into one file at once, the second begun in the middle of the
// first's copy: it waits for the first's lock and copies only once the
// first has written its last byte, so the file ends exactly as the
// second's bytes, never as a mix of the two (without the lock the second
// runs whole between two writes of the first, whose later writes land over
// it).
TEST(InPlaceCopyTest, ASecondCopyWaitsForTheFirstsLastWrite) {
  ScratchDir dir;
  const std::string target = dir.file("OUT.HLP");
  write_bytes(target, "old");
  ASSERT_EQ(::link(target.c_str(), dir.file("LINK").c_str()), 0);
  constexpr std::size_t kBuffer = 64 * 1024;  // so each copy takes several writes
  const std::string a_bytes(5 * kBuffer + 17, 'a');
  const std::string b_bytes(4 * kBuffer + 5, 'b');
  FaultySystem a_system;
  Files a(a_system, kBuffer);
  WaitWatch b_system;
  Files b(b_system, kBuffer);
  const std::optional<std::string> a_temp = a.begin_replacement(target);
  const std::optional<std::string> b_temp = b.begin_replacement(target);
  ASSERT_TRUE(a_temp && b_temp);
  for (auto [files, temp, bytes] : {std::tuple{&a, &*a_temp, &a_bytes}, std::tuple{&b, &*b_temp, &b_bytes}}) {
    const Handle h = files->F_OPEN(*temp, 2);
    ASSERT_EQ(files->F_WRITE(h, *bytes), static_cast<std::int64_t>(bytes->size()));
    ASSERT_TRUE(files->F_CLOSE(h));
  }
  std::thread second;
  std::atomic<bool> b_done{false};
  bool b_committed = false;
  bool b_waited = false;
  // The first copy's third write: its start and first piece are written.
  a_system.before(Call::kPwrite, 3, [&] {
    second = std::thread([&] {
      b_committed = b.commit_replacement(*b_temp, "    ");
      b_done = true;
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!b_system.waited && !b_done && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    b_waited = b_system.waited && !b_done;
  });
  EXPECT_TRUE(a.commit_replacement(*a_temp, "    "));
  if (second.joinable()) second.join();
  EXPECT_TRUE(b_waited);
  EXPECT_TRUE(b_committed);
  const std::string left = read_bytes(target);
  EXPECT_TRUE(left == b_bytes) << (left == a_bytes ? "the first copy's bytes" : "a mix of both copies");
  EXPECT_EQ(read_bytes(dir.file("LINK")), left);
}

}  // namespace
}  // namespace tombrix::test
