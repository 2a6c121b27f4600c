// Instants as the page's clock holds them (milliseconds since 1970-01-01T00:00:00Z) and the
// calendar of the process's time zone (TZ, as localtime_r reads it), with the page's arithmetic:
// a local date and time given by fields that may run over (month 13, day 0, hour 25) is the one
// they reach, and a local time that a change of the clocks skips or repeats is read as the
// page's Date reads it (skipped: with the offset from before the change, so 02:30 on a spring
// morning is 03:30; repeated: the earlier of the two). Reminders and repeats computed here are
// the page's to the millisecond.
#pragma once

#include <cstdint>
#include <optional>

#include "model/timestamp.h"

namespace orvanta::remind {

using Millis = std::int64_t;

// A Date's range: 100,000,000 days either side of 1970.
inline constexpr Millis kMaxMillis = 8'640'000'000'000'000;
inline constexpr Millis kDayMillis = 86'400'000;

// Floor division and its remainder, as Math.floor rounds.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}
constexpr std::int64_t floor_mod(std::int64_t a, std::int64_t b) { return a - floor_div(a, b) * b; }

struct LocalFields {
  std::int64_t year;
  int month;  // 1 to 12
  int day;
  int hour;
  int minute;
  int second;
  int millisecond;
  int weekday;  // 0 is Sunday
};

// The local calendar fields of an instant.
LocalFields local_fields(Millis instant);

// The instant of a local date and time, as `new Date(year, month0, day, hour, minute, second,
// millisecond)` makes it (month0 counts from 0; every field may run over); nullopt outside a
// Date's range.
std::optional<Millis> local_instant(std::int64_t year, std::int64_t month0, std::int64_t day,
                                    std::int64_t hour = 0, std::int64_t minute = 0,
                                    std::int64_t second = 0, std::int64_t millisecond = 0);

// A timestamp's milliseconds (its fraction cut, not rounded, as the page reads it).
Millis millis_of(const model::Timestamp& timestamp);

// The instant as the page writes it: "2030-01-16T09:00:00.000Z".
std::string iso_text(Millis instant);

}  // namespace orvanta::remind
