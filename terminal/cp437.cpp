#include "terminal/cp437.h"

#include <array>
#include <string>

#include "tombrix/helpfile.h"
#include "util/utf8.h"

namespace tombrix::terminal {
namespace {

// The UTF-8 of every glyph, built once: the renderer looks one up per cell.
struct Utf8Table {
  std::array<std::string, 256> text;
  Utf8Table() {
    for (int c = 0; c < 256; ++c) {
      util::append_utf8(text[c], cp437_to_unicode(static_cast<std::uint8_t>(c)));
    }
  }
};

}  // namespace

char32_t cp437_to_unicode(std::uint8_t code) { return tombrix_help_glyph(code); }

std::string_view cp437_utf8(std::uint8_t code) {
  static const Utf8Table table;
  return table.text[code];
}

std::optional<std::uint8_t> unicode_to_cp437(char32_t cp) {
  const int code = tombrix_help_glyph_byte(cp);
  if (code < 0x20 || code == 0x7F) return std::nullopt;
  return static_cast<std::uint8_t>(code);
}

}  // namespace tombrix::terminal
