/*
 * Reads a duration in one pass from left to right: an optional sign, "P", then pairs of a number
 * and a designator, with "T" switching from the date's designators to the time's. A designator's
 * index in the table doubles as its rank, which is how wrong order and repeats are found. The
 * first fault ends the reading.
 */
#include "remind/duration.h"

#include "base/ascii.h"

namespace orvanta::remind {
namespace {

// The designators in the order they may follow one another, the date's before "T" and the time's
// after it, with what each counts in.
struct Designator {
  char letter;
  bool time;
  std::int64_t days;
  std::int64_t seconds;
};
constexpr Designator kDesignators[] = {
    {'W', false, 7, 0}, {'D', false, 1, 0}, {'H', true, 0, 3600},
    {'M', true, 0, 60}, {'S', true, 0, 1},
};

}  // namespace

Result<Duration, DurationError> parse_duration(std::string_view text) {
  Duration duration;
  std::size_t at = 0;
  // Takes `at` by reference, so the position reported is where the scan stands when the fault is
  // found.
  const auto error = [&](std::string message) {
    return fail(DurationError{std::move(message), at});
  };
  if (at < text.size() && text[at] == '-') {
    duration.negative = true;
    ++at;
  }
  if (at == text.size() || text[at] != 'P') return error("expected \"P\"");
  ++at;
  bool in_time = false;
  bool any = false;
  bool weeks = false;
  std::size_t next = 0;  // the first designator that may still come
  while (at < text.size()) {
    if (text[at] == 'T') {
      if (in_time) return error("a second \"T\"");
      if (weeks) return error("weeks stand alone");
      in_time = true;
      ++at;
      if (at == text.size()) return error("\"T\" without a time");
      continue;
    }
    if (!is_ascii_digit(text[at])) return error("expected a number");
    std::int64_t number = 0;
    while (at < text.size() && is_ascii_digit(text[at])) {
      number = number * 10 + (text[at] - '0');
      // Checked after each digit, so the number stays below 10,000,000 however long the text and
      // cannot overflow.
      if (number > kMaxDurationNumber) return error("the number is too large");
      ++at;
    }
    if (at == text.size()) return error(in_time ? "expected H, M or S" : "expected W or D");
    std::size_t found = std::size(kDesignators);
    for (std::size_t i = 0; i < std::size(kDesignators); ++i) {
      // "M" is listed for the time alone: "PT1M" finds it, "P1M" finds nothing and is refused.
      if (kDesignators[i].letter == text[at] && kDesignators[i].time == in_time) found = i;
    }
    if (found == std::size(kDesignators)) {
      return error(in_time ? "expected H, M or S" : "expected W or D");
    }
    // Refuses both orders: "P1W2D" through `weeks`, "P1D1W" through `any`.
    if (weeks || (kDesignators[found].letter == 'W' && any)) return error("weeks stand alone");
    // In "PT5M1H" the M has index 3 and sets `next` to 4; the H has index 2 and is refused.
    if (found < next) return error("out of order, or twice");
    weeks = kDesignators[found].letter == 'W';
    duration.days += number * kDesignators[found].days;
    duration.seconds += number * kDesignators[found].seconds;
    next = found + 1;
    any = true;
    ++at;
  }
  // Reached by "P" and "-P", where the loop had nothing to read.
  if (!any) return error("expected a number");
  return duration;
}

}  // namespace orvanta::remind
