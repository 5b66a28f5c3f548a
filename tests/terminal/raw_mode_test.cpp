// The raw-mode guard on a pseudo-terminal of its own: raw while it lives,
// the modes put back exactly on restore, and never engaged twice.
#include "terminal/tty.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace tombrix::test {

using namespace tombrix::terminal::tty;

namespace {

bool is_raw(int fd) {
  termios t{};
  EXPECT_EQ(tcgetattr(fd, &t), 0);
  return (t.c_lflag & (ICANON | ECHO | ISIG)) == 0 && (t.c_iflag & (IXON | ICRNL)) == 0 &&
         (t.c_oflag & OPOST) == 0;
}

bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

TEST(RawMode, EngagedOnceAtATimeAndRestoresTheModesItFound) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios found{};
  ASSERT_EQ(tcgetattr(slave, &found), 0);
  ASSERT_FALSE(is_raw(slave));

  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);  // a restored guard leaves room for a new one
    {
      RawMode first(slave, slave);
      ASSERT_TRUE(first.engaged());
      EXPECT_TRUE(is_raw(slave));

      // A second guard would save the raw modes as the ones to put back.
      RawMode second(slave, slave);
      EXPECT_FALSE(second.engaged());
      second.restore();
      EXPECT_TRUE(is_raw(slave));
    }
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_TRUE(same_modes(after, found));
  }

  // Modes that cannot be read: nothing engaged.
  int not_a_terminal[2];
  ASSERT_EQ(pipe(not_a_terminal), 0);
  EXPECT_FALSE(RawMode(not_a_terminal[1], not_a_terminal[0]).engaged());
  ::close(not_a_terminal[0]);
  ::close(not_a_terminal[1]);
  ::close(slave);
  ::close(master);
}

}  // namespace
}  // namespace tombrix::test
