/*
 * Checks two functions on the same inputs: one judges only the first sequence, the other the whole
 * text.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>

#include "base/testing/case_trace.h"

namespace orvanta {
namespace {

TEST(Utf8, SequenceLengthAndValidity) {
  struct Case {
    int line;
    std::string_view text;
    std::size_t length;  // of the sequence the text starts with
    bool valid;          // the whole text
  };
  // The valid rows cover all four lengths, up to the highest code point. In "\xE2\x82x" the "x" is
  // no hex digit, so it ends the escape and stands where the third byte should be.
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
    const CaseTrace trace(c.line);
    EXPECT_EQ(utf8_sequence_length(c.text), c.length);
    EXPECT_EQ(is_valid_utf8(c.text), c.valid);
  }
  // Here the first sequence is fine and only the last one is cut short, so the whole text must be
  // walked.
  EXPECT_FALSE(is_valid_utf8("ok\xC3"));
}

}  // namespace
}  // namespace orvanta
