// The break dialogue, the pause, Alt+D, the fatal error report, the program
// end and the running procedure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "tests/support/fakes.h"

namespace tombrix::test {

using namespace tombrix::console;

namespace {

// The test console with a scene to break into and the dialogue's question
// to find.
struct Fixture : TestConsole {
  // Something on row 0 and the cursor elsewhere, as during a run.
  void set_scene() {
    // Gives row 0 something to lose: after the dialogue the tests expect that row blank, which an
    // untouched empty row would show anyway.
    con.CON_SAY(0, 0, "old status line");
    // Empty text draws nothing and just places the cursor at row 5, column 7, the position that
    // must come back after the dialogue.
    con.CON_SAY(5, 7, "");
  }
  // The screen as it stood while the dialogue waited for its answer.
  const MirrorDisplay::Shown* at_question() {
    // The question fills columns 61 to 72 of row 0, so comparing those 12 characters picks out the
    // first recorded screen that holds it. The result is null when the question never appeared,
    // and it points into display.shown, so it lasts no longer than the fixture.
    for (const auto& s : display.shown) {
      if (s.rows[0].compare(61, 12, "  Continue? ") == 0) return &s;
    }
    return nullptr;
  }
};

TEST(BreakDialogue, ShowsTheProcedureAndLineThenGoesOnForYesOrT) {
  for (std::int16_t answer : {'y', 'Y', 't', 'T'}) {
    SCOPED_TRACE(static_cast<char>(answer));
    Fixture f;
    ProcGuard proc(f.con, "CONVERT");
    proc.line(12);
    f.set_scene();
    f.keys.break_key();
    // The answer has to come 10 ms after the break key; without the delay it would be dropped as
    // typed before the question. The dialogue uses it up, so the wait around it runs out and
    // returns 0.
    f.keys.type(answer, 10);
    EXPECT_EQ(f.con.KEY_WAIT(0.5), 0);

    const MirrorDisplay::Shown* q = f.at_question();
    ASSERT_NE(q, nullptr);
    // The notice takes 31 characters and 30 blanks bring it to column 61, where the question
    // starts. The question's own trailing blank is lost to trimmed, but it still counts for the
    // cursor: 61 + 12 = 73.
    EXPECT_EQ(trimmed(q->rows[0]), "proc CONVERT line 12, paused..." + std::string(30, ' ') + "  Continue?");
    EXPECT_EQ(q->row, 0);
    EXPECT_EQ(q->col, 73);
    // Afterwards row 0 is blank (nothing restored) and the cursor is back.
    EXPECT_EQ(trimmed(f.display.rows[0]), "");
    EXPECT_EQ(f.con.CON_ROW(), 5);
    EXPECT_EQ(f.con.CON_COL(), 7);
    EXPECT_EQ(f.con.KEY_LAST(), answer);
  }
}

TEST(BreakDialogue, EveryOtherAnswerEndsTheProgram) {
  // Enter, a second break key and the pause key count as plain answers here: none of them opens
  // another dialogue or a pause. The true beside Ctrl+S marks the pause key; the same code with
  // false is the left arrow.
  const std::vector<KeyPress> answers = {{'n', false}, {13, false}, {kBreakKey, false}, {key::kCtrlS, true}, {'x', false}};
  for (KeyPress answer : answers) {
    SCOPED_TRACE(answer.code);
    Fixture f;
    ProcGuard proc(f.con, "CONVERT");
    f.set_scene();
    f.con.CON_SAY(3, 0, "progress");
    f.keys.break_key();
    f.keys.type(answer, 10);
    try {
      // The answer makes KEY_POLL leave by throwing ProgramEnd, so reaching the next line means
      // the dialogue took the answer as a yes.
      f.con.KEY_POLL();
      ADD_FAILURE() << "the program went on";
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.status, kStatusStopped);  // ended at the user's request
    }
    // Row 0 is blanked on the way out too, while the rest of the screen keeps what the run had
    // written.
    EXPECT_EQ(trimmed(f.display.rows[0]), "");
    EXPECT_EQ(trimmed(f.display.rows[3]), "progress");
    EXPECT_EQ(f.con.KEY_LAST(), answer.code);
  }
}

// ProcGuard starts the line at 0 and nothing sets it here, so the notice goes from the name
// straight to the comma. The 20 characters compared stop one dot short of the full "paused...".
TEST(BreakDialogue, LineZeroIsLeftOut) {
  Fixture f;
  ProcGuard proc(f.con, "YESNO");
  f.keys.break_key();
  f.keys.type('y', 10);
  f.con.KEY_POLL();
  const MirrorDisplay::Shown* q = f.at_question();
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->rows[0].substr(0, 20), "proc YESNO, paused..");
}

