// The renderer's full-screen mode against a real terminal emulator, in
// process: the alternate screen entered, every frame shown exactly, and
// only the cells that changed written, in one piece per frame.
#include <gtest/gtest.h>
#include <vterm.h>

#include <random>
#include <string>
#include <vector>

#include "terminal/cp437.h"
#include "terminal/escapes.h"
#include "terminal/renderer.h"

namespace tombrix::test {

using namespace tombrix::terminal;

namespace {

// A libvterm terminal that takes the renderer's bytes directly, with no pty between. vt_ is owned;
// screen_ belongs to it and goes when vt_ is freed.
class Emulator {
 public:
  Emulator(int rows, int cols) : vt_(vterm_new(rows, cols)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_enable_altscreen(screen_, 1);
    // The hard reset gives the screen its starting state, so it comes before the first write.
    vterm_screen_reset(screen_, 1);
  }
  ~Emulator() { vterm_free(vt_); }
  void write(std::string_view s) { vterm_input_write(vt_, s.data(), s.size()); }
  void resize(int rows, int cols) { vterm_set_size(vt_, rows, cols); }
  VTermScreenCell cell(int r, int c) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
    return cell;
  }

 private:
  VTerm* vt_;
  VTermScreen* screen_;
};

// Whether the emulator shows exactly the frame: glyphs and attributes.
::testing::AssertionResult Shows(const Emulator& e, const Frame& f) {
  for (int r = 0; r < f.rows(); ++r) {
    for (int c = 0; c < f.cols(); ++c) {
      const VTermScreenCell cell = e.cell(r, c);
      // A cell nothing was written to holds 0 rather than a space, so both count as blank.
      const char32_t shown = cell.chars[0] == 0 ? U' ' : cell.chars[0];
      const Cell want = f.at(r, c);
      // A marked cell is one with palette colour 3 as its background. The default background is
      // ruled out first, since its index would say nothing about marking.
      const bool marked = VTERM_COLOR_IS_INDEXED(&cell.bg) && !VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) &&
                          cell.bg.indexed.idx == 3;
      // Comparing with 0 on both sides turns attribute bits and style masks into plain truth
      // values, which can then be compared whatever bit each mask uses.
      if (shown != cp437_to_unicode(want.code) || (cell.attrs.reverse != 0) != ((want.style & kReverse) != 0) ||
          (cell.attrs.bold != 0) != ((want.style & kBold) != 0) ||
          (cell.attrs.underline != 0) != ((want.style & kUnderline) != 0) || marked != ((want.style & kMarked) != 0)) {
        return ::testing::AssertionFailure() << "cell " << r << "," << c << " differs";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(FullScreen, FirstFrameEntersTheAlternateScreenAndUnchangedFramesWriteNothing) {
  std::vector<std::string> writes;
  FullScreenRenderer renderer([&](std::string_view b) { writes.emplace_back(b); });
  Frame f(10, 40);
  f.put(0, 0, "Title", kReverse);
  f.put(5, 39, "\xC9");  // the last column
  renderer.present(f);
  ASSERT_EQ(writes.size(), 1u);
  // rfind with position 0 can match only at the start, so this asks whether the write begins with
  // the sequence.
  EXPECT_EQ(writes[0].rfind(std::string(esc::kEnterAlternateScreen), 0), 0u);
  EXPECT_NE(writes[0].find(esc::kAutowrapOff), std::string::npos);
  renderer.present(f);
  EXPECT_EQ(writes.size(), 1u);  // nothing changed, nothing written
  f.put(3, 7, "x");
  renderer.present(f);
  ASSERT_EQ(writes.size(), 2u);
  // Row 3, column 7 counted from 0 is 4;8 in the escape sequence, which counts from 1. Comparing
  // the whole write shows that no other cell was sent.
  EXPECT_EQ(writes[1], "\x1b[4;8H\x1b[0mx");
  // A stop and continue left the alternate screen: all again.
  renderer.invalidate();
  renderer.present(f);
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[2].rfind(std::string(esc::kEnterAlternateScreen), 0), 0u);
  EXPECT_EQ(FullScreenRenderer::restore_sequence(), esc::leave_full_screen());
  EXPECT_NE(esc::leave_full_screen().find(esc::kLeaveAlternateScreen), std::string::npos);
}

TEST(FullScreen, EmulatorShowsEveryFrameAcrossRandomChangesAndSizes) {
  // The fixed seed makes a failing step come back on every run.
  std::mt19937 random(20);
  for (const auto& [rows, cols] : std::vector<std::pair<int, int>>{{10, 40}, {25, 80}, {3, 7}}) {
    Emulator e(rows, cols);
    FullScreenRenderer renderer([&](std::string_view b) { e.write(b); });
    Frame f(rows, cols);
    for (int step = 0; step < 200; ++step) {
      // 0 to 29 cells change per step, so some steps present an unchanged frame, and on the 3x7
      // screen one cell may change twice.
      const int n = static_cast<int>(random() % 30);
      for (int i = 0; i < n; ++i) {
        const int r = static_cast<int>(random() % static_cast<unsigned>(rows));
        const int c = static_cast<int>(random() % static_cast<unsigned>(cols));
        f.at(r, c) = Cell{static_cast<std::uint8_t>(random() % 256), static_cast<std::uint8_t>(random() % 16)};
      }
      const FrameCursor cursor{static_cast<int>(random() % static_cast<unsigned>(rows)), 0};
      // Steps 0, 3, 6 and so on show a cursor and the others pass none, so both ways of leaving
      // the cursor are mixed with the cell changes.
      renderer.present(f, step % 3 == 0 ? &cursor : nullptr);
      ASSERT_TRUE(Shows(e, f)) << rows << "x" << cols << " step " << step;
    }
  }
}

TEST(FullScreen, ANewSizeIsDrawnWhole) {
  Emulator e(10, 40);
  FullScreenRenderer renderer([&](std::string_view b) { e.write(b); });
  Frame big(10, 40);
  for (int r = 0; r < 10; ++r) big.put(r, 0, std::string(40, 'a'));
  renderer.present(big);
  // The emulator grows before the 12x50 frame is presented, so row 11 exists when it is written.
  // An 'a' left over from the first frame would make Shows fail, as the new frame is blank there.
  e.resize(12, 50);
  Frame other(12, 50);
  other.put(11, 0, "bottom");
  renderer.present(other);
  EXPECT_TRUE(Shows(e, other));
}

}  // namespace
}  // namespace tombrix::test
