// DEC2HEX, HEX2DEC and the narrowing of numbers to 16 and 32 bits.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "util/hex.h"
#include "util/numbers.h"

namespace tombrix::test {

using namespace tombrix::util;

namespace {

// The fraction is dropped toward zero, then the low 16 or 32 bits are kept and read as two's
// complement. So 65536 + 300 gives 300 in 16 bits but 65836 in 32, and 32768 turns into -32768 in
// 16 bits because bit 15 becomes the sign.
TEST(NumbersTest, NarrowingTable) {
  struct Case {
    Number n;
    std::int16_t i16;
    std::int32_t i32;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // NaN counts as 0. A huge positive value saturates to 2^63 - 1, whose low bits are all ones,
  // hence -1; a huge negative one saturates to -2^63, whose low bits are all zero, hence 0.
  const std::vector<Case> cases = {
      {0, 0, 0},
      {1, 1, 1},
      {-1, -1, -1},
      {32767, 32767, 32767},
      {32768, -32768, 32768},
      {65535, -1, 65535},
      {65536, 0, 65536},
      {65536 + 300, 300, 65836},
      {-32769, 32767, -32769},
      {2.9, 2, 2},
      {-2.9, -2, -2},
      {0.5, 0, 0},
      {-0.5, 0, 0},
      {2147483648.0, 0, std::numeric_limits<std::int32_t>::min()},
      {4294967296.0 + 7, 7, 7},
      {-4294967296.0 - 7, -7, -7},
      {std::nan(""), 0, 0},
      // Beyond 64 bits the value saturates first, then keeps its low bits.
      {1e30, -1, -1},
      {inf, -1, -1},
      {-1e30, 0, 0},
      {-inf, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(to_int16(c.n), c.i16);
    EXPECT_EQ(to_int32(c.n), c.i32);
  }
}

// The number is narrowed to 16 bits before it is printed, so 65536 gives "00" and -1 gives "FFFF".
// Values up to 255 take two digits, larger ones four: 255 is "FF", 256 is "0100".
TEST(HexTest, Dec2HexTable) {
  struct Case {
    Number n;
    const char* hex;
  };
  const std::vector<Case> cases = {
      {0, "00"},          {10, "0A"},           {255, "FF"},       {256, "0100"},
      {300, "012C"},      {4095, "0FFF"},       {4096, "1000"},    {4660, "1234"},
      {65535, "FFFF"},    {65536, "00"},        {65536 + 256, "0100"}, {-1, "FFFF"},
      {-256, "FF00"},     {-32768, "8000"},     {300.9, "012C"},   {-0.9, "00"},
      {std::nan(""), "00"}, {43981, "ABCD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(DEC2HEX(c.n), c.hex);
  }
}

TEST(HexTest, Hex2DecTable) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    std::int32_t value;
  };
  // At most the last four characters count: "12345" is read as 2345 hex, 9029. A NUL ends the
  // text, so "1\0" "2" is 1. The characters next to the digit and letter ranges (/ : @ ` G g) must
  // give -1. Split literals keep an escape from swallowing the digits after it.
  const std::vector<Case> cases = {
      {"FF", 255},      {"ff", 255},       {"0A", 10},     {"7", 7},          {"1234", 4660},
      {"FFFF", 65535},  {"abCD", 43981},   {"0000", 0},    {"12345", 9029},   {"ZZ1234", 4660},
      {"G1", -1},       {"1 ", -1},        {"0x1F", -1},   {" 1", -1},        {"g", -1},
      {"1\0" "2"s, 1},  {"\0" "12"s, -1},  {"", -1},       {"x\xff", -1},     {"@", -1},
      {"`a", -1},       {"/0", -1},        {":", -1},      {"\xff" "000A"s, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(HEX2DEC(c.text), c.value);
  }
}

// The compiler splits a 16-bit number into bytes through both functions.
TEST(HexTest, RoundTripThroughBytes) {
  // A step of 257 (0x0101) makes both bytes equal and takes each through all 256 values, ending
  // exactly at 65535. Zero is the one value here that comes back with two digits and needs the
  // padding.
  for (int v = 0; v < 65536; v += 257) {
    std::string hex = DEC2HEX(v);
    if (hex.size() == 2) hex = "00" + hex;
    ASSERT_EQ(hex.size(), 4u);
    const std::int32_t low = HEX2DEC(hex.substr(2, 2));
    const std::int32_t high = HEX2DEC(hex.substr(0, 2));
    ASSERT_EQ(high * 256 + low, v);
  }
}

}  // namespace
}  // namespace tombrix::test
