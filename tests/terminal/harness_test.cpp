// The harness itself, on a shell: it must show what a program writes where
// the cursor stood, answer the cursor query, deliver typed bytes and see the
// terminal's modes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <stdexcept>

#include "tests/terminal/harness/pty_harness.h"

namespace tombrix::test {
namespace {

TEST(PtyHarness, ShowsOutputFromTheStartingCursorAndAnswersTheCursorQuery) {
  PtyOptions opt;
  opt.binary = "/bin/sh";
  // The shell asks for the cursor position in raw mode and prints the reply.
  opt.args = {"-c",
              "stty raw -echo; printf 'hi\\033[6n'; r=$(dd bs=1 count=6 2>/dev/null | od -An -c | tr -d ' \\n');"
              " stty sane; printf ' got:%s\\n' \"$r\""};
  opt.shell_lines = {"$ earlier"};
  opt.start_cursor = std::make_pair(4, 2);
  PtySession s(opt);
  ASSERT_TRUE(s.wait_exit()) << dump_screen(s);
  EXPECT_EQ(s.exit_code(), 0);
  EXPECT_EQ(s.row_text(0), "$ earlier");
  EXPECT_EQ(s.row_text(4), "  hi got:033[5;5R") << dump_screen(s);
}

TEST(PtyHarness, DeliversKeysAndSeesModesChangeAndComeBack) {
  PtyOptions opt;
  opt.binary = "/bin/sh";
  opt.args = {"-c", "stty raw -echo; printf 'ready'; dd bs=1 count=2 2>/dev/null | od -An -tx1; sleep 30"};
  PtySession s(opt);
  ASSERT_TRUE(s.wait_for_text("ready"));
  EXPECT_FALSE(s.termios_restored());
  s.send("\x1b" "c");
  ASSERT_TRUE(s.wait_for_text("1b 63")) << dump_screen(s);
  s.signal(SIGKILL);
  ASSERT_TRUE(s.wait_exit());
  EXPECT_EQ(s.term_signal(), SIGKILL);
  EXPECT_FALSE(s.termios_restored());  // nobody restored them
}

TEST(PtyHarness, RunsWithoutTerminal) {
  DetachedResult r = run_without_terminal(
      "/bin/sh", {"-c", "if (exec 3</dev/tty) 2>/dev/null; then echo tty; else echo none; fi; cat"}, "typed");
  EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_EQ(r.stdout_text, "none\ntyped");
}

// A start that fails part of the way (no descriptor left for its first
// pipe) gives back what it had taken: the pseudo-terminal's two ends and
// the emulator.
TEST(PtyHarness, FailedStartReleasesWhatItHadTaken) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  const int scan = static_cast<int>(std::min<rlim_t>(saved.rlim_cur, 4096));
  auto open_descriptors = [scan] {
    int n = 0;
    for (int fd = 0; fd < scan; ++fd) n += fcntl(fd, F_GETFD) != -1;
    return n;
  };
  // The lowest limit that leaves three descriptors free: two for the
  // pseudo-terminal, one short of a pipe.
  int limit = 0;
  for (int free_ones = 0; free_ones < 3; ++limit) free_ones += fcntl(limit, F_GETFD) == -1;
  const int before = open_descriptors();

  rlimit low = saved;
  low.rlim_cur = static_cast<rlim_t>(limit);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  PtyOptions opt;
  opt.binary = "/bin/true";
  EXPECT_THROW(PtySession{opt}, std::runtime_error);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
}  // namespace tombrix::test
