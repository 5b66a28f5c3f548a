// Runs that copy into one help file in place at the same time: the help
// file's lock makes them take turns, so the file ends as exactly one run's
// compile; a run that waits says so on standard error after a second, also
// in a batch run, and an ending signal ends the wait with the help file as
// the other run left it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tests/support/text.h"
#include "tests/terminal/harness/pty_harness.h"

extern char** environ;

namespace tombrix::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A help text of `blocks` blocks whose every line names `tag`, so that
// two texts of different tags differ in every block and in length.
std::string help_text(char tag, int blocks, int lines, int width = 40) {
  std::string text;
  for (int b = 1; b <= blocks; ++b) {
    text += "/" + std::to_string(b) + " block of " + std::string(1, tag) + "\r\n";
    for (int l = 0; l < lines; ++l) text += std::string(width + (b + l) % 30, tag) + "\r\n";
  }
  text += "/00\r\n";
  return text;
}

// `tombrix --batch TEXT HELP` started in `dir`, standard error to `err`;
// with `stopped`, by a shell that stops itself first and runs it once
// continued, so that many runs can be let go at one moment.
pid_t start_batch(const fs::path& dir, const std::string& text, const std::string& help, const std::string& err,
                  bool stopped = false) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string t = (dir / text).string();
  const std::string h = (dir / help).string();
  std::vector<char*> argv = {const_cast<char*>(TOMBRIX_BINARY), const_cast<char*>("--batch"),
                             const_cast<char*>(t.c_str()), const_cast<char*>(h.c_str()), nullptr};
  if (stopped) {
    argv.insert(argv.begin(), {const_cast<char*>("sh"), const_cast<char*>("-c"),
                               const_cast<char*>("kill -STOP $$; exec \"$0\" \"$@\"")});
  }
  pid_t pid = -1;
  if (posix_spawn(&pid, stopped ? "/bin/sh" : TOMBRIX_BINARY, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int wait_status(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

class HelpFileLockTest : public ::testing::Test {
 protected:
  // The compile of `text` alone, as the file it makes.
  std::string compiled(const std::string& text) {
    const std::string out = "alone.hlp";
    const pid_t pid = start_batch(dir_, text, out, (dir_ / "alone.err").string());
    EXPECT_GT(pid, 0);
    const int status = wait_status(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::string bytes = read_bytes(dir_ / out);
    fs::remove(dir_ / out);
    return bytes;
  }

  // A help file with a second link, so that every run copies into it.
  void linked_help(const std::string& bytes) {
    write_bytes(dir_ / "h.hlp", bytes);
    fs::remove(dir_ / "link.hlp");
    fs::create_hard_link(dir_ / "h.hlp", dir_ / "link.hlp");
  }

  // The names in the directory that are neither texts nor the help file.
  std::vector<std::string> leftovers() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string n = e.path().filename().string();
      if (n.starts_with(".")) names.push_back(n);
    }
    return names;
  }

  // Waits until `path` holds `words` (true) or 20 s have gone (false).
  static bool appears(const fs::path& path, const std::string& words) {
    for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
      if (read_bytes(path).find(words) != std::string::npos) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  ScratchDir scratch_{"tombrix-lock"};
  const fs::path dir_ = scratch_.path();
};

// Many runs of two texts let go at one moment onto one hard-linked help
// file: each completes, and the file is exactly one of the two compiles,
// as the reader of either expects it (no block of one text among the
// other's). Runs without the lock mix here only now and then, as the
// machine's timing falls; InPlaceCopyTest.ASecondCopyWaitsForTheFirstsLastWrite
// meets the same fault at a chosen write every time.
TEST_F(HelpFileLockTest, ConcurrentCopiesInPlaceNeverMix) {
  write_bytes(dir_ / "a.txt", help_text('a', 4000, 8));
  write_bytes(dir_ / "b.txt", help_text('b', 4000, 9));
  const std::string a = compiled("a.txt");
  const std::string b = compiled("b.txt");
  ASSERT_NE(a, b);
  constexpr int kRounds = 3;
  constexpr int kRunsOfEach = 8;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    linked_help("old help file\r\n");
    std::vector<pid_t> runs;
    for (int i = 0; i < kRunsOfEach; ++i) {
      for (const char* text : {"a.txt", "b.txt"}) {
        const std::string err = (dir_ / ("run" + std::to_string(runs.size()) + ".err")).string();
        runs.push_back(start_batch(dir_, text, "h.hlp", err, true));
        ASSERT_GT(runs.back(), 0);
      }
    }
    // All of them let go at once, so that their copies meet.
    for (const pid_t pid : runs) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
      ASSERT_TRUE(WIFSTOPPED(status)) << status;
    }
    for (const pid_t pid : runs) ::kill(pid, SIGCONT);
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const int status = wait_status(runs[i]);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << "run " << i << ": " << status << " " << read_bytes(dir_ / ("run" + std::to_string(i) + ".err"));
    }
    const std::string left = read_bytes(dir_ / "h.hlp");
    EXPECT_TRUE(left == a || left == b) << "a mix of " << left.size() << " bytes (a has " << a.size() << ", b "
                                        << b.size() << ")";
    EXPECT_EQ(read_bytes(dir_ / "link.hlp"), left);
    EXPECT_TRUE(leftovers().empty());
  }
}

