/*
 * Checks timestamps mostly through their text: fields are built, written and read back, impossible
 * dates are refused, instants compare in time order, and advance_past gives the expected next
 * instant. The table tests hold the expected text in canonical form and also compare the value
 * read back, so the writer and the parser check each other.
 */
#include "model/timestamp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/testing/case_trace.h"

namespace orvanta::model {
namespace {

// Each row goes from fields to text and back with offset 0. The rows cover fractions of 0, 3, 6
// and 9 digits, a leap second, years on either side of 0 to 9999, which need a sign, and instants
// before 1970, where the second count is negative.
TEST(Timestamp, WritesTheCanonicalForm) {
  struct Case {
    int line;
    std::int64_t year;
    int month, day, hour, minute, second;
    std::uint32_t nanos;
    std::string text;
  };
  const Case cases[] = {
      {__LINE__, 2024, 5, 1, 10, 0, 0, 0, "2024-05-01T10:00:00Z"},
      {__LINE__, 2024, 5, 1, 10, 0, 0, 100'000'000, "2024-05-01T10:00:00.100Z"},
      {__LINE__, 2024, 5, 1, 10, 0, 0, 123'400'000, "2024-05-01T10:00:00.123400Z"},
      {__LINE__, 2024, 5, 1, 10, 0, 0, 1, "2024-05-01T10:00:00.000000001Z"},
      {__LINE__, 2024, 2, 29, 23, 59, 60, 500'000'000, "2024-02-29T23:59:60.500Z"},
      {__LINE__, 10000, 1, 1, 0, 0, 0, 0, "+10000-01-01T00:00:00Z"},
      {__LINE__, 0, 1, 1, 0, 0, 0, 0, "0000-01-01T00:00:00Z"},
      {__LINE__, -1, 12, 31, 23, 59, 59, 0, "-0001-12-31T23:59:59Z"},
      {__LINE__, 1969, 12, 31, 23, 59, 59, 999'999'999, "1969-12-31T23:59:59.999999999Z"},
  };
  for (const Case& c : cases) {
    // The rows share the assertions below, so the trace carries the line of the row itself.
    const CaseTrace trace(c.line);
    Timestamp t;
    // A failed ASSERT ends the whole test, so `t` is not compared unless it was filled.
    ASSERT_TRUE(
        timestamp_from_civil(c.year, c.month, c.day, c.hour, c.minute, c.second, c.nanos, 0, t));
    EXPECT_EQ(t.to_string(), c.text);
    auto read = parse_timestamp(c.text);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(*read, t);
  }
}

// Century years are leap years only when divisible by 400, so February 29 is refused for 1900 and
// accepted for 2000. The accepted date also shows that the function does not simply refuse
// everything.
TEST(Timestamp, RejectsDatesThatDoNotExist) {
  Timestamp t;
  EXPECT_FALSE(timestamp_from_civil(2023, 2, 29, 0, 0, 0, 0, 0, t));
  EXPECT_FALSE(timestamp_from_civil(1900, 2, 29, 0, 0, 0, 0, 0, t));
  EXPECT_TRUE(timestamp_from_civil(2000, 2, 29, 0, 0, 0, 0, 0, t));
  EXPECT_FALSE(timestamp_from_civil(2024, 4, 31, 0, 0, 0, 0, 0, t));
  EXPECT_FALSE(timestamp_from_civil(2024, 13, 1, 0, 0, 0, 0, 0, t));
  EXPECT_FALSE(timestamp_from_civil(2024, 1, 1, 24, 0, 0, 0, 0, t));
}

// 12:00 at +02:00 is 10:00 UTC, one nanosecond before `b`. The leap second is held as 23:59:59
// with 1e9 nanos, so comparing seconds first puts it before midnight.
TEST(Timestamp, OrdersAsInstants) {
  auto a = parse_timestamp("2024-05-01T12:00:00+02:00");
  auto b = parse_timestamp("2024-05-01T10:00:00.000000001Z");
  auto leap = parse_timestamp("2016-12-31T23:59:60Z");
  auto after_leap = parse_timestamp("2017-01-01T00:00:00Z");
  ASSERT_TRUE(a.ok() && b.ok() && leap.ok() && after_leap.ok());
  EXPECT_EQ(a->to_string(), "2024-05-01T10:00:00Z");
  EXPECT_LT(*a, *b);
  EXPECT_LT(*leap, *after_leap);
}

TEST(Timestamp, AdvancePastNeverGivesAnInstantAgainNorASecond60) {
  struct Case {
    int line;
    std::string_view previous, now, next;
  };
  const Case cases[] = {
      {__LINE__, "2030-01-16T09:00:00Z", "2030-01-16T09:00:00.5Z", "2030-01-16T09:00:00.500Z"},
      // A clock that did not move on, or went back: 1 ns after the previous instant.
      {__LINE__, "2030-01-16T09:00:00Z", "2030-01-16T09:00:00Z", "2030-01-16T09:00:00.000000001Z"},
      {__LINE__, "2030-01-16T09:00:00.000000001Z", "2030-01-16T09:00:00Z",
       "2030-01-16T09:00:00.000000002Z"},
      {__LINE__, "2099-01-01T00:00:00Z", "2030-01-16T09:00:00Z", "2099-01-01T00:00:00.000000001Z"},
      // The carry of the last nanosecond of a second, minute, day and year.
      {__LINE__, "2030-01-16T09:00:00.999999999Z", "2030-01-16T09:00:00Z", "2030-01-16T09:00:01Z"},
      {__LINE__, "2030-01-16T09:59:59.999999999Z", "2030-01-16T09:00:00Z", "2030-01-16T10:00:00Z"},
      {__LINE__, "2030-02-28T23:59:59.999999999Z", "2030-01-16T09:00:00Z", "2030-03-01T00:00:00Z"},
      {__LINE__, "2030-12-31T23:59:59.999999999Z", "2030-12-31T23:59:59.999999999Z",
       "2031-01-01T00:00:00Z"},
      {__LINE__, "-0001-12-31T23:59:59.999999999Z", "-0100-01-01T00:00:00Z",
       "0000-01-01T00:00:00Z"},
      // After a leap second (a text written elsewhere), the next minute's first instant.
      {__LINE__, "2016-12-31T23:59:60.5Z", "2016-12-31T23:59:59Z", "2017-01-01T00:00:00Z"},
      {__LINE__, "2016-12-31T23:59:60.999999999Z", "2016-12-31T23:59:59Z", "2017-01-01T00:00:00Z"},
      // Nothing after the last instant can be written: the clock's time.
      {__LINE__, "+262143-12-31T23:59:59.999999999Z", "2030-01-16T09:00:00Z",
       "2030-01-16T09:00:00Z"},
  };
  for (const Case& c : cases) {
    const CaseTrace trace(c.line, c.previous);
    auto previous = parse_timestamp(c.previous);
    auto now = parse_timestamp(c.now);
    // Both inputs must parse before they are dereferenced; a mistyped row stops here.
    ASSERT_TRUE(previous.ok() && now.ok());
    const Timestamp next = advance_past(*previous, *now);
    // Compared as text, so a result left inside a leap second would show up as ":60" and fail.
    EXPECT_EQ(next.to_string(), c.next);
    // What is written reads back as the same instant.
    auto read = parse_timestamp(next.to_string());
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(*read, next);
  }
}

}  // namespace
}  // namespace orvanta::model
