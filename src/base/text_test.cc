#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/ascii.h"
#include "base/percent.h"
#include "base/utf8.h"

namespace orvanta {
namespace {

TEST(PercentDecode, Cases) {
  struct Case {
    int line;
    std::string_view in;
    std::string out;
  };
  const Case cases[] = {
      {__LINE__, "", ""},
      {__LINE__, "plain+text", "plain+text"},
      {__LINE__, "%2e%2E%2f%2F", "..//"},
      {__LINE__, "%41%4a%4A", "AJJ"},
      {__LINE__, "%", "%"},
      {__LINE__, "%4", "%4"},
      {__LINE__, "a%4", "a%4"},
      {__LINE__, "%4g%g4", "%4g%g4"},
      {__LINE__, "%%41", "%A"},
      {__LINE__, "%00x", std::string("\0x", 2)},
      {__LINE__, "%FF%c3%a9", "\xFF\xC3\xA9"},
      {__LINE__, "end%41", "endA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "line " << c.line);
    EXPECT_EQ(percent_decode(c.in), c.out);
  }
}

TEST(Ascii, CaseBlindComparison) {
  EXPECT_TRUE(equal_ignoring_case("Content-Type", "content-TYPE"));
  EXPECT_FALSE(equal_ignoring_case("abc", "abcd"));
  // Only ASCII letters fold: "\xC3" and "\xE3" differ by the same bit as 'C' and 'c'.
  EXPECT_FALSE(equal_ignoring_case("\xC3", "\xE3"));
  EXPECT_FALSE(equal_ignoring_case("[", "{"));
  EXPECT_EQ(compare_ignoring_case("JPG", "jpg"), 0);
  EXPECT_LT(compare_ignoring_case("GZ", "h"), 0);
  EXPECT_LT(compare_ignoring_case("jpeg", "JPG"), 0);
  EXPECT_LT(compare_ignoring_case("js", "json"), 0);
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
