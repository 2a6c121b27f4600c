#include "remind/local_time.h"

#include <time.h>

#include <cstdio>

#include "base/civil_date.h"

namespace orvanta::remind {
namespace {

// The zone's offset from UTC at an instant, in milliseconds.
Millis offset_at(Millis instant) {
  const time_t seconds = static_cast<time_t>(floor_div(instant, 1000));
  struct tm fields {};
  if (::localtime_r(&seconds, &fields) == nullptr) return 0;
  return static_cast<Millis>(fields.tm_gmtoff) * 1000;
}

}  // namespace

LocalFields local_fields(Millis instant) {
  const Millis local = instant + offset_at(instant);
  const std::int64_t days = floor_div(local, kDayMillis);
  const Millis in_day = local - days * kDayMillis;
  const CivilDate date = civil_from_days(days);
  return {date.year,
          date.month,
          date.day,
          static_cast<int>(in_day / 3'600'000),
          static_cast<int>(in_day / 60'000 % 60),
          static_cast<int>(in_day / 1000 % 60),
          static_cast<int>(in_day % 1000),
          static_cast<int>(floor_mod(days + 4, 7))};
}

std::optional<Millis> local_instant(std::int64_t year, std::int64_t month0, std::int64_t day,
                                    std::int64_t hour, std::int64_t minute, std::int64_t second,
                                    std::int64_t millisecond) {
  // Fields far beyond the range would overflow before the range is checked.
  constexpr std::int64_t kFieldLimit = 1'000'000'000;
  for (const std::int64_t field : {year, month0, day, hour, minute, second}) {
    if (field > kFieldLimit || field < -kFieldLimit) return std::nullopt;
  }
  if (millisecond > kMaxMillis || millisecond < -kMaxMillis) return std::nullopt;
  const std::int64_t full_year = year + floor_div(month0, 12);
  if (full_year > 300'000 || full_year < -300'000) return std::nullopt;
  const int month = static_cast<int>(floor_mod(month0, 12)) + 1;
  const std::int64_t days = days_from_civil(full_year, month, 1) + day - 1;
  const Millis as_if_utc =
      days * kDayMillis + hour * 3'600'000 + minute * 60'000 + second * 1000 + millisecond;
  // The offsets a day before and after: where they differ, a change of the clocks lies between,
  // and the local time may be repeated (both readings hold: the earlier wins) or skipped
  // (neither holds: the offset from before the change).
  const Millis before = offset_at(as_if_utc - kDayMillis);
  const Millis after = offset_at(as_if_utc + kDayMillis);
  Millis instant = as_if_utc - before;
  if (before != after) {
    const bool before_holds = offset_at(as_if_utc - before) == before;
    const bool after_holds = offset_at(as_if_utc - after) == after;
    if (after_holds && (!before_holds || as_if_utc - after < instant)) instant = as_if_utc - after;
  }
  if (instant > kMaxMillis || instant < -kMaxMillis) return std::nullopt;
  return instant;
}

Millis millis_of(const model::Timestamp& timestamp) {
  return timestamp.seconds * 1000 + static_cast<Millis>(timestamp.nanos / 1'000'000);
}

std::string iso_text(Millis instant) {
  const std::int64_t days = floor_div(instant, kDayMillis);
  const Millis in_day = instant - days * kDayMillis;
  const CivilDate date = civil_from_days(days);
  char text[48];
  std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02lld:%02lld:%02lld.%03lldZ",
                static_cast<long long>(date.year), date.month, date.day,
                static_cast<long long>(in_day / 3'600'000),
                static_cast<long long>(in_day / 60'000 % 60),
                static_cast<long long>(in_day / 1000 % 60), static_cast<long long>(in_day % 1000));
  return text;
}

}  // namespace orvanta::remind
