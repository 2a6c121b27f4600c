// When a task or an event is due or takes place, and the occurrences of a repeat, read from an
// entry exactly as the page reads them (the page's own rules, and the shared table of cases in
// tests/fixtures/reminders.json that both are tested against). A series counts from its anchor
// (details.repeat.anchor: a day for a whole-day entry, else a timestamp; the entry's date when
// missing) in local time, every occurrence computed from the anchor:
//   {"every": 1, "unit": "day" | "week" | "month" | "year", "anchor": "2030-01-31"}
//   {..., "unit": "week", "days": ["mon", "wed", "fri"]}      chosen weekdays
//   {..., "unit": "month", "day": "last"}                     the month's last day
//   {..., "unit": "month", "nth": 2, "weekday": "tue"}        the 2nd Tuesday (-1: the last)
//   {..., "after": "done"}                                    again N units after it was done
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "json/value.h"
#include "model/entry.h"
#include "remind/local_time.h"

namespace orvanta::remind {

// An entry's date: the moment, or for a whole day (details.all_day) the local midnight that
// starts it.
struct Due {
  Millis date = 0;
  bool all_day = false;
};

// The member `key` of an object, or nullptr.
const json::Value* member(const json::Value& object, std::string_view key);
// Whether `text` is a real calendar day "YYYY-MM-DD".
bool is_day_key(std::string_view text);
// A timestamp text as the page reads one ("2030-01-16T09:00:00.123Z": Z only, fields that run
// over carried on, the fraction cut to milliseconds), or nullopt.
std::optional<Millis> read_timestamp(const json::Value& value);

// The date of an entry with `details` (already read from its text), or nullopt without one.
std::optional<Due> due_of(const model::Entry& entry, const json::Value& details);

struct Rule {
  std::int64_t every = 1;
  enum class Unit { kDay, kWeek, kMonth, kYear } unit = Unit::kDay;
  std::optional<std::string> anchor;
  bool after_done = false;
  std::vector<int> days;  // weekdays (0 is Sunday), Monday first; empty: the anchor's
  bool last_day = false;
  std::optional<int> nth;  // 1 to 5, or -1
  int weekday = 0;         // with nth
};

// A repeat the page reads, or nullopt when it would keep the value as it is without repeating.
std::optional<Rule> read_rule(const json::Value& value);
// The rule of a repeating task or event (details.repeat), or nullopt: none, one the page cannot
// read, or (a task) completions or missed days it could not add to.
std::optional<Rule> repeat_of(const model::Entry& entry, const json::Value& details);

struct Series {
  Rule rule;
  Millis start = 0;
  bool all_day = false;
};

Series series_of(const Rule& rule, const Due& due);

// The occurrences of a series from `from` (included) on, in order.
class Occurrences {
 public:
  Occurrences(const Series& series, Millis from);
  // The next occurrence, or nullopt at the end of the series (a few hundred periods in a row
  // without one, or a date beyond the calendar's range).
  std::optional<Millis> next();

 private:
  bool fill();

  const Series& series_;
  Millis low_;
  std::int64_t period_;
  std::vector<Millis> pending_;
  std::size_t taken_ = 0;
  bool ended_ = false;
};

}  // namespace orvanta::remind
