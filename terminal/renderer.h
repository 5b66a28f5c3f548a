// Shows the console's 25x80 screen inline on a terminal: the console rows
// occupy 25 consecutive terminal rows, placed so that the cursor the shell
// left lies inside them, and every change of the screen model is drawn as
// it happens.
//
// Sequences written, and when (each one is defined in escapes.h):
//   CSI 0 m          attributes reset, once before the first drawing (the
//                    console has one attribute, the terminal's default)
//   CSI r ; c H      cursor placement, before each run of cells
//   UTF-8 text       code page 437 glyphs for every character code, so no
//                    byte of any text reaches the terminal as a control code
//   CSI t ; b r      scroll region of the console rows, set just around a
//                    scroll (LF on its bottom row) and reset with CSI r, so
//                    the shell's lines above stay put and no region is left
//                    behind between operations
//   LF               on the terminal's last row, with no scroll region:
//                    before the console is cleared as a whole, the terminal
//                    rows from its top through the last console row that
//                    shows anything scroll up into the terminal's
//                    scrollback, so the shell's earlier lines are kept there
//                    rather than erased in place
//   BEL              the bell
//   CSI J            after a resize, from the console's first row of its own
//                    to the end of the screen (see resize)
// and at the end (restore_sequence): CSI 0 m, CSI r, CSI ? 25 h (a visible
// cursor), CSI r ; c H to where the console's cursor stands, and CR LF when
// that is not column 0, so the shell's prompt starts on a line of its own;
// when rows below the cursor show the console's text, the CR LF is made
// from the last of them instead, so the prompt is not written over it.
//
// Only cells whose glyph differs from what the terminal shows are written;
// the rows the console occupies start out showing the shell's earlier text,
// which counts as unknown, so every cell the program writes or blanks is
// drawn. Each completed operation (show) goes out in one piece through the
// sink. Nothing is written outside the terminal: on a terminal narrower
// than 80 columns the columns that do not fit are kept in the model only.
// On a terminal of fewer than 25 rows the console rows are seen through a
// view as tall as the terminal: whenever an operation leaves the cursor
// outside the rows in view, the view moves just enough to bring it in and
// is drawn anew, so what is being written (the status line, the figures,
// the last console line) is always in sight.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "terminal/escapes.h"

namespace tombrix::terminal {

// Where the console lies on the terminal.
struct Placement {
  int term_rows = console::kRows;
  int term_cols = console::kCols;
  // Terminal row (0-based) of console row 0. On a terminal of 25 rows or
  // more the 25 rows end at the starting cursor's row, or are the top 25
  // when the cursor is higher. On a shorter terminal (origin < 0) console
  // rows -origin to -origin + term_rows - 1 are in view; at the start these
  // are the bottom rows, with the cursor where the shell left it, and the
  // view follows the cursor from there.
  int origin = 0;
  // Terminal row (0-based) of the shell's last line: the starting cursor's.
  int shell_row = 0;
};

// The placement for a terminal of that size with the cursor on `cursor_row`
// (0-based terminal row).
Placement place(int term_rows, int term_cols, int cursor_row);

class TerminalRenderer : public console::Display {
 public:
  using Sink = std::function<void(std::string_view)>;
  TerminalRenderer(Placement placement, Sink sink);

  void put(int row, int col, std::string_view codes) override;
  void blank(int top, int left, int bottom, int right) override;
  void scroll_up() override;
  void bell() override;
  void show(int row, int col) override;

  // The terminal changed size: the placement is adjusted to it, the rows
  // the console has to itself (below the shell's last line) are erased to
  // the end of the screen (CSI J) and every cell of them drawn again, and
  // the cells the program has written on the others too (the terminal may
  // have reflowed its contents). Takes effect with the next show().
  void resize(int term_rows, int term_cols);
  // The terminal's contents are not known any more (after a suspend):
  // every cell the program has written is drawn again at the next show().
  void invalidate();

  // The bytes that leave the terminal as it was found, with the cursor where
  // the console's cursor stood at the last show().
  std::string restore_sequence() const;
  const Placement& placement() const { return placement_; }

