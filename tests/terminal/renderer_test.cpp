// The renderer against a real terminal emulator, in process: whatever the
// screen model holds must be what the terminal shows in the cells where the
// console lies, for every placement, and nothing outside may change.
#include "console/terminal/renderer.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <random>
#include <string>

#include "console/terminal/cp437.h"

namespace tombrix::terminal {
namespace {

class Emulator {
 public:
  Emulator(int rows, int cols) : rows_(rows), cols_(cols), vt_(vterm_new(rows, cols)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~Emulator() { vterm_free(vt_); }
  void write(std::string_view s) { vterm_input_write(vt_, s.data(), s.size()); }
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
  int rows_, cols_;

 private:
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

  auto check = [&](const std::string& step) {
    for (int r = 0; r < g.rows; ++r) {
      int y = r - p.origin;
      for (int c = 0; c < g.cols; ++c) {
        char32_t want = U'#';
        if (y >= 0 && y < console::kRows && c < console::kCols) want = cp437_to_unicode(screen.cell(y, c));
        if (y >= 0 && y < console::kRows && c >= console::kCols) continue;  // scrolled with the rows
        ASSERT_EQ(term.cell(r, c), want) << step << " at terminal " << r << "," << c;
      }
    }
    VTermPos cur = term.cursor();
    EXPECT_EQ(cur.row, std::clamp(p.origin + screen.row(), 0, g.rows - 1)) << step;
    EXPECT_EQ(cur.col, std::min(screen.col(), g.cols - 1)) << step;
  };

  screen.blank(0, 0, console::kRows - 1, console::kCols - 1);
  screen.show();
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
                                           Geometry{20, 60, 10, -5},  // smaller: the bottom rows shown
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

TEST(Renderer, PlacementKeepsTheCursorInsideTheConsole) {
  EXPECT_EQ(place(25, 80, 24).origin, 0);
  EXPECT_EQ(place(50, 80, 49).origin, 25);
  EXPECT_EQ(place(50, 80, 30).origin, 6);
  EXPECT_EQ(place(50, 80, 10).origin, 0);
  EXPECT_EQ(place(10, 80, 9).origin, -15);
}

}  // namespace
}  // namespace tombrix::terminal
