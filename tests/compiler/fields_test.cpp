// The pure text helpers: the progress display's fields.
#include "compiler/fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace tombrix::test {

using namespace tombrix::compiler;

namespace {

// Halves round away from zero: 2.5 gives 3 and -1.5 gives -2. The width is judged after rounding
// and counts the minus sign, so 999.5 becomes 1000 and turns to stars in three places, as does
// -100. A negative value that rounds to zero, such as -0.4, shows no sign.
TEST(NumberFieldTest, RightAlignsRoundsAndOverflowsToStars) {
  struct Case {
    double value;
    int width;
    std::string text;
  } cases[] = {
      {0, 3, "  0"},      {2, 3, "  2"},       {999, 3, "999"},    {1000, 3, "***"},  {4096, 3, "***"},
      {-12, 3, "-12"},    {-99, 3, "-99"},     {-100, 3, "***"},   {1.5, 3, "  2"},   {2.5, 3, "  3"},
      {-1.5, 3, " -2"},   {-0.4, 3, "  0"},    {1.49, 3, "  1"},   {999.5, 3, "***"}, {-0.5, 3, " -1"},
      {19, 8, "      19"}, {70000, 8, "   70000"}, {99999999, 8, "99999999"}, {100000000, 8, "********"},
      {1e300, 3, "***"},  {-1e300, 3, "***"},
      // Just under a half, and odd integers past 2^52, where adding a half
      // before cutting off the fraction would round the wrong way.
      {0.49999999999999994, 3, "  0"}, {-0.49999999999999994, 3, "  0"},
      {4503599627370497.0, 16, "4503599627370497"}, {-4503599627370497.0, 17, "-4503599627370497"},
      {std::numeric_limits<double>::infinity(), 3, "***"}, {-std::numeric_limits<double>::infinity(), 3, "***"},
  };
  for (const Case& c : cases) EXPECT_EQ(number_field(c.value, c.width), c.text) << c.value << " in " << c.width;
}

TEST(NumberFieldTest, WholeNumbersOfSixtyFourBits) {
  EXPECT_EQ(number_field(std::int64_t{12345678}, 8), "12345678");
  EXPECT_EQ(number_field(std::int64_t{-1234567}, 8), "-1234567");
  // The sign makes this nine characters, one too many; -1234567 above fills the eight exactly.
  EXPECT_EQ(number_field(std::int64_t{-12345678}, 8), "********");
  EXPECT_EQ(number_field(std::int64_t{5'000'000'000}, 8), "********");
  EXPECT_EQ(number_field(std::numeric_limits<std::int64_t>::min(), 20), "-9223372036854775808");
  // No double holds this value exactly; the nearest is 9223372036854775808, so the last digit
  // shows that the number did not pass through one.
  EXPECT_EQ(number_field(std::numeric_limits<std::int64_t>::max(), 20), " 9223372036854775807");
}

// The hex part is the value modulo 65536, with two digits below 256 and four from there on: 70000
// leaves 4464, which is 1170h. Stars in the decimal part do not affect it.
TEST(PositionFieldTest, DecimalThenHexOfTheLowSixteenBits) {
  struct Case {
    std::int64_t value;
    std::string text;
  } cases[] = {
      {19, "      19 13h"},        {0, "       0 00h"},        {6, "       6 06h"},
      {255, "     255 FFh"},       {256, "     256 0100h"},    {300, "     300 012Ch"},
      {65535, "   65535 FFFFh"},   {65536, "   65536 00h"},    {70000, "   70000 1170h"},
      {-2, "      -2 FFFEh"},      {123456789, "******** CD15h"},
  };
  for (const Case& c : cases) EXPECT_EQ(position_field(c.value), c.text) << c.value;
}

TEST(FourDigitHexTest, AlwaysFourDigits) {
  EXPECT_EQ(four_digit_hex(0), "0000");
  EXPECT_EQ(four_digit_hex(19), "0013");
  EXPECT_EQ(four_digit_hex(300), "012C");
  EXPECT_EQ(four_digit_hex(65535), "FFFF");
  EXPECT_EQ(four_digit_hex(65536 + 45), "002D");
  EXPECT_EQ(four_digit_hex(-2), "FFFE");
  // The shift binds tighter than the |, so this is 2^40 + 1234h, with a bit set beyond the low 32.
  EXPECT_EQ(four_digit_hex(std::int64_t{1} << 40 | 0x1234), "1234");
}

}  // namespace
}  // namespace tombrix::test
