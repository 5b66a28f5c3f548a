// Decodes the bytes a terminal sends for key presses into the console's key
// codes (the PC key table): xterm-style escape sequences for function,
// cursor and editing keys with their modifiers, ESC-prefixed Alt keys, and
// UTF-8 text mapped to code page 437. Pure: no terminal and no clock; the
// caller feeds bytes as they arrive and decides when a pending ESC has
// waited long enough to be a lone Esc.
//
// Sequences understood (CSI = ESC [, SS3 = ESC O, m = 1 + Shift + 2 Alt +
// 4 Ctrl + 8 Meta, Meta counting as Alt):
//   CSI [1;m] A B C D H F E      Up Down Right Left Home End keypad-5
//   SS3 A B C D H F E            the same in application cursor mode
//   CSI n [;m] ~                 1/7 Home, 2 Ins, 3 Del, 4/8 End, 5 PgUp,
//                                6 PgDn, 11-15 F1-F5, 17-21 F6-F10, 23 F11,
//                                24 F12
//   CSI n $ / ^ / @              the same with Shift / Ctrl / Ctrl+Shift (rxvt)
//   SS3 P Q R S, CSI 1;m P Q R S F1-F4 (also SS3 m P and SS3 1;m P)
//   CSI [ A-E                    F1-F5 (Linux console)
//   CSI a b c d, SS3 a b c d     Shift / Ctrl arrows (rxvt)
//   CSI Z                        Shift+Tab
//   SS3 M j-y X                  keypad in application mode
//   ESC x                        Alt+x; ESC followed by a whole sequence is
//                                that key with Alt
// Modifiers choose the PC code with Ctrl before Alt before Shift. Anything
// else that starts with ESC [ or ESC O is dropped whole, never passed on as
// characters.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"

namespace tombrix::terminal {

// How long a lone ESC waits for the rest of a sequence before it counts as
// the Esc key. Locally a sequence arrives in one read; the wait covers slow
// links without making Esc feel sluggish.
inline constexpr int kEscTimeoutMs = 50;

// A cursor position report (CSI row ; col R), 1-based as the terminal sends it.
struct CursorReport {
  int row = 0;
  int col = 0;
};

class KeyDecoder {
 public:
  // Decodes `bytes`, appending finished keys to the queue.
  void feed(std::string_view bytes);
  // True while the bytes fed so far end inside an unfinished sequence (an
  // ESC prefix, a CSI without its final byte, a partial UTF-8 character).
  bool incomplete() const { return !pending_.empty(); }
  // No more bytes of the unfinished sequence will come: a lone ESC becomes
  // Esc (27), ESC [ becomes Alt+[, ESC O Alt+O, ESC ESC two Escs; any other
  // unfinished sequence is dropped.
  void expire();

  // The next decoded key, oldest first.
  std::optional<console::KeyPress> next();
  bool empty() const { return keys_.empty(); }
  std::size_t size() const { return keys_.size(); }

  // While a cursor position report is awaited, CSI r ; c R is taken as the
  // report; otherwise it is a key (Shift+F3 and Ctrl+F3 look the same).
  void want_cursor_report(bool want) { want_report_ = want; }
  // The oldest report received and not yet taken, if any.
  std::optional<CursorReport> take_cursor_report();

 private:
  // Decodes one key or sequence at the start of s; returns the
  // bytes it used, or 0 when more bytes are needed (never 0 when at_end).
  std::size_t decode_one(std::string_view s, bool at_end);
  std::size_t decode_csi(std::string_view s, std::size_t start, bool alt, bool at_end);
  std::size_t decode_ss3(std::string_view s, std::size_t start, bool alt, bool at_end);
  std::size_t decode_utf8(std::string_view s, std::size_t start, bool at_end, bool emit);
  void push(std::int16_t code, bool pause = false) { keys_.push_back({code, pause}); }
  void drain(bool at_end);

  std::string pending_;
  std::deque<console::KeyPress> keys_;
  bool want_report_ = false;
  bool skipping_csi_ = false;  // inside an over-long sequence being dropped
  std::deque<CursorReport> reports_;
};

// A decoder with the time-out of an unfinished sequence, the clock given:
// the sequence is cut short (KeyDecoder::expire) kEscTimeoutMs after the
// first look that found it waiting since its last byte came, or at once
// when its input has ended. Every key source of the terminal layer and the
// viewer's loop decode their bytes through one.
class TimedKeyDecoder {
 public:
  // Bytes as they arrive; the time-out counts from the last of them.
  void feed(std::string_view bytes) {
    decoder_.feed(bytes);
    since_ms_ = -1;
  }
  // The next key at `now_ms`, expiring an unfinished sequence whose time
  // is up, or whose input has `ended`.
  std::optional<console::KeyPress> next(std::int64_t now_ms, bool ended = false);
  // Milliseconds until the unfinished sequence expires; -1 when there is
  // none, or next() has not looked at it yet.
  std::int64_t wait_ms(std::int64_t now_ms) const;

  bool incomplete() const { return decoder_.incomplete(); }
  bool empty() const { return decoder_.empty(); }
  KeyDecoder& decoder() { return decoder_; }

 private:
  KeyDecoder decoder_;
  std::int64_t since_ms_ = -1;  // when next() first found the sequence waiting
};

}  // namespace tombrix::terminal
