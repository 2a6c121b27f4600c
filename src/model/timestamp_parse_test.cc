/*
 * Checks the timestamp reader from three sides: texts it must accept, texts it must refuse with a
 * given message, and thousands of randomly altered texts. The accepted ones are compared through
 * to_string(), so those checks rest on the writer as well. The random part expects no particular
 * answer; it asks that a result survive being written and read again, or that the error be a known
 * one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>

#include "base/testing/case_trace.h"
#include "model/timestamp.h"

namespace orvanta::model {
namespace {

TEST(ParseTimestamp, LenientFormsAreReadAsTheirInstant) {
  struct Case {
    int line;
    std::string text;
    std::string written;
  };
  // Each row carries its own source line, which the loop hands to CaseTrace. Offsets west of UTC
  // add to the time, so 10:00 at -01:30 is 11:30, and an offset may move the date too: half past
  // midnight on 1 January at +01:00 belongs to the year before. Fraction digits past the ninth are
  // dropped, not rounded.
  const Case cases[] = {
      {__LINE__, "2024-05-01T12:00:00+02:00", "2024-05-01T10:00:00Z"},
      {__LINE__, "2024-5-1t1:2:3z", "2024-05-01T01:02:03Z"},
      {__LINE__, "2024-05-01 10:00:00.1 UTC", "2024-05-01T10:00:00.100Z"},
      {__LINE__, "2024-05-01T10:00:00.1234Z", "2024-05-01T10:00:00.123400Z"},
      {__LINE__, "2024-05-01T10:00:00.000000001Z", "2024-05-01T10:00:00.000000001Z"},
      {__LINE__, "2024-05-01T10:00:00.1234567891234Z", "2024-05-01T10:00:00.123456789Z"},
      {__LINE__, "2024-05-01T10:00:00utc", "2024-05-01T10:00:00Z"},
      {__LINE__,
       "2024-05-01T10:00:00\u2212"
       "01:30",
       "2024-05-01T11:30:00Z"},
      {__LINE__, "2024-05-01T10:00:00-0130", "2024-05-01T11:30:00Z"},
      {__LINE__, "2024-05-01T10:00:00+01 :: 30", "2024-05-01T08:30:00Z"},
      {__LINE__,
       " 2024 - 05 -\u00a0"
       "01T 10 : 00 : 00 Z ",
       "2024-05-01T10:00:00Z"},
      {__LINE__, "+12345-01-01T00:00:00Z", "+12345-01-01T00:00:00Z"},
      {__LINE__, "-1-01-01T00:00:00Z", "-0001-01-01T00:00:00Z"},
      {__LINE__, "12-01-01T00:00:00Z", "0012-01-01T00:00:00Z"},
      {__LINE__, "2016-12-31T23:59:60.5+00:00", "2016-12-31T23:59:60.500Z"},
      {__LINE__, "2024-01-01T00:30:00+01:00", "2023-12-31T23:30:00Z"},
  };
  for (const Case& c : cases) {
    const CaseTrace trace(c.line);
    auto t = parse_timestamp(c.text);
    // Stops here on a failure, because the next line reads the value.
    ASSERT_TRUE(t.ok()) << t.error();
    EXPECT_EQ(t->to_string(), c.written);
  }
}

// Pins the exact wording, and with it which fault is reported when a text has several.
TEST(ParseTimestamp, FailureMessages) {
  struct Case {
    int line;
    std::string text;
    std::string message;
  };
  // The first fault from the left wins: "2024-13-01Tx" is refused for its month before the "x" is
  // reached. An unsigned year ends after four digits, so "12345-" fails on the 5 where a dash is
  // due, while the signed year of twenty nines overflows the number itself. 30 February passes the
  // reader's 1 to 31 check and is refused when the date is built. The row with +262143 is in range
  // until its offset moves it an hour past the last second.
  const Case cases[] = {
      {__LINE__, "2024-05-01", "premature end of input"},
      {__LINE__, "2024-05-01T10:00", "premature end of input"},
      {__LINE__, "2024-05-01T10:00:00", "premature end of input"},
      {__LINE__, "2024-05-01X10:00:00Z", "input contains invalid characters"},
      {__LINE__, "2024-02-30T00:00:00Z", "input is out of range"},
      {__LINE__, "2024-05-01T10:00:00Z x", "trailing input"},
      {__LINE__, "", "premature end of input"},
      {__LINE__, "2024-05-01T10:00:00.", "premature end of input"},
      {__LINE__, "2024-05-01T10:00:00.Z", "input contains invalid characters"},
      {__LINE__, "2024-05-01T10:00:00+01", "premature end of input"},
      {__LINE__, "2024-05-01T10:00:00+1:00", "input contains invalid characters"},
      {__LINE__, "2024-05-01T10:00:00+24:00", "input is out of range"},
      {__LINE__, "2024-05-01T10:00:00+01:60", "input is out of range"},
      {__LINE__, "2024-05-01T10:00:00 GMT", "input contains invalid characters"},
      {__LINE__, "12345-01-01T00:00:00Z", "input contains invalid characters"},
      {__LINE__, "2024-13-01Tx", "input is out of range"},
      {__LINE__, "2024-05-01T24:00:00Z", "input is out of range"},
      {__LINE__, "2024-05-01T10:00:61Z", "input is out of range"},
      {__LINE__, "+262144-01-01T00:00:00Z", "input is out of range"},
      {__LINE__, "+262143-12-31T23:59:59-01:00", "input is out of range"},
      {__LINE__, "99999-01-01T00:00:00Z", "input contains invalid characters"},
      {__LINE__, "+99999999999999999999-01-01T00:00:00Z", "input is out of range"},
  };
  for (const Case& c : cases) {
    const CaseTrace trace(c.line);
    auto t = parse_timestamp(c.text);
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.error(), c.message);
  }
}

// Arbitrary bytes, and mutations of a valid text, give a timestamp or one of the four messages.
TEST(ParseTimestamp, ArbitraryBytesGiveAKnownAnswer) {
  const std::string messages[] = {"premature end of input", "input contains invalid characters",
                                  "trailing input", "input is out of range"};
  // A fixed seed gives the same texts on every run, so a failure can be repeated. It must not be
  // zero, as shifts and exclusive-ors would then yield zero for ever.
  std::uint64_t seed = 0x9E3779B97F4A7C15u;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  const std::string base = "2024-05-01T12:34:56.789+02:00";
  // Besides the characters of the grammar this holds the single bytes of U+2212 and the no-break
  // space, picked one at a time, so that multi-byte characters mostly turn up broken, and 0xFF,
  // which UTF-8 does not use.
  const std::string alphabet = "0123456789-+:.TtZzUuCc \t\xe2\x88\x92\xc2\xa0\xff";
  for (int i = 0; i < 20000; ++i) {
    std::string text = base;
    // One to four edits keep the text close to valid, so that many of them get past the first
    // fields.
    const int edits = static_cast<int>(next() % 4) + 1;
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = text.empty() ? 0 : next() % text.size();
      const char c = alphabet[next() % alphabet.size()];
      // Replaces, inserts or removes one byte.
      switch (next() % 3) {
        case 0:
          if (!text.empty()) text[at] = c;
          break;
        case 1:
          text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c);
          break;
        default:
          if (!text.empty()) text.erase(at, 1);
          break;
      }
    }
    auto parsed = parse_timestamp(text);
    if (parsed.ok()) {
      // Whatever was read writes back as a canonical text that reads as the same instant.
      auto again = parse_timestamp(parsed->to_string());
      ASSERT_TRUE(again.ok()) << text;
      // Equality covers seconds and nanoseconds, so a leap second read back as an ordinary one
      // would show up here.
      EXPECT_EQ(*again, *parsed) << text;
    } else {
      EXPECT_NE(std::find(std::begin(messages), std::end(messages), parsed.error()),
                std::end(messages))
          << text << ": " << parsed.error();
    }
  }
}

}  // namespace
}  // namespace orvanta::model
