// Fuzzes the key decoder: arbitrary terminal bytes, fed in pieces of
// arbitrary sizes with the sequence wait running out at arbitrary points.
// Every key it gives is a key code of the PC key table (-39 to 511), every
// cursor report a position from 1 up; and whatever the keys are, shown on
// the console they reach the terminal only as text, never as a control
// byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/console.h"
#include "terminal/keydecode.h"
#include "terminal/renderer.h"
#include "fuzz/terminal_bytes.h"
#include "tests/support/fakes.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// The codes of the PC key table: F1 to F10 with Shift, Ctrl or Alt go
// from -1 down to -39 (Alt+F10), characters are 0-255 and the extended
// keys 256 plus a scan code.
bool is_key_code(std::int16_t code) { return code >= -39 && code <= 511; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tombrix;
  if (size == 0) return 0;
  // The first byte picks how the rest is cut into reads: its low four bits
  // give the piece length (1 to 16), bit 4 whether the wait runs out after
  // each piece, bit 5 whether a cursor report is awaited.
  const std::uint8_t how = data[0];
  const std::size_t piece = (how & 0x0F) + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  terminal::KeyDecoder decoder;
  decoder.want_cursor_report((how & 0x20) != 0);
  std::string typed;  // each key's character, as the console would show it
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    decoder.feed(bytes.substr(at, piece));
    if ((how & 0x10) != 0) decoder.expire();
    while (auto key = decoder.next()) {
      check(is_key_code(key->code));
      typed.push_back(static_cast<char>(key->code & 0xFF));
    }
    while (auto report = decoder.take_cursor_report()) check(report->row >= 1 && report->col >= 1);
  }
  decoder.expire();
  check(!decoder.incomplete());
  while (auto key = decoder.next()) {
    check(is_key_code(key->code));
    typed.push_back(static_cast<char>(key->code & 0xFF));
  }

  std::string out;
  terminal::TerminalRenderer renderer(terminal::place(25, 80, 24), [&out](std::string_view b) { out += b; });
  test::FakeClock clock;
  test::ScriptedKeys keys{clock};
  keys.end_input();  // no key ever comes
  console::Console con(renderer, keys, clock);
  for (std::size_t at = 0; at < typed.size(); at += console::kCols) {
    con.CON_SAY(static_cast<std::int64_t>((at / console::kCols) % console::kRows), 0,
                std::string_view(typed).substr(at, console::kCols));
  }
  out += renderer.restore_sequence();
  check(fuzz::only_safe_terminal_bytes(out));
  return 0;
}
