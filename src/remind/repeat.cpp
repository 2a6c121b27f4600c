/*
 * Turns the repeat rule in an entry's details into a stream of local dates. due_of finds the
 * entry's own date, repeat_of and read_rule check the rule, series_of joins the two into a start,
 * and Occurrences walks periods numbered from 0 at that start. Each period is computed from the
 * start and not from the occurrence before it, so a date shortened by a short month does not stay
 * shortened. Local dates depend on the process's time zone, which must not change while a series
 * is being walked.
 */
#include "remind/repeat.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/ascii.h"
#include "base/civil_date.h"

namespace orvanta::remind {
namespace {

// The index is the weekday's number, 0 for Sunday, as in LocalFields.
constexpr std::array<std::string_view, 7> kWeekdays = {"sun", "mon", "tue", "wed",
                                                       "thu", "fri", "sat"};
constexpr Millis kHour = 3'600'000;

// What the page reads as an integer: a whole number that a double holds exactly (it keeps any
// other number as the text the server wrote, which is no integer), at most the largest int64.
std::optional<std::int64_t> small_integer(const json::Value& value) {
  // 2^64. The largest uint64 values round up to it as doubles, and converting it back would be
  // undefined.
  constexpr double kTwo64 = 18446744073709551616.0;
  if (value.kind() == json::Value::Kind::kUInt) {
    const std::uint64_t n = value.as_uint();
    const double d = static_cast<double>(n);
    // The way there and back shows whether the double is exact: 9007199254740993 (2^53 + 1) comes
    // back as 9007199254740992 and is refused.
    if (d >= kTwo64 || static_cast<std::uint64_t>(d) != n) return std::nullopt;
    // A value that passed may still exceed int64: 2^63 is exact as a double and becomes INT64_MAX.
    return static_cast<std::int64_t>(std::min<std::uint64_t>(n, INT64_MAX));
  }
  if (value.kind() == json::Value::Kind::kInt) {
    const std::int64_t n = value.as_int();
    const double d = static_cast<double>(n);
    if (d < -kTwo64 / 2 || static_cast<std::int64_t>(d) != n) return std::nullopt;
    return n;
  }
  return std::nullopt;
}

// Gives null for a missing value as well as for another kind, so callers can pass the result of
// member straight in. The pointer lives as long as the value.
const std::string* string_of(const json::Value* value) {
  return value != nullptr && value->kind() == json::Value::Kind::kString ? &value->as_string()
                                                                         : nullptr;
}

std::optional<int> weekday_of(const json::Value* value) {
  const std::string* name = string_of(value);
  if (name == nullptr) return std::nullopt;
  // Exact match only: "Mon" or "monday" names no day.
  for (std::size_t i = 0; i < kWeekdays.size(); ++i) {
    if (kWeekdays[i] == *name) return static_cast<int>(i);
  }
  return std::nullopt;
}

bool is_array(const json::Value* value) {
  return value != nullptr && value->kind() == json::Value::Kind::kArray;
}

// Digits of a fixed width at `text[at]`.
bool digits(std::string_view text, std::size_t at, std::size_t width, std::int64_t& out) {
  if (at + width > text.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + width; ++i) {
    // A stop here leaves a partial number in `out`, so the result counts only when true is
    // returned.
    if (!is_ascii_digit(text[i])) return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

// ---- The page's calendar arithmetic, in local time (dates.js)

LocalFields fields(Millis t) { return local_fields(t); }

// Adds to the day field, not 24 hours at a time, so the result is a midnight even across a change
// of the clocks.
std::optional<Millis> start_of_day(Millis t, std::int64_t add = 0) {
  const LocalFields f = fields(t);
  return local_instant(f.year, f.month - 1, f.day + add);
}

// The local calendar days from a to b, as the page rounds the difference of their midnights.
std::int64_t days_between(Millis a, Millis b) {
  const Millis from = start_of_day(a).value_or(a);
  const Millis to = start_of_day(b).value_or(b);
  // Half a day is added before flooring because a day may last 23 or 25 hours: 23 h + 12 h is 35
  // h, 25 h + 12 h is 37 h, and both give 1.
  return floor_div(to - from + kDayMillis / 2, kDayMillis);
}

// Looks at year and month alone: from 31 January to 1 February is 1.
std::int64_t months_between(Millis a, Millis b) {
  const LocalFields fa = fields(a);
  const LocalFields fb = fields(b);
  return (fb.year - fa.year) * 12 + fb.month - fa.month;
}

std::optional<Millis> monday_of(Millis t) {
  // Counts back to Monday: Monday (1) goes back 0 days, Sunday (0) goes back 6 and so closes the
  // week.
  return start_of_day(t, -((fields(t).weekday + 6) % 7));
}

// The day of the month `months` after the month of `t`, at the time of day of `time`.
std::optional<Millis> day_in_month(const LocalFields& t, std::int64_t months, std::int64_t day,
                                   const LocalFields* time) {
  // Months count from 0 here: November (10) and 3 more make 13, which is month 1, February, of the
  // next year. Flooring keeps negative totals right as well.
  const std::int64_t total = t.month - 1 + months;
  const std::int64_t year = t.year + floor_div(total, 12);
  const std::int64_t month = floor_mod(total, 12);
  // No time means midnight.
  if (time == nullptr) return local_instant(year, month, day);
  return local_instant(year, month, day, time->hour, time->minute, time->second, time->millisecond);
}

// The local midnight starting a day key.
std::optional<Millis> date_of_day(std::string_view key) {
  std::int64_t year = 0, month = 0, day = 0;
  // The results are not looked at: the key must have passed is_day_key before.
  digits(key, 0, 4, year);
  digits(key, 5, 2, month);
  digits(key, 8, 2, day);
  return local_instant(year, month - 1, day);
}

// The UTC midnight starting a day key.
Millis utc_day_start(std::string_view key) {
  std::int64_t year = 0, month = 0, day = 0;
  digits(key, 0, 4, year);
  digits(key, 5, 2, month);
  digits(key, 8, 2, day);
  return days_from_civil(year, static_cast<int>(month), static_cast<int>(day)) * kDayMillis;
}

// The whole day a timestamp stands for: the local midnight nearest to it.
std::optional<Millis> day_of_all_day(Millis stamp) { return start_of_day(stamp + 12 * kHour); }

// The day of a whole-day entry: details.all_day names it, unless event_date is more than a day
// from that day (moved by a client that does not know the key); `true` is the midnight nearest
// to event_date.
std::optional<Millis> whole_day(const json::Value* all_day, Millis stamp) {
  const std::string* key = string_of(all_day);
  if (key != nullptr && is_day_key(*key)) {
    const Millis start = utc_day_start(*key);
    // Local midnight falls between 14 hours before and 12 hours after UTC midnight, depending on
    // the zone. For "2030-01-16" that is 10:00Z on the 15th to 12:00Z on the 16th; a stamp in that
    // span keeps the named day.
    if (stamp >= start - 14 * kHour && stamp <= start + 12 * kHour) return date_of_day(*key);
  }
  return day_of_all_day(stamp);
}

// ---- Periods of a series (repeats.js)

// The occurrences of period k, in order: some may fall before the start, some periods have
// none. Sets `overflow` when a date leaves the calendar's range.
std::vector<Millis> period_occurrences(const Series& series, std::int64_t k, bool& overflow) {
  const Rule& rule = series.rule;
  const LocalFields start = fields(series.start);
  std::vector<Millis> found;
  const auto add = [&](std::optional<Millis> date) {
    if (date) {
      found.push_back(*date);
    } else {
      // A date out of range is flagged rather than left out silently, so that fill can tell it
      // from a period that has no date.
      overflow = true;
    }
  };
  switch (rule.unit) {
    case Rule::Unit::kDay:
      // The step goes into the day field and the time of day is passed on unchanged, so 09:00
      // stays 09:00 when the clocks change.
      add(local_instant(start.year, start.month - 1, start.day + k * rule.every, start.hour,
                        start.minute, start.second, start.millisecond));
      break;
    case Rule::Unit::kWeek: {
      if (rule.days.empty()) {
        add(local_instant(start.year, start.month - 1, start.day + 7 * k * rule.every, start.hour,
                          start.minute, start.second, start.millisecond));
        break;
      }
      // With named days a period is a whole week from its Monday. If the start is a Wednesday and
      // the days are Monday and Friday, period 0 also yields the Monday before the start, which
      // fill drops.
      const std::optional<Millis> first = monday_of(series.start);
      const std::optional<Millis> monday =
          first ? start_of_day(*first, 7 * k * rule.every) : std::nullopt;
      if (!monday) {
        overflow = true;
        break;
      }
      const LocalFields m = fields(*monday);
      // read_rule sorted the days from Monday on, so the dates come out in ascending order.
      for (const int weekday : rule.days) {
        add(local_instant(m.year, m.month - 1, m.day + (weekday + 6) % 7, start.hour, start.minute,
                          start.second, start.millisecond));
      }
      break;
    }
    case Rule::Unit::kMonth:
    case Rule::Unit::kYear: {
      const std::int64_t months = k * rule.every * (rule.unit == Rule::Unit::kYear ? 12 : 1);
      // Asks for the 1st, which each month has; asking for the 31st could run over into the next
      // month.
      const std::optional<Millis> first = day_in_month(start, months, 1, nullptr);
      if (!first) {
        overflow = true;
        break;
      }
      const LocalFields f = fields(*first);
      const int length = days_in_month(f.year, f.month);
      std::int64_t day = 0;
      if (rule.last_day) {
        day = length;
      } else if (rule.nth) {
        // The first day of the month that falls on the weekday. In a month starting on a Friday
        // (5), Tuesday (2) gives 1 + (2 - 5 + 7) % 7 = 5.
        const std::int64_t first_weekday = 1 + floor_mod(rule.weekday - f.weekday + 7, 7);
        // -1 is the last one: with the first on the 5th and 31 days, 5 + 7 * (26 / 7) = 26.
        day = *rule.nth == -1 ? first_weekday + 7 * ((length - first_weekday) / 7)
                              : first_weekday + 7 * (*rule.nth - 1);
        // A 5th one would be 5 + 28 = 33, which a 31-day month lacks. The period stays empty,
        // without overflow.
        if (day > length) break;
      } else {
        // The 31st becomes the 28th or 29th in February and is the 31st again in March, since
        // start.day is read anew for each period.
        day = std::min(start.day, length);
      }
      add(day_in_month(start, months, day, &start));
      break;
    }
  }
  return found;
}

// The period holding `date`, counted from the start (perhaps one too many: callers step from the
// one before).
std::int64_t period_at(const Series& series, Millis date) {
  // The divisions below need rule.every to be at least 1, which read_rule ensures.
  const Rule& rule = series.rule;
  switch (rule.unit) {
    case Rule::Unit::kDay:
      return floor_div(days_between(series.start, date), rule.every);
    case Rule::Unit::kWeek: {
      if (rule.days.empty())
        return floor_div(floor_div(days_between(series.start, date), 7), rule.every);
      // Must count from the Monday, like period_occurrences. From a Wednesday start to the next
      // Tuesday is only 6 days, but 8 from the Monday, so it lies in week 1.
      const Millis monday = monday_of(series.start).value_or(series.start);
      return floor_div(floor_div(days_between(monday, date), 7), rule.every);
    }
    case Rule::Unit::kMonth:
    case Rule::Unit::kYear:
      // The day is ignored: for a monthly series from 31 January, 1 February is already in period
      // 1.
      return floor_div(months_between(series.start, date),
                       rule.every * (rule.unit == Rule::Unit::kYear ? 12 : 1));
  }
  return 0;
}

// A series may skip periods (a 5th weekday, 29 February); this many empty ones in a row end it.
constexpr int kEmptyPeriods = 400;

}  // namespace

// Null means no such key, or no object at all; a key holding JSON null still gives a pointer. With
// duplicate keys the first one wins. The pointer refers into `object`.
const json::Value* member(const json::Value& object, std::string_view key) {
  if (object.kind() != json::Value::Kind::kObject) return nullptr;
  for (const auto& [name, value] : object.as_object()) {
    if (name == key) return &value;
  }
  return nullptr;
}

bool is_day_key(std::string_view text) {
  std::int64_t year = 0, month = 0, day = 0;
  // The length is tested first, which makes the fixed positions after it valid to read.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !digits(text, 0, 4, year) ||
      !digits(text, 5, 2, month) || !digits(text, 8, 2, day)) {
    return false;
  }
  // The month is checked before days_in_month is asked about it. 2030-02-29 is refused, 2028-02-29
  // accepted.
  return month >= 1 && month <= 12 && day >= 1 &&
         day <= days_in_month(year, static_cast<int>(month));
}

std::optional<Millis> read_timestamp(const json::Value& value) {
  if (value.kind() != json::Value::Kind::kString) return std::nullopt;
  const std::string_view text = value.as_string();
  std::size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  std::size_t year_digits = 0;
  while (at + year_digits < text.size() && is_ascii_digit(text[at + year_digits])) ++year_digits;
  // Six digits are a Date's range already; more make no date.
  if (year_digits < 4 || year_digits > 12) return std::nullopt;
  std::int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  digits(text, at, year_digits, year);
  at += year_digits;
  // Takes one separator and two digits, and moves on only when both are there. The chain of calls
  // below therefore fixes the order of the fields.
  const auto part = [&](char before, std::int64_t& out) {
    if (at >= text.size() || text[at] != before || !digits(text, at + 1, 2, out)) return false;
    at += 3;
    return true;
  };
  if (!part('-', month) || !part('-', day) || !part('T', hour) || !part(':', minute) ||
      !part(':', second)) {
    return std::nullopt;
  }
  std::int64_t millisecond = 0;
  if (at < text.size() && text[at] == '.') {
    std::size_t count = 0;
    ++at;
    while (at < text.size() && is_ascii_digit(text[at])) {
      // Digits past the third are counted for the length check but cut from the value: ".1239"
      // gives 123.
      if (count < 3) millisecond = millisecond * 10 + (text[at] - '0');
      ++count;
      ++at;
    }
    if (count == 0 || count > 9) return std::nullopt;
    // Fills up short fractions: ".5" becomes 500 milliseconds.
    for (; count < 3; ++count) millisecond *= 10;
  }
  // "Z" must be the very last character; an offset such as "+01:00" is not read.
  if (at + 1 != text.size() || text[at] != 'Z') return std::nullopt;
  if (negative) year = -year;
  // Month and day may run over instead of being refused: month 13 is January of the next year,
  // month 00 December of the year before.
  const std::int64_t full_year = year + floor_div(month - 1, 12);
  const std::int64_t days =
      days_from_civil(full_year, static_cast<int>(floor_mod(month - 1, 12)) + 1, 1) + day - 1;
  const Millis instant =
      days * kDayMillis + hour * kHour + minute * 60'000 + second * 1000 + millisecond;
  if (instant > kMaxMillis || instant < -kMaxMillis) return std::nullopt;
  return instant;
}

// Nothing is due without an event_date, even if all_day names a day.
std::optional<Due> due_of(const model::Entry& entry, const json::Value& details) {
  if (!entry.event_date) return std::nullopt;
  const Millis stamp = millis_of(*entry.event_date);
  if (stamp > kMaxMillis || stamp < -kMaxMillis) return std::nullopt;
  const json::Value* all_day = member(details, "all_day");
  // Only `true` or a valid day key makes a whole-day entry. With `false` or any other text the
  // entry keeps its time of day.
  const bool whole =
      all_day != nullptr && ((all_day->kind() == json::Value::Kind::kBool && all_day->as_bool()) ||
                             (string_of(all_day) != nullptr && is_day_key(*string_of(all_day))));
  if (!whole) return Due{stamp, false};
  const std::optional<Millis> day = whole_day(all_day, stamp);
  if (!day) return std::nullopt;
  return Due{*day, true};
}

// A wrong value under a key looked up here refuses the whole rule, so a half-understood rule never
// produces dates. Other keys are ignored.
std::optional<Rule> read_rule(const json::Value& value) {
  if (value.kind() != json::Value::Kind::kObject) return std::nullopt;
  Rule rule;
  const json::Value* every = member(value, "every");
  const std::optional<std::int64_t> count = every ? small_integer(*every) : std::nullopt;
  // Zero has to be refused, since period_at divides by the step.
  if (!count || *count < 1) return std::nullopt;
  // A Date's range is some 3,300,000 months: a larger step has a start and nothing after it.
  rule.every = std::min<std::int64_t>(*count, 1'000'000'000);
  const std::string* unit = string_of(member(value, "unit"));
  if (unit == nullptr) return std::nullopt;
  if (*unit == "day") {
    rule.unit = Rule::Unit::kDay;
  } else if (*unit == "week") {
    rule.unit = Rule::Unit::kWeek;
  } else if (*unit == "month") {
    rule.unit = Rule::Unit::kMonth;
  } else if (*unit == "year") {
    rule.unit = Rule::Unit::kYear;
  } else {
    return std::nullopt;
  }
  // A null anchor counts as none, whereas a null under "after", "days" or "day" refuses the rule.
  if (const json::Value* anchor = member(value, "anchor"); anchor && !anchor->is_null()) {
    const std::string* text = string_of(anchor);
    if (text == nullptr || (!is_day_key(*text) && !read_timestamp(*anchor))) return std::nullopt;
    // Kept as text: series_of treats a day key and a timestamp differently.
    rule.anchor = *text;
  }
  if (const json::Value* after = member(value, "after")) {
    const std::string* text = string_of(after);
    if (text == nullptr || (*text != "schedule" && *text != "done")) return std::nullopt;
    rule.after_done = *text == "done";
  }
  const bool monthly = rule.unit == Rule::Unit::kMonth || rule.unit == Rule::Unit::kYear;
  if (const json::Value* days = member(value, "days")) {
    // An empty list is refused, though leaving "days" out is allowed and means the start's own
    // weekday.
    if (rule.unit != Rule::Unit::kWeek || !is_array(days) || days->as_array().empty()) {
      return std::nullopt;
    }
    for (const json::Value& name : days->as_array()) {
      const std::optional<int> weekday = weekday_of(&name);
      if (!weekday) return std::nullopt;
      // A day named twice would otherwise give the same occurrence twice.
      if (std::find(rule.days.begin(), rule.days.end(), *weekday) == rule.days.end()) {
        rule.days.push_back(*weekday);
      }
    }
    // Orders from Monday to Sunday: for Sunday (0) and Wednesday (3) the keys are 6 and 2, so
    // Wednesday comes first.
    std::sort(rule.days.begin(), rule.days.end(),
              [](int a, int b) { return (a + 6) % 7 < (b + 6) % 7; });
  }
  if (const json::Value* day = member(value, "day")) {
    const std::string* text = string_of(day);
    if (!monthly || text == nullptr || *text != "last") return std::nullopt;
    rule.last_day = true;
  }
  const json::Value* nth = member(value, "nth");
  const json::Value* weekday = member(value, "weekday");
  // "nth" and "weekday" need each other: with one of them missing, `n` or `day` stays empty and
  // the rule is refused below.
  if (nth != nullptr || weekday != nullptr) {
    const std::optional<std::int64_t> n = nth ? small_integer(*nth) : std::nullopt;
    const std::optional<int> day = weekday_of(weekday);
    if (!monthly || !n || !((*n >= 1 && *n <= 5) || *n == -1) || !day || rule.last_day) {
      return std::nullopt;
    }
    rule.nth = static_cast<int>(*n);
    rule.weekday = *day;
  }
  // "After done" counts from the day it was done: no days of the week or month to choose.
  if (rule.after_done && (!rule.days.empty() || rule.last_day || rule.nth)) return std::nullopt;
  return rule;
}

// Only tasks and events repeat. A history list that is present but no array also stops the
// repeating; "completions" is checked for tasks alone, "missed" for both.
std::optional<Rule> repeat_of(const model::Entry& entry, const json::Value& details) {
  const bool task = entry.template_type == "task";
  if (!task && entry.template_type != "event") return std::nullopt;
  const json::Value* completions = member(details, "completions");
  if (task && completions != nullptr && !is_array(completions)) return std::nullopt;
  const json::Value* missed = member(details, "missed");
  if (missed != nullptr && !is_array(missed)) return std::nullopt;
  const json::Value* repeat = member(details, "repeat");
  return repeat ? read_rule(*repeat) : std::nullopt;
}

Series series_of(const Rule& rule, const Due& due) {
  Series series{rule, due.date, due.all_day};
  // A series counted from the day it was done starts at the due date, whatever the anchor says.
  if (!rule.anchor || rule.after_done) return series;
  if (is_day_key(*rule.anchor)) {
    std::optional<Millis> start = date_of_day(*rule.anchor);
    // A day key has no time, so a timed entry lends its own: anchor "2030-01-01" with a due date
    // on the 16th at 09:00 starts on the 1st at 09:00.
    if (start && !due.all_day) {
      const LocalFields day = fields(*start);
      const LocalFields time = fields(due.date);
      start = local_instant(day.year, day.month - 1, day.day, time.hour, time.minute, time.second,
                            time.millisecond);
    }
    // An anchor that gives no instant in range leaves the due date as the start.
    if (start) series.start = *start;
  } else if (const std::optional<Millis> stamp = read_timestamp(json::Value(*rule.anchor))) {
    // For a whole-day entry the anchor's time of day is dropped.
    series.start = due.all_day ? start_of_day(*stamp).value_or(*stamp) : *stamp;
  }
  return series;
}

// Begins one period before the estimate, but not below 0, and leaves it to fill to drop dates
// before low_. The initialiser of period_ reads low_, so low_ has to be declared first in the
// class.
Occurrences::Occurrences(const Series& series, Millis from)
    : series_(series),
      low_(std::max(from, series.start)),
      period_(std::max<std::int64_t>(0, period_at(series, low_) - 1)) {}

// Loads the next period that has a date at or after low_. It gives up after kEmptyPeriods empty
// ones, so a rule that matches nothing cannot loop for ever.
bool Occurrences::fill() {
  for (int empty = 0; empty < kEmptyPeriods; ++empty, ++period_) {
    bool overflow = false;
    pending_ = period_occurrences(series_, period_, overflow);
    std::erase_if(pending_, [&](Millis date) { return date < low_; });
    if (!pending_.empty()) {
      // The return skips the loop's own increment, and without this step the same period would be
      // delivered again.
      ++period_;
      taken_ = 0;
      return true;
    }
    // Tested after the dates, so those found before the calendar's end are still handed out; the
    // period after them then ends the series.
    if (overflow) return false;
  }
  return false;
}

std::optional<Millis> Occurrences::next() {
  // Needed once fill has failed: pending_ is then empty while taken_ keeps its old count, so the
  // test below would not hold and an element outside pending_ would be read.
  if (ended_) return std::nullopt;
  if (taken_ == pending_.size() && !fill()) {
    ended_ = true;
    return std::nullopt;
  }
  return pending_[taken_++];
}

}  // namespace orvanta::remind
