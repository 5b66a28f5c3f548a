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
#include "tests/compiler/compiler_test_util.h"
#include "tests/support/generated_file.h"

namespace tombrix::test {

using namespace tombrix::compiler;

namespace {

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
  run.outcome = compile_quietly(files, dir.file("IN.TXT"), dir.file("OUT.HLP"), workspace);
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
  const Outcome out = compile_quietly(files, dir.file("IN.TXT"), dir.file("OUT.HLP"), workspace);
  EXPECT_EQ(out.failure, Failure::kWriteHelpFile);
  EXPECT_EQ(ReadBytes(victim), "not to be written");
  EXPECT_EQ(ReadBytes(dir.file("OUT.HLP")), kOldHelp);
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
    second = compile_quietly(other, dir.file("B.TXT"), dir.file("OUT.HLP"), other_workspace);
    EXPECT_EQ(ReadBytes(dir.file("OUT.HLP")), Bytes({9, 0, 14, 0}) + "/01\r\nthe other text\r\n/00\r\n");
  });
  const Outcome first = compile_quietly(files, dir.file("A.TXT"), dir.file("OUT.HLP"), workspace);
  EXPECT_EQ(first.failure, Failure::kNone);
  EXPECT_EQ(second.failure, Failure::kNone);
  EXPECT_EQ(ReadBytes(dir.file("OUT.HLP")), CompileText(a).help);
  EXPECT_TRUE(HiddenEntries(dir.path()).empty());
}

// The first block header line far into the text file (zero bytes before
// it, in a file made up as it is read): the second pass starts at its true
// position, not at one cut to 32 bits. Past 2 GiB a signed cut goes
// negative; past 4 GiB an unsigned one lands near the start of the file.
class FirstHeaderLineFarInTest : public ::testing::TestWithParam<off_t> {};

TEST_P(FirstHeaderLineFarInTest, SecondPassStartsAtItsTruePosition) {
  ScratchDir dir;
  const std::string text = dir.file("IN.TXT");
  write_bytes(text, "");
  const off_t zeros = GetParam();
  GeneratedFileSystem system(text, zeros, "\r\n/01 Far\r\nx\r\n/00\r\n");
  ASSERT_TRUE(system.ready());
  fileio::Files files(system);
  Workspace workspace;
  const Outcome out = compile_quietly(files, text, dir.file("OUT.HLP"), workspace);
  EXPECT_EQ(out.failure, Failure::kNone);
  EXPECT_EQ(ReadBytes(dir.file("OUT.HLP")), Bytes({13, 0, 1, 0}) + "/01 Far\r\nx\r\n/00\r\n");
  // The zeros were read, not skipped over.
  EXPECT_GE(system.bytes_read(), system.size());
}

INSTANTIATE_TEST_SUITE_P(Holes, FirstHeaderLineFarInTest,
                         ::testing::Values((off_t{1} << 31) + 7, (off_t{1} << 32) + 5),
                         [](const ::testing::TestParamInfo<off_t>& info) {
                           return info.param > (off_t{1} << 32) ? std::string("PastFourGigabytes")
                                                                : std::string("PastTwoGigabytes");
                         });

}  // namespace
}  // namespace tombrix::test
