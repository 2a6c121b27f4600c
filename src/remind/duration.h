// Durations as reminders are written: ISO 8601's PnW or PnDTnHnMnS ("PT15M", "P1D", "PT1H30M",
// "PT0M"), with a leading "-" for a time after instead of before. Days are calendar days (the
// same local time that many days earlier, whatever a change of daylight saving time does to
// their length); hours, minutes and seconds are elapsed time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace orvanta::remind {

struct Duration {
  bool negative = false;  // "-P1D": after the time, not before it
  std::int64_t days = 0;  // a week counts 7
  std::int64_t seconds = 0;

  friend bool operator==(const Duration&, const Duration&) = default;
};

// Why a text is no duration: a message and the bytes of the text consumed before the fault.
struct DurationError {
  std::string message;
  std::size_t position = 0;

  friend bool operator==(const DurationError&, const DurationError&) = default;
};

// The largest number a component may have: 999999 (weeks, days, hours, minutes or seconds).
inline constexpr std::int64_t kMaxDurationNumber = 999'999;

// Reads a duration; the messages are those of the page's reader, word for word.
Result<Duration, DurationError> parse_duration(std::string_view text);

}  // namespace orvanta::remind
