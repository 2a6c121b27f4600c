/*
 * Turns calendar fields into a count of seconds since 1970 and that count back into text, leaving
 * the day arithmetic to the civil-date helpers. A leap second is folded into second 59 with an
 * extra 1e9 nanoseconds on the way in and unfolded on the way out. timestamp_from_civil and
 * advance_past test against the same upper bound, the last second of kMaxYear.
 */
#include "model/timestamp.h"

#include <chrono>

#include "base/civil_date.h"
#include "base/digits.h"

namespace orvanta::model {
namespace {

// Rounds toward negative infinity, where `/` rounds toward zero. For -1 and 86400 it gives -1, not
// 0, so the second before 1970 falls on day -1 at second 86399.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// The years a timestamp may carry; the same bounds keep every day count far from overflow.
constexpr std::int64_t kMinYear = -262144;
constexpr std::int64_t kMaxYear = 262143;

}  // namespace

Timestamp Timestamp::now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return {static_cast<std::int64_t>(now.tv_sec), static_cast<std::uint32_t>(now.tv_nsec)};
}

Timestamp advance_past(const Timestamp& previous, const Timestamp& now) {
  if (now > previous) return now;
  Timestamp next = previous;
  // At 999'999'999 or above, which takes in the whole of a leap second, the carry goes to the next
  // second.
  if (previous.nanos < 999'999'999) {
    ++next.nanos;
  } else {
    ++next.seconds;
    next.nanos = 0;
  }
  if (next.seconds > days_from_civil(kMaxYear, 12, 31) * 86400 + 86399) return now;
  return next;
}

bool timestamp_from_civil(std::int64_t year, int month, int day, int hour, int minute, int second,
                          std::uint32_t nanos, std::int64_t offset_seconds, Timestamp& out) {
  // The month is checked before days_in_month is called with it.
  if (year < kMinYear || year > kMaxYear || month < 1 || month > 12 || day < 1 ||
      day > days_in_month(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 60 || nanos > 999'999'999) {
    return false;
  }
  // 23:59:60.5 becomes second 59 with 1'500'000'000 nanos, which still fits in 32 bits.
  if (second == 60) {
    second = 59;
    nanos += 1'000'000'000;
  }
  const std::int64_t seconds = days_from_civil(year, month, day) * 86400 + hour * 3600 +
                               minute * 60 + second - offset_seconds;
  // The offset may carry an instant past the first or last representable day.
  if (seconds < days_from_civil(kMinYear, 1, 1) * 86400 ||
      seconds > days_from_civil(kMaxYear, 12, 31) * 86400 + 86399) {
    return false;
  }
  out.seconds = seconds;
  out.nanos = nanos;
  return true;
}

void Timestamp::append_to(std::string& out) const {
  const std::int64_t days = floor_div(seconds, 86400);
  const auto second_of_day = static_cast<int>(seconds - days * 86400);
  const CivilDate date = civil_from_days(days);
  if (date.year < 0) {
    out += '-';
    append_decimal(out, -date.year, 4);
  } else {
    if (date.year > 9999) out += '+';
    append_decimal(out, date.year, 4);
  }
  out += '-';
  append_decimal(out, date.month, 2);
  out += '-';
  append_decimal(out, date.day, 2);
  out += 'T';
  append_decimal(out, second_of_day / 3600, 2);
  out += ':';
  append_decimal(out, second_of_day / 60 % 60, 2);
  out += ':';
  const bool leap = nanos >= 1'000'000'000;
  append_decimal(out, second_of_day % 60 + (leap ? 1 : 0), 2);
  const std::uint32_t fraction = leap ? nanos - 1'000'000'000 : nanos;
  if (fraction != 0) {
    out += '.';
    // The shortest of 3, 6 or 9 digits that loses nothing: 123'400'000 is no whole number of
    // milliseconds, so it is written as 123400.
    if (fraction % 1'000'000 == 0) {
      append_decimal(out, fraction / 1'000'000, 3);
    } else if (fraction % 1000 == 0) {
      append_decimal(out, fraction / 1000, 6);
    } else {
      append_decimal(out, fraction, 9);
    }
  }
  out += 'Z';
}

std::string Timestamp::to_string() const {
  std::string out;
  append_to(out);
  return out;
}

}  // namespace orvanta::model
