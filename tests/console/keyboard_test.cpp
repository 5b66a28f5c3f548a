// The type-ahead buffer, its intake rules, the last key code, and the key
// waits with and without a limit, on scripted keys and a fake clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "console/keyboard.h"
#include "tests/support/fakes.h"

namespace tombrix::test {

using namespace tombrix::console;

namespace {

// Scripted keys that fail the test, rather than hang it, once a wait has
// let the fake clock run further than any case here needs.
class BoundedKeys : public KeySource {
 public:
  BoundedKeys(ScriptedKeys& keys, FakeClock& clock) : keys_(keys), clock_(clock) {}
  std::optional<KeyPress> next(int timeout_ms) override {
    if (clock_.now_ms() > 10'000) throw std::logic_error("the wait ran far past its limit");
    return keys_.next(timeout_ms);
  }
  bool ended() const override { return keys_.ended(); }

 private:
  ScriptedKeys& keys_;
  FakeClock& clock_;
};

// Keys still waiting in the console's buffer, taken by short waits.
std::vector<std::int16_t> drain(Console& con) {
  std::vector<std::int16_t> out;
  for (std::int16_t k; (k = con.KEY_WAIT(0.01)) != 0;) out.push_back(k);
  return out;
}

TEST(KeyWait, WithoutLimitReturnsTheKeyAndShowsNothing) {
  TestConsole t;
  t.keys.type('q', 3000);
  EXPECT_EQ(t.con.KEY_WAIT(0), 'q');
  EXPECT_EQ(t.clock.now_ms(), 3000);
  EXPECT_EQ(t.con.KEY_LAST(), 'q');
  EXPECT_TRUE(t.display.events.empty());
  EXPECT_EQ(t.row(0), "");
}

TEST(KeyWait, SecondsAreCutToHundredthsAndZeroOrLessMeansNoLimit) {
  // 0.004 s is 0 hundredths, so no limit; so is a negative limit.
  for (double seconds : {0.0, 0.004, -1.0}) {
    SCOPED_TRACE(seconds);
    TestConsole t;
    t.keys.type('k', 60000);
    EXPECT_EQ(t.con.KEY_WAIT(seconds), 'k');
    EXPECT_EQ(t.clock.now_ms(), 60000);
  }
  TestConsole t;
  EXPECT_EQ(t.con.KEY_WAIT(0.019), 0);  // one hundredth
  EXPECT_EQ(t.clock.now_ms(), 10);
}

// Half-second waits at noon and 0.1 s before the day turns (elapsed time
// goes negative there unless a day is added, and the wait would last far
// beyond its half second): the limit runs out, or a key ends the wait at
// once and is taken.
TEST(KeyWait, LimitedWaitsEndAtTheLimitOrAtTheFirstKey) {
  struct Case {
    const char* what;
    std::int64_t start_of_day_cs;
    std::int16_t key;  // 0: none typed
    std::int64_t key_after_ms;
    std::int64_t ends_at_ms;
  };
  const Case cases[] = {
      {"noon, no key", 12 * 360000, 0, 0, 500},
      {"noon, a key", 12 * 360000, 'a', 200, 200},
      {"before midnight, no key", 8'639'990, 0, 0, 500},
      {"before midnight, a key after it", 8'639'990, 'z', 300, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MirrorDisplay display;
    FakeClock clock(c.start_of_day_cs);
    ScriptedKeys keys(clock);
    BoundedKeys bounded(keys, clock);
    Console con(display, bounded, clock);
    if (c.key != 0) keys.type(c.key, c.key_after_ms);
    EXPECT_EQ(con.KEY_WAIT(0.5), c.key);
    EXPECT_EQ(clock.now_ms(), c.ends_at_ms);
    EXPECT_EQ(con.KEY_LAST(), c.key);
    if (c.key != 0) {
      EXPECT_EQ(con.KEY_WAIT(0.5), 0);  // no longer in the buffer
    }
  }
}

TEST(KeyWait, EndedInputTakesNWhenWaitingWithoutLimit) {
  TestConsole t;
  t.keys.type('a');
  t.keys.end_input();
  EXPECT_EQ(t.con.KEY_WAIT(0), 'a');
  EXPECT_EQ(t.con.KEY_WAIT(0), key::kCapitalN);
  EXPECT_EQ(t.con.KEY_LAST(), key::kCapitalN);
  EXPECT_EQ(t.con.KEY_WAIT(0), key::kCapitalN);
  // A limited wait just runs out.
  EXPECT_EQ(t.con.KEY_WAIT(0.5), 0);
}

TEST(KeyBuffer, HoldsSixteenKeysAndLosesTheSeventeenth) {
  TestConsole t;
  std::vector<std::int16_t> typed;
  for (int i = 0; i < 17; ++i) {
    typed.push_back(static_cast<std::int16_t>('a' + i));
    t.keys.type(typed.back());
  }
  t.con.KEY_POLL();  // takes all of them in: ordinary keys stay waiting
  EXPECT_EQ(t.keys.pending(), 0u);
  typed.pop_back();
  EXPECT_EQ(drain(t.con), typed);
}

TEST(KeyBuffer, ASourceThatHoldsPendingKeysIsNotReadPastAFullBuffer) {
  TestConsole t;
  t.keys.set_holds_pending(true);
  std::vector<std::int16_t> typed;
  for (int i = 0; i < 20; ++i) {
    typed.push_back(static_cast<std::int16_t>('a' + i));
    t.keys.type(typed.back());
  }
  t.con.KEY_POLL();
  EXPECT_EQ(t.keys.pending(), 4u);
  EXPECT_EQ(drain(t.con), typed);
}

TEST(KeyBuffer, SpecialKeysDiscardWhatWaits) {
  struct Case {
    const char* what;
    KeyPress special;
    std::int16_t last;  // the last key code once it is dealt with
  };
  const std::vector<Case> cases = {
      {"break key", {kBreakKey, false}, 'y'},  // answered "y" below
      {"pause key", {key::kCtrlS, true}, 'y'},      // ended by "y" below
      {"Alt+D", {key::kAltD, false}, key::kAltD},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestConsole t;
    t.keys.type_text("abc");
    t.keys.type(c.special);
    if (c.special.code != key::kAltD) t.keys.type('y', 10);
    t.keys.type('d', 10);
    t.con.KEY_POLL();
    EXPECT_EQ(t.con.KEY_LAST(), c.last);
    EXPECT_EQ(drain(t.con), std::vector<std::int16_t>{'d'});
  }
}

TEST(KeyBuffer, LeftArrowIsAnOrdinaryKey) {
  TestConsole t;
  t.keys.type(KeyPress{key::kCtrlS, false});  // Left: code 19, not the pause key
  t.keys.type('x');
  t.con.KEY_POLL();
  EXPECT_TRUE(t.display.events.empty());
  EXPECT_EQ(drain(t.con), (std::vector<std::int16_t>{key::kCtrlS, 'x'}));
}

TEST(KeyBuffer, LastKeyCodeRecordsTheSpecialKeysOwnCodes) {
  TestConsole t;
  EXPECT_EQ(t.con.KEY_LAST(), 0);
  t.keys.type(key::kAltD);
  EXPECT_EQ(t.con.KEY_WAIT(0), 0);
  EXPECT_EQ(t.con.KEY_LAST(), key::kAltD);
  // Ctrl+C is ordinary.
  t.keys.type(3);
  EXPECT_EQ(t.con.KEY_WAIT(0), 3);
  EXPECT_EQ(t.con.KEY_LAST(), 3);
}

// Calls of the break-key check between two clock reads.
constexpr int kCallsPerRead = Keyboard::kCallsPerClockRead;

TEST(KeyPoll, LooksAtTheSourceAtMostEveryFewMilliseconds) {
  TestConsole t;
  for (int i = 0; i < 1000; ++i) t.con.KEY_POLL();
  EXPECT_EQ(t.keys.looks(), 1);
  t.clock.advance_ms(4);
  for (int i = 0; i < 4 * kCallsPerRead; ++i) t.con.KEY_POLL();
  EXPECT_EQ(t.keys.looks(), 1);
  t.clock.advance_ms(1);
  for (int i = 0; i < kCallsPerRead; ++i) t.con.KEY_POLL();
  EXPECT_EQ(t.keys.looks(), 2);
}

TEST(KeyPoll, ReadsTheClockOnlyEveryFewCalls) {
  TestConsole t;
  const std::int64_t before = t.clock.monotonic_reads();
  constexpr int kCalls = 100 * kCallsPerRead;
  for (int i = 0; i < kCalls; ++i) t.con.KEY_POLL();
  // The first call looks (one read), then one read per kCallsPerRead calls.
  EXPECT_EQ(t.clock.monotonic_reads() - before, 1 + (kCalls - 1) / kCallsPerRead);
}

TEST(KeyPoll, AKeyTypedBetweenLooksIsNoticedWithinOneClockReadOfTheInterval) {
  for (int calls_before = 0; calls_before < 2 * kCallsPerRead; calls_before += 5) {
    SCOPED_TRACE(calls_before);
    TestConsole t;
    t.con.KEY_POLL();
    for (int i = 0; i < calls_before; ++i) t.con.KEY_POLL();
    t.keys.break_key();
    t.keys.type('y', 100);
    t.con.KEY_POLL();
    EXPECT_TRUE(t.display.events.empty());  // not looked at yet
    t.clock.advance_ms(5);
    int calls = 0;
    while (t.con.KEY_LAST() != 'y' && calls < 10 * kCallsPerRead) {
      t.con.KEY_POLL();
      ++calls;
    }
    EXPECT_EQ(t.con.KEY_LAST(), 'y');  // the dialogue ran and was answered
    EXPECT_LE(calls, kCallsPerRead);
    EXPECT_FALSE(t.display.events.empty());
  }
}

TEST(KeyPoll, LeavesOrdinaryKeysForLaterWaits) {
  TestConsole t;
  t.keys.type_text("ab");
  t.con.KEY_POLL();
  EXPECT_EQ(t.con.KEY_LAST(), 0);
  EXPECT_EQ(drain(t.con), (std::vector<std::int16_t>{'a', 'b'}));
}

}  // namespace
}  // namespace tombrix::test
