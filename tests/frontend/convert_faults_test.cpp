// System calls of CONVERT made to fail in turn on the console: the message
// where the completion message would stand, and the old help file kept.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/convert.h"
#include "tests/frontend/convert_test_util.h"

namespace tombrix::test {

using namespace tombrix::frontend;

namespace {

// The same through CONVERT on the console, for the endings named: the
// message stands where the completion message would, after two empty
// console lines, and the old help file survives.
TEST(ConvertFaultTest, ConsoleRunsKeepTheOldHelpFile) {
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
    EXPECT_EQ(run.status, kStatusError);
    // The line for standard error names the file and the system's reason.
    const bool reading = c.message.find("&textfile") != std::string::npos;
    EXPECT_EQ(run.diagnostic, "tombrix: " +
                                  (reading ? cc.textfile + ": read error: " : cc.helpfile + ": write error: ") +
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

// A text file that has no positions (a pipe) cannot be read twice: it
// ends as a read error instead of a pass that never sees the end.
TEST(ConvertFaultTest, TextFileWithoutPositionsIsAReadError) {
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
TEST(ConvertFaultTest, ReplacedHelpFileKeepsItsPermissionBits) {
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
TEST(ConvertFaultTest, LinkedHelpFileIsReplacedWhereItLives) {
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

// The help file's name leads to the open text file only once it is open
// (/proc/self/fd/N names whatever descriptor N is): refused before anything
// is written, the text file untouched.
TEST(ConvertFaultTest, HelpFileNameThatMeetsTheOpenTextFile) {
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

}  // namespace
}  // namespace tombrix::test
