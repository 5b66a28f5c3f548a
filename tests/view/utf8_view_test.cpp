// tombrix-view --utf8: the live preview of the UTF-8 text an author edits,
// on a pseudo-terminal read back by libvterm, and its plain output and
// findings with no terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tests/terminal/harness/pty_harness.h"

namespace tombrix::test {
namespace {

class ViewUtf8 : public ::testing::Test {
 protected:
  ScratchDir dir_{"tombrix-view-utf8"};
};

TEST_F(ViewUtf8, PlainOutputAndFindings) {
  write_bytes(dir_.file("in.txt"), "/01 Caf\xC3\xA9\n\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\tx\n/00\n");
  write_bytes(dir_.file("bad.txt"), "/01 A\n\xC2\xA9 and \xE2\x80\x94\n/00\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"--utf8", "in.txt", "1"}, 0, "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97     x\n", ""},
      {{"-u", "in.txt"}, 0, "1  Caf\xC3\xA9  9\n", ""},
      {{"--utf8", "bad.txt"}, 1, "",
       "bad.txt:2:1: error: \"\xC2\xA9\" (U+00A9) has no code page 437 character\n"
       "bad.txt:2:8: error: \"\xE2\x80\x94\" (U+2014) has no code page 437 character\n"
       "tombrix-view: bad.txt: cannot be converted: 2:1: \"\xC2\xA9\" (U+00A9) has no code page 437 character (and 1 "
       "more)\n"},
      {{"--translit", "bad.txt", "1"}, 0, "(c) and -\n",
       "bad.txt:2:1: warning: \"\xC2\xA9\" (U+00A9) has no code page 437 character; written as \"(c)\"\n"
       "bad.txt:2:8: warning: \"\xE2\x80\x94\" (U+2014) has no code page 437 character; written as \"-\"\n"},
  };
  for (const Case& c : cases) {
    const DetachedResult r = run_without_terminal(TOMBRIX_VIEW, c.args, std::nullopt, dir_.file(""));
    EXPECT_EQ(r.exit_code, c.status) << c.args[1];
    EXPECT_EQ(r.stdout_text, c.out) << c.args[1];
    EXPECT_EQ(r.stderr_text, c.err) << c.args[1];
  }
}

// The preview follows the UTF-8 text as it is saved: the glyphs of its
// characters, a character without one on the bottom row with its place
// while the last good view stays.
TEST_F(ViewUtf8, ThePreviewFollowsTheUtf8Text) {
  const std::string path = dir_.file("live.txt");
  write_bytes(path, "/01 Intro\nCaf\xC3\xA9 \xE2\x94\x80\xE2\x94\x80\n/00\n");
  PtyOptions opt;
  opt.binary = TOMBRIX_VIEW;
  opt.args = {"--utf8", "live.txt", "1"};
  opt.cwd = dir_.file("");
  auto s = std::make_unique<PtySession>(opt);
  ASSERT_TRUE(s->wait_for_row(1, "Caf\xC3\xA9 \xE2\x94\x80\xE2\x94\x80")) << dump_screen(*s);
  write_bytes(path + ".new", "/01 Intro\n\xE2\x95\x94 na\xC3\xAFve\n/00\n");
  std::filesystem::rename(path + ".new", path);
  ASSERT_TRUE(s->wait_for_row(1, "\xE2\x95\x94 na\xC3\xAFve")) << dump_screen(*s);
  write_bytes(path, "/01 Intro\nx \xC2\xA9\n/00\n");
  ASSERT_TRUE(s->wait_for_row(24, "live.txt: cannot be converted: 2:3: \"?\" (U+00A9) has no code page 437"))
      << dump_screen(*s);
  EXPECT_EQ(s->row_text(1), "\xE2\x95\x94 na\xC3\xAFve");
  s->send("q");
  ASSERT_TRUE(s->wait_exit());
}

}  // namespace
}  // namespace tombrix::test
