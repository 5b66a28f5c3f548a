#include "terminal/cp437.h"

#include <array>
#include <string>

#include "tombrix/helpfile.h"
#include "util/utf8.h"

namespace tombrix::terminal {
namespace {

// The UTF-8 of every glyph, built once: the renderer looks one up per cell.
// Four bytes and a length each, 1.25 KiB in all, so that building it touches
// one page, and there is nothing to take apart at exit.
struct Utf8Table {
  std::array<std::array<char, 4>, 256> bytes{};
  std::array<std::uint8_t, 256> size{};
  Utf8Table() {
    std::string one;
    for (int c = 0; c < 256; ++c) {
      one.clear();
      util::append_utf8(one, cp437_to_unicode(static_cast<std::uint8_t>(c)));
      size[c] = static_cast<std::uint8_t>(one.copy(bytes[c].data(), bytes[c].size()));
    }
  }
};

}  // namespace

char32_t cp437_to_unicode(std::uint8_t code) { return tombrix_help_glyph(code); }

std::string_view cp437_utf8(std::uint8_t code) {
  static const Utf8Table table;
  return std::string_view(table.bytes[code].data(), table.size[code]);
}

std::optional<std::uint8_t> unicode_to_cp437(char32_t cp) {
  const int code = tombrix_help_glyph_byte(cp);
  if (code < 0x20 || code == 0x7F) return std::nullopt;
  return static_cast<std::uint8_t>(code);
}

}  // namespace tombrix::terminal
