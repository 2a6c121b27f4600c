/*
 * Checks the case-blind comparisons at the places where a simpler folding or ordering would go
 * wrong, and the hexadecimal digit values over every byte.
 */
#include "base/ascii.h"

#include <gtest/gtest.h>

#include <string_view>

namespace orvanta {
namespace {

TEST(Ascii, CaseBlindComparison) {
  EXPECT_TRUE(equal_ignoring_case("Content-Type", "content-TYPE"));
  EXPECT_FALSE(equal_ignoring_case("abc", "abcd"));
  // Only ASCII letters fold: "\xC3" and "\xE3" differ by the same bit as 'C' and 'c'.
  EXPECT_FALSE(equal_ignoring_case("\xC3", "\xE3"));
  // These two are 0x20 apart, just like 'A' and 'a', so folding by that bit alone would match
  // them.
  EXPECT_FALSE(equal_ignoring_case("[", "{"));
  EXPECT_EQ(compare_ignoring_case("JPG", "jpg"), 0);
  EXPECT_LT(compare_ignoring_case("GZ", "h"), 0);
  EXPECT_LT(compare_ignoring_case("jpeg", "JPG"), 0);
  EXPECT_LT(compare_ignoring_case("js", "json"), 0);
  // Bytes compare as unsigned: 0x80 is 128, above 'z' at 122.
  EXPECT_GT(compare_ignoring_case("\x80", "z"), 0);
}

TEST(Ascii, HexDigits) {
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    int expected = -1;
    if (c >= '0' && c <= '9') expected = c - '0';
    if (c >= 'a' && c <= 'f') expected = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') expected = c - 'A' + 10;
    EXPECT_EQ(hex_digit_value(ch), expected) << c;
  }
}

}  // namespace
}  // namespace orvanta
