/*
 * Checks date parsing and formatting against fixed examples, then against each other. The tables
 * pin known pairs of text and seconds, which the round trip alone could not do, since it would
 * also pass if both directions shared the same mistake. The round trip in turn covers every day of
 * the range, far more than a table could list.
 */
#include "http/http_date.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/testing/case_trace.h"

namespace orvanta::http {
namespace {

constexpr std::int64_t k1994 = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT

TEST(ParseHttpDate, Cases) {
  struct Case {
    int line;
    std::string_view text;
    std::optional<std::int64_t> seconds;
  };
  // Some rejected rows are built so that one check alone can catch them. 1 March 2001 was a
  // Thursday, so "Thu, 29 Feb 2001" would pass the weekday check if the day rolled over, and 31
  // December 1969 really was a Wednesday, so only the year bound refuses it.
  const Case cases[] = {
      {__LINE__, "Sun, 06 Nov 1994 08:49:37 GMT", k1994},
      {__LINE__, "Sunday, 06-Nov-94 08:49:37 GMT", k1994},
      {__LINE__, "Sun Nov  6 08:49:37 1994", k1994},
      {__LINE__, "Sun Nov 06 08:49:37 1994", k1994},
      {__LINE__, "  Sun, 06 Nov 1994 08:49:37 GMT\t", k1994},
      {__LINE__, "Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {__LINE__, "Fri, 31 Dec 9999 23:59:59 GMT", kLastHttpDate},
      {__LINE__, "Tue, 29 Feb 2000 12:00:00 GMT", 951825600},
      {__LINE__, "Thursday, 01-Jan-70 00:00:00 GMT", 0},
      {__LINE__, "Saturday, 01-Jan-00 00:00:00 GMT", 946684800},
      {__LINE__, "Tuesday, 31-Dec-69 00:00:00 GMT", 3155673600},  // 2069
      // Wrong weekday, impossible days and times, years out of range.
      {__LINE__, "Mon, 06 Nov 1994 08:49:37 GMT", std::nullopt},
      {__LINE__, "Mon Nov  6 08:49:37 1994", std::nullopt},
      {__LINE__, "Monday, 06-Nov-94 08:49:37 GMT", std::nullopt},
      {__LINE__, "Thu, 29 Feb 2001 12:00:00 GMT", std::nullopt},
      {__LINE__, "Mon, 29 Feb 1900 12:00:00 GMT", std::nullopt},
      {__LINE__, "Sun, 31 Nov 1994 08:49:37 GMT", std::nullopt},
      {__LINE__, "Sun, 00 Nov 1994 08:49:37 GMT", std::nullopt},
      {__LINE__, "Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
      {__LINE__, "Sun, 06 Nov 1994 08:60:37 GMT", std::nullopt},
      {__LINE__, "Sun, 06 Nov 1994 08:49:60 GMT", std::nullopt},
      {__LINE__, "Wed, 31 Dec 1969 23:59:59 GMT", std::nullopt},
      // Shapes that are not one of the three forms.
      {__LINE__, "", std::nullopt},
      {__LINE__, "sun, 06 Nov 1994 08:49:37 GMT", std::nullopt},
      {__LINE__, "Sun, 06 nov 1994 08:49:37 GMT", std::nullopt},
      {__LINE__, "Sun, 06 Nov 1994 08:49:37 gmt", std::nullopt},
      {__LINE__, "Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
      {__LINE__, "Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
      {__LINE__, "Sun, 06 Nov 94 08:49:37 GMT", std::nullopt},
      {__LINE__, "Sun,06 Nov 1994 08:49:37 GMT", std::nullopt},
      {__LINE__, "Sun, 06 Nov 1994 08:49:37 GMT x", std::nullopt},
      {__LINE__, "Sun, 06 Nov 1994 8:49:37 GMT", std::nullopt},
      {__LINE__, "Sun, 06 Nov +994 08:49:37 GMT", std::nullopt},
      {__LINE__, "Sun, 06-Nov-94 08:49:37 GMT", std::nullopt},
      {__LINE__, "Sunday, 06 Nov 1994 08:49:37 GMT", std::nullopt},
      {__LINE__, "Sun Nov 6 08:49:37 1994", std::nullopt},
      {__LINE__, "Sun Nov  6 08:49:37 94", std::nullopt},
      {__LINE__, "1994-11-06T08:49:37Z", std::nullopt},
  };
  for (const Case& c : cases) {
    const CaseTrace trace(c.line, c.text);
    EXPECT_EQ(parse_http_date(c.text), c.seconds);
  }
}

TEST(HttpDate, FormatReadsBackEveryDay) {
  // One instant a day, each at a different time of day, over the whole range.
  char text[kHttpDateSize];
  // The last day is 2932896, and even its latest second does not exceed kLastHttpDate, so no value
  // here is clamped.
  for (std::int64_t day = 0; day * 86400 <= kLastHttpDate; day += 1) {
    // 7919 shares no factor with 86400, so the time of day repeats only after 86400 days. Day 1 is
    // tested at 02:11:59 and day 11, where 87109 wraps to 709, at 00:11:49.
    const std::int64_t seconds = day * 86400 + (day * 7919) % 86400;
    format_http_date(seconds, text);
    const std::optional<std::int64_t> back = parse_http_date(std::string_view(text, kHttpDateSize));
    // Stops at the first mismatch, as a systematic error could otherwise report a failure for each
    // of nearly three million days.
    ASSERT_EQ(back, seconds) << std::string_view(text, kHttpDateSize);
  }
}

TEST(HttpDate, FixedLengthForm) {
  struct Case {
    int line;
    std::int64_t seconds;
    std::string_view text;
  };
  // The last two rows expect the same text: 253402300800 is one second past the limit and is
  // clamped to it.
  const Case cases[] = {
      {__LINE__, 784111777, "Sun, 06 Nov 1994 08:49:37 GMT"},
      {__LINE__, 0, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {__LINE__, 951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
      {__LINE__, 253402300799, "Fri, 31 Dec 9999 23:59:59 GMT"},
      {__LINE__, 253402300800, "Fri, 31 Dec 9999 23:59:59 GMT"},
  };
  for (const Case& c : cases) {
    const CaseTrace trace(c.line);
    char text[kHttpDateSize];
    format_http_date(c.seconds, text);
    // The buffer has no terminator, so the view needs its explicit length.
    EXPECT_EQ(std::string_view(text, kHttpDateSize), c.text);
  }
}

}  // namespace
}  // namespace orvanta::http
