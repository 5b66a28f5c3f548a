// Every system call of a compile made to fail in turn: the run must end
// (never loop), report what it met, leave no temporary file behind, never
// touch the text file, and leave the help file either complete or exactly
// as it was before.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/compile.h"
#include "compiler/compiler.h"
#include "tests/compiler/compiler_test_util.h"

namespace tombrix::compiler::test {
namespace {

using testing::Call;
using testing::FaultySystem;
using testing::kCallNames;

const std::string kOldHelp = "the old help file";

// Three blocks of about 90 KB each, read and written through buffers of
// 64 KiB: both passes read the text in several loads and the help file goes
// out in several writes.
constexpr std::size_t kFaultBuffer = 64 * 1024;

std::string LargeText() {
  std::string t;
  for (int b = 1; b <= 3; ++b) {
    t += "/0" + std::to_string(b) + " Block\r\n";
    for (int i = 0; i < 1300; ++i) t += "line " + std::to_string(i) + " of block " + std::to_string(b) + std::string(40, '.') + "\r\n";
  }
  return t + "/00\r\n";
}

struct FaultRun {
  Outcome outcome;
  std::optional<std::string> help;
  std::optional<std::string> text;
  std::vector<std::string> hidden;
};

// The quiet compile of `text` over an old help file, with `arm` preparing
// the system before the run.
FaultRun QuietWithFault(const std::string& text, FaultySystem& system, const std::function<void()>& arm) {
  ScratchDir dir;
  write_bytes(dir.file("IN.TXT"), text);
  write_bytes(dir.file("OUT.HLP"), kOldHelp);
  fileio::Files files(system, kFaultBuffer);
  Workspace workspace;
  arm();
  FaultRun run;
  run.outcome = CompileQuietly(files, dir.file("IN.TXT"), dir.file("OUT.HLP"), workspace);
  run.help = ReadBytes(dir.file("OUT.HLP"));
  run.text = ReadBytes(dir.file("IN.TXT"));
  run.hidden = HiddenEntries(dir.path());
  return run;
}

// The kinds of call whose failure can never go unnoticed: the text is read,
// the help file written, forced to the disk and put in place by them alone.
bool MustFail(Call call) {
  return call == Call::kPread || call == Call::kPwrite || call == Call::kFsync || call == Call::kRename;
}

TEST(CompileFaultTest, EveryCallOfACompileFailingInTurn) {
  const std::string text = LargeText();
  FaultySystem clean;
  const FaultRun good = QuietWithFault(text, clean, [] {});
  ASSERT_EQ(good.outcome.failure, Failure::kNone);
  ASSERT_TRUE(good.help.has_value());
  const std::string expected = *good.help;
  ASSERT_GT(clean.calls(Call::kPread), 2);
  ASSERT_GT(clean.calls(Call::kPwrite), 2);

  int failures = 0;
  for (std::size_t k = 0; k < static_cast<std::size_t>(Call::kCount); ++k) {
    const Call call = static_cast<Call>(k);
    for (int nth = 1; nth <= clean.calls(call); ++nth) {
      SCOPED_TRACE(std::string(kCallNames[k]) + " #" + std::to_string(nth));
      FaultySystem system;
      const FaultRun run = QuietWithFault(text, system, [&] { system.fail(call, nth, EIO); });
      EXPECT_TRUE(system.fault_met());
      EXPECT_EQ(run.text, text);
      EXPECT_TRUE(run.hidden.empty());
      if (run.outcome.failure == Failure::kNone) {
        EXPECT_FALSE(MustFail(call));
        EXPECT_EQ(run.help, expected);
      } else {
        ++failures;
        EXPECT_EQ(run.help, kOldHelp);
      }
    }
  }
  EXPECT_GT(failures, 10);
}

// The same through CONVERT on the console, for the endings named: the
// message stands where the completion message would, after two empty
// console lines, and the old help file survives.
TEST(CompileFaultTest, ConsoleRunsKeepTheOldHelpFile) {
  const std::string text = LargeText();
  ConvertConsole probe(kFaultBuffer);
  write_bytes(probe.helpfile, kOldHelp);
  int closes_before_rename = 0;
  probe.system.before(Call::kRename, 1, [&] { closes_before_rename = probe.system.calls(Call::kClose); });
  ASSERT_FALSE(probe.Convert(text).ended);
  const int preads = probe.system.calls(Call::kPread);
  const int pwrites = probe.system.calls(Call::kPwrite);
  ASSERT_GE(pwrites, 3);
  // The second pass begins with the first read that goes back in the file.
  const std::vector<off_t>& at = probe.system.pread_offsets;
  int first_pass = 1;
  while (first_pass < preads && at[first_pass] > at[first_pass - 1]) ++first_pass;
  ASSERT_GE(first_pass, 2);
  ASSERT_LT(first_pass, preads);

  struct Case {
    const char* what;
    Call call;
    int nth;
    std::string message;  // with HELP.TXT / HELP.HLP for the names
  };
  const std::string read_error = "Error reading &textfile, process incomplete ...";
  const std::string write_error = "Error writing to &helpfile, process incomplete ...";
  const std::vector<Case> cases = {
      {"read error, first load of the first pass", Call::kPread, 1, read_error},
      {"read error, last load of the first pass", Call::kPread, first_pass, read_error},
      {"read error, first load of the second pass", Call::kPread, first_pass + 1, read_error},
      {"read error, last load of the second pass", Call::kPread, preads, read_error},
      // The last size the run asks for is the end test's on the text file.
      {"the text file's size unknown at the end test", Call::kFstat, probe.system.calls(Call::kFstat), read_error},
      {"write error at the placeholder (first write)", Call::kPwrite, 1, write_error},
      {"write error mid-text", Call::kPwrite, pwrites / 2, write_error},
      {"write error at the table (last write, at the close)", Call::kPwrite, pwrites, write_error},
      {"the help file cannot be forced to the disk", Call::kFsync, 1, write_error},
      // The help file's handle is the last one closed before the rename.
      {"the help file's close fails", Call::kClose, closes_before_rename, write_error},
      {"the finished help file cannot be put in place", Call::kRename, 1, write_error},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConvertConsole cc(kFaultBuffer);
    write_bytes(cc.helpfile, kOldHelp);
    cc.system.fail(c.call, c.nth, c.call == Call::kPwrite ? ENOSPC : EIO);
    ConvertConsole::Run run = cc.Convert(text);
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.status, console::kStatusError);
    // The line for standard error names the file and the system's reason.
    const bool reading = c.message.find("&textfile") != std::string::npos;
    EXPECT_EQ(run.diagnostic, (reading ? cc.textfile + ": read error: " : cc.helpfile + ": write error: ") +
                                  std::strerror(c.call == Call::kPwrite ? ENOSPC : EIO));
    EXPECT_TRUE(cc.system.fault_met());
    EXPECT_EQ(run.help, kOldHelp);
    EXPECT_TRUE(run.hidden.empty());
    EXPECT_EQ(ReadBytes(cc.textfile), text);

    std::string message = c.message;
    message.replace(message.find('&'), 9, c.message.find("&textfile") != std::string::npos ? cc.textfile : cc.helpfile);
    const int row = cc.con.CON_ROW();
    EXPECT_EQ(cc.text_at(row, 0), message);
    // Two empty console lines come first, as before the completion
    // message: the message stands below every figure, none overwritten.
    EXPECT_GE(row, 3);
    if (cc.row(1).starts_with("Number of help blocks found:")) {
      EXPECT_GT(row, 6);
      EXPECT_TRUE(cc.row(3).starts_with("Reading Block :"));
      EXPECT_TRUE(cc.row(4).starts_with("Starting Posit:"));
      EXPECT_TRUE(cc.row(5).starts_with("Ending Posit  :"));
      EXPECT_TRUE(cc.row(6).starts_with("Block Size    :"));
    }
    EXPECT_EQ(cc.row(0), "");
  }
}

// A symbolic link put under the help file's temporary name after its
// exclusive create, before the handle on it is made: the compile writes
// nothing through it, leaves the old help file as it was and reports the
// write as failed.
TEST(CompileFaultTest, ALinkPutUnderTheTemporaryNameGetsNoByte) {
  ScratchDir dir;
  write_bytes(dir.file("IN.TXT"), LargeText());
  write_bytes(dir.file("OUT.HLP"), kOldHelp);
  const std::string victim = dir.file("victim");
  write_bytes(victim, "not to be written");
  FaultySystem system;
  system.after_exclusive_create([&](const std::string& temp) {
    // The first descriptor call after the create makes the help file's
    // handle.
    system.before(Call::kFcntl, 1, [&dir, &victim, temp] {
      ASSERT_EQ(::symlink(victim.c_str(), dir.file("planted").c_str()), 0);
      ASSERT_EQ(::rename(dir.file("planted").c_str(), temp.c_str()), 0);
    });
  });
  fileio::Files files(system, kFaultBuffer);
  Workspace workspace;
  const Outcome out = CompileQuietly(files, dir.file("IN.TXT"), dir.file("OUT.HLP"), workspace);
  EXPECT_EQ(out.failure, Failure::kWriteHelpFile);
  EXPECT_EQ(ReadBytes(victim), "not to be written");
  EXPECT_EQ(ReadBytes(dir.file("OUT.HLP")), kOldHelp);
}

// A text file that has no positions (a pipe) cannot be read twice: it
// ends as a read error instead of a pass that never sees the end.
TEST(CompileFaultTest, TextFileWithoutPositionsIsAReadError) {
  ConvertConsole cc;
  cc.system.fail(Call::kLseek, 1, ESPIPE);
  ConvertConsole::Run run = cc.Convert("/01\r\nx\r\n/00\r\n");
  EXPECT_TRUE(run.ended);
  EXPECT_EQ(cc.text_at(3, 0), "Error reading " + cc.textfile + ", process incomplete ...");
  EXPECT_FALSE(run.help.has_value());
  EXPECT_TRUE(run.hidden.empty());
}

// The help file keeps the permission bits of the one it replaces; a new
// one gets those of any new file.
TEST(CompileFaultTest, ReplacedHelpFileKeepsItsPermissionBits) {
  ConvertConsole cc;
  write_bytes(cc.helpfile, kOldHelp);
  ASSERT_EQ(::chmod(cc.helpfile.c_str(), 0640), 0);
  ASSERT_FALSE(cc.Convert("/01\r\nx\r\n/00\r\n").ended);
  struct stat st;
  ASSERT_EQ(::stat(cc.helpfile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  ConvertConsole fresh;
  const mode_t mask = ::umask(022);
  ::umask(mask);
  ASSERT_FALSE(fresh.Convert("/01\r\nx\r\n/00\r\n").ended);
  ASSERT_EQ(::stat(fresh.helpfile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
}

// A help file name that is a symbolic link: the file it names is replaced
// in its own directory, and the link stays a link.
TEST(CompileFaultTest, LinkedHelpFileIsReplacedWhereItLives) {
  ConvertConsole cc;
  fs::create_directory(cc.dir.path() / "real");
  const std::string target = cc.dir.file("real/TARGET.HLP");
  write_bytes(target, kOldHelp);
  fs::create_symlink("real/TARGET.HLP", cc.helpfile);
  ConvertConsole::Run run = cc.Convert("/01\r\nx\r\n/00\r\n");
  ASSERT_FALSE(run.ended);
  EXPECT_TRUE(fs::is_symlink(cc.helpfile));
  EXPECT_EQ(ReadBytes(target), Bytes({9, 0, 1, 0}) + "/01\r\nx\r\n/00\r\n");
  EXPECT_TRUE(HiddenEntries(cc.dir.path() / "real").empty());
}

// Two runs on one help file at once: the second one runs whole while the
// first one is half way; both finish, and the help file is one of the two
// complete help files, not a mixture.
TEST(CompileFaultTest, TwoRunsOnOneHelpFileLeaveOneCompleteFile) {
  ScratchDir dir;
  const std::string a = LargeText();
  const std::string b = "/01\r\nthe other text\r\n/00\r\n";
  write_bytes(dir.file("A.TXT"), a);
  write_bytes(dir.file("B.TXT"), b);
  FaultySystem system;
  fileio::Files files(system);
  Workspace workspace;
  Outcome second;
  system.before(Call::kPwrite, 2, [&] {
    fileio::Files other;
    Workspace other_workspace;
    second = CompileQuietly(other, dir.file("B.TXT"), dir.file("OUT.HLP"), other_workspace);
    EXPECT_EQ(ReadBytes(dir.file("OUT.HLP")), Bytes({9, 0, 14, 0}) + "/01\r\nthe other text\r\n/00\r\n");
  });
  const Outcome first = CompileQuietly(files, dir.file("A.TXT"), dir.file("OUT.HLP"), workspace);
  EXPECT_EQ(first.failure, Failure::kNone);
  EXPECT_EQ(second.failure, Failure::kNone);
  EXPECT_EQ(ReadBytes(dir.file("OUT.HLP")), CompileText(a).help);
  EXPECT_TRUE(HiddenEntries(dir.path()).empty());
}

// The help file's name leads to the open text file only once it is open
// (/proc/self/fd/N names whatever descriptor N is): refused before anything
// is written, the text file untouched.
TEST(CompileFaultTest, HelpFileNameThatMeetsTheOpenTextFile) {
  if (::access("/proc/self/fd", F_OK) != 0) GTEST_SKIP() << "no /proc/self/fd";
  ConvertConsole cc;
  const std::string text = "/01\r\nx\r\n/00\r\n";
  write_bytes(cc.textfile, text);
  // The text file's open takes the lowest free descriptor.
  const int probe = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(probe, 0);
  ::close(probe);
  cc.helpfile = "/proc/self/fd/" + std::to_string(probe);
  ConvertConsole::Run run = cc.Convert(std::nullopt);
  EXPECT_TRUE(run.ended);
  EXPECT_EQ(cc.text_at(1, 0), "The help file must not be the text file " + cc.textfile + " !");
  EXPECT_EQ(ReadBytes(cc.textfile), text);
  EXPECT_EQ(cc.system.calls(Call::kPwrite), 0);
  EXPECT_TRUE(run.hidden.empty());
}

// The first block header line far into the text file (a hole of zero
// bytes before it): the second pass starts at its true position, not at
// one cut to 32 bits. Past 2 GiB a signed cut goes negative; past 4 GiB an
// unsigned one lands near the start of the file.
class FirstHeaderLineFarInTest : public ::testing::TestWithParam<off_t> {};

TEST_P(FirstHeaderLineFarInTest, SecondPassStartsAtItsTruePosition) {
  ScratchDir dir;
  const std::string text = dir.file("IN.TXT");
  const off_t hole = GetParam();
  {
    const int fd = ::open(text.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string tail = "\r\n/01 Far\r\nx\r\n/00\r\n";
    const bool written = ::pwrite(fd, tail.data(), tail.size(), hole) == static_cast<ssize_t>(tail.size());
    ::close(fd);
    if (!written) GTEST_SKIP() << "no sparse file of that size here";
  }
  fileio::Files files;
  Workspace workspace;
  const Outcome out = CompileQuietly(files, text, dir.file("OUT.HLP"), workspace);
  EXPECT_EQ(out.failure, Failure::kNone);
  EXPECT_EQ(ReadBytes(dir.file("OUT.HLP")), Bytes({13, 0, 1, 0}) + "/01 Far\r\nx\r\n/00\r\n");
}

INSTANTIATE_TEST_SUITE_P(Holes, FirstHeaderLineFarInTest,
                         ::testing::Values((off_t{1} << 31) + 7, (off_t{1} << 32) + 5),
                         [](const ::testing::TestParamInfo<off_t>& info) {
                           return info.param > (off_t{1} << 32) ? std::string("PastFourGigabytes")
                                                                : std::string("PastTwoGigabytes");
                         });

}  // namespace
}  // namespace tombrix::compiler::test
