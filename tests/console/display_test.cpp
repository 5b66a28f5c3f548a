// What the console tells its display: every output operation ends with one
// show() at the cursor, and the display, built only from the reports, always
// equals the screen model when it is shown.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "console/console.h"
#include "tests/support/fakes.h"

namespace tombrix::test {

using namespace tombrix::console;

namespace {

// The test console, and the check that the display, built only from the
// reports, equals the screen model.
struct Fixture : TestConsole {
  void expect_display_equals_model() {
    // A failed ASSERT leaves just this helper, not the test that called it; a loop that should
    // stop must check for the failure itself.
    for (int r = 0; r < kRows; ++r) ASSERT_EQ(display.rows[r], con.screen().row_text(r)) << "row " << r;
  }
};

TEST(DisplayProtocol, EveryOutputOperationEndsWithOneShowAtTheCursor) {
  // The empty and off-screen calls are here because they change no cell but must still send their
  // show.
  const std::vector<std::pair<const char*, std::function<void(Console&)>>> ops = {
      {"CON_LINE", [](Console& c) { c.CON_LINE("text\a\b"); }},
      {"CON_LINE empty", [](Console& c) { c.CON_LINE(""); }},
      {"CON_SAY", [](Console& c) { c.CON_SAY(3, 75, "0123456789"); }},
      {"CON_SAY off the screen, empty", [](Console& c) { c.CON_SAY(99, 99, ""); }},
      {"CON_CLREOL", [](Console& c) { c.CON_CLREOL(4, 4); }},
      {"CON_CLRBOX", [](Console& c) { c.CON_CLRBOX(2, 2, 30, 30); }},
      {"CON_CLRBOX empty", [](Console& c) { c.CON_CLRBOX(5, 5, 4, 4); }},
      {"CON_CLS", [](Console& c) { c.CON_CLS(); }},
  };
  for (const auto& [what, op] : ops) {
    SCOPED_TRACE(what);
    Fixture f;
    // Placing the cursor sends no show of its own, or the count of one below would fail.
    f.con.place_cursor(10, 10);
    op(f.con);
    ASSERT_FALSE(f.display.events.empty());
    EXPECT_EQ(f.display.events.back(),
              "show " + std::to_string(f.con.CON_ROW()) + "," + std::to_string(f.con.CON_COL()));
    EXPECT_EQ(f.display.shows, 1);
    f.expect_display_equals_model();
  }
}

// CON_LINE begins with a new row, so from row 24 the scroll comes before any text. The bell splits
// "ab" and "cd" into two puts, which keeps the sound at its place. CON_SAY runs past column 79 on
// to row 0 without a scroll: "wx" fits in columns 78 and 79, and "yz" starts at 0,0.
TEST(DisplayProtocol, ReportsComeInTheOrderTheyHappen) {
  Fixture f;
  f.con.place_cursor(24, 78);
  f.con.CON_LINE("ab\acd");
  const std::vector<std::string> expected = {"scroll", "put 24,0 ab", "bell", "put 24,2 cd", "show 24,4"};
  EXPECT_EQ(f.display.events, expected);

  f.display.events.clear();
  f.con.CON_SAY(24, 78, "wxyz");
  EXPECT_EQ(f.display.events, (std::vector<std::string>{"put 24,78 wx", "put 0,0 yz", "show 0,2"}));
}

TEST(DisplayProtocol, TheDisplayFollowsTheModelThroughMixedOperations) {
  Fixture f;
  std::mt19937 rng(20240611);
  // Gives 0 to n - 1, so n must be above 0.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char alphabet[] = "abc \r\n\b\a\t\x01\xff";
  for (int step = 0; step < 3000; ++step) {
    std::string text(static_cast<std::size_t>(pick(200)), ' ');
    // The size less 1 leaves out the literal's closing 0 byte.
    for (char& ch : text) ch = alphabet[pick(sizeof alphabet - 1)];
    switch (pick(6)) {
      case 0: f.con.CON_LINE(text); break;
      // Rows go up to 26 and columns up to 81, so some positions are off the screen on purpose.
      case 1: f.con.CON_SAY(pick(27), pick(82), text); break;
      case 2: f.con.CON_CLREOL(pick(27), pick(82)); break;
      case 3: f.con.CON_CLRBOX(pick(27), pick(82), pick(27), pick(82)); break;
      case 4: f.con.write_at_cursor(text); break;
      // Clearing is kept to about one step in sixty, so the screen is mostly full of text when
      // other operations meet it.
      default: pick(10) == 0 ? f.con.CON_CLS() : f.con.CON_LINE(""); break;
    }
    ASSERT_EQ(f.display.shown.back().row, f.con.CON_ROW());
    ASSERT_EQ(f.display.shown.back().col, f.con.CON_COL());
    f.expect_display_equals_model();
    // Stops at the first step that differs, since later steps would repeat the same mismatch.
    if (::testing::Test::HasFatalFailure()) FAIL() << "at step " << step;
  }
}

}  // namespace
}  // namespace tombrix::test
