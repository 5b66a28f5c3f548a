// Fuzzes the screen model through the console's operations: console lines,
// positioned text, row and rectangle clearing and whole-screen clearing,
// with arbitrary texts and arbitrary (also out-of-range) rows and columns,
// drawn on a terminal of arbitrary size. After every operation the model's
// cells and cursor must be those of a plain reference of the same
// operations (below, from the line rules: CR, LF, backspace, bell, wrap and
// scroll for console lines, every byte a cell for positioned text), the
// changes the display was told of must rebuild the same cells, and
// everything drawn is text or the renderer's own control sequences.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/console.h"
#include "terminal/renderer.h"
#include "fuzz/terminal_bytes.h"
#include "tests/support/fakes.h"
#include "fuzz/fuzz_check.h"

namespace {

using tombrix::fuzz::Check;

// Reads the input front to back; zeros once it is used up.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  // A number around the screen's range, now and then far outside it.
  std::int64_t coordinate() {
    const std::uint8_t b = byte();
    if (b == 0xFF) return -1000000;
    if (b == 0xFE) return 1000000;
    return static_cast<std::int64_t>(b) - 20;
  }
  std::string text() {
    const std::size_t n = byte() % 100;
    std::string t;
    for (std::size_t i = 0; i < n && !done(); ++i) t.push_back(static_cast<char>(byte()));
    return t;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

constexpr int kRows = tombrix::console::kRows;
constexpr int kCols = tombrix::console::kCols;
using Cells = std::array<std::array<std::uint8_t, kCols>, kRows>;

Cells Blank() {
  Cells c;
  for (auto& row : c) row.fill(' ');
  return c;
}

// The reference: the screen's cells and cursor under the console's
// operations, one byte at a time.
struct Reference {
  Cells cells = Blank();
  int row = 0;
  int col = 0;

  // Rows and columns are taken as unsigned 16-bit numbers.
  static int u16(std::int64_t v) { return static_cast<int>(static_cast<std::uint64_t>(v) & 0xFFFF); }
  void place(int r, int c) {
    row = std::clamp(r, 0, kRows - 1);
    col = std::clamp(c, 0, kCols - 1);
  }
  void down() {
    if (row < kRows - 1) {
      ++row;
      return;
    }
    for (int r = 0; r + 1 < kRows; ++r) cells[r] = cells[r + 1];
    cells[kRows - 1].fill(' ');
  }
  void write(std::string_view text) {
    for (unsigned char c : text) {
      if (c == 13) {
        col = 0;
      } else if (c == 10) {
        down();
      } else if (c == 8) {
        if (row == 0 && col == 0) continue;
        if (col == 0) {
          --row;
          col = kCols - 1;
        } else {
          --col;
        }
        cells[row][col] = ' ';
      } else if (c != 7) {
        cells[row][col] = c;
        if (++col == kCols) {
          col = 0;
          down();
        }
      }
    }
  }
  void put(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      cells[row][col] = static_cast<std::uint8_t>(text[i]);
      if (col < kCols - 1) {
        ++col;
      } else if (row < kRows - 1) {
        ++row;
        col = 0;
      } else if (i + 1 < text.size()) {
        row = col = 0;  // on at the top, never scrolling
      }
    }
  }
  void blank(int top, int left, int bottom, int right) {
    for (int r = top; r <= bottom; ++r) {
      for (int c = left; c <= right; ++c) cells[r][c] = ' ';
    }
  }
  void say(std::int64_t r, std::int64_t c, std::string_view text) {
    if (u16(r) < kRows && u16(c) < kCols) place(u16(r), u16(c));
    put(text);
  }
  void clear_to_end(std::int64_t r, std::int64_t c) {
    if (u16(r) < kRows && u16(c) < kCols) place(u16(r), u16(c));
    blank(row, col, row, kCols - 1);
  }
  // A corner off the screen: the top or left one at 0, the bottom or right
  // one at the last row or column; the cursor inside the top left corner.
  void clear_box(std::int64_t t, std::int64_t l, std::int64_t b, std::int64_t r) {
    const int top = u16(t) < kRows ? u16(t) : 0;
    const int left = u16(l) < kCols ? u16(l) : 0;
    const int bottom = u16(b) < kRows ? u16(b) : kRows - 1;
    const int right = u16(r) < kCols ? u16(r) : kCols - 1;
    if (top > bottom || left > right) return;
    blank(top, left, bottom, right);
    place(top + 1, left + 1);
  }
};

// Passes every change on to the renderer and rebuilds the cells from the
// changes alone, as a display would.
class Tee final : public tombrix::console::Display {
 public:
  explicit Tee(tombrix::console::Display& to) : to_(to) {}
  void put(int row, int col, std::string_view codes) override {
    Check(row >= 0 && row < kRows && col >= 0 && !codes.empty() && col + static_cast<int>(codes.size()) <= kCols);
    for (std::size_t i = 0; i < codes.size(); ++i) cells[row][col + i] = static_cast<std::uint8_t>(codes[i]);
    to_.put(row, col, codes);
  }
  void blank(int top, int left, int bottom, int right) override {
    Check(0 <= top && top <= bottom && bottom < kRows && 0 <= left && left <= right && right < kCols);
    for (int r = top; r <= bottom; ++r) {
      for (int c = left; c <= right; ++c) cells[r][c] = ' ';
    }
    to_.blank(top, left, bottom, right);
  }
  void scroll_up() override {
    for (int r = 0; r + 1 < kRows; ++r) cells[r] = cells[r + 1];
    cells[kRows - 1].fill(' ');
    to_.scroll_up();
  }
  void bell() override { to_.bell(); }
  void show(int row, int col) override {
    shown_row = row;
    shown_col = col;
    to_.show(row, col);
  }

