// Pure text helpers of the compiler: the fields of the progress display.
// No console, no files. (A header line's block number is a rule of the
// help text: compiler/help_text.h.)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tombrix::compiler {

// A number right-aligned in a field of `width` characters, blanks in front,
// "-" before the digits of a negative number. A number with a fraction is
// rounded to a whole number first, halves away from zero. When the digits
// and the sign do not fit, the whole field is "*".
std::string number_field(std::int64_t value, int width);
std::string number_field(double value, int width);

// The decimal number in a field of 8, one blank, the hexadecimal digits of
// its low 16 bits (two below 256, four otherwise) and "h":
// 19 -> "      19 13h", 300 -> "     300 012Ch", -2 -> "      -2 FFFEh".
std::string position_field(std::int64_t value);

// Exactly four upper-case hexadecimal digits of the low 16 bits (two's
// complement for a negative number): 19 -> "0013", -2 -> "FFFE".
std::string four_digit_hex(std::int64_t value);

// True when the value is a valid unsigned 16-bit lookup field.
inline bool fits_sixteen_bits(std::int64_t value) { return value >= 0 && value <= 0xFFFF; }

}  // namespace tombrix::compiler