TEST(BreakDialogue, KeysTypedBeforeTheQuestionAreNoAnswer) {
  Fixture f;
  f.keys.break_key();
  f.keys.type('n');  // arrives with the break key, before the question
  f.keys.type('y', 10);
  f.con.KEY_POLL();  // would end the program if "n" answered
  EXPECT_EQ(f.con.KEY_LAST(), 'y');
}

// With no more input there is nobody to answer, so the dialogue takes a capital N, which ends the
// program instead of waiting for ever.
TEST(BreakDialogue, EndedInputEndsTheProgram) {
  Fixture f;
  f.keys.break_key();
  f.keys.end_input();
  EXPECT_THROW(f.con.KEY_POLL(), ProgramEnd);
  EXPECT_EQ(f.con.KEY_LAST(), key::kCapitalN);
}

TEST(BreakDialogue, RunsFromAConsoleLineAndTheClearScreen) {
  Fixture f;
  f.keys.break_key();
  f.keys.type('y', 10);
  // The dialogue runs before the line is written. It puts the cursor back at the origin, and
  // CON_LINE then starts a new row, so the text lands on row 1.
  f.con.CON_LINE("after");
  EXPECT_NE(f.at_question(), nullptr);
  EXPECT_EQ(trimmed(f.display.rows[1]), "after");

  Fixture g;
  g.keys.break_key();
  g.keys.type('n', 10);
  // CON_SAY doesn't look for the break key, so this passes with the key already waiting; CON_CLS
  // does look, and throws before it blanks anything.
  g.con.CON_SAY(4, 0, "kept");
  EXPECT_THROW(g.con.CON_CLS(), ProgramEnd);
  EXPECT_EQ(trimmed(g.display.rows[4]), "kept");
}

TEST(Pause, EndsWithAnyKeyThatIsUsedUpAndShowsNothing) {
  // The pause key and Alt+D lose their own meaning while a pause lasts: either one merely ends it.
  const std::vector<KeyPress> enders = {{'x', false}, {key::kCtrlS, true}, {key::kAltD, false}, {13, false}};
  for (KeyPress ender : enders) {
    SCOPED_TRACE(ender.code);
    Fixture f;
    f.set_scene();
    std::size_t events = f.display.events.size();
    f.keys.type_text("ab");
    f.keys.pause_key();
    f.keys.type('c');  // typed before the pause began: lost
    f.keys.type(ender, 1000);
    f.keys.type('d', 10);
    // A wait without a limit still returns 0 once it has dealt with a special key. The clock
    // stands at 1000, when the ender came, so 'd', due 10 ms later, is left for the next wait.
    EXPECT_EQ(f.con.KEY_WAIT(0), 0);
    EXPECT_EQ(f.clock.now_ms(), 1000);
    EXPECT_EQ(f.display.events.size(), events);
    EXPECT_EQ(f.con.KEY_LAST(), ender.code);
    EXPECT_EQ(f.con.KEY_WAIT(0), 'd');
  }
}

TEST(Pause, EndedByTheBreakKeyOpensTheDialogue) {
  Fixture f;
  f.keys.pause_key();
  f.keys.break_key(100);
  f.keys.type('y', 10);
  f.con.KEY_POLL();
  EXPECT_NE(f.at_question(), nullptr);
  EXPECT_EQ(f.con.KEY_LAST(), 'y');

  Fixture g;
  g.keys.pause_key();
  g.keys.break_key(100);
  g.keys.type('n', 10);
  EXPECT_THROW(g.con.KEY_POLL(), ProgramEnd);
}

// Ended input supplies a capital N here as well, but for a pause that is just a key that ends it,
// so the program goes on and the wait runs out with 0.
TEST(Pause, GoesOnWhenInputHasEnded) {
  Fixture f;
  f.keys.pause_key();
  f.keys.end_input();
  EXPECT_EQ(f.con.KEY_WAIT(0.5), 0);
  EXPECT_EQ(f.con.KEY_LAST(), key::kCapitalN);
}

