// Instants in UTC with nanosecond resolution, written as RFC 3339 text ending in "Z".
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace orvanta::model {

// Days are counted in the proleptic Gregorian calendar. A leap second is held as the 59th second
// of its minute with `nanos` of 1e9 or more, so that ordering by (seconds, nanos) is the order of
// the instants and the text keeps ":60".
struct Timestamp {
  std::int64_t seconds = 0;  // since 1970-01-01T00:00:00Z, leap seconds not counted
  std::uint32_t nanos = 0;   // 0 to 1'999'999'999

  // The system's real-time clock.
  static Timestamp now();

  // "2024-05-01T10:00:00Z", with ".123", ".123400" or ".000000001" when there are nanoseconds;
  // years outside 0 to 9999 get a sign and at least four digits ("+10000", "-0001").
  void append_to(std::string& out) const;
  std::string to_string() const;

  friend auto operator<=>(const Timestamp&, const Timestamp&) = default;
};

// The instant of a change made at `now` to something whose last change was at `previous`: `now`
// when it is later, else the first instant after `previous` outside a leap second (1 ns later,
// carried on into the next minute, day and year; the next minute's first after a leap second),
// so that these instants only grow whatever the clock does, and none is written with a second
// 60. `now` when nothing after `previous` can be written (past the last second of the year
// 262143).
Timestamp advance_past(const Timestamp& previous, const Timestamp& now);

// Builds a timestamp from calendar fields; false when they form no real date and time.
// `second` may be 60 (a leap second).
bool timestamp_from_civil(std::int64_t year, int month, int day, int hour, int minute, int second,
                          std::uint32_t nanos, std::int64_t offset_seconds, Timestamp& out);

// Reads a timestamp text. On failure the error is one of "premature end of input",
// "input contains invalid characters", "trailing input", "input is out of range".
Result<Timestamp, std::string> parse_timestamp(std::string_view text);

}  // namespace orvanta::model