// A run that finds the help file's lock taken waits, says so on standard
// error once a second has gone (a batch run too), and copies once the lock
// is free; an ending signal during the wait ends the run by that signal,
// the help file as the holder has it and no temporary file left.
TEST_F(HelpFileLockTest, AWaitIsToldAndEndsByASignal) {
  write_bytes(dir_ / "new.txt", help_text('n', 3, 1));
  const std::string fresh = compiled("new.txt");
  const std::string line =
      "tombrix: " + (dir_ / "h.hlp").string() + ": another run is copying into this help file; waiting until it is done\n";
  for (const bool end_by_signal : {false, true}) {
    SCOPED_TRACE(end_by_signal ? "SIGTERM during the wait" : "the lock given back");
    linked_help("held help file\r\n");
    const int holder = ::open((dir_ / "h.hlp").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    const fs::path err = dir_ / "wait.err";
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = start_batch(dir_, "new.txt", "h.hlp", err.string());
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(appears(err, line)) << read_bytes(err);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1s);
    EXPECT_EQ(read_bytes(dir_ / "h.hlp"), "held help file\r\n");
    if (end_by_signal) {
      ASSERT_EQ(::kill(pid, SIGTERM), 0);
      const int status = wait_status(pid);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
      EXPECT_EQ(read_bytes(dir_ / "h.hlp"), "held help file\r\n");
    } else {
      ::close(holder);
      const int status = wait_status(pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      EXPECT_EQ(read_bytes(dir_ / "h.hlp"), fresh);
    }
    if (end_by_signal) ::close(holder);
    EXPECT_TRUE(leftovers().empty());
  }
}

// On a terminal the console stands where standard error goes: the wait is
// said on the console, below the figures, the completion message after it,
// and the terminal is left as it was found.
TEST_F(HelpFileLockTest, AWaitOnATerminalIsSaidOnTheConsole) {
  write_bytes(dir_ / "help.txt", kExampleText);
  write_bytes(dir_ / "HELP.HLP", "held help file\r\n");
  fs::create_hard_link(dir_ / "HELP.HLP", dir_ / "link.hlp");
  PtyOptions opt;
  opt.binary = TOMBRIX_BINARY;
  opt.args = {"help.txt"};
  opt.cwd = dir_.string();
  PtySession s(opt);
  // Locked once the session's processes are forked, so that none of them
  // holds the lock too; the run waits at the overwrite question until then.
  const int holder = ::open((dir_ / "HELP.HLP").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  // "y" to the overwrite question, then the two pauses after the blocks.
  ASSERT_TRUE(type_ahead(s, "y  ")) << dump_screen(s);
  const std::string notice = "HELP.HLP: another run is copying into this help file; waiting until it is done";
  const bool told = s.wait_for_text(notice);
  EXPECT_EQ(read_bytes(dir_ / "HELP.HLP"), "held help file\r\n");
  ::close(holder);
  ASSERT_TRUE(told) << dump_screen(s);
  ASSERT_TRUE(s.wait_for_text("HELP.HLP has been created from HELP.TXT ...")) << dump_screen(s);
  ASSERT_TRUE(s.wait_exit()) << dump_screen(s);
  EXPECT_EQ(s.exit_code(), 0);
  EXPECT_TRUE(s.termios_restored());
  int notice_row = -1;
  int completed_row = -1;
  for (int r = 0; r < s.rows(); ++r) {
    if (s.row_text(r) == notice) notice_row = r;
    if (s.row_text(r) == "HELP.HLP has been created from HELP.TXT ...") completed_row = r;
  }
  EXPECT_GE(notice_row, 0) << dump_screen(s);
  EXPECT_GT(completed_row, notice_row) << dump_screen(s);
  EXPECT_EQ(read_bytes(dir_ / "HELP.HLP"), kExampleHelp);
  EXPECT_EQ(read_bytes(dir_ / "link.hlp"), kExampleHelp);
}

}  // namespace
}  // namespace tombrix::test
