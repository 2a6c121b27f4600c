/*
 * Exercises the text helpers together: percent-decoding, ASCII case folding and hex digits, and
 * UTF-8 checking. The decoding and UTF-8 tests walk tables, tracing each case's line so a failure
 * can be found.
 */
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
  // "%4g%g4" fails once on the second digit and once on the first, and both escapes stay whole.
  // "%2e%2E" shows that either letter case decodes to the same byte.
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
  // "[" (0x5B) and "{" (0x7B) also differ by just 0x20, so folding by that bit without a letter
  // check would make them equal.
  EXPECT_FALSE(equal_ignoring_case("[", "{"));
  EXPECT_EQ(compare_ignoring_case("JPG", "jpg"), 0);
  EXPECT_LT(compare_ignoring_case("GZ", "h"), 0);
  // The order is decided at the third letter, "e" before "g", after folding; raw bytes would put
  // "J" before "j" and reverse the result.
  EXPECT_LT(compare_ignoring_case("jpeg", "JPG"), 0);
  EXPECT_LT(compare_ignoring_case("js", "json"), 0);
  // Bytes must compare as unsigned: 0x80 is 128, above "z" at 122, but would be negative as a
  // signed char.
  EXPECT_GT(compare_ignoring_case("\x80", "z"), 0);
}

TEST(Ascii, HexDigits) {
  // The counter is an int so that it can reach 256 and end the loop after every byte value.
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    int expected = -1;
    if (c >= '0' && c <= '9') expected = c - '0';
    if (c >= 'a' && c <= 'f') expected = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') expected = c - 'A' + 10;
    EXPECT_EQ(hex_digit_value(ch), expected) << c;
  }
}

TEST(Utf8, SequenceLengthAndValidity) {
  struct Case {
    int line;
    std::string_view text;
    std::size_t length;  // of the sequence the text starts with
    bool valid;          // the whole text
  };
  // Empty text has length 0 yet is valid, so a zero length means ill-formed only when there is
  // text.
  const Case cases[] = {
      {__LINE__, "", 0, true},
      {__LINE__, "a\xC3\xA9", 1, true},
      {__LINE__, "\xC3\xA9x", 2, true},
      {__LINE__, "\xE2\x82\xAC", 3, true},
      {__LINE__, "\xF0\x9F\x98\x80", 4, true},
      {__LINE__, "\xF4\x8F\xBF\xBF", 4, true},
      {__LINE__, "\xC3", 0, false},              // cut short
      {__LINE__, "\xE2\x82x", 0, false},         // continuation missing
      {__LINE__, "\xC0\xAF", 0, false},          // overlong
      {__LINE__, "\xE0\x9F\xBF", 0, false},      // overlong
      {__LINE__, "\xED\xA0\x80", 0, false},      // surrogate
      {__LINE__, "\xF4\x90\x80\x80", 0, false},  // above U+10FFFF
      {__LINE__, "\x80", 0, false},
      {__LINE__, "\xFF", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "line " << c.line);
    EXPECT_EQ(utf8_sequence_length(c.text), c.length);
    EXPECT_EQ(is_valid_utf8(c.text), c.valid);
  }
  // The fault comes after two good characters, so checking only the start would miss it.
  EXPECT_FALSE(is_valid_utf8("ok\xC3"));
}

}  // namespace
}  // namespace orvanta
