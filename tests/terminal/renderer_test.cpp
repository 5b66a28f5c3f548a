// The renderer against a real terminal emulator, in process: whatever the
// screen model holds must be what the terminal shows in the cells where the
// console lies, for every placement, and nothing outside may change.
#include "terminal/renderer.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <random>
#include <string>
#include <vector>

#include "terminal/cp437.h"
#include "terminal/escapes.h"
#include "tests/support/text.h"

namespace tombrix::test {

using namespace tombrix::terminal;

namespace {

class Emulator {
 public:
  Emulator(int rows, int cols) : rows_(rows), cols_(cols), vt_(vterm_new(rows, cols)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    static const VTermScreenCallbacks callbacks = [] {
      VTermScreenCallbacks cb{};
      cb.sb_pushline = &Emulator::on_pushline;
      return cb;
    }();
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    vterm_screen_reset(screen_, 1);
  }
  ~Emulator() { vterm_free(vt_); }
  void write(std::string_view s) { vterm_input_write(vt_, s.data(), s.size()); }
  void resize(int rows, int cols) {
    vterm_set_size(vt_, rows, cols);
    rows_ = rows;
    cols_ = cols;
  }
  char32_t cell(int r, int c) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
    return cell.chars[0] == 0 ? U' ' : cell.chars[0];
  }
  VTermPos cursor() const {
    VTermPos p{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
    return p;
  }
  // A row as text, trailing blanks removed.
  std::string row_text(int r) const {
    std::string out(static_cast<std::size_t>(cols_), ' ');
    for (int c = 0; c < cols_; ++c) {
      char32_t ch = cell(r, c);
      out[static_cast<std::size_t>(c)] = ch < 0x80 ? static_cast<char>(ch) : '?';
    }
    return trimmed(out);
  }
  int rows_, cols_;
  // Lines scrolled off the top into the scrollback, oldest first (ASCII;
  // '?' for anything else), trailing blanks removed.
  std::vector<std::string> scrollback;

 private:
  static int on_pushline(int cols, const VTermScreenCell* cells, void* user) {
    std::string line;
    for (int c = 0; c < cols; ++c) {
      std::uint32_t ch = cells[c].chars[0];
      line += ch == 0 ? ' ' : ch < 0x80 ? static_cast<char>(ch) : '?';
    }
    static_cast<Emulator*>(user)->scrollback.push_back(trimmed(line));
    return 1;
  }
  VTerm* vt_;
  VTermScreen* screen_;
};

struct Geometry {
  int rows, cols, cursor_row, origin;
};
void PrintTo(const Geometry& g, std::ostream* os) {
  *os << g.rows << "x" << g.cols << " cursor row " << g.cursor_row;
}

class RendererOnEmulator : public ::testing::TestWithParam<Geometry> {};

TEST_P(RendererOnEmulator, TerminalShowsTheModelAndNothingElseChanges) {
  const Geometry g = GetParam();
  Emulator term(g.rows, g.cols);
  // The shell's earlier output: '#' in every cell.
  for (int r = 0; r < g.rows; ++r) {
    term.write("\x1b[" + std::to_string(r + 1) + ";1H" + std::string(static_cast<std::size_t>(g.cols), '#'));
  }
  Placement p = place(g.rows, g.cols, g.cursor_row);
  ASSERT_EQ(p.origin, g.origin);
  int writes = 0;
  TerminalRenderer renderer(p, [&](std::string_view bytes) {
    ++writes;
    term.write(bytes);
  });
  console::Screen screen(renderer);

  // Outside the console: what the terminal showed after the clearing, which
  // scrolled the shell's rows away (checked on its own below).
  std::vector<std::vector<char32_t>> outside;
  auto check = [&](const std::string& step) {
    const int origin = renderer.placement().origin;
    for (int r = 0; r < g.rows; ++r) {
      int y = r - origin;
      for (int c = 0; c < g.cols; ++c) {
        char32_t want = outside[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
        if (y >= 0 && y < console::kRows && c < console::kCols) want = cp437_to_unicode(screen.cell(y, c));
        if (y >= 0 && y < console::kRows && c >= console::kCols) continue;  // scrolled with the rows
        ASSERT_EQ(term.cell(r, c), want) << step << " at terminal " << r << "," << c;
      }
    }
    // On a short terminal the view follows the cursor.
    VTermPos cur = term.cursor();
    EXPECT_EQ(cur.row, origin + screen.row()) << step;
    EXPECT_EQ(cur.col, std::min(screen.col(), g.cols - 1)) << step;
  };

  screen.blank(0, 0, console::kRows - 1, console::kCols - 1);
  screen.show();
  for (int r = 0; r < g.rows; ++r) {
    outside.emplace_back();
    for (int c = 0; c < g.cols; ++c) outside.back().push_back(term.cell(r, c));
  }
  check("cleared");

  std::mt19937 rng(12345);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (int step = 0; step < 300; ++step) {
    std::string text;
    for (int n = pick(120); n > 0; --n) {
      int kind = pick(20);
      text += kind == 0 ? '\r' : kind == 1 ? '\n' : kind == 2 ? '\b' : static_cast<char>(pick(256));
    }
    switch (pick(3)) {
      case 0:
        screen.write(text);
        break;
      case 1:
        screen.set_cursor(pick(console::kRows), pick(console::kCols));
        screen.put(text);
        break;
      default: {
        int top = pick(console::kRows), left = pick(console::kCols);
        screen.blank(top, left, top + pick(console::kRows - top), left + pick(console::kCols - left));
      }
    }
    screen.show();
    check("step " + std::to_string(step));
    if (::testing::Test::HasFatalFailure()) return;
  }
  int before = writes;
  screen.show();  // nothing changed: nothing written
  EXPECT_EQ(writes, before);
}

INSTANTIATE_TEST_SUITE_P(Placements, RendererOnEmulator,
                         ::testing::Values(Geometry{25, 80, 10, 0},   // exactly the console
                                           Geometry{40, 100, 35, 11},  // taller and wider, cursor low
                                           Geometry{40, 80, 3, 0},    // cursor high: the top 25 rows
                                           Geometry{20, 60, 10, -5},  // smaller: a view that follows the cursor
                                           Geometry{24, 80, 23, -1},  // the common default
                                           Geometry{1, 10, 0, -24}));

TEST(Renderer, OnlyChangedCellsAreWritten) {
  std::string out;
  TerminalRenderer renderer(place(25, 80, 0), [&](std::string_view b) { out += b; });
  renderer.put(3, 0, "abc");
  renderer.show(3, 3);
  out.clear();
  renderer.put(3, 0, "abX");
  renderer.show(3, 3);
  EXPECT_EQ(out, "\x1b[4;3HX");
  out.clear();
  renderer.show(3, 3);
  EXPECT_EQ(out, "");
}

// The exact bytes of the start-up query, the scroll and the two restores.
TEST(Renderer, SequencesForTheQueryTheScrollAndTheRestore) {
  EXPECT_EQ(esc::cursor_query(false), "\x1b[6n");
  EXPECT_EQ(esc::cursor_query(true), "\x1b[6n\x1b" "7\x1b[999;999H\x1b[6n\x1b" "8");
  EXPECT_EQ(esc::restore_before_drawing(), "\x1b[0m\x1b[?25h");

  std::string out;
  // A 30-row terminal with the cursor on its last row: console rows 5-29.
  TerminalRenderer renderer(place(30, 80, 29), [&](std::string_view b) { out += b; });
  renderer.show(24, 0);
  EXPECT_EQ(out, "\x1b[0m\x1b[30;1H");
  out.clear();
  renderer.scroll_up();
  renderer.bell();
  renderer.show(24, 7);
  EXPECT_EQ(out, "\x1b[6;30r\x1b[30;1H\n\x1b[r\a\x1b[30;8H");
  // The cursor is not in column 0: the shell goes on at the next line.
  EXPECT_EQ(renderer.restore_sequence(), "\x1b[0m\x1b[r\x1b[?25h\x1b[30;8H\r\n");
}

TEST(Renderer, ControlCodesGoOutAsGlyphs) {
  std::string out;
  TerminalRenderer renderer(place(25, 80, 0), [&](std::string_view b) { out += b; });
  std::string codes;
  for (int c = 0; c < 256; ++c) codes += static_cast<char>(c);
  for (int r = 0; r < 4; ++r) renderer.put(r, 0, std::string_view(codes).substr(r * 64, 64));
  renderer.show(0, 0);
  // Apart from the renderer's own CSI sequences, no byte below 0x20 or DEL.
  std::string stripped;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\x1b' && i + 1 < out.size() && out[i + 1] == '[') {
      i += 2;
      while (i < out.size() && !(out[i] >= 0x40 && out[i] <= 0x7e)) ++i;
      continue;
    }
    stripped += out[i];
  }
  for (unsigned char b : stripped) EXPECT_TRUE(b >= 0x20 && b != 0x7f) << static_cast<int>(b);
  EXPECT_NE(stripped.find("\xe2\x86\x90"), std::string::npos);  // ESC as U+2190
}

// Clearing the whole console first scrolls the terminal's rows from its top
// through the last row that shows anything into the scrollback, in order;
// the screen afterwards shows the cleared console where it was.
TEST(Renderer, ClearingScrollsTheShellRowsIntoTheScrollback) {
  struct Case {
    const char* name;
    int rows, cursor_row;
  };
  for (const Case& k : {Case{"25 rows, 12 shell lines", 25, 12}, Case{"40 rows, cursor low", 40, 35},
                        Case{"40 rows, cursor high", 40, 3}, Case{"24 rows, cursor at the bottom", 24, 23},
                        Case{"10 rows, cursor at the bottom", 10, 9}}) {
    SCOPED_TRACE(k.name);
    Emulator term(k.rows, 80);
    for (int r = 0; r < k.cursor_row; ++r) term.write("shell " + std::to_string(r) + "\r\n");
    TerminalRenderer renderer(place(k.rows, 80, k.cursor_row), [&](std::string_view b) { term.write(b); });
    console::Screen screen(renderer);
    // The program's first text, on the row where the shell left the cursor.
    screen.set_cursor(k.cursor_row - renderer.placement().origin, 0);
    screen.put("banner");
    screen.show();
    ASSERT_EQ(term.row_text(k.cursor_row), "banner");

    screen.blank(0, 0, console::kRows - 1, console::kCols - 1);
    screen.set_cursor(0, 0);
    screen.show();

    std::vector<std::string> want;
    for (int r = 0; r < k.cursor_row; ++r) want.push_back("shell " + std::to_string(r));
    want.push_back("banner");
    EXPECT_EQ(term.scrollback, want);
    for (int r = 0; r < k.rows; ++r) EXPECT_EQ(term.row_text(r), "") << "row " << r;
    EXPECT_EQ(term.cursor().row, std::max(renderer.placement().origin, 0));
    EXPECT_EQ(term.cursor().col, 0);
  }
}

// On a terminal of fewer than 25 rows the view moves just enough to bring
// the cursor's row in, and shows the console rows there.
TEST(Renderer, ShortTerminalViewFollowsTheCursor) {
  Emulator term(10, 80);
  TerminalRenderer renderer(place(10, 80, 9), [&](std::string_view b) { term.write(b); });
  console::Screen screen(renderer);
  for (int r = 0; r < console::kRows; ++r) {
    screen.set_cursor(r, 0);
    screen.put("row " + std::to_string(r));
  }
  struct Step {
    int row, top;  // the cursor's row; the first console row in view after it
  };
  for (const Step& st : {Step{24, 15}, Step{0, 0}, Step{5, 0}, Step{9, 0}, Step{12, 3}, Step{24, 15}, Step{14, 14}}) {
    screen.set_cursor(st.row, 4);
    screen.show();
    SCOPED_TRACE("cursor row " + std::to_string(st.row));
    EXPECT_EQ(renderer.placement().origin, -st.top);
    for (int t = 0; t < 10; ++t) EXPECT_EQ(term.row_text(t), "row " + std::to_string(st.top + t));
    EXPECT_EQ(term.cursor().row, st.row - st.top);
  }
}

// A terminal made shorter keeps the cursor's row in view, as near as it can
// to the rows shown before; made tall again, the console is whole.
TEST(Renderer, ResizeKeepsTheCursorInView) {
  struct Step {
    int rows;
    int cursor_row;
    int origin;
  };
  TerminalRenderer renderer(place(25, 80, 24), [](std::string_view) {});
  for (const Step& st : {Step{10, 3, 0}, Step{10, 20, -11}, Step{5, 20, -16}, Step{12, 20, -13}, Step{12, 2, -2},
                         Step{30, 2, 0}}) {
    renderer.show(st.cursor_row, 0);
    renderer.resize(st.rows, 80);
    renderer.show(st.cursor_row, 0);
    EXPECT_EQ(renderer.placement().origin, st.origin) << st.rows << " rows, cursor row " << st.cursor_row;
  }
}

// A terminal narrowed and widened again that reflows its lines (this
// emulator does not, so what such a terminal leaves is written into it by
// hand: the joined halves of rows, text on rows the program never wrote
// to): the rows the console has to itself show exactly the console's text
// afterwards, nothing of the join, and the shell's lines above stay.
TEST(Renderer, NarrowingThenWideningRedrawsTheConsolesRowsClean) {
  Emulator term(25, 80);
  for (int r = 0; r < 3; ++r) term.write("shell " + std::to_string(r) + "\r\n");
  term.write("$ tombrix");
  TerminalRenderer renderer(place(25, 80, 3), [&](std::string_view b) { term.write(b); });
  console::Screen screen(renderer);
  screen.set_cursor(3, 9);  // where the shell left it
  const std::vector<std::string> lines = {"Tombrix Utility (Version 1.0)", "",
                                          "Tombrix compiles a help text file into an indexed help file"};
  for (const std::string& line : lines) {
    screen.write("\r\n");
    screen.write(line);
  }
  screen.show();
  ASSERT_EQ(term.row_text(6), lines[2]);

  term.resize(25, 40);
  renderer.resize(25, 40);
  screen.show();
  term.resize(25, 80);
  // What a reflowing terminal makes of it: row 6 joined with the row
  // below, the rest of that half on row 7, stray text on rows never written.
  term.write("\x1b[7;60Hhelp text file into an indexe\x1b[8;1Hd help file\x1b[20;5Hleft over");
  renderer.resize(25, 80);
  screen.show();

  EXPECT_EQ(term.row_text(0), "shell 0");
  EXPECT_EQ(term.row_text(2), "shell 2");
  EXPECT_EQ(term.row_text(3), "$ tombrix");
  for (int r = 4; r < 25; ++r) {
    const std::size_t line = static_cast<std::size_t>(r - 4);
    EXPECT_EQ(term.row_text(r), line < lines.size() ? lines[line] : "") << "row " << r;
  }
  EXPECT_EQ(term.cursor().row, 6);
  EXPECT_EQ(term.cursor().col, static_cast<int>(lines[2].size()));
}

TEST(Renderer, RestoreEndsTheLineUnlessTheCursorIsInColumnZero) {
  TerminalRenderer renderer(place(25, 80, 3), [](std::string_view) {});
  renderer.show(7, 12);
  EXPECT_EQ(renderer.restore_sequence(), "\x1b[0m\x1b[r\x1b[?25h\x1b[8;13H\r\n");
  renderer.show(7, 0);
  EXPECT_EQ(renderer.restore_sequence(), "\x1b[0m\x1b[r\x1b[?25h\x1b[8;1H");
}

// Rows below the cursor that show the console's text: the prompt goes
// below the last of them rather than over them, scrolling at the bottom.
TEST(Renderer, RestorePutsThePromptBelowTheConsolesText) {
  TerminalRenderer renderer(place(25, 80, 3), [](std::string_view) {});
  renderer.put(0, 0, "Proc CONVERT");
  renderer.put(1, 0, "Number");
  renderer.put(6, 0, "Size");
  renderer.show(0, 12);
  EXPECT_EQ(renderer.restore_sequence(), "\x1b[0m\x1b[r\x1b[?25h\x1b[7;1H\r\n");
  renderer.show(6, 0);  // column 0, but on a row that shows text
  EXPECT_EQ(renderer.restore_sequence(), "\x1b[0m\x1b[r\x1b[?25h\x1b[7;1H\r\n");
  renderer.blank(6, 0, 6, console::kCols - 1);
  renderer.show(6, 0);
  EXPECT_EQ(renderer.restore_sequence(), "\x1b[0m\x1b[r\x1b[?25h\x1b[7;1H");

  // A 10-row terminal showing console rows 15 to 24, text on the last.
  TerminalRenderer short_one(place(10, 80, 9), [](std::string_view) {});
  short_one.put(24, 0, "Warning");
  short_one.show(20, 5);
  EXPECT_EQ(short_one.restore_sequence(), "\x1b[0m\x1b[r\x1b[?25h\x1b[10;1H\r\n");
}

TEST(Renderer, PlacementKeepsTheCursorInsideTheConsole) {
  EXPECT_EQ(place(25, 80, 24).origin, 0);
  EXPECT_EQ(place(50, 80, 49).origin, 25);
  EXPECT_EQ(place(50, 80, 30).origin, 6);
  EXPECT_EQ(place(50, 80, 10).origin, 0);
  EXPECT_EQ(place(10, 80, 9).origin, -15);
}

}  // namespace
}  // namespace tombrix::test