TEST(AltD, IsUsedUpAndDoesNothing) {
  Fixture f;
  f.set_scene();
  std::size_t events = f.display.events.size();
  f.keys.type(key::kAltD);
  f.keys.type('k', 100);
  // Returns 0 at Alt+D without waiting for 'k', so a caller must not take 0 from an unlimited wait
  // for a timeout.
  EXPECT_EQ(f.con.KEY_WAIT(0), 0);
  EXPECT_EQ(f.display.events.size(), events);
  EXPECT_EQ(f.con.KEY_WAIT(0), 'k');
}

TEST(ErrReport, WritesTheReportOnRowZeroAndEndsTheProgram) {
  struct Case {
    int line;
    std::string_view description, name;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {123, kSubscriptRange, "", "Proc CONVERT line 123, subscript range"},
      {108, kUndefinedIdentifier, "HELP_BEG", "Proc CONVERT line 108, undefined identifier HELP_BEG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    Fixture f;
    // Fills the row to its last column, so that any part the report failed to blank would show up
    // behind the shorter text.
    f.con.CON_SAY(0, 0, std::string(80, '#'));
    f.con.CON_SAY(9, 9, "progress");
    ProcGuard proc(f.con, "CONVERT");
    proc.line(c.line);
    try {
      // The last argument travels in the ProgramEnd and isn't shown on the screen. An empty name
      // adds nothing after the description, not even a blank.
      f.con.ERR_REPORT(c.description, c.name, "in.txt:7: what is wrong");
      ADD_FAILURE() << "ERR_REPORT returned";
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.status, kStatusError);
      EXPECT_EQ(end.diagnostic, "in.txt:7: what is wrong");
    }
    EXPECT_EQ(trimmed(f.display.rows[0]), c.expected);
    EXPECT_EQ(trimmed(f.display.rows[9]), "         progress");
    EXPECT_EQ(f.con.CON_ROW(), 0);
    // The cursor stays right behind the report: the first case is 38 characters long, so column
    // 38.
    EXPECT_EQ(f.con.CON_COL(), static_cast<int>(c.expected.size()));
    EXPECT_EQ(f.display.shown.back().col, static_cast<int>(c.expected.size()));
  }
}

// Closing the files left open is the run owner's part (frontend::Session).
// With no status given the program ends as done; a status and a diagnostic
// given travel with the program end.
TEST(ProgEnd, EndsWithStatusZeroAndLeavesTheScreen) {
  Fixture f;
  f.con.CON_LINE("last words");
  // Counting the display events before and after shows that PROG_END draws nothing, not even a
  // cursor move.
  std::size_t events = f.display.events.size();
  int row = f.con.CON_ROW(), col = f.con.CON_COL();
  try {
    f.con.PROG_END();
    ADD_FAILURE() << "PROG_END returned";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, 0);
  }
  EXPECT_EQ(f.display.events.size(), events);
  EXPECT_EQ(f.con.CON_ROW(), row);
  EXPECT_EQ(f.con.CON_COL(), col);
  try {
    f.con.PROG_END(kStatusUsage, "why");
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, kStatusUsage);
    EXPECT_EQ(end.diagnostic, "why");
  }
  EXPECT_EQ(f.display.events.size(), events);
}

TEST(ProcGuard, SetsTheNameAndRestoresTheCallersNameAndLine) {
  Fixture f;
  EXPECT_EQ(f.con.proc_name(), "");
  {
    ProcGuard outer(f.con, "TOMBRIX");
    outer.line(40);
    {
      ProcGuard inner(f.con, "OVERWRIT");
      EXPECT_EQ(f.con.proc_name(), "OVERWRIT");
      EXPECT_EQ(f.con.proc_line(), 0);
      inner.line(3);
      EXPECT_EQ(f.con.proc_line(), 3);
    }
    EXPECT_EQ(f.con.proc_name(), "TOMBRIX");
    EXPECT_EQ(f.con.proc_line(), 40);
  }
  EXPECT_EQ(f.con.proc_name(), "");
  EXPECT_EQ(f.con.proc_line(), 0);
}

}  // namespace
}  // namespace tombrix::test
