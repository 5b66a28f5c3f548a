// Fuzzes the screen model through the console's operations: console lines,
// positioned text, row and rectangle clearing and whole-screen clearing,
// with arbitrary texts and arbitrary (also out-of-range) rows and columns,
// drawn on a terminal of arbitrary size. After every operation the cursor
// stands inside the 25 by 80 screen, and everything drawn is text or the
// renderer's own control sequences.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/console.h"
#include "terminal/renderer.h"
#include "fuzz/terminal_bytes.h"
#include "tests/support/fakes.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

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
  console::Console con(renderer, keys, clock);
  con.place_cursor(in.byte() % console::kRows, in.byte() % console::kCols);
  for (int ops = 0; !in.done() && ops < 48; ++ops) {
    switch (in.byte() % 7) {
      case 0: con.CON_LINE(in.text()); break;
      case 1: {
        const std::int64_t r = in.coordinate();
        const std::int64_t c = in.coordinate();
        con.CON_SAY(r, c, in.text());
        break;
      }
      case 2: {
        const std::int64_t r = in.coordinate();
        con.CON_CLREOL(r, in.coordinate());
        break;
      }
      case 3: {
        const std::int64_t t = in.coordinate();
        const std::int64_t l = in.coordinate();
        const std::int64_t b = in.coordinate();
        con.CON_CLRBOX(t, l, b, in.coordinate());
        break;
      }
      case 4: con.CON_CLS(); break;
      case 5: con.write_at_cursor(in.text()); break;
      case 6: {
        // Now and then the terminal changes size.
        const int r = in.byte() % 80;
        const int c = in.byte() % 160;
        if (r % 4 == 0) renderer.resize(1 + r, 1 + c);
        break;
      }
    }
    check(con.CON_ROW() >= 0 && con.CON_ROW() < console::kRows);
    check(con.CON_COL() >= 0 && con.CON_COL() < console::kCols);
  }
  out += renderer.restore_sequence();
  check(fuzz::only_safe_terminal_bytes(out));
  return 0;
}
