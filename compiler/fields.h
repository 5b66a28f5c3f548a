// Pure text helpers of the compiler: reading a block header line's number
// and formatting the fields of the progress display. No console, no files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tombrix::compiler {

// The block number of a block header line: characters 2 to 4 (fewer when
// the line is shorter) read as a decimal number. Leading blanks, tabs, CR
// and LF are skipped, then an optional "+" or "-", digits, and optionally
// "." and more digits; the number ends at the first other character. Text
// without any digit gives 0. "/7 Seven" -> 7, "/1.5" -> 1.5, "/-12" -> -12,
// "/ABC" -> 0, "/123456" -> 123.
double BlockNumber(std::string_view header_line);

// A number right-aligned in a field of `width` characters, blanks in front,
// "-" before the digits of a negative number. A number with a fraction is
// rounded to a whole number first, halves away from zero. When the digits
// and the sign do not fit, the whole field is "*".
std::string NumberField(std::int64_t value, int width);
std::string NumberField(double value, int width);

// The decimal number in a field of 8, one blank, the hexadecimal digits of
// its low 16 bits (two below 256, four otherwise) and "h":
// 19 -> "      19 13h", 300 -> "     300 012Ch", -2 -> "      -2 FFFEh".
std::string PositionField(std::int64_t value);

// Exactly four upper-case hexadecimal digits of the low 16 bits (two's
// complement for a negative number): 19 -> "0013", -2 -> "FFFE".
std::string FourDigitHex(std::int64_t value);

// True when the value is a valid unsigned 16-bit lookup field.
inline bool FitsSixteenBits(std::int64_t value) { return value >= 0 && value <= 0xFFFF; }

}  // namespace tombrix::compiler
