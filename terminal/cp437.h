// Code page 437 on the terminal: every character code (control codes
// included) is drawn as its glyph, so none reaches a terminal as a control
// code. The glyphs are the reader library's table (tombrix_help_glyph);
// this adds the UTF-8 a renderer writes per cell and the mapping of typed
// characters back to codes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tombrix::terminal {

// The Unicode code point shown for a character code. Code 0 is a blank
// (U+0020); 0x01-0x1F and 0x7F are the hardware's control-code glyphs.
char32_t cp437_to_unicode(std::uint8_t code);

// The UTF-8 bytes (1 to 3) of that glyph.
std::string_view cp437_utf8(std::uint8_t code);

// The character code 0x20-0xFF whose glyph is `cp`, for keys typed as UTF-8
// text; nullopt when code page 437 has no such character. The control-code
// glyphs are not mapped back: a typed smiley is no Ctrl+A.
std::optional<std::uint8_t> unicode_to_cp437(char32_t cp);

}  // namespace tombrix::terminal