  Cells cells = Blank();
  int shown_row = -1;
  int shown_col = -1;

 private:
  tombrix::console::Display& to_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tombrix;
  Reader in(data, size);
  const int rows = 1 + in.byte() % 60;
  const int cols = 1 + in.byte() % 160;
  std::string out;
  terminal::TerminalRenderer renderer(terminal::place(rows, cols, in.byte() % rows),
                                      [&out](std::string_view b) { out += b; });
  test::FakeClock clock;
  test::ScriptedKeys keys{clock};
  keys.end_input();  // no key ever comes
  Tee tee(renderer);
  console::Console con(tee, keys, clock);
  Reference ref;
  const int start_row = in.byte() % console::kRows;
  const int start_col = in.byte() % console::kCols;
  con.place_cursor(start_row, start_col);
  ref.place(start_row, start_col);
  for (int ops = 0; !in.done() && ops < 48; ++ops) {
    const int op = in.byte() % 7;
    switch (op) {
      case 0: {
        const std::string t = in.text();
        con.CON_LINE(t);
        ref.write("\r\n");
        ref.write(t);
        break;
      }
      case 1: {
        const std::int64_t r = in.coordinate();
        const std::int64_t c = in.coordinate();
        const std::string t = in.text();
        con.CON_SAY(r, c, t);
        ref.say(r, c, t);
        break;
      }
      case 2: {
        const std::int64_t r = in.coordinate();
        const std::int64_t c = in.coordinate();
        con.CON_CLREOL(r, c);
        ref.clear_to_end(r, c);
        break;
      }
      case 3: {
        const std::int64_t t = in.coordinate();
        const std::int64_t l = in.coordinate();
        const std::int64_t b = in.coordinate();
        const std::int64_t r = in.coordinate();
        con.CON_CLRBOX(t, l, b, r);
        ref.clear_box(t, l, b, r);
        break;
      }
      case 4:
        con.CON_CLS();
        ref.blank(0, 0, kRows - 1, kCols - 1);
        ref.place(0, 0);
        break;
      case 5: {
        const std::string t = in.text();
        con.write_at_cursor(t);
        ref.write(t);
        break;
      }
      case 6: {
        // Now and then the terminal changes size.
        const int r = in.byte() % 80;
        const int c = in.byte() % 160;
        if (r % 4 == 0) renderer.resize(1 + r, 1 + c);
        break;
      }
    }
    Check(con.CON_ROW() == ref.row && con.CON_COL() == ref.col);
    for (int r = 0; r < kRows; ++r) {
      Check(con.screen().row_text(r) == std::string_view(reinterpret_cast<const char*>(ref.cells[r].data()), kCols));
    }
    // What the display was told makes the same screen; every operation
    // ends by showing the cursor where it stands.
    Check(tee.cells == ref.cells);
    if (op != 6) Check(tee.shown_row == ref.row && tee.shown_col == ref.col);
  }
  out += renderer.restore_sequence();
  Check(fuzz::only_safe_terminal_bytes(out));
  return 0;
}
