// The key source on real descriptors: pipes stand for the terminal and for
// a redirected standard input, so each case controls exactly which bytes
// are waiting where and when each side ends.
#include "terminal/keys.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "console/keyboard.h"
#include "tests/support/fakes.h"

namespace tombrix::test {

using namespace tombrix::terminal;

namespace {

struct Pipe {
  int r = -1;
  int w = -1;
  Pipe() {
    int fds[2];
    if (pipe(fds) == 0) {
      r = fds[0];
      w = fds[1];
    }
  }
  ~Pipe() {
    close_write();
    if (r >= 0) ::close(r);
  }
  void write(const std::string& bytes) const { ASSERT_EQ(::write(w, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  void close_write() {
    if (w >= 0) ::close(w);
    w = -1;
  }
};

std::int16_t code(const std::optional<console::KeyPress>& key) { return key ? key->code : -999; }

TEST(FdKeys, TerminalKeysComeBeforeKeysWaitingInTheStream) {
  Pipe terminal;
  Pipe stream;
  FdKeys keys({terminal.r, stream.r});
  stream.write("ab");
  EXPECT_EQ(code(keys.next(0)), 'a');  // "b" is read and waits
  terminal.write("\x1b" "c");
  EXPECT_EQ(code(keys.next(0)), console::kBreakKey);
  EXPECT_EQ(code(keys.next(0)), 'b');
  terminal.write("x");
  stream.write("y");
  EXPECT_EQ(code(keys.next(-1)), 'x');
  EXPECT_EQ(code(keys.next(-1)), 'y');
  EXPECT_FALSE(keys.next(0));
}

// The stream's keys stay where they are while the type-ahead buffer is
// full; a key typed at the terminal is still taken in: lost like any typed
// key when it is ordinary, acted on when it is the break key.
TEST(FdKeys, FullBufferKeepsStreamKeysAndStillTakesTheBreakKey) {
  Pipe terminal;
  Pipe stream;
  FdKeys keys({terminal.r, stream.r});
  FakeClock clock;
  console::Keyboard keyboard(keys, clock);
  stream.write(std::string(40, 'a'));
  keyboard.look();
  ASSERT_EQ(keyboard.size(), console::Keyboard::kCapacity);
  EXPECT_TRUE(keys.holds_pending());

  terminal.write("b");
  keyboard.look();
  EXPECT_EQ(keyboard.size(), console::Keyboard::kCapacity);
  EXPECT_EQ(keyboard.front().code, 'a');

  terminal.write("\x1b" "c");
  keyboard.look();
  ASSERT_FALSE(keyboard.empty());
  EXPECT_EQ(keyboard.front().code, console::kBreakKey);  // the buffer was emptied for it
  keyboard.take();
  // The break key threw away the 16 keys that waited in the buffer; the
  // other 24 are all still there, in the buffer or in the source.
  int left = 0;
  while (!keyboard.empty()) {
    EXPECT_EQ(keyboard.take().code, 'a');
    ++left;
  }
  while (std::optional<console::KeyPress> key = keys.next(0)) {
    EXPECT_EQ(key->code, 'a');
    ++left;
  }
  EXPECT_EQ(left, 40 - console::Keyboard::kCapacity);
}

// The source ends only when every input has: while the terminal is there a
// wait without limit waits for it, after the stream is used up.
TEST(FdKeys, EndsOnlyWhenEveryInputHasEnded) {
  Pipe terminal;
  Pipe stream;
  FdKeys keys({terminal.r, stream.r});
  stream.write("s");
  stream.close_write();
  EXPECT_EQ(code(keys.next(0)), 's');
  EXPECT_FALSE(keys.next(0));
  EXPECT_FALSE(keys.ended());
  terminal.write("t");
  EXPECT_EQ(code(keys.next(-1)), 't');
  terminal.close_write();
  EXPECT_FALSE(keys.next(-1));  // the hang-up ends the wait without limit
  EXPECT_TRUE(keys.ended());
  EXPECT_FALSE(keys.holds_pending());
}

// A descriptor that is not open (standard input closed) is at its end at
// once rather than waited on; a lone ESC on an input that ends is the Esc
// key.
TEST(FdKeys, ClosedDescriptorAndEscAtTheEnd) {
  int gone = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(gone, 0);
  ::close(gone);
  {
    FdKeys keys({-1, gone});
    EXPECT_FALSE(keys.next(-1));
    EXPECT_TRUE(keys.ended());
  }
  Pipe stream;
  FdKeys keys({-1, stream.r});
  stream.write("\x1b");
  stream.close_write();
  EXPECT_EQ(code(keys.next(-1)), 27);
  EXPECT_TRUE(keys.ended());
}

// The cursor report is read from the terminal; keys around it are kept and
// the stream is not touched meanwhile.
TEST(FdKeys, CursorReportFromTheTerminalKeepsTheKeys) {
  Pipe terminal;
  Pipe stream;
  FdKeys keys({terminal.r, stream.r});
  terminal.write("k\x1b[7;3Rl");
  stream.write("s");
  std::optional<CursorReport> report = keys.await_cursor_report(1000);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->row, 7);
  EXPECT_EQ(report->col, 3);
  EXPECT_EQ(code(keys.next(0)), 'k');
  EXPECT_EQ(code(keys.next(0)), 'l');
  EXPECT_EQ(code(keys.next(0)), 's');
}

}  // namespace
}  // namespace tombrix::test
