// Every escape sequence and control code the program writes to the
// terminal, with its meaning; the renderer, the start-up query and the
// restore all take theirs from here. CSI is ESC [. Rows and columns in the
// sequences are 1-based; the functions below take 0-based ones.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tombrix::terminal {

// The bits of a cell's style in the full-screen mode's frames.
enum CellStyle : std::uint8_t {
  kPlainStyle = 0,
  kReverse = 1,    // bars, the cursor row, the cut marker
  kBold = 2,
  kUnderline = 4,
  kMarked = 8,     // highlighted text (search matches)
};

}  // namespace tombrix::terminal

namespace tombrix::terminal::esc {

// CSI 0 m: the default attributes (the console has one attribute, the
// terminal's default).
inline constexpr std::string_view kResetAttributes = "\x1b[0m";
// CSI r: the whole terminal as the scroll region; also homes the cursor.
inline constexpr std::string_view kWholeScrollRegion = "\x1b[r";
// CSI ? 25 h: the cursor visible.
inline constexpr std::string_view kShowCursor = "\x1b[?25h";
// CSI 6 n: asks for the cursor position; the reply is CSI row ; col R.
inline constexpr std::string_view kQueryCursor = "\x1b[6n";
// ESC 7 and ESC 8: the cursor position saved and put back.
inline constexpr std::string_view kSaveCursor = "\x1b" "7";
inline constexpr std::string_view kRestoreCursor = "\x1b" "8";
// CSI 999 ; 999 H: the cursor as far down and right as the terminal goes,
// so the cursor report that follows gives the terminal's size.
inline constexpr std::string_view kFarCorner = "\x1b[999;999H";
// LF on the bottom row of the scroll region: the region scrolls up a row
// (with no region set, the top row goes into the scrollback).
inline constexpr char kLineFeed = '\n';
// CR LF: the start of the next line, scrolling on the last row.
inline constexpr std::string_view kNextLine = "\r\n";
// BEL: the bell.
inline constexpr char kBell = '\a';
// CSI J: the screen erased from the cursor to its end, joined rows and all.
inline constexpr std::string_view kEraseBelow = "\x1b[J";

// CSI a ; b final, from two 0-based numbers.
inline void append_csi_pair(std::string& out, int a, int b, char final) {
  out += "\x1b[";
  out += std::to_string(a + 1);
  out += ';';
  out += std::to_string(b + 1);
  out += final;
}
// CSI r ; c H: the cursor to (row, col).
inline void append_cursor_position(std::string& out, int row, int col) { append_csi_pair(out, row, col, 'H'); }
// CSI t ; b r: rows top to bottom as the scroll region.
inline void append_scroll_region(std::string& out, int top, int bottom) { append_csi_pair(out, top, bottom, 'r'); }

// The start-up query: the cursor position, and for a terminal that reports
// no size also the far corner's position, with the cursor put back.
inline std::string cursor_query(bool measure_size) {
  std::string out(kQueryCursor);
  if (measure_size) {
    out += kSaveCursor;
    out += kFarCorner;
    out += kQueryCursor;
    out += kRestoreCursor;
  }
  return out;
}

// What leaves the terminal as it was found. Before the program has drawn
// anything: the default attributes and a visible cursor (no scroll region
// was set, and resetting one would home the cursor). Once it has drawn:
// also the whole terminal as the scroll region, and the cursor at (row,
// col), where the console's cursor stands.
inline std::string restore_before_drawing() {
  std::string out(kResetAttributes);
  out += kShowCursor;
  return out;
}
inline std::string restore_after_drawing(int row, int col) {
  std::string out(kResetAttributes);
  out += kWholeScrollRegion;
  out += kShowCursor;
  append_cursor_position(out, row, col);
  return out;
}

// The full-screen mode (FullScreenRenderer in renderer.h) on the alternate
// screen, as less and info use it.
// CSI ? 1049 h / l: the alternate screen entered (the cursor saved, a
// screen without scrollback) and left (the shell's screen, its scrollback
// and the cursor back as they were).
inline constexpr std::string_view kEnterAlternateScreen = "\x1b[?1049h";
inline constexpr std::string_view kLeaveAlternateScreen = "\x1b[?1049l";
// CSI ? 25 l: the cursor hidden.
inline constexpr std::string_view kHideCursor = "\x1b[?25l";
// CSI ? 7 l / h: autowrap off (a glyph in the last column of the last row
// never scrolls the screen) and back on.
inline constexpr std::string_view kAutowrapOff = "\x1b[?7l";
inline constexpr std::string_view kAutowrapOn = "\x1b[?7h";
// CSI 2 J: the whole screen blanked; used only on the alternate screen.
inline constexpr std::string_view kClearScreen = "\x1b[2J";

// CSI 0 ; ... m: attributes from the default, then those of each bit of
// `style`: reverse video (7), bold (1), underline (4), and black on yellow
// (30;43) for marked text.
inline void append_style(std::string& out, std::uint8_t style) {
  out += "\x1b[0";
  if (style & kReverse) out += ";7";
  if (style & kBold) out += ";1";
  if (style & kUnderline) out += ";4";
  if (style & kMarked) out += ";30;43";
  out += 'm';
}

// What the full-screen mode leaves behind: default attributes, autowrap on,
// a visible cursor, the shell's screen back.
inline std::string leave_full_screen() {
  std::string out(kResetAttributes);
  out += kAutowrapOn;
  out += kShowCursor;
  out += kLeaveAlternateScreen;
  return out;
}

}  // namespace tombrix::terminal::esc
