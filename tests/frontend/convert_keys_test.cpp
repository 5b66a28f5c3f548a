// CONVERT and the keyboard: the pause after each help block, keys typed
// while copying, the break dialogue and the pause key.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "console/console.h"
#include "console/keyboard.h"
#include "frontend/convert.h"
#include "tests/frontend/convert_test_util.h"
#include "tests/support/text.h"

namespace tombrix::test {

using namespace tombrix::frontend;

namespace {

TEST(ConvertKeysTest, KeyDuringPauseEndsItAndIsDropped) {
  ConvertConsole cc;
  cc.keys.type('x', 100);  // during the first pause
  ConvertConsole::Run run = cc.Convert(kExampleText);
  ASSERT_FALSE(run.ended);
  EXPECT_EQ(cc.clock.now_ms(), 100 + 500);  // the first pause ended at the key
  EXPECT_EQ(cc.con.KEY_LAST(), 'x');
  EXPECT_EQ(cc.keys.pending(), 0u);
  EXPECT_EQ(cc.con.KEY_WAIT(0.5), 0);  // nothing was left over
  EXPECT_EQ(run.help, kExampleHelp);
}

TEST(ConvertKeysTest, KeysTypedWhileCopyingEndOnePauseEach) {
  ConvertConsole cc;
  cc.clock.advance_ms(10);  // let the first break-key check look at the keyboard
  cc.keys.type_text("abc");
  ConvertConsole::Run run = cc.Convert(kExampleText);
  ASSERT_FALSE(run.ended);
  // Both pauses ended at once, taking "a" and then "b"; "c" still waits.
  EXPECT_EQ(cc.clock.now_ms(), 10);
  EXPECT_EQ(cc.con.KEY_LAST(), 'b');
  EXPECT_EQ(cc.con.KEY_WAIT(0.5), 'c');
  EXPECT_EQ(cc.clock.now_ms(), 10);
}

const std::string kDialogue = "proc CONVERT line 114, paused..." + std::string(61 - 32, ' ') + "  Continue?";

bool DialogueShown(const ConvertConsole& cc, const std::string& row0) {
  for (const auto& shown : cc.display.shown)
    if (ConvertConsole::row_of(shown, 0) == row0) return true;
  return false;
}

TEST(ConvertKeysTest, BreakDuringPauseAnsweredYesGivesTheSameFile) {
  for (char yes : {'y', 'Y', 't', 'T'}) {
    ConvertConsole cc;
    cc.keys.break_key(100);
    cc.keys.type(yes, 50);
    ConvertConsole::Run run = cc.Convert(kExampleText);
    EXPECT_FALSE(run.ended);
    EXPECT_TRUE(DialogueShown(cc, kDialogue));
    EXPECT_EQ(cc.row(0), "");
    EXPECT_EQ(run.help, kExampleHelp);
  }
}

TEST(ConvertKeysTest, BreakWhileCopyingAnsweredYesGivesTheSameFile) {
  // Comment lines enough for the search loop's break-key checks to read the
  // clock (they do so only every few calls); they are not copied.
  std::string text;
  for (int i = 0; i < 2 * console::Keyboard::kCallsPerClockRead; ++i) text += "Comment\r\n";
  text += kExampleText;
  ConvertConsole cc;
  cc.clock.advance_ms(10);
  cc.keys.break_key();
  cc.keys.type('y', 20);
  ConvertConsole::Run run = cc.Convert(text);
  EXPECT_FALSE(run.ended);
  // Taken by the break-key check at the top of the search for the first
  // block header line.
  EXPECT_TRUE(DialogueShown(cc, "proc CONVERT line 24, paused..." + std::string(61 - 31, ' ') + "  Continue?"));
  EXPECT_EQ(run.help, kExampleHelp);
  EXPECT_EQ(cc.marking.pauses.size(), 2u);
}

TEST(ConvertKeysTest, BreakAnsweredNoLeavesNoHelpFileAndAnOldOneAsItWas) {
  for (std::int16_t no : {std::int16_t{'n'}, std::int16_t{13}, console::kBreakKey}) {
    for (const std::optional<std::string>& old : {std::optional<std::string>(), std::optional<std::string>("old")}) {
      ConvertConsole cc;
      if (old) write_bytes(cc.helpfile, *old);
      cc.keys.break_key(100);
      cc.keys.type(no, 50);
      ConvertConsole::Run run = cc.Convert(kExampleText);
      EXPECT_TRUE(run.ended);
      EXPECT_EQ(run.status, kStatusStopped);
      // Ended during the pause after block 1.
      EXPECT_EQ(cc.row(0), "");
      EXPECT_EQ(cc.row(5), "Ending Posit  :       33 21h");
      EXPECT_EQ(run.help, old);
      EXPECT_TRUE(run.hidden.empty());
    }
  }
}

TEST(ConvertKeysTest, PauseKeyHaltsUntilAKeyAndThatKeyIsUsedUp) {
  ConvertConsole cc;
  cc.keys.pause_key(100);  // during the first pause
  cc.keys.type('q', 3000);
  ConvertConsole::Run run = cc.Convert(kExampleText);
  ASSERT_FALSE(run.ended);
  EXPECT_EQ(run.help, kExampleHelp);
  // The halt lasted until "q"; "q" did not end the second pause.
  EXPECT_EQ(cc.clock.now_ms(), 100 + 3000 + 500);
}

}  // namespace
}  // namespace tombrix::test
