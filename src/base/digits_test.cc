/*
 * Compares the decimal and hexadecimal writers with literal text, and checks the single-digit
 * functions against the readers in base/ascii.h. Several numbers are appended to one string, which
 * also shows that earlier text is kept.
 */
#include "base/digits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "base/ascii.h"

namespace orvanta {
namespace {

// The largest unsigned and the smallest signed value each take 20 characters, exactly the room
// DecimalDigits has.
TEST(AppendInteger, Extremes) {
  std::string out;
  append_decimal(out, std::uint64_t{0});
  out += ' ';
  append_decimal(out, std::numeric_limits<std::uint64_t>::max());
  out += ' ';
  append_decimal(out, std::numeric_limits<std::int64_t>::min());
  out += ' ';
  append_decimal(out, std::int64_t{-1});
  EXPECT_EQ(out, "0 18446744073709551615 -9223372036854775808 -1");
  EXPECT_EQ(decimal(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
}

// The width is a minimum: 7 in width 2 becomes "07", while 262143 in width 4 keeps its six digits.
TEST(AppendInteger, ZerosUpToTheWidthAndNoDigitCut) {
  std::string out;
  append_decimal(out, 7, 2);
  out += ' ';
  append_decimal(out, 0, 4);
  out += ' ';
  append_decimal(out, 2025, 4);
  out += ' ';
  append_decimal(out, 262143, 4);
  out += ' ';
  append_decimal(out, 5, 0);
  EXPECT_EQ(out, "07 0000 2025 262143 5");
}

TEST(AppendInteger, HexWithoutLeadingZeros) {
  std::string out;
  append_hex(out, 0);
  out += ' ';
  append_hex(out, 0x9f);
  out += ' ';
  append_hex(out, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(out, "0 9f ffffffffffffffff");
}

TEST(HexDigit, EachValueReadsBack) {
  for (unsigned value = 0; value < 16; ++value) {
    EXPECT_EQ(hex_digit_value(hex_digit(value)), static_cast<int>(value));
    EXPECT_EQ(hex_digit_value(upper_hex_digit(value)), static_cast<int>(value));
    EXPECT_EQ(ascii_lower(upper_hex_digit(value)), hex_digit(value));
  }
  // The loop would still pass if both functions gave lower-case letters, so literals settle the
  // case.
  EXPECT_EQ(hex_digit(10), 'a');
  EXPECT_EQ(upper_hex_digit(10), 'A');
}

}  // namespace
}  // namespace orvanta
