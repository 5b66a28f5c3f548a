/*
 * Pins down how terminal input bytes become PC key codes. The table cases go through decode(),
 * which feeds a byte string to a new decoder in one piece, settles what is unfinished and collects
 * the keys for comparison. The tests after the tables drive a decoder by hand, because they depend
 * on where the input is split, on when a key is taken out and on whether a cursor report is
 * awaited. The timed decoder gets the current time as an argument, so its time-outs are checked
 * without sleeping.
 */
#include "terminal/keydecode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tombrix::test {

using namespace tombrix::terminal;

namespace {

using console::KeyPress;

// Every key the bytes decode to, with a pending ESC resolved at the end as
// the caller's time-out would.
std::vector<KeyPress> decode(std::string_view bytes) {
  // A new decoder for each call, so no half sequence is carried from one case into the next. It is
  // not told to await a cursor report, which is why ESC [1;2R comes out as Shift+F3 in the tables.
  KeyDecoder d;
  d.feed(bytes);
  // This has to stand between feeding and collecting: without it a lone ESC would give no key. It
  // turns "ESC [" into Alt+[ but drops a longer remainder such as "ESC [1;5".
  d.expire();
  std::vector<KeyPress> keys;
  while (auto k = d.next()) keys.push_back(*k);
  return keys;
}

// Expected keys with the second member false. Ctrl+S, where it is true, has to be written out as a
// KeyPress in its case.
std::vector<KeyPress> codes(std::initializer_list<int> list) {
  std::vector<KeyPress> v;
  // The cast is needed because braces reject the narrowing from an int variable to 16 bits.
  for (int c : list) v.push_back({static_cast<std::int16_t>(c), false});
  return v;
}

struct Case {
  const char* label;
  // A std::string carries its own length, so a case can hold a zero byte, as Ctrl+Space does.
  std::string bytes;
  std::vector<KeyPress> keys;
};

// GoogleTest finds this through the argument's namespace, so it must stay beside Case. Parameters
// are then shown by label instead of as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

class KeyTable : public ::testing::TestWithParam<Case> {};

TEST_P(KeyTable, DecodesToPcKeyCodes) {
  const Case& c = GetParam();
  // Comparing whole lists checks number and order too, so a stray character left by a badly cut
  // sequence fails the case.
  EXPECT_EQ(decode(c.bytes), c.keys) << c.label;
}

// A byte that cannot start valid UTF-8 with what follows is kept as it is: E9 before 'a' gives
// 0xE9. A well-formed character without a code page 437 equivalent is dropped whole, and so is one
// cut short at the end.
INSTANTIATE_TEST_SUITE_P(
    SingleBytes, KeyTable,
    ::testing::Values(Case{"letters and digits", "aZ0~ ", codes({'a', 'Z', '0', '~', ' '})},
                      Case{"Enter is CR", "\r", codes({13})},
                      Case{"Ctrl+J stays 10", "\n", codes({10})},
                      Case{"Backspace DEL and BS", std::string("\x7f\x08"), codes({8, 8})},
                      Case{"Tab", "\t", codes({9})},
                      Case{"Ctrl+C is an ordinary key", "\x03", codes({3})},
                      Case{"Ctrl+A and Ctrl+Z", "\x01\x1a", codes({1, 26})},
                      Case{"Ctrl+S is the pause key", "\x13", {KeyPress{19, true}}},
                      Case{"Ctrl+Space gives no character", std::string("\0", 1), codes({259})},
                      Case{"lone Esc after the time-out", "\x1b", codes({27})},
                      Case{"Esc twice", "\x1b\x1b", codes({27, 27})},
                      Case{"UTF-8 to code page 437", "\xc3\xa9\xe2\x96\x91\xc2\xa0", codes({0x82, 0xB0, 0xFF})},
                      Case{"character outside code page 437 dropped", "\xe2\x82\xac" "a", codes({'a'})},
                      Case{"8-bit byte that is not UTF-8", "\xe9" "a", codes({0xE9, 'a'})},
                      Case{"UTF-8 cut off at the end dropped", "a\xe2\x96", codes({'a'})}));

// The modifier parameter is 1 plus a bit sum: Shift 1, Alt 2, Ctrl 4, Meta 8. So 8 means all of
// the first three, and Ctrl wins; 4 is Shift with Alt, and Alt wins. Shifted, Ctrl and Alt forms
// of F1 to F10 give 74 minus the scan code: Shift+F1 is 74 - 84 = -10, Alt+F10 is 74 - 113 = -39.
INSTANTIATE_TEST_SUITE_P(
    FunctionKeys, KeyTable,
    ::testing::Values(Case{"F1 SS3", "\x1bOP", codes({28})},
                      Case{"F2-F4 SS3", "\x1bOQ\x1bOR\x1bOS", codes({-1, -2, -3})},
                      Case{"F1-F5 tilde (rxvt)", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~", codes({28, -1, -2, -3, -4})},
                      Case{"F6-F10", "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~", codes({-5, -6, -7, -8, -9})},
                      Case{"F1-F5 Linux console", "\x1b[[A\x1b[[E", codes({28, -4})},
                      Case{"Shift+F1 (scan 84)", "\x1b[1;2P", codes({-10})},
                      Case{"Shift+F10 (scan 93)", "\x1b[21;2~", codes({-19})},
                      Case{"Ctrl+F1 (scan 94)", "\x1b[1;5P", codes({-20})},
                      Case{"Ctrl+F5", "\x1b[15;5~", codes({-24})},
                      Case{"Alt+F5", "\x1b[15;3~", codes({-34})},
                      Case{"Alt+F10 (scan 113)", "\x1b[21;3~", codes({-39})},
                      Case{"Meta counts as Alt", "\x1b[15;9~", codes({-34})},
                      Case{"Ctrl before Alt before Shift", "\x1b[15;8~\x1b[15;4~", codes({-24, -34})},
                      Case{"Shift+F3 is a key when no report is awaited", "\x1b[1;2R", codes({-12})},
                      Case{"old VTE and Konsole modifier forms", "\x1bO1;2P\x1bO5Q", codes({-10, -21})},
                      Case{"F11 and F12", "\x1b[23~\x1b[24~", codes({256 + 133, 256 + 134})},
                      Case{"Shift/Ctrl/Alt+F12", "\x1b[24;2~\x1b[24;5~\x1b[24;3~", codes({256 + 136, 256 + 138, 256 + 140})}));

// Several of these codes equal those of Ctrl letters: Left is 19 like Ctrl+S, and only the second
// member tells them apart. In the rxvt form ESC [2$ the '$' ends the sequence, although it lies in
// the range of intermediate bytes, where the space in ESC [1 q does not end one.
INSTANTIATE_TEST_SUITE_P(
    CursorKeys, KeyTable,
    ::testing::Values(Case{"arrows normal mode", "\x1b[A\x1b[B\x1b[C\x1b[D", codes({5, 24, 4, 19})},
                      Case{"arrows application mode", "\x1bOA\x1bOB\x1bOC\x1bOD", codes({5, 24, 4, 19})},
                      Case{"Left is not the pause key", "\x1b[D", {KeyPress{19, false}}},
                      Case{"Home End xterm", "\x1b[H\x1b[F\x1bOH\x1bOF", codes({1, 6, 1, 6})},
                      Case{"Home End tmux and rxvt", "\x1b[1~\x1b[4~\x1b[7~\x1b[8~", codes({1, 6, 1, 6})},
                      Case{"Ins Del PgUp PgDn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", codes({22, 7, 18, 3})},
                      Case{"Ctrl+Left Right", "\x1b[1;5D\x1b[1;5C", codes({26, 2})},
                      Case{"Ctrl+Home End", "\x1b[1;5H\x1b[1;5F", codes({29, 23})},
                      Case{"Ctrl+PgUp PgDn", "\x1b[5;5~\x1b[6;5~", codes({31, 30})},
                      Case{"Ctrl+Up Down Ins Del", "\x1b[1;5A\x1b[1;5B\x1b[2;5~\x1b[3;5~",
                           codes({256 + 141, 256 + 145, 256 + 146, 256 + 147})},
                      Case{"Alt+arrows", "\x1b[1;3A\x1b[1;3D", codes({256 + 152, 256 + 155})},
                      Case{"Shift+arrow is the plain key", "\x1b[1;2D", codes({19})},
                      Case{"rxvt Ctrl forms", "\x1b[7^\x1bOd\x1bOc", codes({29, 26, 2})},
                      Case{"rxvt Shift forms", "\x1b[a\x1b[2$", codes({5, 22})},
                      Case{"Shift+Tab", "\x1b[Z", codes({256 + 15})},
                      Case{"keypad 5", "\x1b[E", codes({256 + 76})},
                      Case{"keypad application mode", "\x1bOp\x1bOy\x1bOM\x1bOk", codes({'0', '9', 13, '+'})}));

// Two ESCs in a row are settled only by what follows: before [A the first one is Alt for the whole
// sequence, before x it is a separate Esc key. The literals are split, as in "\x1b" "c", because a
// hex escape would otherwise swallow a following hex digit.
INSTANTIATE_TEST_SUITE_P(
    AltKeys, KeyTable,
    ::testing::Values(Case{"Alt+C is the break key", "\x1b" "c", codes({302})},
                      Case{"Alt+Shift+C too", "\x1b" "C", codes({302})},
                      Case{"Alt+D", "\x1b" "d", codes({288})},
                      Case{"Alt+A Q Z M", "\x1b" "a\x1bq\x1bz\x1bm", codes({256 + 30, 256 + 16, 256 + 44, 256 + 50})},
                      Case{"Alt+2 is 377", "\x1b" "2", codes({377})},
                      Case{"Alt+1 Alt+9 Alt+0", "\x1b" "1\x1b" "9\x1b" "0", codes({376, 384, 385})},
                      Case{"Alt+- and Alt+=", "\x1b-\x1b=", codes({386, 387})},
                      Case{"Alt+Shift+2 is Alt+2", "\x1b@", codes({377})},
                      Case{"Alt+Backspace", "\x1b\x7f", codes({256 + 14})},
                      Case{"Alt+Enter", "\x1b\r", codes({256 + 28})},
                      Case{"Ctrl+Alt+C counts as Alt+C", "\x1b\x03", codes({302})},
                      Case{"ESC [ timed out is Alt+[", "\x1b[", codes({256 + 26})},
                      Case{"ESC O timed out is Alt+O", "\x1bO", codes({256 + 24})},
                      Case{"Alt before a whole sequence (rxvt)", "\x1b\x1b[A\x1b\x1bOP", codes({256 + 152, -30})},
                      Case{"Esc then Alt+x", "\x1b\x1bx", codes({27, 256 + 45})}));

// An ordinary key next to the unknown bytes shows that exactly the sequence is skipped and nothing
// beyond it. A control byte inside a sequence ends it and still counts as a key, so Ctrl+C gets
// through.
INSTANTIATE_TEST_SUITE_P(
    Unknown, KeyTable,
    ::testing::Values(Case{"unknown tilde key", "\x1b[99~a", codes({'a'})},
                      Case{"unknown final", "\x1b[5Ja", codes({'a'})},
                      Case{"private marker (mouse, focus)", "\x1b[<0;3;4Ma\x1b[I", codes({'a'})},
                      Case{"intermediate bytes", "\x1b[1 qb", codes({'b'})},
                      Case{"unfinished sequence at the time-out", "a\x1b[1;5", codes({'a'})},
                      Case{"cursor report too late to be awaited", "\x1b[12;34Ra\x1b[3;5A", codes({'a'})},
                      Case{"sequence broken by a control byte", "\x1b[1\x03", codes({3})},
                      Case{"over-long sequence skipped to its final",
                           "\x1b[" + std::string(40, '1') + ";" + std::string(40, '2') + "~z", codes({'z'})},
                      Case{"Alt with a non-ASCII character", "\x1b\xc3\xa9z", codes({'z'})},
                      Case{"Alt with Ctrl+Backslash", "\x1b\x1cz", codes({'z'})}));

TEST(KeyDecoder, SequenceSplitAcrossReadsWaitsForTheRest) {
  KeyDecoder d;
  d.feed("\x1b");
  EXPECT_TRUE(d.incomplete());
  // Empty and incomplete are separate answers: no key is ready, yet bytes are being held.
  EXPECT_TRUE(d.empty());
  d.feed("[1;");
  EXPECT_TRUE(d.incomplete());
  EXPECT_TRUE(d.empty());
  d.feed("5D");
  EXPECT_FALSE(d.incomplete());
  EXPECT_EQ(d.next(), (KeyPress{26, false}));
  EXPECT_EQ(d.next(), std::nullopt);
}

TEST(KeyDecoder, SplitUtf8CharacterWaitsForTheRest) {
  KeyDecoder d;
  d.feed("\xe2\x96");
  EXPECT_TRUE(d.incomplete());
  // E2 96 91 is U+2591, which is 0xB0 in code page 437. No expire() may come between the parts,
  // since it would drop the first two bytes.
  d.feed("\x91");
  EXPECT_EQ(d.next(), (KeyPress{0xB0, false}));
}

TEST(KeyDecoder, EscFollowedByLetterInOneReadIsAltNotEsc) {
  KeyDecoder d;
  // The first ESC is decided by the letter behind it without a time-out; the last has nothing
  // behind it and stays open.
  d.feed("\x1b" "c" "\x1b");
  EXPECT_EQ(d.next(), (KeyPress{302, false}));
  EXPECT_TRUE(d.empty());
  EXPECT_TRUE(d.incomplete());  // the second ESC waits for its time-out
  d.expire();
  EXPECT_EQ(d.next(), (KeyPress{27, false}));
}

TEST(KeyDecoder, CursorReportTakenOnlyWhileAwaited) {
  KeyDecoder d;
  d.want_cursor_report(true);
  // A report has the same form as a modified F3, so while one is awaited it goes to a place of its
  // own instead of among the keys.
  d.feed("ab\x1b[12;34Rc");
  std::optional<CursorReport> r = d.take_cursor_report();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->row, 12);
  EXPECT_EQ(r->col, 34);
  EXPECT_FALSE(d.take_cursor_report().has_value());
  // Keys typed around the report are kept, in order.
  EXPECT_EQ(d.next(), (KeyPress{'a', false}));
  EXPECT_EQ(d.next(), (KeyPress{'b', false}));
  EXPECT_EQ(d.next(), (KeyPress{'c', false}));

  // The same bytes could be a report of row 1, column 5; with the waiting switched off they are a
  // key, 74 - 96 = -22.
  d.want_cursor_report(false);
  d.feed("\x1b[1;5R");  // now Ctrl+F3
  EXPECT_FALSE(d.take_cursor_report().has_value());
  EXPECT_EQ(d.next(), (KeyPress{-22, false}));
}

TEST(KeyDecoder, TwoReportsInOneReadAreTakenInOrder) {
  // The start-up's cursor report and the size report after CSI 999;999 H
  // usually arrive together.
  KeyDecoder d;
  d.want_cursor_report(true);
  // Both arrive before the first is taken, so the decoder has to queue reports rather than keep
  // the latest, and one request must cover both.
  d.feed("\x1b[13;1R\x1b[40;100R");
  std::optional<CursorReport> first = d.take_cursor_report();
  std::optional<CursorReport> second = d.take_cursor_report();
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_EQ(first->row, 13);
  EXPECT_EQ(first->col, 1);
  EXPECT_EQ(second->row, 40);
  EXPECT_EQ(second->col, 100);
  EXPECT_FALSE(d.take_cursor_report().has_value());
}

TEST(KeyDecoder, EveryByteSplitGivesTheSameKeys) {
  // A stream of sequences fed one byte at a time decodes exactly as in one
  // read: no sequence is cut into stray characters.
  const std::string stream =
      "a\x1b[1;5D\x1bOP\x1b" "c\x13\x1b[15;3~\xe2\x96\x91\x1b[99~\x1b\x1b[A\x7f\r";
  std::vector<KeyPress> whole = decode(stream);
  KeyDecoder d;
  // Nothing is expired between bytes; doing so would turn the ESC of a split sequence into an Esc
  // key.
  for (char c : stream) d.feed(std::string_view(&c, 1));
  d.expire();
  std::vector<KeyPress> bytewise;
  while (auto k = d.next()) bytewise.push_back(*k);
  EXPECT_EQ(bytewise, whole);
  // The count keeps two equally wrong results from passing. The unknown ESC [99~ adds nothing, and
  // the other parts give ten keys.
  EXPECT_EQ(whole.size(), 10u);
}

// The time-out of an unfinished sequence: counted from the first look after
// its last byte, at once when its input has ended; a lone ESC then is Esc,
// ESC [ is Alt+[.
TEST(TimedKeyDecoder, AnUnfinishedSequenceExpiresAfterItsTimeFromTheLastByte) {
  TimedKeyDecoder d;
  d.feed("\x1b");
  EXPECT_EQ(d.wait_ms(0), -1);  // not looked at yet
  // This first look, at 100, starts the time; feeding alone does not.
  EXPECT_FALSE(d.next(100));
  EXPECT_EQ(d.wait_ms(100), kEscTimeoutMs);
  EXPECT_EQ(d.wait_ms(100 + kEscTimeoutMs - 1), 1);
  EXPECT_FALSE(d.next(100 + kEscTimeoutMs - 1));
  d.feed("[");  // more of it: the time starts again
  // The old deadline passes without a key because of the new byte. This look starts the time
  // again, so the next deadline is 100 plus twice the time-out.
  EXPECT_FALSE(d.next(100 + kEscTimeoutMs));
  const std::optional<console::KeyPress> alt_bracket = d.next(100 + 2 * kEscTimeoutMs);
  ASSERT_TRUE(alt_bracket);
  EXPECT_FALSE(d.incomplete());
  EXPECT_EQ(d.wait_ms(1000), -1);
  d.feed("\x1b");
  // The second argument settles the ESC at this first look, with no waiting.
  const std::optional<console::KeyPress> esc = d.next(2000, true);  // its input has ended
  ASSERT_TRUE(esc);
  EXPECT_EQ(esc->code, 27);
  // Only shows that it was not taken for Esc; the exact code, 256 + 26, is checked in the Alt
  // table.
  EXPECT_NE(alt_bracket->code, 27);
}

}  // namespace
}  // namespace tombrix::test
