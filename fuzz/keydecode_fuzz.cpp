// Fuzzes the key decoder in two ways, chosen by bit 6 of the first byte.
// Arbitrary terminal bytes, fed in pieces of arbitrary sizes with the
// sequence wait running out at arbitrary points: every key it gives is a
// key code of the PC key table (-39 to 511), every cursor report a
// position from 1 up; and whatever the keys are, shown on the console they
// reach the terminal only as text, never as a control byte. Or the
// sequences it must know, from a table of each one's bytes and keys,
// strung together in the order the input gives and each cut in two reads
// where it says: the keys must be exactly the table's, in order, and no
// sequence may be left waiting at the end of one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "terminal/keydecode.h"
#include "terminal/renderer.h"
#include "fuzz/terminal_bytes.h"
#include "tests/support/fakes.h"
#include "fuzz/fuzz_check.h"

namespace {

using tombrix::fuzz::Check;

// The codes of the PC key table: F1 to F10 with Shift, Ctrl or Alt go
// from -1 down to -39 (Alt+F10), characters are 0-255 and the extended
// keys 256 plus a scan code.
bool is_key_code(std::int16_t code) { return code >= -39 && code <= 511; }

struct Known {
  std::string_view bytes;
  std::vector<std::int16_t> keys;
  bool pause = false;  // the key is Ctrl+S, the pause key
};

// What terminals send and the key codes it must give: characters, UTF-8
// in code page 437, xterm, rxvt, Linux console and application-mode forms
// of the function, cursor and editing keys with their modifiers, Alt
// keys, and sequences it must drop whole.
const std::vector<Known>& KnownSequences() {
  using namespace std::string_view_literals;
  static const std::vector<Known> table = {
      {"a", {'a'}}, {"Z", {'Z'}}, {"0", {'0'}}, {"~", {'~'}}, {" ", {' '}}, {"\r", {13}}, {"\n", {10}},
      {"\x7f", {8}}, {"\x08", {8}}, {"\t", {9}}, {"\x03", {3}}, {"\x01", {1}}, {"\x1a", {26}},
      {"\x13", {19}, true}, {"\0"sv, {259}},
      {"\xc3\xa9", {0x82}}, {"\xe2\x96\x91", {0xB0}}, {"\xc2\xa0", {0xFF}}, {"\xe2\x82\xac", {}},
      {"\x1bOP", {28}}, {"\x1bOQ", {-1}}, {"\x1bOR", {-2}}, {"\x1bOS", {-3}},
      {"\x1b[11~", {28}}, {"\x1b[15~", {-4}}, {"\x1b[17~", {-5}}, {"\x1b[21~", {-9}},
      {"\x1b[[A", {28}}, {"\x1b[[E", {-4}}, {"\x1b[1;2P", {-10}}, {"\x1b[21;2~", {-19}}, {"\x1b[1;5P", {-20}},
      {"\x1b[15;5~", {-24}}, {"\x1b[15;3~", {-34}}, {"\x1b[21;3~", {-39}}, {"\x1b[15;9~", {-34}},
      {"\x1b[15;8~", {-24}}, {"\x1b[15;4~", {-34}}, {"\x1b[1;2R", {-12}}, {"\x1bO1;2P", {-10}},
      {"\x1bO5Q", {-21}}, {"\x1b[23~", {256 + 133}}, {"\x1b[24~", {256 + 134}}, {"\x1b[24;2~", {256 + 136}},
      {"\x1b[24;5~", {256 + 138}}, {"\x1b[24;3~", {256 + 140}},
      {"\x1b[A", {5}}, {"\x1b[B", {24}}, {"\x1b[C", {4}}, {"\x1b[D", {19}}, {"\x1bOA", {5}}, {"\x1bOD", {19}},
      {"\x1b[H", {1}}, {"\x1b[F", {6}}, {"\x1bOH", {1}}, {"\x1bOF", {6}}, {"\x1b[1~", {1}}, {"\x1b[4~", {6}},
      {"\x1b[7~", {1}}, {"\x1b[8~", {6}}, {"\x1b[2~", {22}}, {"\x1b[3~", {7}}, {"\x1b[5~", {18}},
      {"\x1b[6~", {3}}, {"\x1b[1;5D", {26}}, {"\x1b[1;5C", {2}}, {"\x1b[1;5H", {29}}, {"\x1b[1;5F", {23}},
      {"\x1b[5;5~", {31}}, {"\x1b[6;5~", {30}}, {"\x1b[1;5A", {256 + 141}}, {"\x1b[1;5B", {256 + 145}},
      {"\x1b[2;5~", {256 + 146}}, {"\x1b[3;5~", {256 + 147}}, {"\x1b[1;3A", {256 + 152}},
      {"\x1b[1;3D", {256 + 155}}, {"\x1b[1;2D", {19}}, {"\x1b[7^", {29}}, {"\x1bOd", {26}}, {"\x1bOc", {2}},
      {"\x1b[a", {5}}, {"\x1b[2$", {22}}, {"\x1b[Z", {256 + 15}}, {"\x1b[E", {256 + 76}}, {"\x1bOp", {'0'}},
      {"\x1bOy", {'9'}}, {"\x1bOM", {13}}, {"\x1bOk", {'+'}},
      {"\x1b" "c", {302}}, {"\x1b" "C", {302}}, {"\x1b" "d", {288}}, {"\x1b" "a", {256 + 30}},
      {"\x1bq", {256 + 16}}, {"\x1b" "2", {377}}, {"\x1b" "1", {376}}, {"\x1b" "0", {385}}, {"\x1b-", {386}},
      {"\x1b=", {387}}, {"\x1b@", {377}}, {"\x1b\x7f", {256 + 14}}, {"\x1b\r", {256 + 28}},
      {"\x1b\x03", {302}}, {"\x1b\x1b[A", {256 + 152}}, {"\x1b\x1bOP", {-30}},
      {"\x1b[99~", {}}, {"\x1b[5J", {}}, {"\x1b[<0;3;4M", {}}, {"\x1b[I", {}}, {"\x1b[1 q", {}},
      {"\x1b[1111111111111111111111111111111111111111;2222222222222222222222222222222222222222~", {}},
      {"\x1b\xc3\xa9", {}}, {"\x1b\x1c", {}},
  };
  return table;
}

// The input's bytes, each one a known sequence (the byte modulo the
// table's size) and where it is cut in two (the rest); after each, bit 4
// of `how` lets the sequence wait run out.
void DecodeKnown(std::uint8_t how, std::string_view picks) {
  const std::vector<Known>& table = KnownSequences();
  tombrix::terminal::KeyDecoder decoder;
  for (unsigned char pick : picks) {
    const Known& known = table[pick % table.size()];
    const std::size_t cut = (pick / table.size()) % (known.bytes.size() + 1);
    decoder.feed(known.bytes.substr(0, cut));
    decoder.feed(known.bytes.substr(cut));
    Check(!decoder.incomplete());
    if ((how & 0x10) != 0) decoder.expire();
    for (std::int16_t code : known.keys) {
      const std::optional<tombrix::console::KeyPress> key = decoder.next();
      Check(key.has_value() && key->code == code && key->pause == known.pause);
    }
    Check(decoder.empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tombrix;
  if (size == 0) return 0;
  if ((data[0] & 0x40) != 0) {
    DecodeKnown(data[0], std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    return 0;
  }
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
      Check(is_key_code(key->code));
      typed.push_back(static_cast<char>(key->code & 0xFF));
    }
    while (auto report = decoder.take_cursor_report()) Check(report->row >= 1 && report->col >= 1);
  }
  decoder.expire();
  Check(!decoder.incomplete());
  while (auto key = decoder.next()) {
    Check(is_key_code(key->code));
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
  Check(fuzz::only_safe_terminal_bytes(out));
  return 0;
}