 private:
  static constexpr std::int16_t kUnknown = -1;
  bool visible(int row, int col) const;
  // Whether console row `row` shows anything but blanks on the terminal.
  bool shows_text(int row) const;
  bool small() const { return placement_.term_rows < console::kRows; }
  // Moves the view of a short terminal so that console row `row` is in it;
  // true when it moved.
  bool follow(int row);
  // Before a clearing of the whole console: the terminal rows from its top
  // through the last console row that shows anything go up into the
  // scrollback.
  void scroll_into_scrollback();
  void move_to(int term_row, int term_col);
  // Draws a cell whose model code differs from what the terminal shows.
  void sync_cell(int row, int col);
  void sync_all();

  Placement placement_;
  Sink sink_;
  std::string out_;
  // What the program put in each cell (kUnknown: never written, the
  // shell's text may show there) and what the terminal shows there now.
  std::int16_t model_[console::kRows][console::kCols];
  std::int16_t shown_[console::kRows][console::kCols];
  int term_row_ = -1;  // the terminal's cursor, when known
  int term_col_ = -1;
  int cursor_row_ = 0;  // the console's cursor at the last show()
  int cursor_col_ = 0;
  // The last console row that may still show the shell's text (the
  // starting cursor's row, moving up as the console scrolls); -1: none.
  int shell_last_ = -1;
};

// ---------------------------------------------------------------------------
// The full-screen mode: a screen of any size on the alternate screen, for a
// program that owns the whole terminal (tombrix-view). The program builds
// each frame as a whole in a Frame; the renderer draws only the cells that
// differ from what the terminal shows, in one piece through the sink.
//
// Sequences written (escapes.h): on the first frame, and the first after
// invalidate(), CSI ? 1049 h (the alternate screen), CSI ? 7 l (no
// autowrap), CSI ? 25 l (no cursor), CSI 0 m and CSI 2 J; then per run of
// changed cells CSI r ; c H, CSI 0 ; ... m when the style changes, and the
// code page 437 glyphs as UTF-8; CSI ? 25 h and CSI r ; c H when the frame
// has a cursor (a prompt), CSI ? 25 l when it no longer has one. A frame
// whose size differs from the last one's is drawn whole on a blanked screen.
// restore_sequence() leaves it all again.

struct Cell {
  std::uint8_t code = ' ';  // a code page 437 character code
  std::uint8_t style = kPlainStyle;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// A whole screen of cells, blank when made.
class Frame {
 public:
  Frame(int rows, int cols);
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  Cell& at(int row, int col) { return cells_[static_cast<std::size_t>(row * cols_ + col)]; }
  const Cell& at(int row, int col) const { return cells_[static_cast<std::size_t>(row * cols_ + col)]; }
  // Writes character codes from (row, col) on, cut at the right edge;
  // returns the column after the last one written.
  int put(int row, int col, std::string_view codes, std::uint8_t style = kPlainStyle);
  // Gives every cell of the row from `col` on this style (codes kept).
  void style_row(int row, std::uint8_t style, int col = 0);
  // The row's character codes.
  std::string codes(int row) const;

 private:
  int rows_;
  int cols_;
  std::vector<Cell> cells_;
};

// A cursor to show with a frame (0-based), for a prompt.
struct FrameCursor {
  int row = 0;
  int col = 0;
};

class FullScreenRenderer {
 public:
  using Sink = std::function<void(std::string_view)>;
  explicit FullScreenRenderer(Sink sink) : sink_(std::move(sink)) {}

  // Draws `frame`, the cursor shown at `cursor` or hidden without one. The
  // sink is called once when anything is to be drawn, not at all otherwise.
  void present(const Frame& frame, const FrameCursor* cursor = nullptr);
  // The terminal's screen is not known any more (after a stop and
  // continue, which left the alternate screen): the next frame enters it
  // again and is drawn whole.
  void invalidate() { entered_ = false; }
  // The bytes that leave the full-screen mode, for tty::set_restore_sequence.
  static std::string restore_sequence();

 private:
  Sink sink_;
  bool entered_ = false;
  Frame shown_{0, 0};
  bool cursor_shown_ = false;
  int cursor_row_ = -1;
  int cursor_col_ = -1;
};

}  // namespace tombrix::terminal
